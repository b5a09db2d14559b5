// The least of a service manager that systemd-timedated needs on a machine
// without systemd: the properties of the units it reads to learn whether NTP
// runs. Every unit is loaded, in the ActiveState given.
//
//   falso_systemd1 ESTADO        (active, inactive, ...)
//
// "pronto" goes to stdout once the name is owned.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QVariantMap>

#include <cstdio>

namespace {

class Unidades : public QDBusVirtualObject
{
public:
    explicit Unidades(QString estado) : m_estado(std::move(estado)) {}

    QString introspect(const QString &) const override { return QString(); }

    bool handleMessage(const QDBusMessage &m, const QDBusConnection &c) override
    {
        if (m.type() != QDBusMessage::MethodCallMessage)
            return false;
        const QVariantMap propriedades{
                {QStringLiteral("LoadState"), QStringLiteral("loaded")},
                {QStringLiteral("ActiveState"), m_estado},
                {QStringLiteral("SubState"), m_estado == QLatin1String("active") ? QStringLiteral("running")
                                                                                  : QStringLiteral("dead")},
        };
        const QString interface = m.arguments().value(0).toString();
        if (m.interface() != QLatin1String("org.freedesktop.DBus.Properties")) {
            c.send(m.createErrorReply(QDBusError::UnknownMethod, m.member()));
        } else if (m.member() == QLatin1String("GetAll")) {
            // timedated asks for every interface at once (an empty name).
            const bool daUnidade = interface.isEmpty() || interface == QLatin1String("org.freedesktop.systemd1.Unit");
            c.send(m.createReply(daUnidade ? propriedades : QVariantMap()));
        } else if (m.member() == QLatin1String("Get")
                   && propriedades.contains(m.arguments().value(1).toString())) {
            c.send(m.createReply(QVariant::fromValue(QDBusVariant(propriedades.value(m.arguments().value(1).toString())))));
        } else {
            c.send(m.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("Unknown property")));
        }
        return true;
    }

private:
    QString m_estado;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().size() != 2) {
        std::fprintf(stderr, "uso: falso_systemd1 ESTADO\n");
        return 2;
    }
    QDBusConnection barramento = QDBusConnection::systemBus();
    Unidades unidades(app.arguments().at(1));
    if (!barramento.isConnected()
        || !barramento.registerVirtualObject(QStringLiteral("/org/freedesktop/systemd1/unit"), &unidades,
                                             QDBusConnection::SubPath)
        || !barramento.registerService(QStringLiteral("org.freedesktop.systemd1"))) {
        std::fprintf(stderr, "não foi possível registrar o serviço: %s\n", qPrintable(barramento.lastError().message()));
        return 1;
    }
    std::printf("pronto\n");
    std::fflush(stdout);
    return app.exec();
}
