// The steps of one storm session, all drawn from its seed before the window
// exists: the same seed always gives the same list. What a step lands on (the
// third enabled control, say) is resolved when it runs, from the window as it
// stands then, and so is the moment of a step timed to an event (a wait's
// start, a box's close).
#pragma once

#include <QList>
#include <QString>

#include <cstdint>

namespace Tempestade {

enum class Tipo {
    Clique,         // on an enabled control of any window up
    Tecla,          // to the window that has the focus
    Acessibilidade, // a screen reader's press on a button
    Aba,            // a click on one of the page tabs
    Fecha,          // the desktop's close, "Sair", the application told to quit or exit()
    Responde,       // to the box that is up, if any
    Sim,            // "Sim" to the question that is up, if any
    Pausa,
    Impressora,     // a change in how the printer answers
    Disco,          // a change in how the log's disk takes the lines
    Servico,        // a change in how the clock service answers
    Rajada,         // two things at once, in one go of the window system's queue
};

// What goes in a burst: a close and a click right behind it; a click and a
// quit posted right behind it; a screen reader's press and then a close.
enum class Rajada { FechaEClica, ClicaEQuit, PressionaEFecha };

// QuitPostado: QEvent::Quit posted to the application, as the session's end
// sends it. QuitDireto: QCoreApplication::quit(), which on Qt 5 is exit(0).
enum class Fechamento { AreaDeTrabalho, Sair, QuitPostado, CaixaPelaAreaDeTrabalho, QuitDireto, Exit };

// PortaOcupada: another copy of the program holds the port.
enum class Mudanca { Atraso, Falha, Trava, Lixo, Jornada, Normal, PortaOcupada };

// Parado: today's file is a FIFO nobody reads. Lento: one that a reader
// opens now and then. Cheio: every write fails as on a full disk. Volta: a
// plain file again.
enum class Registro { Parado, Lento, Cheio, Volta };

// What a step waits for before it is taken, then `desvioMs` more. A step that
// waits for something that never comes is taken 3 s on.
enum class Gatilho {
    Tempo,              // its turn, as the steps' intervals say
    EsperaDaImpressora, // a command's wait for a printer call has begun
    EsperaDoSistema,    // a call to the clock service, `membro`, has gone out
    CaixaFechando,      // a box has just been answered
};

// What a session leans towards: the moments where this window's faults
// have lived, each reached often within a short run.
enum class Foco { Livre, Inicio, Espera, Caixa, Trava, Relogio, Registro, Rajada };
// A focus and what within it: the run takes them in turn, so that even a
// short one reaches every moment several times.
enum class Tema {
    Livre, Inicio, Espera, Caixa, Trava, RelogioAjuste, RelogioRetirada, RegistroParado, DiscoCheio, Rajada,
};

struct Passo {
    Tipo tipo = Tipo::Pausa;
    // Raw draws: which control, key, button, function, value. Kept raw so
    // that the list does not depend on the window.
    uint32_t a = 0;
    uint32_t b = 0;
    uint32_t c = 0;
    // A click on this control by name, whatever its state, instead of on any
    // enabled one: the commands' buttons get their share of the clicks.
    const char *alvo = nullptr;
    Gatilho gatilho = Gatilho::Tempo;
    const char *membro = nullptr;
    int desvioMs = 0;
    // Until the next step.
    int intervaloMs = 0;
};

// How the clock service answers each of its calls: -1 never, an error's
// name, or after a delay.
struct RespostaDoServico {
    int atrasoMs = 0;
    QString erro;
};

struct Servico {
    RespostaDoServico ntp;
    RespostaDoServico senha;
    RespostaDoServico retirada;
    RespostaDoServico ajuste;
    // polkit's answer when it answers without an error: sim, nao, desafio,
    // dispensado.
    QString polkit = QStringLiteral("sim");
};

struct Roteiro {
    Foco foco = Foco::Livre;
    Tema tema = Tema::Livre;
    // How the printer answers from the start.
    int atrasoInicialMs = 0;
    // How long the window waits for the password before withdrawing the
    // prompt: short, so that the withdrawal comes within a session.
    int esperaDaSenhaMs = 2000;
    QList<Passo> passos;
    // The close that ends the session, once the steps are over.
    Fechamento fechamentoFinal = Fechamento::AreaDeTrabalho;
};

// The moments where this window's faults have lived. Each session says
// which it reached; the run counts them.
enum class Situacao {
    AntesDaPortaDoInicio, // a close or quit before the start-up's port close ran
    InicioDeEspera,       // a close within 50 ms of a command's wait beginning
    CaixaFechando,        // a press or key arriving while a box closes
    ChamadaTravada,       // a close while a call hangs
    LeituraDoNtp,         // a close during each of the clock service's waits
    PedidoDeSenha,
    RetiradaDaSenha,
    SetTime,
    RegistroParado,       // the log stalled while a command waits
    DiscoCheio,           // the disk full while a command waits
    FechamentoSemDisco,   // a close while the log is stalled
    ExitNaEspera,         // exit() during a wait
    EntradaDepoisDoFechamento, // a click or key reaching the window after it went
    QuitAntesDaEspera,    // a quit posted, and a command's click right before it
};
constexpr int kSituacoes = int(Situacao::QuitAntesDaEspera) + 1;
QString descreve(Situacao s);

Roteiro sorteia(uint64_t semente);

// The seed of session `indice` of the run with seed `semente`: one whose
// steps have the theme that is that session's turn.
uint64_t sementeDaSessao(uint64_t semente, int indice);

Fechamento fechamento(const Passo &p);
Rajada rajada(const Passo &p);
// The command button a burst clicks.
const char *alvoDaRajada(const Passo &p);
Mudanca mudanca(const Passo &p);
Registro registro(const Passo &p);
Servico servico(const Passo &p);
QString descreve(const Passo &p);
QString descreve(Foco foco);
QString descreve(Fechamento f);

} // namespace Tempestade
