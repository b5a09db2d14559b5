// The one thread that talks to the printer library. The vendor library is not
// known to be thread-safe, and a real printer takes seconds (minutes for a long
// fiscal memory reading), so every call is made here, one at a time, in the
// order the calls were made.
//
// A command the user started waits for its calls in a local event loop, as
// one wait of its action (CaixaAguarde.h): the window keeps painting and
// answering the desktop, and takes no input, as under a modal box. A read the window makes on its own (the clock, once a
// second) does not wait at all: its answer comes back later, and the window
// goes on taking the user's clicks meanwhile.
//
// What a command's wait lets in, and what becomes of it:
// - input (mouse, keys, touch) to the window is dropped; the "Aguarde" box
//   alone takes it, for its "Sair agora" button;
// - a close from the desktop, Alt+F4 or "Sair" reaches the window, which holds
//   it until the command is over (the box then says so);
// - a quit told to the application is turned into that same close by the
//   window; one that ends every event loop regardless (exit()) ends this wait
//   too: the call is waited for 5 s at most, and the command it belonged to
//   makes no further call (Aguarde::acaoInterrompida());
// - timer ticks, repaints, D-Bus answers and the background reads' answers
//   run as usual;
// - an accessibility action or a programmatic click reaches the window's one
//   door for actions, which refuses it while another action is out.
#pragma once

#include <QElapsedTimer>
#include <QString>

#include <cstdint>
#include <functional>

class QObject;

namespace InterfaceEpson {

// What a call does to the printer; it decides the wait cursor and the text of
// the "Aguarde" box.
enum class Operacao {
    AbrirPorta,
    FecharPorta,
    LerDados,
    LerGT,
    LerRelogio,
    LerJornada,
    LeituraX,
    CancelarCupom,
    CancelarComprovante,
    AbrirJornada,
    LeituraMF,
    ReducaoZ,
};

// Runs `chamada` on the printer thread and returns its result once it is done.
// From the window's thread it waits in a local event loop; from any other
// thread, or without an application object, it simply blocks.
int32_t executa(Operacao operacao, const std::function<int32_t()> &chamada);

// True while the window's thread is waiting for a call: a timer tick must then
// not start another one.
bool emChamada();

// Hands `chamada` to the printer thread and returns at once, without taking
// input away or showing anything. `resposta` runs later on the window's thread
// with the call's result, unless `dono` is gone by then. Whatever `chamada`
// writes into must belong to it (captured by value or shared), not to the
// caller's frame. Without an application object, or off its thread, the call
// is made at once and answered before this returns.
void emSegundoPlano(Operacao operacao, std::function<int32_t()> chamada, QObject *dono,
                    std::function<void(int32_t)> resposta);

// Background calls whose answer has not yet come back to the window's thread
// (run, or dropped for want of its owner).
int respostasPendentes();

// Blocks until every call handed over so far has been made and its answer
// posted. An owner of background calls makes it from its destructor.
void aguardaSegundoPlano();

// Waits until every call handed over so far has returned, but never past 5 s
// after the window closed (or from now, when it did not). False when the
// printer has still not answered by then.
bool aguardaFimDasChamadas();

// What the "Aguarde" box says while the operation runs, and whether the wait
// cursor shows from the start (the calls that make the printer work, not the
// quick reads).
QString descricao(Operacao operacao);
bool lenta(Operacao operacao);

} // namespace InterfaceEpson
