// Stand-in for systemd-timedated on a private bus (DBUS_SYSTEM_BUS_ADDRESS).
//
//   falso_timedate1 REGISTRO [ERRO] [ATRASO_MS]
//
// Every method call on /org/freedesktop/timedate1 is appended to REGISTRO as
// one line, before the answer goes out:
//   interface|member|signature|arg0|arg1|arg2|interactive-authorization-flag
// The answer is an empty reply, or the D-Bus error ERRO when it is given and
// not "-", sent after ATRASO_MS milliseconds. "pronto" goes to stdout once the
// name is owned.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QStringList>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

namespace {

QString texto(const QVariant &v)
{
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return v.toString();
}

class Falso : public QDBusVirtualObject
{
public:
    Falso(QString registro, QString erro, int atrasoMs)
        : m_registro(std::move(registro)), m_erro(std::move(erro)), m_atrasoMs(atrasoMs)
    {
    }

    QString introspect(const QString &) const override { return QString(); }

    bool handleMessage(const QDBusMessage &m, const QDBusConnection &c) override
    {
        if (m.type() != QDBusMessage::MethodCallMessage)
            return false;

        QStringList campos{m.interface(), m.member(), m.signature()};
        const QList<QVariant> args = m.arguments();
        for (int i = 0; i < 3; ++i)
            campos << (i < args.size() ? texto(args.at(i)) : QString());
        campos << (m.isInteractiveAuthorizationAllowed() ? QStringLiteral("true") : QStringLiteral("false"));

        QFile f(m_registro);
        if (f.open(QIODevice::Append | QIODevice::Text)) {
            QTextStream(&f) << campos.join(QLatin1Char('|')) << '\n';
            f.close();
        }

        const QDBusMessage resposta = m_erro.isEmpty()
                ? m.createReply()
                : m.createErrorReply(m_erro, QStringLiteral("recusado pelo serviço de teste"));
        QDBusConnection conexao = c;
        QTimer::singleShot(m_atrasoMs, [conexao, resposta]() mutable { conexao.send(resposta); });
        return true;
    }

private:
    QString m_registro;
    QString m_erro;
    int m_atrasoMs;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() < 2) {
        std::fprintf(stderr, "uso: falso_timedate1 REGISTRO [ERRO] [ATRASO_MS]\n");
        return 2;
    }
    const QString erro = a.size() > 2 && a.at(2) != QLatin1String("-") ? a.at(2) : QString();
    const int atraso = a.size() > 3 ? a.at(3).toInt() : 0;

    QDBusConnection barramento = QDBusConnection::systemBus();
    if (!barramento.isConnected()) {
        std::fprintf(stderr, "sem barramento: %s\n", qPrintable(barramento.lastError().message()));
        return 1;
    }
    Falso falso(a.at(1), erro, atraso);
    if (!barramento.registerVirtualObject(QStringLiteral("/org/freedesktop/timedate1"), &falso)
        || !barramento.registerService(QStringLiteral("org.freedesktop.timedate1"))) {
        std::fprintf(stderr, "não foi possível registrar o serviço: %s\n",
                     qPrintable(barramento.lastError().message()));
        return 1;
    }
    std::printf("pronto\n");
    std::fflush(stdout);
    return app.exec();
}
