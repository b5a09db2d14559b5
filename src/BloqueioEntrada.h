// While the program waits (for the printer, or for the system to set the
// clock), the window goes on painting but takes no click or key, as under a
// modal box. Input that arrives meanwhile is dropped, not queued: a click made
// during a Z reduction or a password prompt must not fire once it is over.
#pragma once

#include <QObject>

class BloqueioEntrada : public QObject
{
    Q_OBJECT
public:
    // Only on an application's own thread; elsewhere it does nothing.
    BloqueioEntrada();
    ~BloqueioEntrada() override;

protected:
    bool eventFilter(QObject *objeto, QEvent *evento) override;

private:
    bool m_instalado = false;
};
