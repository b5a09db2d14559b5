#include "RelogioComputador.h"

#include <QLoggingCategory>

#if defined(Q_OS_WIN)
#include <windows.h>
#else
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QEventLoop>
#include <QStringList>

#include <cerrno>
#include <cstring>
#endif

Q_LOGGING_CATEGORY(lcRelogio, "ecf.relogio")

namespace RelogioComputador {

namespace {

const char kPrefixo[] = "Não foi possível ajustar o relógio do computador: ";

qint64 decorridoDesde(const QElapsedTimer &leitura)
{
    return leitura.isValid() ? leitura.elapsed() : 0;
}

Resultado falhou(Falha falha, const QString &detalhe)
{
    qCWarning(lcRelogio).noquote() << "ajuste do relógio do computador falhou:" << detalhe;
    return Resultado{falha, detalhe};
}

} // namespace

QString mensagem(Falha falha)
{
    switch (falha) {
    case Falha::Nenhuma:
        return QString();
    case Falha::SincronizacaoAutomatica:
        return QString::fromUtf8(kPrefixo)
                + QStringLiteral("a sincronização automática da data e hora está ligada.\n"
                                 "Desligue-a nas configurações de data e hora do sistema, ou com o comando "
                                 "\"timedatectl set-ntp false\", e tente novamente.");
    case Falha::PermissaoNegada:
        return QString::fromUtf8(kPrefixo)
                + QStringLiteral("a permissão para alterar a data e hora foi negada ou não foi "
                                 "confirmada a tempo.\n"
                                 "É necessária a senha de um administrador do computador.");
    case Falha::SemServico:
        return QString::fromUtf8(kPrefixo)
                + QStringLiteral("não há serviço de relógio neste computador, e o programa não tem "
                                 "permissão para alterar a data e hora por conta própria.");
    case Falha::HorarioRecusado:
        return QString::fromUtf8(kPrefixo)
                + QStringLiteral("o sistema recusou a data e hora da ECF.");
    }
    return QString();
}

#if defined(Q_OS_WIN)

namespace {

// The printer's time as it stands now: the time read plus what the monotonic
// clock says has passed since.
SYSTEMTIME horaAtualDaImpressora(const QDateTime &horaImpressora, const QElapsedTimer &leitura)
{
    const QDateTime agora = horaImpressora.toLocalTime().addMSecs(decorridoDesde(leitura));
    const QDate d = agora.date();
    const QTime t = agora.time();
    SYSTEMTIME st{};
    st.wYear = WORD(d.year());
    st.wMonth = WORD(d.month());
    st.wDay = WORD(d.day());
    st.wHour = WORD(t.hour());
    st.wMinute = WORD(t.minute());
    st.wSecond = WORD(t.second());
    st.wMilliseconds = WORD(t.msec());
    return st;
}

} // namespace

static Resultado ajustarNoSistema(const QDateTime &horaImpressora, const QElapsedTimer &leitura)
{
    if (!horaImpressora.isValid())
        return falhou(Falha::HorarioRecusado, QStringLiteral("data e hora da impressora inválidas"));

    // SetLocalTime converts with the daylight-saving rule in force before the
    // change; the second call repeats it under the rule of the new time.
    for (int vez = 0; vez < 2; ++vez) {
        const SYSTEMTIME st = horaAtualDaImpressora(horaImpressora, leitura);
        if (!SetLocalTime(&st)) {
            const DWORD erro = GetLastError();
            const QString detalhe = QStringLiteral("SetLocalTime: erro %1 (%2)")
                                            .arg(erro)
                                            .arg(qt_error_string(int(erro)));
            const bool semDireito = erro == ERROR_PRIVILEGE_NOT_HELD || erro == ERROR_ACCESS_DENIED;
            return falhou(semDireito ? Falha::PermissaoNegada : Falha::HorarioRecusado, detalhe);
        }
    }
    return Resultado{};
}

#else

namespace {

const QString kServico = QStringLiteral("org.freedesktop.timedate1");
const QString kCaminho = QStringLiteral("/org/freedesktop/timedate1");
const QString kInterface = QStringLiteral("org.freedesktop.timedate1");

// Long enough for a person to read the password prompt and type the password.
constexpr int kEsperaMaximaMs = 120 * 1000;

detalhe::AjusteDireto ajusteDiretoAtual = ::clock_settime;

// No clock service on the bus (or none that knows SetTime): the clock is then
// set directly, which only a process holding CAP_SYS_TIME may do.
bool semServico(const QString &erro)
{
    static const QStringList nomes = {
        QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"),
        QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"),
        QStringLiteral("org.freedesktop.DBus.Error.NoServer"),
        QStringLiteral("org.freedesktop.DBus.Error.Disconnected"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
    };
    // Activation failures: the service is installed but cannot be started.
    return nomes.contains(erro) || erro.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn."))
            || erro.startsWith(QLatin1String("org.freedesktop.systemd1."));
}

Falha falhaDoServico(const QString &erro)
{
    if (erro == QLatin1String("org.freedesktop.timedate1.AutomaticTimeSyncEnabled"))
        return Falha::SincronizacaoAutomatica;
    static const QStringList recusas = {
        QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
        QStringLiteral("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"),
        QStringLiteral("org.freedesktop.DBus.Error.AuthFailed"),
        // No answer within the wait: nearly always the password prompt left
        // unanswered, so it is reported as permission not given.
        QStringLiteral("org.freedesktop.DBus.Error.NoReply"),
        QStringLiteral("org.freedesktop.DBus.Error.Timeout"),
        QStringLiteral("org.freedesktop.DBus.Error.TimedOut"),
    };
    if (recusas.contains(erro) || erro.startsWith(QLatin1String("org.freedesktop.PolicyKit1.Error.")))
        return Falha::PermissaoNegada;
    return Falha::HorarioRecusado;
}

Resultado ajustarDireto(qint64 diferencaMs, const QString &motivo)
{
    timespec agora{};
    clock_gettime(CLOCK_REALTIME, &agora);
    const qint64 alvoNs = qint64(agora.tv_sec) * 1000000000 + agora.tv_nsec + diferencaMs * 1000000;
    if (alvoNs < 0)
        return falhou(Falha::HorarioRecusado, motivo + QStringLiteral("; horário anterior a 1970"));
    timespec alvo{};
    alvo.tv_sec = time_t(alvoNs / 1000000000);
    alvo.tv_nsec = long(alvoNs % 1000000000);

    errno = 0;
    if (ajusteDiretoAtual(CLOCK_REALTIME, &alvo) == 0) {
        qCInfo(lcRelogio).noquote() << motivo << "- relógio ajustado diretamente";
        return Resultado{};
    }
    const int erro = errno;
    const QString detalhe = motivo + QStringLiteral("; clock_settime: %1 (errno %2)")
                                             .arg(QString::fromLocal8Bit(std::strerror(erro)))
                                             .arg(erro);
    return falhou(erro == EPERM ? Falha::SemServico : Falha::HorarioRecusado, detalhe);
}

} // namespace

detalhe::AjusteDireto detalhe::trocaAjusteDireto(AjusteDireto novo)
{
    const AjusteDireto anterior = ajusteDiretoAtual;
    ajusteDiretoAtual = novo ? novo : ::clock_settime;
    return anterior;
}

static Resultado ajustarNoSistema(const QDateTime &horaImpressora, const QElapsedTimer &leitura)
{
    if (!horaImpressora.isValid())
        return falhou(Falha::HorarioRecusado, QStringLiteral("data e hora da impressora inválidas"));

    // Sent as a change relative to the computer's clock: timedated applies it
    // when it acts, after the password, so neither the boxes shown since the
    // read nor the prompt leave the computer behind the printer.
    const qint64 agoraNaLeitura = QDateTime::currentMSecsSinceEpoch() - decorridoDesde(leitura);
    const qint64 diferencaMs = horaImpressora.toMSecsSinceEpoch() - agoraNaLeitura;

    QDBusConnection barramento = QDBusConnection::systemBus();
    if (!barramento.isConnected()) {
        return ajustarDireto(diferencaMs, QStringLiteral("sem barramento do sistema: %1")
                                                  .arg(barramento.lastError().message()));
    }

    QDBusMessage chamada = QDBusMessage::createMethodCall(kServico, kCaminho, kInterface,
                                                          QStringLiteral("SetTime"));
    const bool relativo = true;
    const bool interativo = true; // polkit may ask for the password
    chamada << qlonglong(diferencaMs * 1000) << relativo << interativo;
    chamada.setInteractiveAuthorizationAllowed(true);

    QDBusPendingCallWatcher vigia(barramento.asyncCall(chamada, kEsperaMaximaMs));
    if (!vigia.isFinished()) {
        QEventLoop laco;
        QObject::connect(&vigia, &QDBusPendingCallWatcher::finished, &laco, &QEventLoop::quit);
        laco.exec(QEventLoop::ExcludeUserInputEvents);
    }

    const QDBusMessage resposta = vigia.reply();
    if (resposta.type() != QDBusMessage::ErrorMessage)
        return Resultado{};

    const QString erro = resposta.errorName();
    const QString detalhe = QStringLiteral("%1.SetTime: %2: %3").arg(kServico, erro, resposta.errorMessage());
    if (semServico(erro))
        return ajustarDireto(diferencaMs, detalhe);
    return falhou(falhaDoServico(erro), detalhe);
}

#endif

namespace {
detalhe::Ajustador &ajustadorSubstituto()
{
    static detalhe::Ajustador ajustador;
    return ajustador;
}
} // namespace

detalhe::Ajustador detalhe::trocaAjustador(Ajustador novo)
{
    Ajustador anterior = std::move(ajustadorSubstituto());
    ajustadorSubstituto() = std::move(novo);
    return anterior;
}

Resultado ajustar(const QDateTime &horaImpressora, const QElapsedTimer &leitura)
{
    if (const detalhe::Ajustador &substituto = ajustadorSubstituto())
        return substituto(horaImpressora, leitura);
    return ajustarNoSistema(horaImpressora, leitura);
}

} // namespace RelogioComputador
