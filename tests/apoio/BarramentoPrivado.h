// A dbus-daemon of the test's own, standing for the system bus of this
// process and of every process it starts.
#pragma once

#include <QProcess>
#include <QString>

class BarramentoPrivado
{
public:
    ~BarramentoPrivado() { para(); }

    // Writes `arquivoConfig` with `politicas` (the bus configuration after
    // its <listen> and <auth>), listening at `socket`, starts dbus-daemon on
    // it and points DBUS_SYSTEM_BUS_ADDRESS at it. Must come before the first
    // use of the system bus in this process. Returns what went wrong, or an
    // empty text.
    QString inicia(const QString &arquivoConfig, const QString &socket, const QString &politicas);
    void para();

    // Anyone may own any name and talk to anyone: the tests' services.
    static QString politicaAberta();

private:
    QProcess m_daemon;
};
