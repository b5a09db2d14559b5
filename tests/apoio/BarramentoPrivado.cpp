/*
 * Runs dbus-daemon as a child process set up from a generated file. Each step of inicia that fails
 * returns its text at once, and the environment changes only after the daemon has printed its
 * address. A daemon already started by then keeps running until para, which the destructor also
 * calls.
 */
#include "BarramentoPrivado.h"

#include <QFile>
#include <QStandardPaths>

QString BarramentoPrivado::inicia(const QString &arquivoConfig, const QString &socket, const QString &politicas)
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        return QStringLiteral("dbus-daemon não encontrado (pacote dbus-daemon)");
    QFile f(arquivoConfig);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text))
        return f.errorString();
    // The two-argument arg() fills both places in one pass, so a "%1" inside `politicas` stays as
    // written.
    f.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig>\n"
                           "  <listen>unix:path=%1</listen>\n"
                           "  <auth>EXTERNAL</auth>\n"
                           "%2"
                           "</busconfig>\n")
                    .arg(socket, politicas)
                    .toUtf8());
    // Flushes the text to disk before the daemon reads it.
    f.close();

    m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Without --nofork the daemon could detach, and para would no longer hold its process.
    m_daemon.start(daemon, {QStringLiteral("--config-file=") + arquivoConfig, QStringLiteral("--print-address"),
                            QStringLiteral("--nofork")});
    if (!m_daemon.waitForStarted())
        return m_daemon.errorString();
    // Output may arrive in pieces, so it waits for a full line; the 10 seconds apply to each wait,
    // not the total.
    while (!m_daemon.canReadLine()) {
        if (!m_daemon.waitForReadyRead(10000))
            return QStringLiteral("dbus-daemon não informou o endereço");
    }
    const QByteArray endereco = m_daemon.readLine().trimmed();
    if (endereco.isEmpty())
        return QStringLiteral("dbus-daemon não informou o endereço");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", endereco);
    return QString();
}

void BarramentoPrivado::para()
{
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(5000))
        m_daemon.kill();
    // Reaps the process after a kill; returns at once if it has already ended.
    m_daemon.waitForFinished(5000);
}

QString BarramentoPrivado::politicaAberta()
{
    return QStringLiteral("  <policy context=\"default\">\n"
                          "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                          "    <allow eavesdrop=\"true\"/>\n"
                          "    <allow own=\"*\"/>\n"
                          "  </policy>\n");
}
