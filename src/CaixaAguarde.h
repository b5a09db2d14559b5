// What the user sees while the program waits for something outside it (the
// printer, or the system setting the clock): the window keeps painting but
// takes no click or key (BloqueioEntrada.h), and a wait beyond a moment gets
// one small "Aguarde" box that says what is being waited for and counts the
// seconds. A quick wait shows nothing. Once the window has been asked to
// close, the box says it will, and whatever keeps it waiting 10 s more can be
// left with "Sair agora", which ends the process on the spot.
//
// The printer's calls and the clock's setting only start and end a wait; the
// wait knows neither of them.
#pragma once

#include "BloqueioEntrada.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <memory>

class QLabel;
class QPushButton;

class CaixaAguarde : public QDialog
{
    Q_OBJECT
public:
    // `quemResponde` ends "A janela será fechada quando … responder.".
    CaixaAguarde(const QString &descricao, const QString &quemResponde, const QElapsedTimer &inicio, QWidget *pai);
    void defineEspera(const QString &descricao, const QString &quemResponde);

protected:
    // The box goes away only when the wait is over; Esc or the title bar
    // would leave the user believing the command was cancelled.
    void reject() override {}
    void closeEvent(QCloseEvent *evento) override;
    // Its size follows the text of each step: it is centred again each time,
    // on the window it waits over.
    void resizeEvent(QResizeEvent *evento) override;

private:
    void atualiza();
    void centraliza();

    QLabel *m_operacao;
    QLabel *m_segundos;
    QLabel *m_fechamento;
    QPushButton *m_sairAgora;
    QElapsedTimer m_inicio;
    QTimer m_relogio;
};

namespace Aguarde {

// One action the user started (a click handler, the window's show): every
// wait it makes shares one "Aguarde" box. The box appears once the action has
// waited half a second in all, stays up across its further waits with the
// text of the one in progress, and counts the seconds since the action first
// waited. Nested actions are the outer one. A wait made outside any action is
// an action of its own.
class Acao
{
public:
    Acao();
    ~Acao();
    Acao(const Acao &) = delete;
    Acao &operator=(const Acao &) = delete;

private:
    friend void esperaInterrompida();
    friend bool acaoInterrompida();
    bool m_externa;
    bool m_interrompida = false;
};

// When a wait's box comes up: after half a second, or only once a close is
// held (while the system's password prompt is up, a box of ours would take
// the focus from it).
enum class Caixa { AposUmInstante, SoAoFechar };

// One wait, from its construction to its destruction: input is dropped
// meanwhile, except on the box. `cursorComACaixa`: the wait cursor comes with
// the box (the caller has not put one up).
class Espera
{
public:
    Espera(const QString &descricao, const QString &quemResponde, bool cursorComACaixa,
           Caixa caixa = Caixa::AposUmInstante);
    ~Espera();
    Espera(const Espera &) = delete;
    Espera &operator=(const Espera &) = delete;

private:
    Acao m_acao;
};

// Takes the box of the action in progress away, before the action shows a
// box of its own: the user must see the answer, not the wait. A later wait of
// the same action starts counting afresh.
void fechaCaixa();

// The window was asked to close and holds the close until the action is
// over: the box comes up at once, if a wait is in progress, and says so; after
// a while it offers to leave at once.
void avisaFechamento();
// Since the close was asked; invalid while none was.
const QElapsedTimer &fechamentoPedido();

// The window has closed: from now on the program's end waits at most 5 s.
void iniciaSaida();
// A wait was cut short by an exit() that ends every event loop.
void esperaInterrompida();
// A wait of the action in progress was cut short so: the program is on its
// way out, and the action sends nothing more to the printer. The rest of a
// connection is pointless then, and a Z reduction must never be sent by a
// program that is already going, with nobody to see its result.
bool acaoInterrompida();
// What is left of those 5 s (counted from now when the window never closed).
int msAteOFimDaSaida();
// What the wait in progress waits for, as its box says; empty when none is.
const QString &esperaEmCurso();

// Ends the process on the spot with `status`: the log names what was still
// out, no destructor runs, nothing waits for the printer's thread, and the
// system releases the port.
[[noreturn]] void encerraAgora(int status);

} // namespace Aguarde
