// While the program waits (for the printer, or for the system to set the
// clock), the window goes on painting but takes no click or key, as under a
// modal box. Input that arrives meanwhile is dropped, not queued: a click made
// during a Z reduction or a password prompt must not fire once it is over.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

class QDialog;

class BloqueioEntrada : public QObject
{
    Q_OBJECT
public:
    // Only on an application's own thread; elsewhere it does nothing.
    BloqueioEntrada();
    ~BloqueioEntrada() override;

    // The window `janela` (a box of the wait's own) takes input all the same.
    void permite(QWidget *janela);

protected:
    bool eventFilter(QObject *objeto, QEvent *evento) override;

private:
    bool permitido(QObject *objeto) const;

    bool m_instalado = false;
    QList<QPointer<QWidget>> m_permitidas;
};

// Shows `caixa` and waits until it is answered, as QDialog::exec() would, and
// returns its result; the rest of the program takes no input meanwhile. The
// box is not modal to Qt: a window blocked by a modal box never hears the
// desktop ask it to close, and the window must be able to hold that close.
// An exit() that ends every event loop ends the wait too, with the box
// rejected.
int esperaResposta(QDialog &caixa);

// Qt drops a quit told to the application (QEvent::Quit posted to it) that is
// still queued when an event loop starts. Each wait, and each action, hands
// it on first, so that it reaches the window, which makes it its close.
void entregaQuitPendente();
