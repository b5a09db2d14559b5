#pragma once

// Sets the computer's clock to the printer's. On Linux the program runs as an
// ordinary user, so it asks systemd-timedated on the system bus; polkit asks
// for the administrator's password for this one action, and the program asks
// polkit itself first, because timedated gives the password only 25 s. On
// Windows it calls SetLocalTime.

#include <QDateTime>
#include <QElapsedTimer>
#include <QString>

#include <functional>

#ifndef Q_OS_WIN
#include <time.h>
#endif

namespace RelogioComputador {

enum class Falha {
    Nenhuma,
    SincronizacaoAutomatica, // the system keeps the clock itself (NTP) and refuses a manual setting
    PermissaoNegada,         // refused, cancelled, or the password was not given in time
    SemServico,              // no clock service, and no right to set the clock directly
    HorarioRecusado,         // the time itself was refused, or any other refusal
    RelogioProtegido,        // authorized, but the system cannot set its clock (container, VM)
    ServicoComFalha,         // the clock service failed before doing anything
    SemPedidoDeSenha,        // a password is needed and nothing in this session can ask for it
    Interrompido             // the program was told to quit before the system answered
};

struct Resultado
{
    Falha falha = Falha::Nenhuma;
    QString detalhe; // technical text (D-Bus error, errno), already sent to the log
};

// `horaImpressora` is the printer's local wall-clock time as read at the
// instant `leitura` was started. The computer ends up on the printer's time as
// it stands when the setting is applied, however long the boxes and the
// password prompt took in between.
//
// Blocks until the system answers (at most two minutes for the password, then
// the setting itself), running a local event loop: timers and repaints go on,
// user input is dropped, as under a modal box. Once it has given up waiting, it
// withdraws the password prompt and never asks for the setting, so a password
// typed later changes nothing. Told to quit meanwhile (QCoreApplication::exit()
// ends its loop), it sends nothing more and returns Falha::Interrompido; a
// setting already sent may still be applied by the system.
Resultado ajustar(const QDateTime &horaImpressora, const QElapsedTimer &leitura);

// The message for the user; empty for Falha::Nenhuma.
QString mensagem(Falha falha);

namespace detalhe {
// Replaces the whole setting, for tests of its callers; an empty function
// restores the system's. Returns the one it replaced.
using Ajustador = std::function<Resultado(const QDateTime &, const QElapsedTimer &)>;
Ajustador trocaAjustador(Ajustador novo);

#ifndef Q_OS_WIN
// Used when there is no clock service. The tests put their own function here
// so that they never set the real clock. Returns the function it replaced.
using AjusteDireto = int (*)(clockid_t, const struct timespec *);
AjusteDireto trocaAjusteDireto(AjusteDireto novo);

// How long the password may take, in milliseconds; 0 restores the two
// minutes. Returns the value it replaced.
int trocaEsperaDaSenha(int ms);
#endif
} // namespace detalhe

} // namespace RelogioComputador
