// Stand-in for systemd-timedated, and optionally for polkit's authority, on a
// private bus (DBUS_SYSTEM_BUS_ADDRESS). It answers as the real ones do, with
// their error names and messages.
//
//   falso_timedate1 --registro ARQUIVO [opções]   (see main() for the options)
//
// Every method call it receives is appended to ARQUIVO as one line, before the
// answer goes out:
//   interface|member|signature|arg0|arg1|arg2|interactive-authorization-flag
// and for polkit
//   org.freedesktop.PolicyKit1.Authority|CheckAuthorization|sig|kind:name|action|flags|cancellation id
// "pronto" goes to stdout once every name is owned.
//
// With --controle ARQUIVO, how each answer goes is read again from ARQUIVO
// (lines chave=valor, the options' own names: atraso, erro, atraso-ntp,
// erro-ntp, ntp, polkit, atraso-polkit, erro-polkit, atraso-cancelamento)
// as each call comes in, so that a test can change it between calls; a delay
// of -1 never answers. polkit's authority is then always on the bus ("sim"
// unless told otherwise), and each answer as it goes out is one more line,
// resposta|member|ok or resposta|member|error name, so that the test sees
// which call is still out and how it ended.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QMap>
#include <QStringList>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

namespace {

// Turns one call argument into a log field. A polkit subject of kind system-bus-name whose name is
// :1.5 becomes "system-bus-name::1.5"; a subject without a name detail ends at the colon.
QString texto(const QVariant &v)
{
    if (v.userType() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.userType() == qMetaTypeId<QDBusArgument>()) {
        // polkit's subject: (sa{sv}), written as kind:name
        const QDBusArgument a = v.value<QDBusArgument>();
        // The extraction below must follow this exact layout, so an argument of any other compound
        // type is logged as its signature alone.
        if (a.currentSignature() == QLatin1String("(sa{sv})")) {
            QString tipo;
            QVariantMap detalhes;
            a.beginStructure();
            a >> tipo >> detalhes;
            a.endStructure();
            return tipo + QLatin1Char(':') + detalhes.value(QStringLiteral("name")).toString();
        }
        return a.currentSignature();
    }
    return v.toString();
}

// Appends one line of seven fields for either service: three of heading, then three arguments and
// the flag, or the four arguments kept from CheckAuthorization. Tests can therefore split each
// line the same way.
void registra(const QString &arquivo, const QDBusMessage &m)
{
    QStringList campos{m.interface(), m.member(), m.signature()};
    const QList<QVariant> args = m.arguments();
    // CheckAuthorization takes subject, action, details, flags and cancellation id, so five
    // arguments are walked and index 2 is dropped.
    const int n = m.member() == QLatin1String("CheckAuthorization") ? 5 : 3;
    for (int i = 0; i < n; ++i) {
        if (n == 5 && i == 2)
            continue; // the details, always empty
        // An argument the caller left out still gets its empty field, which keeps the later
        // columns in place.
        campos << (i < args.size() ? texto(args.at(i)) : QString());
    }
    if (n == 3)
        campos << (m.isInteractiveAuthorizationAllowed() ? QStringLiteral("true") : QStringLiteral("false"));
    QFile f(arquivo);
    // The temporary stream flushes at the end of this statement and the file closes on return, so
    // the line can be read before the answer is even scheduled.
    if (f.open(QIODevice::Append | QIODevice::Text))
        QTextStream(&f) << campos.join(QLatin1Char('|')) << '\n';
}

// Where answers are logged as they go out; empty: they are not.
QString g_registroDasRespostas;

// Schedules the answer and returns at once, so other calls, such as a cancellation, are handled
// while this one is still out. Even a delay of 0 goes through the event loop and leaves after the
// handler has returned.
void respondeDepois(const QDBusConnection &c, const QDBusMessage &resposta, int atrasoMs, const QString &membro)
{
    if (atrasoMs < 0)
        return;
    // The timer fires after the handler's reference may have ended, so the lambda keeps its own
    // copy of the connection handle.
    QDBusConnection conexao = c;
    QTimer::singleShot(atrasoMs, Qt::PreciseTimer, [conexao, resposta, membro]() mutable {
        conexao.send(resposta);
        // Written after the send, so a client may have its answer a moment before this line
        // appears in the log.
        if (!g_registroDasRespostas.isEmpty()) {
            QFile f(g_registroDasRespostas);
            if (f.open(QIODevice::Append | QIODevice::Text))
                QTextStream(&f) << "resposta|" << membro << '|'
                                << (resposta.type() == QDBusMessage::ErrorMessage ? resposta.errorName()
                                                                                  : QStringLiteral("ok"))
                                << '\n';
        }
    });
}

// The control file's values, read afresh for each call.
QMap<QString, QString> g_controle;
// Stays empty without --controle; g_controle is then empty too, and every lookup falls back to the
// command line's value.
QString g_arquivoDeControle;

void leControle()
{
    if (g_arquivoDeControle.isEmpty())
        return;
    // Cleared before the file is opened, so a key taken out of the file, or a file that cannot be
    // read, brings back the command line's values instead of keeping old ones.
    g_controle.clear();
    QFile f(g_arquivoDeControle);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    for (const QByteArray &linha : f.readAll().split('\n')) {
        const int igual = linha.indexOf('=');
        // Only the first equals sign splits the line, and blanks around both parts go: "atraso =
        // 500" gives "atraso" and "500". Lines with no sign or no key are skipped, and the last of
        // repeated keys wins.
        if (igual > 0)
            g_controle.insert(QString::fromUtf8(linha.left(igual)).trimmed(), QString::fromUtf8(linha.mid(igual + 1)).trimmed());
    }
}

// The fallback applies only when the key is absent. A key with an empty value counts, so "erro="
// switches off an error given on the command line.
QString controle(const QString &chave, const QString &padrao)
{
    return g_controle.value(chave, padrao);
}

// An empty or non-numeric value falls back to `padrao`, unlike in controle(). A value of -1 is a
// valid number and reaches respondeDepois(), which then sends nothing.
int controleMs(const QString &chave, int padrao)
{
    bool ok = false;
    const int v = g_controle.value(chave).toInt(&ok);
    return ok ? v : padrao;
}

// How one kind of call is to be answered. It is filled by position, as error, message, delay, in
// main() and in the handlers, so the fields must keep this order.
struct Resposta
{
    QString erro; // empty: success
    QString mensagem;
    int atrasoMs = 0;

    QDBusMessage para(const QDBusMessage &m) const
    {
        // The success reply carries no values, which suits SetTime; handlers that must return
        // something build their own reply and take only the error and the delay from here.
        return erro.isEmpty() ? m.createReply() : m.createErrorReply(erro, mensagem);
    }
};

// Answers as the time service. Calls on the Properties interface follow `leitura` and `ntp`; any
// other method call gets the answer in `ajuste`, whatever its member.
class Timedate1 : public QDBusVirtualObject
{
public:
    QString registro;
    Resposta ajuste; // SetTime
    Resposta leitura; // reading the NTP property
    bool ntp = false;

    QString introspect(const QString &) const override { return QString(); }

    bool handleMessage(const QDBusMessage &m, const QDBusConnection &c) override
    {
        if (m.type() != QDBusMessage::MethodCallMessage)
            return false;
        registra(registro, m);
        // Read before the answer is chosen, and the choice is then fixed: changing the file later
        // does not touch a reply already waiting on its delay.
        leControle();
        if (m.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
            // The control file has no key for the message, so an error named there goes out with
            // the text from --mensagem-ntp.
            const Resposta l{controle(QStringLiteral("erro-ntp"), leitura.erro), leitura.mensagem,
                             controleMs(QStringLiteral("atraso-ntp"), leitura.atrasoMs)};
            // Only the exact value "1" reads as true; "true" or "sim" would read as false.
            const bool ligado = controle(QStringLiteral("ntp"), ntp ? QStringLiteral("1") : QStringLiteral("0"))
                    == QLatin1String("1");
            // A configured error answers every call on this interface, not just the NTP read.
            // Without one, a call other than that read is refused at once, with no delay and no
            // line in the answers' log.
            if (!l.erro.isEmpty())
                respondeDepois(c, l.para(m), l.atrasoMs, m.member());
            else if (m.member() == QLatin1String("Get") && m.arguments().value(1).toString() == QLatin1String("NTP"))
                respondeDepois(c, m.createReply(QVariant::fromValue(QDBusVariant(ligado))), l.atrasoMs, m.member());
            else
                c.send(m.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("Unknown property")));
            return true;
        }
        const Resposta a{controle(QStringLiteral("erro"), ajuste.erro), ajuste.mensagem,
                         controleMs(QStringLiteral("atraso"), ajuste.atrasoMs)};
        respondeDepois(c, a.para(m), a.atrasoMs, m.member());
        // True tells Qt that the call was taken, so it sends no error of its own, even when the
        // answer comes later or not at all.
        return true;
    }
};

// Answers as polkit's authority. CheckAuthorization gets the scripted verdict or error, and every
// other method an empty reply.
class Autoridade : public QDBusVirtualObject
{
public:
    QString registro;
    Resposta resposta;
    // sim: authorized; desafio: a challenge (no agent); nao: refused; dispensado: prompt cancelled
    QString resultado = QStringLiteral("sim");
    int atrasoCancelamentoMs = 0;

    QString introspect(const QString &) const override { return QString(); }

    bool handleMessage(const QDBusMessage &m, const QDBusConnection &c) override
    {
        if (m.type() != QDBusMessage::MethodCallMessage)
            return false;
        registra(registro, m);
        leControle();
        if (m.member() != QLatin1String("CheckAuthorization")) {
            // This answers the cancellation alone. The check being cancelled keeps its own timer
            // and still replies when its delay ends, so a test can see both orders.
            respondeDepois(c, m.createReply(), controleMs(QStringLiteral("atraso-cancelamento"), atrasoCancelamentoMs),
                           m.member());
            return true;
        }
        const Resposta r0{controle(QStringLiteral("erro-polkit"), resposta.erro), resposta.mensagem,
                          controleMs(QStringLiteral("atraso-polkit"), resposta.atrasoMs)};
        // An error takes precedence over the verdict, which is then not looked at.
        if (!r0.erro.isEmpty()) {
            respondeDepois(c, r0.para(m), r0.atrasoMs, m.member());
            return true;
        }
        // Words other than "sim" and "desafio" leave both flags false. "dispensado" is therefore a
        // refusal like "nao", told apart by the polkit.dismissed detail alone.
        const QString como = controle(QStringLiteral("polkit"), resultado);
        QMap<QString, QString> detalhes;
        if (como == QLatin1String("dispensado"))
            detalhes.insert(QStringLiteral("polkit.dismissed"), QStringLiteral("true"));
        // The result must travel as a single structure, not as three arguments: "sim" gives (true,
        // false, {}), "desafio" (false, true, {}) and "nao" (false, false, {}).
        QDBusArgument r;
        r.beginStructure();
        r << (como == QLatin1String("sim")) << (como == QLatin1String("desafio")) << detalhes;
        r.endStructure();
        respondeDepois(c, m.createReply(QVariant::fromValue(r)), r0.atrasoMs, m.member());
        return true;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    const QCommandLineOption registro(QStringLiteral("registro"), QStringLiteral("log of the calls"), QStringLiteral("arquivo"));
    const QCommandLineOption erro(QStringLiteral("erro"), QStringLiteral("SetTime's error name"), QStringLiteral("nome"));
    const QCommandLineOption mensagem(QStringLiteral("mensagem"), QStringLiteral("SetTime's error message"), QStringLiteral("texto"));
    const QCommandLineOption atraso(QStringLiteral("atraso"), QStringLiteral("SetTime's answer delay"), QStringLiteral("ms"));
    const QCommandLineOption ntp(QStringLiteral("ntp"), QStringLiteral("NTP property reads true"));
    const QCommandLineOption erroNtp(QStringLiteral("erro-ntp"), QStringLiteral("error of the NTP property read"), QStringLiteral("nome"));
    const QCommandLineOption mensagemNtp(QStringLiteral("mensagem-ntp"), QStringLiteral("its message"), QStringLiteral("texto"));
    const QCommandLineOption atrasoNtp(QStringLiteral("atraso-ntp"), QStringLiteral("the NTP property read's delay"), QStringLiteral("ms"));
    const QCommandLineOption polkit(QStringLiteral("polkit"), QStringLiteral("also polkit: sim, desafio, nao, dispensado"), QStringLiteral("resultado"));
    const QCommandLineOption erroPolkit(QStringLiteral("erro-polkit"), QStringLiteral("CheckAuthorization's error"), QStringLiteral("nome"));
    const QCommandLineOption atrasoPolkit(QStringLiteral("atraso-polkit"), QStringLiteral("CheckAuthorization's delay"), QStringLiteral("ms"));
    const QCommandLineOption atrasoCancelamento(QStringLiteral("atraso-cancelamento"),
                                                QStringLiteral("CancelCheckAuthorization's delay"), QStringLiteral("ms"));
    const QCommandLineOption semTimedate1(QStringLiteral("sem-timedate1"), QStringLiteral("polkit only"));
    const QCommandLineOption arquivoDeControle(QStringLiteral("controle"),
                                               QStringLiteral("the answers, read again at each call"), QStringLiteral("arquivo"));
    p.addOptions({registro, erro, mensagem, atraso, ntp, erroNtp, mensagemNtp, atrasoNtp, polkit, erroPolkit,
                  atrasoPolkit, atrasoCancelamento, semTimedate1, arquivoDeControle});
    // Ends the process by itself on an unknown option, but does not know which options are
    // required, hence the test that follows.
    p.process(app);
    if (!p.isSet(registro)) {
        std::fprintf(stderr, "falta --registro\n");
        return 2;
    }

    QDBusConnection barramento = QDBusConnection::systemBus();
    if (!barramento.isConnected()) {
        std::fprintf(stderr, "sem barramento: %s\n", qPrintable(barramento.lastError().message()));
        return 1;
    }

    // Both objects live on main's stack and so outlast exec(), during which the bus calls into
    // them.
    Timedate1 timedate1;
    timedate1.registro = p.value(registro);
    // An option not given yields an empty text, which here means no error and, through toInt(), a
    // delay of 0.
    timedate1.ajuste = {p.value(erro), p.value(mensagem), p.value(atraso).toInt()};
    timedate1.leitura = {p.value(erroNtp), p.value(mensagemNtp), p.value(atrasoNtp).toInt()};
    timedate1.ntp = p.isSet(ntp);
    Autoridade autoridade;
    autoridade.registro = p.value(registro);
    autoridade.resultado = p.isSet(polkit) ? p.value(polkit) : QStringLiteral("sim");
    g_arquivoDeControle = p.value(arquivoDeControle);
    // Answers go to the same file as the calls, so the order of its lines shows which calls were
    // still out when another came in.
    if (p.isSet(arquivoDeControle))
        g_registroDasRespostas = p.value(registro);
    autoridade.resposta = {p.value(erroPolkit), QStringLiteral("falha de teste"), p.value(atrasoPolkit).toInt()};
    autoridade.atrasoCancelamentoMs = p.value(atrasoCancelamento).toInt();

    // Returns the exit code, so that a failed registration can report and leave main in one
    // statement.
    const auto falhou = [&barramento](const char *nome) {
        std::fprintf(stderr, "não foi possível registrar %s: %s\n", nome, qPrintable(barramento.lastError().message()));
        return 1;
    };
    // The object is registered before the name, so a client that sees the name appear finds the
    // object already there. The same order is kept for timedate1 below.
    if ((p.isSet(polkit) || p.isSet(arquivoDeControle))
        && (!barramento.registerVirtualObject(QStringLiteral("/org/freedesktop/PolicyKit1/Authority"), &autoridade)
            || !barramento.registerService(QStringLiteral("org.freedesktop.PolicyKit1"))))
        return falhou("polkit");
    if (!p.isSet(semTimedate1)
        && (!barramento.registerVirtualObject(QStringLiteral("/org/freedesktop/timedate1"), &timedate1)
            || !barramento.registerService(QStringLiteral("org.freedesktop.timedate1"))))
        return falhou("timedate1");
    std::printf("pronto\n");
    // stdout is buffered in full when it is a pipe, and exec() does not return while the service
    // runs; without the flush a test waiting for this line would not get it.
    std::fflush(stdout);
    return app.exec();
}
