// The computer clock layer against a private dbus-daemon and a stand-in
// timedate1 service. The direct clock setting is always replaced, so nothing
// here can change the real clock, even when the tests run as root.

#include "RelogioComputador.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <ctime>

using RelogioComputador::Falha;

namespace {

const QString kServico = QStringLiteral("org.freedesktop.timedate1");

// What the stand-in for clock_settime saw, and what it answers.
struct AjusteVisto
{
    int chamadas = 0;
    clockid_t relogio = -1;
    timespec alvo{};
    timespec agora{}; // the real clock at the moment of the call
    int errnoDevolvido = EPERM;
};
AjusteVisto g_ajuste;

int ajusteFalso(clockid_t relogio, const timespec *alvo)
{
    ++g_ajuste.chamadas;
    g_ajuste.relogio = relogio;
    g_ajuste.alvo = *alvo;
    clock_gettime(CLOCK_REALTIME, &g_ajuste.agora);
    if (g_ajuste.errnoDevolvido == 0)
        return 0;
    errno = g_ajuste.errnoDevolvido;
    return -1;
}

qint64 emMs(const timespec &t)
{
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The printer clock as the window hands it over: local wall-clock time with
// whole seconds, `adiantamentoS` ahead of the computer at the read.
struct Leitura
{
    QDateTime horaImpressora;
    QElapsedTimer cronometro;
    qint64 diferencaMs = 0; // printer minus computer, at the read
};

Leitura leImpressora(qint64 adiantamentoS)
{
    Leitura l;
    const QDateTime agora = QDateTime::currentDateTime();
    l.cronometro.start();
    const QTime t = agora.time();
    l.horaImpressora = QDateTime(agora.date(), QTime(t.hour(), t.minute(), t.second())).addSecs(adiantamentoS);
    l.diferencaMs = l.horaImpressora.toMSecsSinceEpoch() - agora.toMSecsSinceEpoch();
    return l;
}

} // namespace

class TstRelogio : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void enviaDiferencaRelativa_data();
    void enviaDiferencaRelativa();
    void errosDoServico_data();
    void errosDoServico();
    void semServicoAjustaDireto_data();
    void semServicoAjustaDireto();
    void horaInvalidaNaoAjusta();
    void eventosContinuamDuranteEspera();

private:
    bool iniciaFalso(const QString &erro = QString(), int atrasoMs = 0);
    QStringList chamadas() const;

    QTemporaryDir m_dir;
    QProcess m_barramento;
    QProcess m_falso;
    QString m_registro;
    int m_numero = 0;
};

void TstRelogio::initTestCase()
{
    // Before anything else: no path in this test may reach the real clock.
    RelogioComputador::detalhe::trocaAjusteDireto(ajusteFalso);

    // A zone away from UTC, so that local printer time taken for UTC shows.
    // A POSIX rule needs no time-zone database.
    qputenv("TZ", "<-03>3");
    tzset();

    QVERIFY(m_dir.isValid());
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        QFAIL("dbus-daemon não encontrado (pacote dbus-daemon)");

    const QString config = m_dir.filePath(QStringLiteral("barramento.conf"));
    QFile f(config);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Text));
    f.write(QStringLiteral(
                    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                    "<busconfig>\n"
                    "  <listen>unix:path=%1</listen>\n"
                    "  <auth>EXTERNAL</auth>\n"
                    "  <policy context=\"default\">\n"
                    "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                    "    <allow eavesdrop=\"true\"/>\n"
                    "    <allow own=\"*\"/>\n"
                    "  </policy>\n"
                    "</busconfig>\n")
                    .arg(m_dir.filePath(QStringLiteral("barramento")))
                    .toUtf8());
    f.close();

    m_barramento.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_barramento.start(daemon, {QStringLiteral("--config-file=") + config, QStringLiteral("--print-address"),
                                QStringLiteral("--nofork")});
    QVERIFY2(m_barramento.waitForStarted(), qPrintable(m_barramento.errorString()));
    while (!m_barramento.canReadLine())
        QVERIFY2(m_barramento.waitForReadyRead(10000), "dbus-daemon não informou o endereço");
    const QByteArray endereco = m_barramento.readLine().trimmed();
    QVERIFY(!endereco.isEmpty());

    // Must be in place before the first use of the system bus in this process.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", endereco);
    QVERIFY2(QDBusConnection::systemBus().isConnected(),
             qPrintable(QDBusConnection::systemBus().lastError().message()));
}

void TstRelogio::cleanupTestCase()
{
    if (m_barramento.state() != QProcess::NotRunning) {
        m_barramento.terminate();
        if (!m_barramento.waitForFinished(5000))
            m_barramento.kill();
    }
}

void TstRelogio::init()
{
    g_ajuste = AjusteVisto();
    m_registro = m_dir.filePath(QStringLiteral("chamadas-%1.txt").arg(++m_numero));
}

void TstRelogio::cleanup()
{
    if (m_falso.state() != QProcess::NotRunning) {
        m_falso.terminate();
        if (!m_falso.waitForFinished(5000))
            m_falso.kill();
        m_falso.waitForFinished();
    }
    // The next test must not find the name still owned by the stopped one.
    QTRY_VERIFY(!QDBusConnection::systemBus().interface()->isServiceRegistered(kServico));
}

bool TstRelogio::iniciaFalso(const QString &erro, int atrasoMs)
{
    m_falso.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_falso.start(QStringLiteral(FALSO_TIMEDATE1),
                  {m_registro, erro.isEmpty() ? QStringLiteral("-") : erro, QString::number(atrasoMs)});
    if (!m_falso.waitForStarted())
        return false;
    while (!m_falso.canReadLine()) {
        if (!m_falso.waitForReadyRead(10000))
            return false;
    }
    return m_falso.readLine().trimmed() == "pronto";
}

QStringList TstRelogio::chamadas() const
{
    QFile f(m_registro);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TstRelogio::enviaDiferencaRelativa_data()
{
    QTest::addColumn<qint64>("adiantamentoS");
    QTest::addColumn<int>("esperaMs"); // "Executa" open between the read and the setting

    QTest::newRow("impressora 1 h adiantada") << qint64(3600) << 0;
    QTest::newRow("impressora 2 dias atrasada") << qint64(-2 * 86400) << 0;
    QTest::newRow("mesma hora") << qint64(0) << 0;
    QTest::newRow("caixa aberta 1 s antes do ajuste") << qint64(3600) << 1000;
}

void TstRelogio::enviaDiferencaRelativa()
{
    QFETCH(qint64, adiantamentoS);
    QFETCH(int, esperaMs);
    QVERIFY(iniciaFalso());

    const Leitura l = leImpressora(adiantamentoS);
    if (esperaMs > 0)
        QTest::qWait(esperaMs);
    const RelogioComputador::Resultado r = RelogioComputador::ajustar(l.horaImpressora, l.cronometro);

    QCOMPARE(r.falha, Falha::Nenhuma);
    QVERIFY(RelogioComputador::mensagem(r.falha).isEmpty());
    QCOMPARE(g_ajuste.chamadas, 0);

    const QStringList c = chamadas();
    QCOMPARE(c.size(), 1);
    const QStringList campos = c.first().split(QLatin1Char('|'));
    QCOMPARE(campos.size(), 7);
    QCOMPARE(campos.at(0), QStringLiteral("org.freedesktop.timedate1"));
    QCOMPARE(campos.at(1), QStringLiteral("SetTime"));
    QCOMPARE(campos.at(2), QStringLiteral("xbb"));
    QCOMPARE(campos.at(4), QStringLiteral("true")); // relative
    QCOMPARE(campos.at(5), QStringLiteral("true")); // interactive
    QCOMPARE(campos.at(6), QStringLiteral("true")); // the message allows the password prompt

    // The difference as it was at the read, whatever time passed after it.
    bool ok = false;
    const qint64 usec = campos.at(3).toLongLong(&ok);
    QVERIFY(ok);
    const qint64 desvioMs = usec / 1000 - l.diferencaMs;
    QVERIFY2(qAbs(desvioMs) < 250, qPrintable(QStringLiteral("enviado %1 us, esperado %2 ms")
                                                      .arg(usec)
                                                      .arg(l.diferencaMs)));
}

void TstRelogio::errosDoServico_data()
{
    QTest::addColumn<QString>("erro");
    QTest::addColumn<Falha>("esperada");
    QTest::addColumn<QString>("trecho"); // what the user's message must say

    QTest::newRow("sincronização automática ligada")
            << QStringLiteral("org.freedesktop.timedate1.AutomaticTimeSyncEnabled")
            << Falha::SincronizacaoAutomatica << QStringLiteral("timedatectl set-ntp false");
    QTest::newRow("acesso negado") << QStringLiteral("org.freedesktop.DBus.Error.AccessDenied")
                                   << Falha::PermissaoNegada << QStringLiteral("permissão");
    QTest::newRow("autorização interativa exigida")
            << QStringLiteral("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired")
            << Falha::PermissaoNegada << QStringLiteral("permissão");
    QTest::newRow("senha não digitada a tempo") << QStringLiteral("org.freedesktop.DBus.Error.NoReply")
                                                << Falha::PermissaoNegada << QStringLiteral("a tempo");
    QTest::newRow("horário inválido") << QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs")
                                      << Falha::HorarioRecusado << QStringLiteral("recusou a data e hora");
    QTest::newRow("outra recusa") << QStringLiteral("org.freedesktop.DBus.Error.Failed")
                                  << Falha::HorarioRecusado << QStringLiteral("recusou a data e hora");
}

void TstRelogio::errosDoServico()
{
    QFETCH(QString, erro);
    QFETCH(Falha, esperada);
    QFETCH(QString, trecho);
    QVERIFY(iniciaFalso(erro));

    const Leitura l = leImpressora(3600);
    const RelogioComputador::Resultado r = RelogioComputador::ajustar(l.horaImpressora, l.cronometro);

    QCOMPARE(r.falha, esperada);
    QVERIFY2(r.detalhe.contains(erro), qPrintable(r.detalhe));
    const QString m = RelogioComputador::mensagem(r.falha);
    QVERIFY2(m.contains(trecho), qPrintable(m));
    QCOMPARE(chamadas().size(), 1);
    QCOMPARE(g_ajuste.chamadas, 0); // a refusal is final: no try behind the service's back
}

void TstRelogio::semServicoAjustaDireto_data()
{
    QTest::addColumn<int>("errnoDoAjuste");
    QTest::addColumn<int>("esperaMs");
    QTest::addColumn<Falha>("esperada");
    QTest::addColumn<QString>("trecho");

    QTest::newRow("sem direito de ajustar") << EPERM << 0 << Falha::SemServico
                                            << QStringLiteral("não há serviço de relógio");
    QTest::newRow("com CAP_SYS_TIME") << 0 << 0 << Falha::Nenhuma << QString();
    QTest::newRow("com CAP_SYS_TIME, caixa aberta 1 s") << 0 << 1000 << Falha::Nenhuma << QString();
    QTest::newRow("horário recusado pelo sistema") << EINVAL << 0 << Falha::HorarioRecusado
                                                   << QStringLiteral("recusou a data e hora");
}

void TstRelogio::semServicoAjustaDireto()
{
    QFETCH(int, errnoDoAjuste);
    QFETCH(int, esperaMs);
    QFETCH(Falha, esperada);
    QFETCH(QString, trecho);
    g_ajuste.errnoDevolvido = errnoDoAjuste;

    // No stand-in started: the name has no owner on the bus.
    const Leitura l = leImpressora(3600);
    if (esperaMs > 0)
        QTest::qWait(esperaMs);
    const RelogioComputador::Resultado r = RelogioComputador::ajustar(l.horaImpressora, l.cronometro);

    QCOMPARE(r.falha, esperada);
    const QString m = RelogioComputador::mensagem(r.falha);
    QVERIFY2(m.contains(trecho), qPrintable(m));
    QCOMPARE(g_ajuste.chamadas, 1);
    QCOMPARE(g_ajuste.relogio, CLOCK_REALTIME);
    // The clock is moved by the difference at the read, from where it stands.
    const qint64 desvioMs = (emMs(g_ajuste.alvo) - emMs(g_ajuste.agora)) - l.diferencaMs;
    QVERIFY2(qAbs(desvioMs) < 250, qPrintable(QString::number(desvioMs)));
}

void TstRelogio::horaInvalidaNaoAjusta()
{
    QVERIFY(iniciaFalso());
    QElapsedTimer leitura;
    leitura.start();
    const RelogioComputador::Resultado r =
            RelogioComputador::ajustar(QDateTime(QDate(2024, 2, 30), QTime(10, 0)), leitura);

    QCOMPARE(r.falha, Falha::HorarioRecusado);
    QVERIFY(chamadas().isEmpty());
    QCOMPARE(g_ajuste.chamadas, 0);
}

void TstRelogio::eventosContinuamDuranteEspera()
{
    // The service answers late, as while the password prompt is open.
    QVERIFY(iniciaFalso(QString(), 1000));
    int tiques = 0;
    QTimer relogioDaJanela;
    connect(&relogioDaJanela, &QTimer::timeout, this, [&tiques] { ++tiques; });
    relogioDaJanela.start(100);

    const Leitura l = leImpressora(3600);
    const RelogioComputador::Resultado r = RelogioComputador::ajustar(l.horaImpressora, l.cronometro);

    QCOMPARE(r.falha, Falha::Nenhuma);
    QCOMPARE(chamadas().size(), 1);
    QVERIFY(tiques > 0);
}

QTEST_GUILESS_MAIN(TstRelogio)
#include "tst_relogio.moc"
