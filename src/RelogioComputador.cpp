#include "RelogioComputador.h"

#include "BloqueioEntrada.h"
#include "CaixaAguarde.h"

#include <QLoggingCategory>

#if defined(Q_OS_WIN)
#include <windows.h>
#else
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QEventLoop>
#include <QMap>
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
    case Falha::RelogioProtegido:
        return QString::fromUtf8(kPrefixo)
                + QStringLiteral("este computador não permite que seu relógio seja alterado.\n"
                                 "Em máquina virtual ou contêiner, ajuste o relógio do computador "
                                 "hospedeiro.");
    case Falha::ServicoComFalha:
        return QString::fromUtf8(kPrefixo)
                + QStringLiteral("o serviço de data e hora do sistema falhou.\n"
                                 "Tente novamente; se persistir, chame o administrador do computador.");
    case Falha::SemPedidoDeSenha:
        return QString::fromUtf8(kPrefixo)
                + QStringLiteral("nesta sessão não há como pedir a senha de administrador.\n"
                                 "Inicie o programa a partir de uma sessão gráfica que tenha um agente "
                                 "de autenticação do polkit.");
    case Falha::Interrompido:
        return QString::fromUtf8(kPrefixo)
                + QStringLiteral("o programa foi encerrado antes de o sistema responder.\n"
                                 "Confira a data e hora do computador e, se preciso, tente novamente.");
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
const QString kPolkit = QStringLiteral("org.freedesktop.PolicyKit1");
const QString kAcao = QStringLiteral("org.freedesktop.timedate1.set-time");

// Long enough for a person to read the password prompt and type the password.
constexpr int kEsperaDaSenhaMs = 120 * 1000;
int esperaDaSenhaMs = kEsperaDaSenhaMs;

// timedated gives its own polkit check 25 s. Waiting longer than that for
// SetTime means the program never gives up while timedated could still act.
constexpr int kEsperaDoServicoMs = 30 * 1000;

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

// timedated turns an errno of its own into System.Error.E<name>: it failed
// (for example it could not reach the service manager) before touching the clock.
bool falhaDoServico(const QString &erro)
{
    return erro.startsWith(QLatin1String("System.Error."));
}

bool esperaEsgotada(const QString &erro)
{
    return erro == QLatin1String("org.freedesktop.DBus.Error.NoReply")
            || erro == QLatin1String("org.freedesktop.DBus.Error.Timeout")
            || erro == QLatin1String("org.freedesktop.DBus.Error.TimedOut");
}

Falha falhaDoAjuste(const QDBusMessage &resposta)
{
    const QString erro = resposta.errorName();
    if (erro == QLatin1String("org.freedesktop.timedate1.AutomaticTimeSyncEnabled"))
        return Falha::SincronizacaoAutomatica;
    if (erro == QLatin1String("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"))
        return Falha::SemPedidoDeSenha;
    if (erro == QLatin1String("org.freedesktop.DBus.Error.AccessDenied")) {
        // The same name carries polkit's refusal ("Permission denied", EACCES)
        // and the kernel's refusal of clock_settime to timedated itself, after
        // polkit said yes (EPERM): only the message tells them apart.
        const QString texto = resposta.errorMessage();
        if (texto.startsWith(QLatin1String("Failed to set local time"))
            || texto.contains(QLatin1String("Operation not permitted")))
            return Falha::RelogioProtegido;
        return Falha::PermissaoNegada;
    }
    // No answer within the wait: nearly always the password prompt left
    // unanswered, so it is reported as permission not given.
    if (erro == QLatin1String("org.freedesktop.DBus.Error.AuthFailed") || esperaEsgotada(erro)
        || erro.startsWith(QLatin1String("org.freedesktop.PolicyKit1.Error.")))
        return Falha::PermissaoNegada;
    return Falha::HorarioRecusado;
}

Resultado ajustarDireto(qint64 diferencaMs, const QString &motivo, Falha semDireito = Falha::SemServico)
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
    return falhou(erro == EPERM ? semDireito : Falha::HorarioRecusado, detalhe);
}

// What waiting for a call came to.
struct Resposta
{
    // The program was told to quit first: exit() ends every running event
    // loop, this one too, and the call is left without its answer.
    bool interrompida = false;
    QDBusMessage mensagem; // otherwise a method return or an error, nothing else
};

// Sends `chamada` and waits for its answer in a local event loop.
Resposta aguarda(QDBusConnection &barramento, const QDBusMessage &chamada, int esperaMs)
{
    // An exit() cut a wait of this action short (the box that said the
    // clock was about to be set, say): nothing more goes to the system.
    if (Aguarde::acaoInterrompida())
        return {true, QDBusMessage()};
    QDBusPendingCallWatcher vigia(barramento.asyncCall(chamada, esperaMs));
    if (!vigia.isFinished()) {
        // Input is dropped while the system answers, not held back to fire
        // once the clock is set. A close held meanwhile says what it waits
        // for, and can be left with "Sair agora", as a printer's wait can.
        Aguarde::Espera espera(QStringLiteral("Ajustando o relógio do computador…"), QStringLiteral("o sistema"), true,
                               Aguarde::Caixa::SoAoFechar);
        QEventLoop laco;
        QObject::connect(&vigia, &QDBusPendingCallWatcher::finished, &laco, &QEventLoop::quit);
        entregaQuitPendente();
        laco.exec();
    }
    // A pending call's reply is an empty message, which is no error either:
    // taken as it is, a quit would pass for a success.
    if (!vigia.isFinished()) {
        Aguarde::esperaInterrompida();
        return {true, QDBusMessage()};
    }
    const QDBusMessage resposta = vigia.reply();
    if (resposta.type() == QDBusMessage::ReplyMessage || resposta.type() == QDBusMessage::ErrorMessage)
        return {false, resposta};
    // Nothing else can answer a call; should it, it is a refusal, never a success.
    return {false, QDBusMessage::createError(QDBusError::InternalError,
                                             QStringLiteral("resposta de tipo inesperado (%1)")
                                                     .arg(int(resposta.type())))};
}

QString semResposta(const QString &onde)
{
    return QStringLiteral("%1: sem resposta; o programa recebeu ordem de encerrar durante a espera").arg(onde);
}

QString descreve(const QString &onde, const QDBusMessage &resposta)
{
    return QStringLiteral("%1: %2: %3").arg(onde, resposta.errorName(), resposta.errorMessage());
}

// What asking polkit first came to.
struct Autorizacao
{
    enum Tipo { Dada, NaoPerguntada, Recusada, SemAgente, Esgotada, Interrompida } tipo = NaoPerguntada;
    QString detalhe;
};

// Asks polkit, with the program's own bus name as subject (the same subject
// timedated checks), whether it may set the clock, letting polkit ask for the
// password for as long as a person needs. On Debian the action is
// auth_admin_keep: polkit keeps the answer for this process for a few
// minutes, so timedated's own check, made right after, passes at once.
Autorizacao pedeAutorizacao(QDBusConnection &barramento)
{
    static int pedidos = 0;
    const QString cancelamento = QStringLiteral("ecf-relogio-%1").arg(++pedidos);

    QDBusArgument sujeito;
    sujeito.beginStructure();
    sujeito << QStringLiteral("system-bus-name");
    sujeito.beginMap(qMetaTypeId<QString>(), qMetaTypeId<QDBusVariant>());
    sujeito.beginMapEntry();
    sujeito << QStringLiteral("name") << QDBusVariant(barramento.baseService());
    sujeito.endMapEntry();
    sujeito.endMap();
    sujeito.endStructure();
    QDBusArgument detalhes;
    detalhes.beginMap(qMetaTypeId<QString>(), qMetaTypeId<QString>());
    detalhes.endMap();
    const uint permiteInteracao = 1;

    QDBusMessage chamada = QDBusMessage::createMethodCall(kPolkit, QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
                                                          QStringLiteral("org.freedesktop.PolicyKit1.Authority"),
                                                          QStringLiteral("CheckAuthorization"));
    chamada << QVariant::fromValue(sujeito) << kAcao << QVariant::fromValue(detalhes) << permiteInteracao
            << cancelamento;
    const Resposta pedido = aguarda(barramento, chamada, esperaDaSenhaMs);
    if (pedido.interrompida) {
        // The program is on its way out: nothing more is sent, not even the
        // withdrawal of the prompt, as a new wait would end at once. A
        // password typed later authorizes a process that is gone.
        return {Autorizacao::Interrompida, semResposta(QStringLiteral("polkit CheckAuthorization"))};
    }
    const QDBusMessage &resposta = pedido.mensagem;

    if (resposta.type() == QDBusMessage::ErrorMessage) {
        const QString detalhe = descreve(QStringLiteral("polkit CheckAuthorization"), resposta);
        if (esperaEsgotada(resposta.errorName())) {
            // The prompt may still be open: withdraw it, so that a password
            // typed from now on authorizes nothing.
            QDBusMessage cancela = QDBusMessage::createMethodCall(
                    kPolkit, QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
                    QStringLiteral("org.freedesktop.PolicyKit1.Authority"),
                    QStringLiteral("CancelCheckAuthorization"));
            cancela << cancelamento;
            const Resposta r = aguarda(barramento, cancela, 5000);
            if (r.interrompida) {
                return {Autorizacao::Interrompida,
                        detalhe + QStringLiteral("; ") + semResposta(QStringLiteral("polkit CancelCheckAuthorization"))};
            }
            if (r.mensagem.type() == QDBusMessage::ErrorMessage)
                qCWarning(lcRelogio).noquote()
                        << descreve(QStringLiteral("polkit CancelCheckAuthorization"), r.mensagem);
            return {Autorizacao::Esgotada, detalhe};
        }
        // No polkit on the bus, or one that cannot answer: timedated decides alone.
        qCInfo(lcRelogio).noquote() << detalhe << "- segue direto para SetTime";
        return {Autorizacao::NaoPerguntada, detalhe};
    }

    bool autorizado = false;
    bool desafio = false;
    QMap<QString, QString> retorno;
    const QDBusArgument resultado = resposta.arguments().value(0).value<QDBusArgument>();
    resultado.beginStructure();
    resultado >> autorizado >> desafio >> retorno;
    resultado.endStructure();
    QStringList itens;
    for (auto i = retorno.cbegin(); i != retorno.cend(); ++i)
        itens << i.key() + QLatin1Char('=') + i.value();
    const QString detalhe = QStringLiteral("polkit CheckAuthorization %1: autorizado=%2 desafio=%3 %4")
                                    .arg(kAcao)
                                    .arg(autorizado)
                                    .arg(desafio)
                                    .arg(itens.join(QLatin1Char(' ')));
    if (autorizado)
        return {Autorizacao::Dada, detalhe};
    // A challenge that is still a challenge after asking with interaction
    // allowed: there was no agent to put the prompt on screen.
    const bool dispensado = retorno.value(QStringLiteral("polkit.dismissed")) == QLatin1String("true");
    return {desafio && !dispensado ? Autorizacao::SemAgente : Autorizacao::Recusada, detalhe};
}

// Reads timedated's NTP switch before anything else: it starts the service
// if it is not running, and nobody is asked for a password that could not
// be used.
Resposta leNtp(QDBusConnection &barramento)
{
    QDBusMessage chamada = QDBusMessage::createMethodCall(kServico, kCaminho,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
    chamada << kInterface << QStringLiteral("NTP");
    return aguarda(barramento, chamada, kEsperaDoServicoMs);
}

} // namespace

detalhe::AjusteDireto detalhe::trocaAjusteDireto(AjusteDireto novo)
{
    const AjusteDireto anterior = ajusteDiretoAtual;
    ajusteDiretoAtual = novo ? novo : ::clock_settime;
    return anterior;
}

int detalhe::trocaEsperaDaSenha(int ms)
{
    const int anterior = esperaDaSenhaMs;
    esperaDaSenhaMs = ms > 0 ? ms : kEsperaDaSenhaMs;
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

    // The service is unreachable or failing: setting the clock directly asks
    // the kernel, which allows it only to a process holding CAP_SYS_TIME, so
    // no check is bypassed.
    const auto semOServico = [diferencaMs](const QString &onde, const QDBusMessage &resposta) -> Resultado {
        const QString detalhe = descreve(onde, resposta);
        if (semServico(resposta.errorName()))
            return ajustarDireto(diferencaMs, detalhe);
        return ajustarDireto(diferencaMs, detalhe, Falha::ServicoComFalha);
    };

    const QString ondeNtp = QStringLiteral("%1 NTP").arg(kServico);
    const Resposta chave = leNtp(barramento);
    if (chave.interrompida)
        return falhou(Falha::Interrompido, semResposta(ondeNtp));
    const QDBusMessage &ntp = chave.mensagem;
    if (ntp.type() == QDBusMessage::ErrorMessage) {
        if (semServico(ntp.errorName()) || falhaDoServico(ntp.errorName()))
            return semOServico(ondeNtp, ntp);
        // Anything else is left for SetTime to tell.
        qCInfo(lcRelogio).noquote() << descreve(ondeNtp, ntp);
    } else if (ntp.arguments().value(0).value<QDBusVariant>().variant().toBool()) {
        return falhou(Falha::SincronizacaoAutomatica, QStringLiteral("%1: NTP ligado").arg(kServico));
    }

    const Autorizacao autorizacao = pedeAutorizacao(barramento);
    switch (autorizacao.tipo) {
    case Autorizacao::Dada:
        qCInfo(lcRelogio).noquote() << autorizacao.detalhe;
        break;
    case Autorizacao::NaoPerguntada:
        break;
    case Autorizacao::Recusada:
    case Autorizacao::Esgotada:
        return falhou(Falha::PermissaoNegada, autorizacao.detalhe);
    case Autorizacao::SemAgente:
        return falhou(Falha::SemPedidoDeSenha, autorizacao.detalhe);
    case Autorizacao::Interrompida:
        return falhou(Falha::Interrompido, autorizacao.detalhe);
    }

    QDBusMessage chamada = QDBusMessage::createMethodCall(kServico, kCaminho, kInterface,
                                                          QStringLiteral("SetTime"));
    const bool relativo = true;
    const bool interativo = true; // polkit may ask for the password
    chamada << qlonglong(diferencaMs * 1000) << relativo << interativo;
    chamada.setInteractiveAuthorizationAllowed(true);
    const QString onde = QStringLiteral("%1.SetTime").arg(kServico);
    const Resposta ajuste = aguarda(barramento, chamada, kEsperaDoServicoMs);
    if (ajuste.interrompida) {
        // Already sent: timedated may still set the clock after the program is gone.
        return falhou(Falha::Interrompido, semResposta(onde) + QStringLiteral("; o ajuste ainda pode ser aplicado"));
    }
    const QDBusMessage &resposta = ajuste.mensagem;
    if (resposta.type() == QDBusMessage::ReplyMessage)
        return Resultado{};

    if (semServico(resposta.errorName()) || falhaDoServico(resposta.errorName()))
        return semOServico(onde, resposta);
    return falhou(falhaDoAjuste(resposta), descreve(onde, resposta));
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
