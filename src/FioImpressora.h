// The one thread that talks to the printer library. The vendor library is not
// known to be thread-safe, and a real printer takes seconds (minutes for a long
// fiscal memory reading), so every call is made here, one at a time, while the
// window's thread waits in a local event loop: it keeps painting and answering
// the desktop, and takes no input, as under a modal box.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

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

// What the "Aguarde" box says while the operation runs, and whether the wait
// cursor shows from the start (the calls that make the printer work, not the
// quick reads).
QString descricao(Operacao operacao);
bool lenta(Operacao operacao);

} // namespace InterfaceEpson
