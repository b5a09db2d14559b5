// Sets the computer's clock as the window does, from a process of its own, so
// that a test can run it as another user or without CAP_SYS_TIME.
//
//   cliente_relogio SEGUNDOS [ESPERA_MS [aguarda]]
//
// SEGUNDOS: the printer this much ahead of the computer; ESPERA_MS: how long
// the password may take (0: the program's own wait); "aguarda": wait for a
// line on stdin first, so that a password agent can be started for this
// process before it asks, and another before exiting, so that what polkit
// does after the program gave up is seen while the program still runs.
//
// Prints a line "=== resposta ===", then the outcome, the user's message and
// the technical detail, one per line, in UTF-8; exits 0.

#include "RelogioComputador.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTime>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() < 2)
        return 2;
    if (a.size() > 2)
        RelogioComputador::detalhe::trocaEsperaDaSenha(a.at(2).toInt());
    const bool aguarda = a.size() > 3 && a.at(3) == QLatin1String("aguarda");
    QTextStream entrada(stdin);
    if (aguarda)
        entrada.readLine();
    QElapsedTimer leitura;
    leitura.start();
    const QDateTime agora = QDateTime::currentDateTime();
    const QTime t = agora.time();
    const QDateTime impressora = QDateTime(agora.date(), QTime(t.hour(), t.minute(), t.second()))
                                         .addSecs(a.at(1).toLongLong());
    const RelogioComputador::Resultado r = RelogioComputador::ajustar(impressora, leitura);
    // The bytes written as they are: a text stream's encoding would follow
    // the locale the test runs this in.
    // After a marker line: Qt's own warnings share the channel, before the
    // answer and after it (at exit).
    const QString saida = QStringLiteral("=== resposta ===\n") + QString::number(int(r.falha)) + QLatin1Char('\n')
            + QString(RelogioComputador::mensagem(r.falha)).replace(QLatin1Char('\n'), QLatin1Char(' '))
            + QLatin1Char('\n') + r.detalhe + QLatin1Char('\n');
    std::fputs(saida.toUtf8().constData(), stdout);
    std::fflush(stdout);
    if (aguarda)
        entrada.readLine();
    return 0;
}
