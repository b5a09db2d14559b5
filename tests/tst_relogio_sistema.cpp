// The computer clock against the real systemd-timedated and polkitd, on a
// private bus configured as the system bus, with the system's own bus
// policies. Only the service manager is a stand-in, because timedated asks it
// whether NTP runs.
//
// Runs as root only. Every process started here, the services and the
// program's side alike, starts under capsh --drop=cap_sys_time, so that
// nothing can change the machine's clock: timedated then meets what it meets
// on a machine whose clock cannot be set. The test itself never sets it.
//
// The password case needs a user whose password the test knows, and
// polkit's setuid helper, which reaches the bus only at its standard path:
// both are arranged in a private mount namespace, so the machine's users
// and its bus are untouched.

#include "BarramentoPrivado.h"
#include "RelogioComputador.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

using RelogioComputador::Falha;

namespace {

const QString kTimedated = QStringLiteral("/lib/systemd/systemd-timedated");
const QString kPolkitd = QStringLiteral("/usr/lib/polkit-1/polkitd");
const QString kPoliticas = QStringLiteral("/usr/share/dbus-1/system.d");

// The administrator the password case types the password of.
const char kUsuario[] = "ecfteste";
const uid_t kUid = 64242;
const char kSenha[] = "senha-de-teste";
// crypt(3) SHA-512 of kSenha
const char kHashDaSenha[] =
        "$6$ecfteste$smaq8lh6xUt5An.orAIx3dSjtaJZ25N7nzvxYdwaWQT2024V3zqgIta14DE5m.e6wwcMqOVWGH5ngmx4u4l/T1";

// Set up in main(), before Qt starts any thread (a mount namespace can only
// be entered by a process with one thread).
struct Espaco
{
    QString semEspaco; // why there is no private namespace; empty when there is one
    QString dir;       // the private copies of the user files
    QString socket;    // where the private bus listens
    // The client as the test user can run it: a copy in the private /run.
    QString cliente = QStringLiteral(CLIENTE_RELOGIO);
};
Espaco g_espaco;

bool copiaComAcrescimo(const QString &origem, const QString &destino, const QByteArray &linha,
                       const QByteArray &trocaPrefixo = QByteArray())
{
    QFile o(origem);
    QFile d(destino);
    if (!o.open(QIODevice::ReadOnly) || !d.open(QIODevice::WriteOnly))
        return false;
    for (const QByteArray &l : o.readAll().split('\n')) {
        if (l.isEmpty())
            continue;
        // the sudo group: its members are polkit's administrators on Debian
        d.write(!trocaPrefixo.isEmpty() && l.startsWith(trocaPrefixo) ? l + (l.endsWith(':') ? "" : ",") + kUsuario
                                                                       : l);
        d.write("\n");
    }
    d.write(linha + "\n");
    return d.error() == QFileDevice::NoError;
}

QString preparaEspaco()
{
    if (geteuid() != 0)
        return QStringLiteral("não é root");
    char modelo[] = "/tmp/tst_relogio_sistema-XXXXXX";
    if (!mkdtemp(modelo))
        return QStringLiteral("mkdtemp: %1").arg(qt_error_string(errno));
    g_espaco.dir = QString::fromLocal8Bit(modelo);
    g_espaco.socket = g_espaco.dir + QStringLiteral("/barramento");
    if (getpwnam(kUsuario) || getpwuid(kUid))
        return QStringLiteral("usuário %1 ou uid %2 já existe").arg(QLatin1String(kUsuario)).arg(kUid);
    if (unshare(CLONE_NEWNS) != 0)
        return QStringLiteral("unshare(CLONE_NEWNS): %1").arg(qt_error_string(errno));
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return QStringLiteral("mount --make-rprivate /: %1").arg(qt_error_string(errno));

    const QByteArray d = g_espaco.dir.toLocal8Bit();
    const QByteArray id = QByteArray::number(kUid);
    if (!copiaComAcrescimo(QStringLiteral("/etc/passwd"), g_espaco.dir + QStringLiteral("/passwd"),
                           QByteArray(kUsuario) + ":x:" + id + ":" + id + "::/nonexistent:/usr/sbin/nologin")
        || !copiaComAcrescimo(QStringLiteral("/etc/group"), g_espaco.dir + QStringLiteral("/group"),
                              QByteArray(kUsuario) + ":x:" + id + ":", "sudo:")
        || !copiaComAcrescimo(QStringLiteral("/etc/shadow"), g_espaco.dir + QStringLiteral("/shadow"),
                              QByteArray(kUsuario) + ":" + kHashDaSenha + ":19000:0:99999:7:::"))
        return QStringLiteral("cópia dos arquivos de usuários falhou");
    chmod((d + "/shadow").constData(), 0640);
    for (const char *f : {"passwd", "group", "shadow"}) {
        const QByteArray alvo = QByteArray("/etc/") + f;
        if (mount((d + "/" + f).constData(), alvo.constData(), nullptr, MS_BIND, nullptr) != 0)
            return QStringLiteral("mount --bind %1: %2").arg(QLatin1String(alvo), qt_error_string(errno));
    }
    // A /run of this namespace's own. polkit's setuid helper ignores
    // DBUS_SYSTEM_BUS_ADDRESS and finds the bus only at its standard path.
    // timedated learns which unit is the NTP service from a list that comes
    // with systemd-timesyncd, a time daemon this machine need not have.
    if (mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0)
        return QStringLiteral("mount tmpfs /run: %1").arg(qt_error_string(errno));
    QFile lista(QStringLiteral("/run/systemd/ntp-units.d/80-systemd-timesync.list"));
    if (!QDir().mkpath(QStringLiteral("/run/dbus")) || !QDir().mkpath(QStringLiteral("/run/systemd/ntp-units.d"))
        || !lista.open(QIODevice::WriteOnly) || lista.write("systemd-timesyncd.service\n") < 0)
        return QStringLiteral("não foi possível preparar /run");
    lista.close();
    // The test user must reach the client, and the build folder may sit in a
    // folder only root can enter (a clone inside mktemp -d): a copy of its own.
    const QString cliente = QStringLiteral("/run/ecf-teste/cliente_relogio");
    if (!QDir().mkpath(QStringLiteral("/run/ecf-teste")) || !QFile::copy(QStringLiteral(CLIENTE_RELOGIO), cliente)
        || chmod("/run/ecf-teste", 0755) != 0 || chmod(cliente.toLocal8Bit().constData(), 0755) != 0)
        return QStringLiteral("não foi possível copiar o cliente para /run");
    g_espaco.cliente = cliente;
    g_espaco.socket = QStringLiteral("/run/dbus/system_bus_socket");
    return QString();
}

// One of the processes of a case. Its output is kept, to look for what it said.
struct Processo
{
    QProcess p;
    QByteArray saida;

    Processo() { p.setProcessChannelMode(QProcess::MergedChannels); }
    ~Processo() { para(); }

    void para()
    {
        if (p.state() == QProcess::NotRunning)
            return;
        p.terminate();
        if (!p.waitForFinished(5000)) {
            p.kill();
            p.waitForFinished(5000);
        }
    }

    // Written at once, whatever waits for what afterwards.
    void escreve(const QByteArray &dados)
    {
        p.write(dados);
        p.waitForBytesWritten(5000);
    }

    // Reads what came so far.
    const QByteArray &le()
    {
        saida += p.readAll();
        return saida;
    }
};

// `programa` with `args`, as `usuario` (empty: root), without CAP_SYS_TIME.
void inicia(Processo &pr, const QString &programa, const QStringList &args, const QString &usuario = QString())
{
    QStringList a{QStringLiteral("--drop=cap_sys_time")};
    if (!usuario.isEmpty())
        a << QStringLiteral("--user=") + usuario;
    a << QStringLiteral("--") << QStringLiteral("-c") << QStringLiteral("exec \"$0\" \"$@\"") << programa << args;
    pr.p.start(QStringLiteral("capsh"), a);
}

struct Resposta
{
    Falha falha = Falha::Nenhuma;
    QString mensagem;
    QString detalhe;
};

QString mensagemEmUmaLinha(Falha f)
{
    return RelogioComputador::mensagem(f).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

} // namespace

Q_DECLARE_METATYPE(Falha)

class TstRelogioSistema : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void situacoes_data();
    void situacoes();
    void senha_data();
    void senha();
    void desistenciaRetiraOPedido();

private:
    void iniciaServicos(const QString &estadoNtp, bool polkit, bool timedated);
    bool aguardaNome(const QString &nome);
    bool resposta(Processo &cliente, Resposta &r);
    void exigeAgente();
    void iniciaComAgente(Processo &cliente, Processo &agente, int esperaMs);

    BarramentoPrivado m_barramento;
    Processo m_systemd1;
    Processo m_polkit;
    Processo m_timedated;
};

void TstRelogioSistema::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("precisa de root: polkitd e systemd-timedated só rodam como root");
    for (const QString &programa : {kTimedated, kPolkitd}) {
        if (!QFileInfo(programa).isExecutable())
            QSKIP(qPrintable(programa + QStringLiteral(" ausente (pacotes systemd e polkitd)")));
    }
    for (const char *programa : {"capsh", "dbus-daemon"}) {
        if (QStandardPaths::findExecutable(QLatin1String(programa)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 ausente (pacotes libcap2-bin e dbus-daemon)").arg(QLatin1String(programa))));
    }
    if (!g_espaco.semEspaco.isEmpty())
        qWarning("sem espaço de montagem próprio (%s): o caso da senha será pulado", qPrintable(g_espaco.semEspaco));
    QVERIFY2(!g_espaco.dir.isEmpty(), qPrintable(g_espaco.semEspaco));

    // The system bus's own default policy: nothing may be owned or called
    // unless the services' policy files allow it.
    const QString erro = m_barramento.inicia(
            g_espaco.dir + QStringLiteral("/barramento.conf"), g_espaco.socket,
            QStringLiteral("  <type>system</type>\n"
                           "  <policy context=\"default\">\n"
                           "    <allow user=\"*\"/>\n"
                           "    <deny own=\"*\"/>\n"
                           "    <deny send_type=\"method_call\"/>\n"
                           "    <allow send_type=\"signal\"/>\n"
                           "    <allow send_requested_reply=\"true\" send_type=\"method_return\"/>\n"
                           "    <allow send_requested_reply=\"true\" send_type=\"error\"/>\n"
                           "    <allow receive_type=\"method_call\"/>\n"
                           "    <allow receive_type=\"method_return\"/>\n"
                           "    <allow receive_type=\"error\"/>\n"
                           "    <allow receive_type=\"signal\"/>\n"
                           "    <allow send_destination=\"org.freedesktop.DBus\" send_interface=\"org.freedesktop.DBus\"/>\n"
                           "    <allow send_destination=\"org.freedesktop.DBus\" "
                           "send_interface=\"org.freedesktop.DBus.Introspectable\"/>\n"
                           "    <allow send_destination=\"org.freedesktop.DBus\" "
                           "send_interface=\"org.freedesktop.DBus.Properties\"/>\n"
                           "  </policy>\n"
                           "  <includedir>%1</includedir>\n")
                    .arg(kPoliticas));
    QVERIFY2(erro.isEmpty(), qPrintable(erro));
    QVERIFY2(QDBusConnection::systemBus().isConnected(),
             qPrintable(QDBusConnection::systemBus().lastError().message()));
}

void TstRelogioSistema::cleanupTestCase()
{
    m_barramento.para();
    if (!g_espaco.dir.isEmpty())
        QDir(g_espaco.dir).removeRecursively();
}

void TstRelogioSistema::cleanup()
{
    m_timedated.para();
    m_polkit.para();
    m_systemd1.para();
    m_timedated.saida.clear();
    m_polkit.saida.clear();
    m_systemd1.saida.clear();
    QDBusConnectionInterface *bus = QDBusConnection::systemBus().interface();
    if (!bus)
        return;
    for (const char *nome : {"org.freedesktop.timedate1", "org.freedesktop.PolicyKit1", "org.freedesktop.systemd1"})
        QTRY_VERIFY(!bus->isServiceRegistered(QLatin1String(nome)));
}

bool TstRelogioSistema::aguardaNome(const QString &nome)
{
    QDBusConnectionInterface *bus = QDBusConnection::systemBus().interface();
    QElapsedTimer t;
    t.start();
    while (!bus->isServiceRegistered(nome)) {
        if (t.elapsed() > 15000)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// estadoNtp: the ActiveState of the NTP unit; empty for no service manager.
void TstRelogioSistema::iniciaServicos(const QString &estadoNtp, bool polkit, bool timedated)
{
    if (!estadoNtp.isEmpty()) {
        inicia(m_systemd1, QStringLiteral(FALSO_SYSTEMD1), {estadoNtp});
        QVERIFY2(aguardaNome(QStringLiteral("org.freedesktop.systemd1")), m_systemd1.le().constData());
    }
    if (polkit) {
        inicia(m_polkit, kPolkitd, {});
        QVERIFY2(aguardaNome(QStringLiteral("org.freedesktop.PolicyKit1")), m_polkit.le().constData());
    }
    if (timedated) {
        // It leaves by itself after 30 s without calls; each case starts its own.
        inicia(m_timedated, kTimedated, {});
        QVERIFY2(aguardaNome(QStringLiteral("org.freedesktop.timedate1")), m_timedated.le().constData());
    }
}

// The three lines the client prints after its marker: outcome, message,
// detail. Log lines and Qt's warnings share the channel, before and after.
bool TstRelogioSistema::resposta(Processo &cliente, Resposta &r)
{
    static const QByteArray marca = QByteArrayLiteral("=== resposta ===\n");
    QElapsedTimer t;
    t.start();
    const auto respostaInteira = [&] {
        const int i = int(cliente.le().lastIndexOf(marca));
        return i >= 0 && cliente.saida.mid(i + marca.size()).count('\n') >= 3;
    };
    while (!respostaInteira()) {
        if (t.elapsed() > 60000 || (cliente.p.state() == QProcess::NotRunning && !cliente.p.bytesAvailable()))
            return false;
        cliente.p.waitForReadyRead(100);
    }
    const QByteArray depois = cliente.saida.mid(cliente.saida.lastIndexOf(marca) + marca.size());
    const QStringList linhas = QString::fromUtf8(depois).split(QLatin1Char('\n'));
    r.falha = Falha(linhas.value(0).toInt());
    r.mensagem = linhas.value(1);
    r.detalhe = linhas.value(2);
    return true;
}

void TstRelogioSistema::situacoes_data()
{
    QTest::addColumn<QString>("estadoNtp");
    QTest::addColumn<bool>("polkit");
    QTest::addColumn<bool>("timedated");
    QTest::addColumn<QString>("usuario"); // empty: root
    QTest::addColumn<Falha>("esperada");
    QTest::addColumn<QString>("trecho"); // of the technical detail

    const QString root;
    const QString nobody = QStringLiteral("nobody");
    // polkit says yes to root at once; timedated is then refused by the kernel.
    QTest::newRow("root, relógio que não se deixa ajustar")
            << "inactive" << true << true << root << Falha::RelogioProtegido
            << "AccessDenied: Failed to set local time: Operation not permitted";
    QTest::newRow("root, sem polkit") << "inactive" << false << true << root << Falha::RelogioProtegido
                                      << "AccessDenied: Failed to set local time: Operation not permitted";
    QTest::newRow("NTP ligado") << "active" << true << true << nobody << Falha::SincronizacaoAutomatica
                                << "NTP ligado";
    QTest::newRow("sem agente de senha") << "inactive" << true << true << nobody << Falha::SemPedidoDeSenha
                                         << "autorizado=0 desafio=1";
    QTest::newRow("usuário, sem polkit") << "inactive" << false << true << nobody << Falha::PermissaoNegada
                                         << "AccessDenied: Permission denied";
    // The direct setting is tried, and refused: the program runs without CAP_SYS_TIME.
    QTest::newRow("sem gerenciador de serviços") << QString() << true << true << root << Falha::ServicoComFalha
                                                 << "System.Error.EHOSTUNREACH";
    QTest::newRow("sem timedated") << "inactive" << true << false << root << Falha::SemServico
                                   << "clock_settime: Operation not permitted";
}

void TstRelogioSistema::situacoes()
{
    QFETCH(QString, estadoNtp);
    QFETCH(bool, polkit);
    QFETCH(bool, timedated);
    QFETCH(QString, usuario);
    QFETCH(Falha, esperada);
    QFETCH(QString, trecho);
    if (esperada == Falha::SincronizacaoAutomatica || esperada == Falha::ServicoComFalha) {
        if (!g_espaco.semEspaco.isEmpty() && !QFileInfo::exists(QStringLiteral("/lib/systemd/ntp-units.d/80-systemd-timesync.list")))
            QSKIP("sem espaço de montagem próprio, e timedated não tem a lista de serviços de NTP");
    }
    iniciaServicos(estadoNtp, polkit, timedated);

    Processo cliente;
    inicia(cliente, g_espaco.cliente, {QStringLiteral("3600")}, usuario);
    Resposta r;
    QVERIFY2(resposta(cliente, r), cliente.le().constData());

    QVERIFY2(r.falha == esperada, qPrintable(QString::fromUtf8(cliente.saida)));
    QCOMPARE(r.mensagem, mensagemEmUmaLinha(esperada));
    QVERIFY2(r.detalhe.contains(trecho), qPrintable(r.detalhe));
}

void TstRelogioSistema::exigeAgente()
{
    if (!g_espaco.semEspaco.isEmpty())
        QSKIP(qPrintable(QStringLiteral("sem espaço de montagem próprio: ") + g_espaco.semEspaco));
    for (const char *programa : {"pkttyagent", "script"}) {
        if (QStandardPaths::findExecutable(QLatin1String(programa)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 ausente (pacotes pkexec e bsdutils)").arg(QLatin1String(programa))));
    }
}

// The client as the administrator user, waiting; a text agent for it on a
// terminal of its own; then the client goes on and polkit asks the agent.
void TstRelogioSistema::iniciaComAgente(Processo &cliente, Processo &agente, int esperaMs)
{
    iniciaServicos(QStringLiteral("inactive"), true, true);
    inicia(cliente, g_espaco.cliente,
           {QStringLiteral("3600"), QString::number(esperaMs), QStringLiteral("aguarda")}, QLatin1String(kUsuario));
    QVERIFY(cliente.p.waitForStarted());
    // capsh and the shell exec in turn, so the client keeps this process id.
    const QString pid = QString::number(cliente.p.processId());
    inicia(agente, QStringLiteral("script"),
           {QStringLiteral("-q"), QStringLiteral("-c"), QStringLiteral("pkttyagent --process ") + pid,
            QStringLiteral("/dev/null")});
    QTRY_VERIFY2_WITH_TIMEOUT(m_polkit.le().contains("Registered Authentication Agent for unix-process:" + pid.toUtf8() + ':'),
                              m_polkit.saida.constData(), 15000);
    cliente.escreve("\n");
    QTRY_VERIFY2_WITH_TIMEOUT(agente.le().contains("Password:"), agente.saida.constData(), 15000);
    // The agent turns echo off right after the prompt, dropping what was
    // typed before: a person, too, types after the prompt shows.
    QTest::qWait(500);
}

void TstRelogioSistema::senha_data()
{
    QTest::addColumn<QByteArray>("senha");
    QTest::addColumn<Falha>("esperada");
    // Authorized, polkit keeps the authorization, timedated's own check
    // passes with no second prompt, and the kernel refuses it the clock.
    QTest::newRow("senha certa") << QByteArray(kSenha) << Falha::RelogioProtegido;
    QTest::newRow("senha errada") << QByteArray("errada") << Falha::PermissaoNegada;
}

void TstRelogioSistema::senha()
{
    QFETCH(QByteArray, senha);
    QFETCH(Falha, esperada);
    exigeAgente();
    Processo cliente;
    Processo agente;
    iniciaComAgente(cliente, agente, 0);
    if (QTest::currentTestFailed())
        return;

    agente.escreve(senha + "\n");
    Resposta r;
    QVERIFY2(resposta(cliente, r), (cliente.le() + agente.le() + m_polkit.le()).constData());
    cliente.escreve("\n");

    QVERIFY2(r.falha == esperada, qPrintable(QString::fromUtf8(cliente.saida)));
    QCOMPARE(r.mensagem, mensagemEmUmaLinha(esperada));
    QCOMPARE(agente.le().count("AUTHENTICATING FOR org.freedesktop.timedate1.set-time"), 1);
    if (esperada == Falha::RelogioProtegido) {
        QTRY_VERIFY2(m_polkit.le().contains("successfully authenticated"), m_polkit.saida.constData());
        QVERIFY2(r.detalhe.contains(QStringLiteral("Failed to set local time: Operation not permitted")),
                 qPrintable(r.detalhe));
    }
}

// The program gives up on the password: polkit withdraws the prompt while the
// program still runs, and a password typed afterwards authorizes nothing.
void TstRelogioSistema::desistenciaRetiraOPedido()
{
    exigeAgente();
    Processo cliente;
    Processo agente;
    iniciaComAgente(cliente, agente, 1500);
    if (QTest::currentTestFailed())
        return;

    Resposta r;
    QVERIFY2(resposta(cliente, r), cliente.le().constData());
    QCOMPARE(r.falha, Falha::PermissaoNegada);
    QVERIFY2(r.detalhe.contains(QStringLiteral("NoReply")), qPrintable(r.detalhe));
    QVERIFY(cliente.p.state() == QProcess::Running);
    QTRY_VERIFY2_WITH_TIMEOUT(m_polkit.le().contains("FAILED to authenticate"), m_polkit.saida.constData(), 10000);

    agente.escreve(QByteArray(kSenha) + "\n");
    QTest::qWait(3000);
    QVERIFY2(!m_polkit.le().contains("successfully authenticated"), m_polkit.saida.constData());
    QVERIFY2(!m_timedated.le().contains("Failed to set local time"), m_timedated.saida.constData());
    cliente.escreve("\n");
}

int main(int argc, char **argv)
{
    // Before QCoreApplication, while this process has a single thread.
    g_espaco.semEspaco = preparaEspaco();
    QCoreApplication app(argc, argv);
    TstRelogioSistema t;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&t, argc, argv);
}

#include "tst_relogio_sistema.moc"
