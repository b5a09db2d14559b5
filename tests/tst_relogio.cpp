// The computer clock layer against a private dbus-daemon and a stand-in
// timedate1 service. The direct clock setting is always replaced, so nothing
// here can change the real clock, even when the tests run as root.

#include "BarramentoPrivado.h"
#include "BloqueioEntrada.h"
#include "CaixaAguarde.h"
#include "RelogioComputador.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <ctime>

using RelogioComputador::Falha;

namespace {

const QString kServico = QStringLiteral("org.freedesktop.timedate1");
const QString kPolkit = QStringLiteral("org.freedesktop.PolicyKit1");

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

Q_DECLARE_METATYPE(Falha)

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
    void leituraDoNtp_data();
    void leituraDoNtp();
    void semServicoAjustaDireto_data();
    void semServicoAjustaDireto();
    void horaInvalidaNaoAjusta();
    void eventosContinuamDuranteEspera();
    void encerramentoDuranteEspera_data();
    void encerramentoDuranteEspera();
    void nadaDepoisDeExitNumaCaixa();
    void autorizacao_data();
    void autorizacao();
    void senhaAlemDosVinteECincoSegundos();
    void desistenciaRetiraOPedido();

private:
    bool iniciaFalso(const QString &erro = QString(), int atrasoMs = 0);
    bool iniciaFalso(const QStringList &opcoes);
    QStringList chamadas() const;
    QStringList chamadas(const QString &metodo) const;

    QTemporaryDir m_dir;
    BarramentoPrivado m_barramento;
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
    const QString erro = m_barramento.inicia(m_dir.filePath(QStringLiteral("barramento.conf")),
                                             m_dir.filePath(QStringLiteral("barramento")),
                                             BarramentoPrivado::politicaAberta());
    QVERIFY2(erro.isEmpty(), qPrintable(erro));
    QVERIFY2(QDBusConnection::systemBus().isConnected(),
             qPrintable(QDBusConnection::systemBus().lastError().message()));
}

void TstRelogio::cleanupTestCase()
{
    m_barramento.para();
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
    QTRY_VERIFY(!QDBusConnection::systemBus().interface()->isServiceRegistered(kPolkit));
    RelogioComputador::detalhe::trocaEsperaDaSenha(0);
}

bool TstRelogio::iniciaFalso(const QString &erro, int atrasoMs)
{
    QStringList opcoes{QStringLiteral("--atraso"), QString::number(atrasoMs)};
    if (!erro.isEmpty())
        opcoes << QStringLiteral("--erro") << erro;
    return iniciaFalso(opcoes);
}

bool TstRelogio::iniciaFalso(const QStringList &opcoes)
{
    m_falso.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_falso.start(QStringLiteral(FALSO_TIMEDATE1), QStringList{QStringLiteral("--registro"), m_registro} + opcoes);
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

QStringList TstRelogio::chamadas(const QString &metodo) const
{
    QStringList escolhidas;
    for (const QString &c : chamadas()) {
        if (c.section(QLatin1Char('|'), 1, 1) == metodo)
            escolhidas << c;
    }
    return escolhidas;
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

    // Only the NTP switch is read first; no polkit here.
    QCOMPARE(chamadas().value(0), QStringLiteral("org.freedesktop.DBus.Properties|Get|ss|org.freedesktop.timedate1|NTP||false"));
    const QStringList c = chamadas(QStringLiteral("SetTime"));
    QCOMPARE(c.size(), 1);
    QCOMPARE(chamadas().size(), 2);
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
    QTest::addColumn<QString>("mensagem"); // as systemd-timedated words it
    QTest::addColumn<Falha>("esperada");
    QTest::addColumn<QString>("trecho"); // what the user's message must say
    QTest::addColumn<int>("ajustesDiretos");

    QTest::newRow("sincronização automática ligada")
            << QStringLiteral("org.freedesktop.timedate1.AutomaticTimeSyncEnabled")
            << QStringLiteral("Automatic time synchronization is enabled") << Falha::SincronizacaoAutomatica
            << QStringLiteral("timedatectl set-ntp false") << 0;
    QTest::newRow("senha errada ou pedido cancelado")
            << QStringLiteral("org.freedesktop.DBus.Error.AccessDenied") << QStringLiteral("Permission denied")
            << Falha::PermissaoNegada << QStringLiteral("permissão") << 0;
    QTest::newRow("relógio que o sistema não deixa ajustar")
            << QStringLiteral("org.freedesktop.DBus.Error.AccessDenied")
            << QStringLiteral("Failed to set local time: Operation not permitted") << Falha::RelogioProtegido
            << QStringLiteral("não permite que seu relógio seja alterado") << 0;
    QTest::newRow("sem agente de autenticação")
            << QStringLiteral("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired")
            << QStringLiteral("Interactive authentication required.") << Falha::SemPedidoDeSenha
            << QStringLiteral("agente de autenticação") << 0;
    QTest::newRow("senha não digitada a tempo")
            << QStringLiteral("org.freedesktop.DBus.Error.NoReply")
            << QStringLiteral("Method call timed out") << Falha::PermissaoNegada << QStringLiteral("a tempo") << 0;
    QTest::newRow("horário inválido") << QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs")
                                      << QStringLiteral("Invalid absolute time") << Falha::HorarioRecusado
                                      << QStringLiteral("recusou a data e hora") << 0;
    QTest::newRow("outra recusa") << QStringLiteral("org.freedesktop.DBus.Error.Failed")
                                  << QStringLiteral("recusado") << Falha::HorarioRecusado
                                  << QStringLiteral("recusou a data e hora") << 0;
    // The service failed before looking at the time; setting the clock
    // directly is tried, and the kernel refuses it to this process.
    QTest::newRow("sem gerenciador de serviços")
            << QStringLiteral("System.Error.EHOSTUNREACH")
            << QStringLiteral("Failed to update context: No route to host") << Falha::ServicoComFalha
            << QStringLiteral("serviço de data e hora do sistema falhou") << 1;
}

void TstRelogio::errosDoServico()
{
    QFETCH(QString, erro);
    QFETCH(QString, mensagem);
    QFETCH(Falha, esperada);
    QFETCH(QString, trecho);
    QFETCH(int, ajustesDiretos);
    QVERIFY(iniciaFalso({QStringLiteral("--erro"), erro, QStringLiteral("--mensagem"), mensagem,
                         QStringLiteral("--atraso"), QStringLiteral("100")}));

    const Leitura l = leImpressora(3600);
    const RelogioComputador::Resultado r = RelogioComputador::ajustar(l.horaImpressora, l.cronometro);

    QCOMPARE(r.falha, esperada);
    QVERIFY2(r.detalhe.contains(erro) && r.detalhe.contains(mensagem), qPrintable(r.detalhe));
    const QString m = RelogioComputador::mensagem(r.falha);
    QVERIFY2(m.contains(trecho), qPrintable(m));
    QCOMPARE(chamadas(QStringLiteral("SetTime")).size(), 1);
    QCOMPARE(g_ajuste.chamadas, ajustesDiretos); // a refusal is final: no try behind the service's back
}

void TstRelogio::leituraDoNtp_data()
{
    QTest::addColumn<QStringList>("opcoes");
    QTest::addColumn<int>("errnoDoAjuste");
    QTest::addColumn<Falha>("esperada");
    QTest::addColumn<int>("ajustesDiretos");

    QTest::newRow("NTP ligado") << QStringList{QStringLiteral("--ntp")} << EPERM << Falha::SincronizacaoAutomatica << 0;
    const QStringList semGerenciador{QStringLiteral("--erro-ntp"), QStringLiteral("System.Error.EHOSTUNREACH"),
                                     QStringLiteral("--mensagem-ntp"), QStringLiteral("Failed to update context: No route to host")};
    QTest::newRow("sem gerenciador de serviços, sem CAP_SYS_TIME") << semGerenciador << EPERM << Falha::ServicoComFalha << 1;
    QTest::newRow("sem gerenciador de serviços, com CAP_SYS_TIME") << semGerenciador << 0 << Falha::Nenhuma << 1;
}

// The NTP switch is read first: when it already settles the matter, nobody
// is asked for a password and no setting is sent.
void TstRelogio::leituraDoNtp()
{
    QFETCH(QStringList, opcoes);
    QFETCH(int, errnoDoAjuste);
    QFETCH(Falha, esperada);
    QFETCH(int, ajustesDiretos);
    g_ajuste.errnoDevolvido = errnoDoAjuste;
    QVERIFY(iniciaFalso(opcoes + QStringList{QStringLiteral("--polkit"), QStringLiteral("sim")}));

    const Leitura l = leImpressora(3600);
    const RelogioComputador::Resultado r = RelogioComputador::ajustar(l.horaImpressora, l.cronometro);

    QCOMPARE(r.falha, esperada);
    QCOMPARE(chamadas(QStringLiteral("Get")).size(), 1);
    QCOMPARE(chamadas().size(), 1);
    QCOMPARE(g_ajuste.chamadas, ajustesDiretos);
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

    // A click and a key meanwhile, as the desktop delivers them, reach
    // nothing, then or once the clock is set.
    QPushButton botao(QStringLiteral("Leitura X"));
    int cliques = 0;
    connect(&botao, &QPushButton::clicked, this, [&cliques] { ++cliques; });
    botao.show();
    QVERIFY(QTest::qWaitForWindowExposed(&botao));
    bool tentou = false;
    QTimer::singleShot(300, this, [&] {
        QTest::mouseClick(botao.windowHandle(), Qt::LeftButton, {}, botao.rect().center());
        QTest::keyClick(botao.windowHandle(), Qt::Key_Space);
        tentou = true;
    });

    const Leitura l = leImpressora(3600);
    const RelogioComputador::Resultado r = RelogioComputador::ajustar(l.horaImpressora, l.cronometro);
    QCoreApplication::processEvents();

    QCOMPARE(r.falha, Falha::Nenhuma);
    QCOMPARE(chamadas(QStringLiteral("SetTime")).size(), 1);
    QVERIFY(tiques > 0);
    QVERIFY(tentou);
    QCOMPARE(cliques, 0);
}

void TstRelogio::encerramentoDuranteEspera_data()
{
    QTest::addColumn<QStringList>("opcoes");
    QTest::addColumn<QStringList>("recebidas"); // what the service gets, in order, and nothing else

    const QStringList polkit{QStringLiteral("--polkit"), QStringLiteral("sim")};
    QTest::newRow("lendo o NTP") << polkit + QStringList{QStringLiteral("--atraso-ntp"), QStringLiteral("1500")}
                                 << QStringList{QStringLiteral("Get")};
    QTest::newRow("pedindo a senha")
            << polkit + QStringList{QStringLiteral("--atraso-polkit"), QStringLiteral("1500")}
            << QStringList{QStringLiteral("Get"), QStringLiteral("CheckAuthorization")};
    QTest::newRow("ajustando") << polkit + QStringList{QStringLiteral("--atraso"), QStringLiteral("1500")}
                               << QStringList{QStringLiteral("Get"), QStringLiteral("CheckAuthorization"),
                                              QStringLiteral("SetTime")};
}

// The program is told to quit (the session ends, the window is closed) while
// the system has not answered: that is no success, and nothing more goes out,
// whatever the late answer says.
void TstRelogio::encerramentoDuranteEspera()
{
    QFETCH(QStringList, opcoes);
    QFETCH(QStringList, recebidas);
    QVERIFY(iniciaFalso(opcoes));

    const Leitura l = leImpressora(3600);
    RelogioComputador::Resultado r;
    bool voltou = false;
    QElapsedTimer espera;
    // exit() ends only running event loops, so the setting runs inside exec().
    QTimer::singleShot(0, this, [&] {
        espera.start();
        r = RelogioComputador::ajustar(l.horaImpressora, l.cronometro);
        voltou = true;
        QCoreApplication::exit(0);
    });
    QTimer::singleShot(300, this, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();

    QVERIFY(voltou);
    QCOMPARE(r.falha, Falha::Interrompido);
    QVERIFY2(espera.elapsed() < 1200, qPrintable(QString::number(espera.elapsed()))); // at the quit, not the answer
    const QString m = RelogioComputador::mensagem(r.falha);
    QVERIFY2(m.contains(QStringLiteral("encerrado")), qPrintable(m));
    // The service's late answer arrives, and nothing follows it.
    QTest::qWait(1700);
    QStringList metodos;
    for (const QString &c : chamadas())
        metodos << c.section(QLatin1Char('|'), 1, 1);
    QCOMPARE(metodos, recebidas);
    QCOMPARE(g_ajuste.chamadas, 0);
}

// As the window's clock copy does: it shows "Executa", then sets the clock.
// exit() (what Qt 5's quit() is) lands while the box is up: the box goes
// unanswered, and the system is asked nothing by a program that is going.
void TstRelogio::nadaDepoisDeExitNumaCaixa()
{
    QVERIFY(iniciaFalso(QStringList{}));
    const Leitura l = leImpressora(3600);
    RelogioComputador::Resultado r;
    bool voltou = false;
    QTimer::singleShot(0, this, [&] {
        Aguarde::Acao comando;
        QMessageBox caixa(QMessageBox::Information, QStringLiteral("Aviso"), QStringLiteral("Executa"),
                          QMessageBox::Ok);
        QTimer::singleShot(100, this, [] { QCoreApplication::exit(0); });
        esperaResposta(caixa);
        r = RelogioComputador::ajustar(l.horaImpressora, l.cronometro);
        voltou = true;
        QCoreApplication::exit(0);
    });
    QCoreApplication::exec();

    QVERIFY(voltou);
    QCOMPARE(r.falha, Falha::Interrompido);
    QTest::qWait(300);
    QCOMPARE(chamadas(), QStringList());
}

void TstRelogio::autorizacao_data()
{
    QTest::addColumn<QStringList>("opcoes");
    QTest::addColumn<Falha>("esperada");
    QTest::addColumn<int>("ajustes"); // SetTime calls

    QTest::newRow("autorizado") << QStringList{QStringLiteral("--polkit"), QStringLiteral("sim")} << Falha::Nenhuma << 1;
    QTest::newRow("sem agente") << QStringList{QStringLiteral("--polkit"), QStringLiteral("desafio")}
                                << Falha::SemPedidoDeSenha << 0;
    QTest::newRow("senha errada") << QStringList{QStringLiteral("--polkit"), QStringLiteral("nao")}
                                  << Falha::PermissaoNegada << 0;
    QTest::newRow("pedido fechado") << QStringList{QStringLiteral("--polkit"), QStringLiteral("dispensado")}
                                    << Falha::PermissaoNegada << 0;
    // A polkit that cannot answer leaves the decision to timedated.
    QTest::newRow("polkit falhou") << QStringList{QStringLiteral("--polkit"), QStringLiteral("sim"),
                                                  QStringLiteral("--erro-polkit"),
                                                  QStringLiteral("org.freedesktop.PolicyKit1.Error.Failed")}
                                   << Falha::Nenhuma << 1;
}

// polkit is asked first, with the program's own bus name as the subject.
void TstRelogio::autorizacao()
{
    QFETCH(QStringList, opcoes);
    QFETCH(Falha, esperada);
    QFETCH(int, ajustes);
    QVERIFY(iniciaFalso(opcoes));

    const Leitura l = leImpressora(3600);
    const RelogioComputador::Resultado r = RelogioComputador::ajustar(l.horaImpressora, l.cronometro);

    QCOMPARE(r.falha, esperada);
    const QStringList pedidos = chamadas(QStringLiteral("CheckAuthorization"));
    QCOMPARE(pedidos.size(), 1);
    const QStringList campos = pedidos.first().split(QLatin1Char('|'));
    QCOMPARE(campos.size(), 7);
    QCOMPARE(campos.at(2), QStringLiteral("(sa{sv})sa{ss}us"));
    QCOMPARE(campos.at(3), QStringLiteral("system-bus-name:") + QDBusConnection::systemBus().baseService());
    QCOMPARE(campos.at(4), QStringLiteral("org.freedesktop.timedate1.set-time"));
    QCOMPARE(campos.at(5), QStringLiteral("1")); // user interaction allowed
    QVERIFY(!campos.at(6).isEmpty()); // a cancellation id
    QCOMPARE(chamadas(QStringLiteral("SetTime")).size(), ajustes);
    QVERIFY(chamadas(QStringLiteral("CancelCheckAuthorization")).isEmpty());
    // The order: NTP switch, polkit, then the setting.
    if (ajustes > 0)
        QVERIFY(chamadas().indexOf(pedidos.first()) < chamadas().indexOf(chamadas(QStringLiteral("SetTime")).first()));
}

// timedated's own polkit check gives up after 25 s; asked first, polkit
// gets the program's two minutes.
void TstRelogio::senhaAlemDosVinteECincoSegundos()
{
    QVERIFY(iniciaFalso({QStringLiteral("--polkit"), QStringLiteral("sim"), QStringLiteral("--atraso-polkit"),
                         QStringLiteral("26000")}));
    QElapsedTimer espera;
    espera.start();
    const Leitura l = leImpressora(3600);
    const RelogioComputador::Resultado r = RelogioComputador::ajustar(l.horaImpressora, l.cronometro);

    QCOMPARE(r.falha, Falha::Nenhuma);
    QVERIFY2(espera.elapsed() > 25000, qPrintable(QString::number(espera.elapsed())));
    const QStringList c = chamadas(QStringLiteral("SetTime"));
    QCOMPARE(c.size(), 1);
    // Still the difference at the read, not 26 s less.
    const qint64 desvioMs = c.first().section(QLatin1Char('|'), 3, 3).toLongLong() / 1000 - l.diferencaMs;
    QVERIFY2(qAbs(desvioMs) < 250, qPrintable(QString::number(desvioMs)));
}

// Once the program has given up on the password, a password typed later must
// set nothing: the prompt is withdrawn and SetTime is never sent.
void TstRelogio::desistenciaRetiraOPedido()
{
    RelogioComputador::detalhe::trocaEsperaDaSenha(500);
    QVERIFY(iniciaFalso({QStringLiteral("--polkit"), QStringLiteral("sim"), QStringLiteral("--atraso-polkit"),
                         QStringLiteral("1500")}));

    const Leitura l = leImpressora(3600);
    const RelogioComputador::Resultado r = RelogioComputador::ajustar(l.horaImpressora, l.cronometro);

    QCOMPARE(r.falha, Falha::PermissaoNegada);
    QVERIFY2(RelogioComputador::mensagem(r.falha).contains(QStringLiteral("a tempo")), qPrintable(r.detalhe));
    const QStringList pedidos = chamadas(QStringLiteral("CheckAuthorization"));
    QCOMPARE(pedidos.size(), 1);
    const QString cancelamento = pedidos.first().section(QLatin1Char('|'), 6, 6);
    QCOMPARE(chamadas(QStringLiteral("CancelCheckAuthorization")),
             QStringList{QStringLiteral("org.freedesktop.PolicyKit1.Authority|CancelCheckAuthorization|s|%1|||false")
                                 .arg(cancelamento)});
    // polkit's late "yes" arrives, and nothing follows it.
    QTest::qWait(1500);
    QVERIFY(chamadas(QStringLiteral("SetTime")).isEmpty());
}

QTEST_MAIN(TstRelogio)
#include "tst_relogio.moc"
