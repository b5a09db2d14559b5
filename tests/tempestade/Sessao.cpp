#include "Sessao.h"

#include "CaixaAguarde.h"
#include "Disco.h"
#include "Entrada.h"
#include "FioImpressora.h"
#include "Impressora.h"
#include "Inicio.h"
#include "Passos.h"
#include "RelogioComputador.h"
#include "uPrincipal.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace Tempestade {

namespace {

// The machine's monotonic clock, the same in every process: the runner times
// this process's end against it.
qint64 agora()
{
    QElapsedTimer t;
    t.start();
    return t.msecsSinceReference();
}

void diz(const char *evento, const QString &resto = QString())
{
    QString linha = resto;
    linha.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    std::printf("%s %lld %s\n", evento, static_cast<long long>(agora()), linha.toUtf8().constData());
    std::fflush(stdout);
}

[[noreturn]] void viola(const QString &oque)
{
    diz("violacao", oque);
    std::_Exit(3);
}

// Never the machine's clock, even if the fake service were gone from the bus.
int g_ajustesDiretos = 0;
int ajusteDireto(clockid_t, const timespec *)
{
    ++g_ajustesDiretos;
    errno = EPERM;
    return -1;
}

// What the fake clock service has been through so far: its log has a line
// per call as it comes in, and one per answer as it goes out.
struct Visto {
    int ajustes = 0;
    int chamadas = 0;
    // The call still without an answer, if any (the window makes one at a
    // time).
    QString pendente;
};

Visto leServico(const QString &registro)
{
    Visto s;
    QFile f(registro);
    if (!f.open(QIODevice::ReadOnly))
        return s;
    for (const QByteArray &linha : f.readAll().split('\n')) {
        const QList<QByteArray> campos = linha.split('|');
        if (campos.size() < 2)
            continue;
        const QString membro = QString::fromLatin1(campos.at(1));
        if (campos.at(0) == "resposta") {
            if (membro == s.pendente)
                s.pendente.clear();
            // A refused SetTime set nothing; the window may then try the
            // kernel itself, which counts as a setting of its own.
            if (membro == QLatin1String("SetTime") && campos.value(2) != "ok")
                --s.ajustes;
            continue;
        }
        ++s.chamadas;
        s.ajustes += membro == QLatin1String("SetTime") ? 1 : 0;
        s.pendente = membro;
    }
    s.ajustes += g_ajustesDiretos;
    return s;
}

void escreveControle(const QString &arquivo, const Servico &s)
{
    const auto linhas = [](const char *atraso, const char *erro, const RespostaDoServico &r) {
        QByteArray t = QByteArray(atraso) + '=' + QByteArray::number(r.atrasoMs) + '\n';
        if (erro && !r.erro.isEmpty())
            t += QByteArray(erro) + '=' + r.erro.toLatin1() + '\n';
        return t;
    };
    QFile f(arquivo);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(linhas("atraso-ntp", "erro-ntp", s.ntp) + linhas("atraso-polkit", "erro-polkit", s.senha)
                + linhas("atraso-cancelamento", nullptr, s.retirada) + linhas("atraso", "erro", s.ajuste) + "polkit="
                + s.polkit.toLatin1() + '\n');
}

// The window's thread beats here every 50 ms while its loop runs; a thread
// of the session's own looks.
std::atomic<qint64> g_batimento{0};
std::atomic<bool> g_vigiar{false};
// Once the window has gone, exit() was called or "Sair agora" pressed, the
// process must be over by this moment (0: no such moment yet), for the
// reason said.
std::atomic<qint64> g_prazoDoFim{0};
std::atomic<const char *> g_porQue{nullptr};

void prazoDoFim(qint64 ms, const char *porQue)
{
    const qint64 prazo = agora() + ms;
    if (g_prazoDoFim == 0 || prazo < g_prazoDoFim) {
        g_porQue = porQue;
        g_prazoDoFim = prazo;
    }
}

int situacaoDoMembro(const QString &membro)
{
    return membro == QLatin1String("Get")                        ? int(Situacao::LeituraDoNtp)
            : membro == QLatin1String("CheckAuthorization")       ? int(Situacao::PedidoDeSenha)
            : membro == QLatin1String("CancelCheckAuthorization") ? int(Situacao::RetiradaDaSenha)
            : membro == QLatin1String("SetTime")                  ? int(Situacao::SetTime)
                                                                  : -1;
}

class Sessao : public QObject
{
public:
    Sessao(uint64_t semente, const QString &registro, const QString &controle, int folgaMs)
        : m_roteiro(sorteia(semente)), m_registro(registro), m_controle(controle), m_folgaMs(folgaMs)
    {
    }

    int executa();

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void proximoPasso();
    void tomaPasso(int i);
    void dispara();
    QString fazPasso(const Passo &p);
    QString fecha(Fechamento f);
    QString responde(uint32_t como, uint32_t qual);
    QString sim();
    QString fazRajada(const Passo &p);
    void pedidoDeFechamento(const QString &como);
    void saida(const QString &como);
    void notaFechamento();
    void situacao(Situacao s);
    void esperaComecou();
    void consomeChamadas();
    void verifica();
    void vigia();

    Roteiro m_roteiro;
    QString m_registro;
    QString m_controle;
    int m_folgaMs;
    int m_indice = 0;
    QTimer m_vigia;
    Ordem m_ordem;
    DiscoDoRegistro m_disco;
    int m_lidas = 0;
    int m_sims = 0;
    int m_ordemJanelas = 0;
    bool m_inicioTerminou = false;
    // The first close asked for, the last moment a command of the user's was
    // seen out (its calls, its boxes), and when the window went.
    qint64 m_pedido = -1;
    qint64 m_ocupadaAte = agora();
    qint64 m_oculta = -1;
    // When exit() (or Qt 5's quit()) was first called: every loop ends.
    qint64 m_saida = -1;
    // Calls from this index on came after the close that was carried out, or
    // after exit().
    int m_marcaPedido = -1;
    int m_marcaFechada = -1;
    // The clock service's calls when the window went or exit() was called:
    // no more may come.
    int m_servicoNaMarca = -1;
    bool m_portaFechadaNoFim = false;
    bool m_faseFinal = false;
    qint64 m_inicioFaseFinal = 0;
    qint64 m_ultimoFechamento = 0;
    qint64 m_ultimaResposta = 0;
    qint64 m_ultimoSairAgora = 0;
    // When a command's wait for the printer last began, and a box last
    // closed.
    qint64 m_inicioDaEspera = -1;
    qint64 m_caixaFechou = -1000;
    bool m_entradaNaCaixaContada = false;
    bool m_entradaDepoisContada = false;
    QPointer<QWidget> m_quitNoClique;
    // The step waiting for its moment, and since when; the clock service's
    // calls then, for a step waiting for the next one.
    int m_armado = -1;
    qint64 m_armadoDesde = 0;
    int m_servicoAoArmar = 0;
    bool m_disparado = false;
    QTimer m_olhaServico;
};

int Sessao::executa()
{
    instalaImpressora(m_roteiro.atrasoInicialMs);
    aoComecarChamada([this] { QMetaObject::invokeMethod(this, [this] { esperaComecou(); }, Qt::QueuedConnection); });
    escreveControle(m_controle, Servico());
    RelogioComputador::detalhe::trocaAjusteDireto(ajusteDireto);
    RelogioComputador::detalhe::trocaEsperaDaSenha(m_roteiro.esperaDaSenhaMs);
    traduzTextosDoQt();
    qApp->installEventFilter(this);
    connect(&m_vigia, &QTimer::timeout, this, [this] { vigia(); });
    m_vigia.start(50);
    m_olhaServico.setInterval(5);
    connect(&m_olhaServico, &QTimer::timeout, this, [this] {
        const Passo &p = m_roteiro.passos.at(m_armado);
        const Visto v = leServico(m_registro);
        if (v.chamadas > m_servicoAoArmar && v.pendente == QLatin1String(p.membro))
            dispara();
    });
    // Nothing on the window's thread may stop for long: the disk under the
    // log, above all, must never hold it. Once the window has gone, or
    // exit() was called, the program's end may wait for the printer, within
    // its bound; a process still there past it is stuck.
    const qint64 limiteMs = 1000 + m_folgaMs;
    std::thread([limiteMs] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const qint64 batimento = g_batimento;
            if (g_vigiar && batimento > 0 && agora() - batimento > limiteMs)
                viola(QStringLiteral("a janela parou de responder por %1 ms").arg(agora() - batimento));
            const qint64 prazo = g_prazoDoFim;
            if (prazo > 0 && agora() > prazo)
                viola(QString::fromUtf8(g_porQue.load()));
        }
    }).detach();
    // From the loop's first turn: a start-up held by the disk shows too.
    QTimer::singleShot(0, this, [this] {
        g_batimento = agora();
        proximoPasso();
    });
    diz("inicio", QStringLiteral("foco %1, %2 passos, atraso inicial %3 ms")
                          .arg(descreve(m_roteiro.foco))
                          .arg(m_roteiro.passos.size())
                          .arg(m_roteiro.atrasoInicialMs));
    g_vigiar = true;
    const int status = executaJanela();
    g_vigiar = false;
    diz("fim");
    m_vigia.stop();
    qApp->removeEventFilter(this);
    consomeChamadas();
    if (m_oculta < 0)
        viola(QStringLiteral("o programa terminou com a janela aberta"));
    if (!m_portaFechadaNoFim)
        viola(QStringLiteral("a porta não foi fechada depois de a janela fechar"));
    const Visto v = leServico(m_registro);
    if (v.ajustes > m_sims)
        viola(QStringLiteral("o relógio do computador foi ajustado sem um \"Sim\""));
    if (m_servicoNaMarca >= 0 && v.chamadas > m_servicoNaMarca)
        viola(QStringLiteral("o serviço de relógio recebeu %1 chamada(s) depois de a janela fechar ou de exit()")
                      .arg(v.chamadas - m_servicoNaMarca));
    return status;
}

void Sessao::proximoPasso()
{
    if (m_oculta >= 0 || m_saida >= 0 || !FrmPrincipal)
        return;
    if (m_indice >= m_roteiro.passos.size()) {
        if (!m_faseFinal) {
            m_faseFinal = true;
            m_inicioFaseFinal = agora();
            const Fechamento f = m_roteiro.fechamentoFinal == Fechamento::CaixaPelaAreaDeTrabalho
                    ? Fechamento::AreaDeTrabalho
                    : m_roteiro.fechamentoFinal;
            diz("passo", QStringLiteral("final: %1").arg(fecha(f)));
        }
        return;
    }
    const int i = m_indice++;
    const Passo &p = m_roteiro.passos.at(i);
    if (p.gatilho != Gatilho::Tempo) {
        // Its moment comes from the window; the steps after it wait.
        m_armado = i;
        m_armadoDesde = agora();
        m_disparado = false;
        if (p.gatilho == Gatilho::EsperaDoSistema) {
            m_servicoAoArmar = leServico(m_registro).chamadas;
            m_olhaServico.start();
        }
        return;
    }
    tomaPasso(i);
}

void Sessao::dispara()
{
    if (m_armado < 0 || m_disparado)
        return;
    m_disparado = true;
    m_olhaServico.stop();
    const int i = m_armado;
    QTimer::singleShot(m_roteiro.passos.at(i).desvioMs, Qt::PreciseTimer, this, [this, i] {
        m_armado = -1;
        if (m_oculta < 0 && m_saida < 0 && FrmPrincipal)
            tomaPasso(i);
    });
}

void Sessao::tomaPasso(int i)
{
    const Passo p = m_roteiro.passos.at(i);
    // Scheduled first: a step that lands in a wait's loop must not hold up
    // the next one, which is the point.
    QTimer::singleShot(p.intervaloMs, this, [this] { proximoPasso(); });
    const QString alvo = fazPasso(p);
    diz("passo", QStringLiteral("%1: %2 → %3").arg(i + 1).arg(descreve(p), alvo));
    verifica();
}

QString Sessao::fazPasso(const Passo &p)
{
    TFrmPrincipal *janela = FrmPrincipal;
    switch (p.tipo) {
    case Tipo::Clique: {
        if (p.alvo) {
            auto *w = janela->findChild<QWidget *>(QLatin1String(p.alvo));
            if (!w || !w->isVisible())
                return QStringLiteral("%1 não está à mostra").arg(QLatin1String(p.alvo));
            clica(w, w->rect().center());
            return nome(w) + (w->isEnabled() ? QString() : QStringLiteral(", desabilitado"));
        }
        const QList<QWidget *> lista = controles(true);
        if (lista.isEmpty())
            return QStringLiteral("nenhum controle");
        QWidget *w = lista.at(int(p.a % uint32_t(lista.size())));
        QPoint ponto = w->rect().center();
        if (auto *barra = qobject_cast<QTabBar *>(w); barra && barra->count() > 0)
            ponto = barra->tabRect(int(p.b % uint32_t(barra->count()))).center();
        clica(w, ponto);
        return nome(w);
    }
    case Tipo::Tecla: {
        const Tecla &t = teclas().at(int(p.a % uint32_t(teclas().size())));
        QWindow *alvo = QGuiApplication::focusWindow();
        if (!alvo)
            alvo = janela->windowHandle();
        tecla(alvo, t);
        return QStringLiteral("%1 em \"%2\"").arg(QString::fromUtf8(t.nome), alvo->title());
    }
    case Tipo::Acessibilidade: {
        QList<QAbstractButton *> botoes;
        for (QWidget *w : controles(false))
            if (auto *b = qobject_cast<QAbstractButton *>(w))
                botoes << b;
        if (botoes.isEmpty())
            return QStringLiteral("nenhum botão");
        QAbstractButton *b = botoes.at(int(p.a % uint32_t(botoes.size())));
        QAccessibleInterface *i = QAccessible::queryAccessibleInterface(b);
        QAccessibleActionInterface *acoes = i ? i->actionInterface() : nullptr;
        if (!acoes || !acoes->actionNames().contains(QAccessibleActionInterface::pressAction()))
            return nome(b) + QStringLiteral(", que não se pressiona");
        if (b->objectName() == QLatin1String("btSairAgora") && b->isEnabled())
            diz("sair-agora");
        if (agora() - m_caixaFechou <= 50 && !m_entradaNaCaixaContada) {
            m_entradaNaCaixaContada = true;
            situacao(Situacao::CaixaFechando);
        }
        acoes->doAction(QAccessibleActionInterface::pressAction());
        return nome(b);
    }
    case Tipo::Aba: {
        QTabBar *barra = janela->findChild<QTabWidget *>(QStringLiteral("PGPrincipal"))->tabBar();
        clica(barra, barra->tabRect(int(p.a % 2)).center());
        return QStringLiteral("aba \"%1\"").arg(barra->tabText(int(p.a % 2)));
    }
    case Tipo::Fecha:
        return fecha(fechamento(p));
    case Tipo::Responde:
        return responde(p.a, p.b);
    case Tipo::Sim:
        return sim();
    case Tipo::Pausa:
        return QStringLiteral("%1 ms").arg(p.intervaloMs);
    case Tipo::Impressora:
        return mudaImpressora(p);
    case Tipo::Disco:
        return m_disco.aplica(registro(p));
    case Tipo::Servico:
        escreveControle(m_controle, servico(p));
        return QStringLiteral("feito");
    case Tipo::Rajada:
        return fazRajada(p);
    }
    return QString();
}

QString Sessao::fecha(Fechamento f)
{
    TFrmPrincipal *janela = FrmPrincipal;
    m_ultimoFechamento = agora();
    switch (f) {
    case Fechamento::Sair: {
        // A click like any other: dropped while a command waits, and only a
        // click that reaches the button asks for the close.
        auto *sair = janela->findChild<QAbstractButton *>(QStringLiteral("btSair"));
        if (!sair->isVisible() || !sair->isEnabled())
            return QStringLiteral("\"Sair\" não está à mão");
        clica(sair, sair->rect().center());
        return QStringLiteral("clique em \"Sair\"");
    }
    case Fechamento::QuitPostado:
        pedidoDeFechamento(QStringLiteral("quit"));
        QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit));
        return QStringLiteral("quit");
    case Fechamento::QuitDireto:
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        // Qt 6 sends the application a Quit event, which the window makes
        // its close.
        pedidoDeFechamento(QStringLiteral("quit()"));
#else
        // Qt 5's quit() is exit(0).
        saida(QStringLiteral("quit(), que no Qt 5 é exit(0)"));
#endif
        QCoreApplication::quit();
        return QStringLiteral("quit()");
    case Fechamento::Exit:
        saida(QStringLiteral("exit()"));
        QCoreApplication::exit(0);
        return QStringLiteral("exit(0)");
    case Fechamento::CaixaPelaAreaDeTrabalho: {
        const QList<QWidget *> janelas = janelasVisiveis();
        if (janelas.size() > 1) {
            QWidget *caixa = janelas.last();
            QWindowSystemInterface::handleCloseEvent(caixa->windowHandle());
            return QStringLiteral("fecha %1 pela área de trabalho").arg(nome(caixa));
        }
        break;
    }
    case Fechamento::AreaDeTrabalho:
        break;
    }
    pedidoDeFechamento(QStringLiteral("área de trabalho"));
    QWindowSystemInterface::handleCloseEvent(janela->windowHandle());
    return QStringLiteral("fecha a janela pela área de trabalho");
}

QString Sessao::responde(uint32_t como, uint32_t qual)
{
    QWidget *caixa = nullptr;
    for (QWidget *w : janelasVisiveis())
        if (qobject_cast<QMessageBox *>(w) || qobject_cast<CaixaAguarde *>(w))
            caixa = w;
    if (!caixa)
        return QStringLiteral("nenhuma caixa");
    static const Tecla kRespostas[] = {{Qt::Key_Return, Qt::NoModifier, "\r", "Enter"},
                                       {Qt::Key_Escape, Qt::NoModifier, "\x1b", "Esc"},
                                       {Qt::Key_Space, Qt::NoModifier, " ", "Espaço"}};
    if (como % 4 != 0) {
        const Tecla &t = kRespostas[como % 4 - 1];
        tecla(caixa->windowHandle(), t);
        return QStringLiteral("%1 em %2").arg(QString::fromUtf8(t.nome), nome(caixa));
    }
    QList<QAbstractButton *> botoes;
    for (QAbstractButton *b : caixa->findChildren<QAbstractButton *>())
        if (b->isVisible())
            botoes << b;
    if (botoes.isEmpty())
        return nome(caixa) + QStringLiteral(" sem botões à mostra");
    QAbstractButton *b = botoes.at(int(qual % uint32_t(botoes.size())));
    clica(b, b->rect().center());
    return QStringLiteral("%1 em %2").arg(nome(b), nome(caixa));
}

QString Sessao::fazRajada(const Passo &p)
{
    TFrmPrincipal *janela = FrmPrincipal;
    auto *botao = janela->findChild<QAbstractButton *>(QLatin1String(alvoDaRajada(p)));
    const QString alvo = nome(botao);
    const auto clicaNoAlvo = [&] {
        if (botao->isVisible())
            clica(botao, botao->rect().center());
    };
    switch (rajada(p)) {
    case Rajada::FechaEClica: {
        const QString f = fecha(p.c % 2 ? Fechamento::Sair : Fechamento::AreaDeTrabalho);
        clicaNoAlvo();
        return QStringLiteral("%1, e clique em %2").arg(f, alvo);
    }
    case Rajada::ClicaEQuit:
        // The quit is posted as the click reaches the button, before its
        // command begins to wait (see eventFilter).
        m_quitNoClique = botao;
        clicaNoAlvo();
        return QStringLiteral("clique em %1, e um quit postado quando ele chegar").arg(alvo);
    case Rajada::PressionaEFecha: {
        // A pressed button clicks a moment later, when the close may be
        // done.
        if (QAccessibleInterface *i = QAccessible::queryAccessibleInterface(botao))
            if (QAccessibleActionInterface *acoes = i->actionInterface())
                acoes->doAction(QAccessibleActionInterface::pressAction());
        return QStringLiteral("pressiona %1, e %2").arg(alvo, fecha(Fechamento::AreaDeTrabalho));
    }
    }
    return QString();
}

QString Sessao::sim()
{
    for (QMessageBox *caixa : caixasVisiveis())
        if (QAbstractButton *b = caixa->button(QMessageBox::Yes); b && b->isVisible()) {
            clica(b, b->rect().center());
            return QStringLiteral("%1 em \"%2\"").arg(nome(b), caixa->windowTitle());
        }
    return QStringLiteral("nenhuma pergunta");
}

void Sessao::situacao(Situacao s)
{
    diz("situacao", QString::number(int(s)));
}

// The moments where a close has gone wrong before.
void Sessao::notaFechamento()
{
    if (totalDeChamadasTerminadas() == 0)
        situacao(Situacao::AntesDaPortaDoInicio);
    if (InterfaceEpson::emChamada() && m_inicioDaEspera >= 0 && agora() - m_inicioDaEspera <= 50)
        situacao(Situacao::InicioDeEspera);
    if (chamadaTravada())
        situacao(Situacao::ChamadaTravada);
    if (const int n = situacaoDoMembro(leServico(m_registro).pendente); n >= 0)
        situacao(Situacao(n));
    if (m_disco.parado() && FrmPrincipal && FrmPrincipal->ocupada())
        situacao(Situacao::FechamentoSemDisco);
}

void Sessao::pedidoDeFechamento(const QString &como)
{
    diz("fechou", como);
    notaFechamento();
    if (m_pedido < 0)
        m_pedido = agora();
}

void Sessao::saida(const QString &como)
{
    diz("saida", como);
    notaFechamento();
    if (InterfaceEpson::emChamada() || !caixasVisiveis().isEmpty() || !leServico(m_registro).pendente.isEmpty())
        situacao(Situacao::ExitNaEspera);
    if (m_saida >= 0)
        return;
    // Every loop ends now: the window's thread may wait for the printer
    // from here on, within the end's bound (the call cut short, then the
    // window's close).
    g_vigiar = false;
    prazoDoFim(5000 + 6000 + m_folgaMs + 1000, "o programa não terminou depois de exit()");
    m_saida = agora();
    consomeChamadas();
    m_ordem.abandona();
    m_marcaPedido = totalDeChamadas();
    m_marcaFechada = m_marcaPedido;
    // A call the window is waiting for may not be in the service's log yet:
    // it was sent before exit(), and is allowed.
    const Visto v = leServico(m_registro);
    const bool esperaDoSistema = !Aguarde::esperaEmCurso().isEmpty() && !InterfaceEpson::emChamada();
    m_servicoNaMarca = v.chamadas + (esperaDoSistema && v.pendente.isEmpty() ? 1 : 0);
}

void Sessao::esperaComecou()
{
    // Posted by the printer thread as the call entered: it runs once the
    // window waits for it in its loop, or after the call when it was quick.
    if (FrmPrincipal && FrmPrincipal->ocupada() && m_inicioTerminou) {
        if (m_disco.parado())
            situacao(Situacao::RegistroParado);
        else if (m_disco.cheio())
            situacao(Situacao::DiscoCheio);
    }
    if (!InterfaceEpson::emChamada())
        return;
    m_inicioDaEspera = agora();
    if (m_armado >= 0 && m_roteiro.passos.at(m_armado).gatilho == Gatilho::EsperaDaImpressora)
        dispara();
}

bool Sessao::eventFilter(QObject *o, QEvent *e)
{
    if (!o->isWidgetType())
        return false;
    auto *w = static_cast<QWidget *>(o);
    TFrmPrincipal *janela = FrmPrincipal;
    if (e->type() == QEvent::Show && w->isWindow()) {
        w->setProperty("tempestadeOrdem", ++m_ordemJanelas);
        if (auto *caixa = qobject_cast<QMessageBox *>(w); caixa && !caixa->property("tempestadeVista").toBool()) {
            caixa->setProperty("tempestadeVista", true);
            diz("caixa", caixa->text());
            connect(caixa, &QMessageBox::buttonClicked, this, [this, caixa](QAbstractButton *b) {
                if (caixa->text().contains(QLatin1String("Tem certeza que deseja continuar?"))
                    && caixa->standardButton(b) == QMessageBox::Yes) {
                    ++m_sims;
                    diz("sim");
                }
            });
        }
        if (auto *aguarde = qobject_cast<CaixaAguarde *>(w); aguarde && !aguarde->property("tempestadeVista").toBool()) {
            aguarde->setProperty("tempestadeVista", true);
            // However it is pressed (a click, Space on it): the process ends
            // on the spot, and the runner times that from here.
            if (auto *b = aguarde->findChild<QPushButton *>(QStringLiteral("btSairAgora")))
                connect(b, &QAbstractButton::pressed, this, [this] {
                    diz("sair-agora");
                    prazoDoFim(1000 + m_folgaMs + 1000, "o programa não terminou depois de \"Sair agora\"");
                });
        }
        if (w == janela && !w->property("tempestadeVista").toBool()) {
            w->setProperty("tempestadeVista", true);
            connect(janela->findChild<QAbstractButton *>(QStringLiteral("btSair")), &QAbstractButton::clicked, this,
                    [this] { pedidoDeFechamento(QStringLiteral("Sair")); });
        }
    } else if (e->type() == QEvent::MouseButtonRelease && w == m_quitNoClique) {
        m_quitNoClique = nullptr;
        if (w->isEnabled() && janela && !janela->ocupada())
            situacao(Situacao::QuitAntesDaEspera);
        m_ultimoFechamento = agora();
        pedidoDeFechamento(QStringLiteral("quit"));
        QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit));
    } else if (e->type() == QEvent::Hide && qobject_cast<QMessageBox *>(w)) {
        m_caixaFechou = agora();
        m_entradaNaCaixaContada = false;
        if (m_armado >= 0 && m_roteiro.passos.at(m_armado).gatilho == Gatilho::CaixaFechando)
            dispara();
    } else if ((e->type() == QEvent::MouseButtonPress || e->type() == QEvent::KeyPress) && e->spontaneous()
               && m_oculta >= 0 && !m_entradaDepoisContada && janela && w->window() == janela) {
        m_entradaDepoisContada = true;
        situacao(Situacao::EntradaDepoisDoFechamento);
    } else if ((e->type() == QEvent::MouseButtonPress || e->type() == QEvent::KeyPress) && e->spontaneous()
               && agora() - m_caixaFechou <= 50 && !m_entradaNaCaixaContada) {
        m_entradaNaCaixaContada = true;
        situacao(Situacao::CaixaFechando);
    } else if (e->type() == QEvent::Close && w == janela) {
        // Whatever the window sends from here on may be its close's (the
        // last close, the one carried out; after exit() the mark stays
        // where exit() put it).
        if (m_saida < 0)
            m_marcaPedido = totalDeChamadas();
    } else if (e->type() == QEvent::Hide && w == janela && m_oculta < 0) {
        m_oculta = agora();
        g_vigiar = false;
        // 5 s for the printer, 1 s for the log's disk.
        prazoDoFim(6000 + m_folgaMs + 1000, "o programa não terminou depois de a janela fechar");
        if (m_marcaFechada < 0)
            m_marcaFechada = m_marcaPedido >= 0 ? m_marcaPedido : totalDeChamadas();
        diz("oculta");
        // exit() ends a wait at once, and the printer's call it cut short
        // gets 5 s at most: the window then goes as the loop ends.
        if (m_saida >= 0 && m_oculta - m_saida > 5000 + m_folgaMs)
            viola(QStringLiteral("a janela só fechou %1 ms depois de exit()").arg(m_oculta - m_saida));
        consomeChamadas();
        if (m_servicoNaMarca < 0)
            m_servicoNaMarca = leServico(m_registro).chamadas;
        // After exit() a command is cut short on purpose: it sends nothing more.
        if (!m_ordem.devidas().isEmpty() && m_saida < 0)
            viola(QStringLiteral("a janela fechou no meio de um comando; faltavam %1")
                          .arg(m_ordem.devidas().join(QStringLiteral(", "))));
    }
    return false;
}

void Sessao::consomeChamadas()
{
    for (const Chamada &c : novasChamadas()) {
        const bool depoisDoFechamento = m_marcaFechada >= 0 && m_lidas >= m_marcaFechada;
        ++m_lidas;
        diz("chamada", QStringLiteral("%1 → %2").arg(c.funcao).arg(c.resultado));
        if (depoisDoFechamento && c.funcao == QLatin1String("Serial_Fechar_Porta"))
            m_portaFechadaNoFim = true;
        const QString erro = m_ordem.recebe(c, depoisDoFechamento);
        if (!erro.isEmpty())
            viola(erro);
    }
    if (m_lidas >= 2)
        m_inicioTerminou = true;
}

void Sessao::verifica()
{
    consomeChamadas();
    const qint64 t = agora();
    TFrmPrincipal *janela = FrmPrincipal;
    const QList<QMessageBox *> caixas = caixasVisiveis();
    // Each action shows one box at a time, and never while it waits for
    // the printer: two, or one during a wait, are two actions at once.
    if (caixas.size() > 1)
        viola(QStringLiteral("duas caixas abertas ao mesmo tempo: \"%1\" e \"%2\"")
                      .arg(caixas.at(0)->text(), caixas.at(1)->text()));
    if (!caixas.isEmpty() && InterfaceEpson::emChamada())
        viola(QStringLiteral("a caixa \"%1\" abriu enquanto a janela esperava uma chamada").arg(caixas.at(0)->text()));
    if (janela && !janela->ocupada())
        m_inicioTerminou = true;
    if (!caixas.isEmpty() || (janela && janela->ocupada() && m_inicioTerminou))
        m_ocupadaAte = t;
    // A close goes at once unless a command of the user's holds it, and then
    // as soon as the command is over.
    if (m_pedido >= 0 && m_oculta < 0 && m_saida < 0 && t - std::max(m_pedido, m_ocupadaAte) > m_folgaMs)
        viola(QStringLiteral("fechamento pedido há %1 ms, e nenhum comando em curso há %2 ms: a janela continua aberta")
                      .arg(t - m_pedido)
                      .arg(t - m_ocupadaAte));
    const Visto servico = leServico(m_registro);
    if (servico.ajustes > m_sims)
        viola(QStringLiteral("o relógio do computador foi ajustado %1 vez(es) com %2 \"Sim\"")
                      .arg(servico.ajustes)
                      .arg(m_sims));
    if (m_servicoNaMarca >= 0 && servico.chamadas > m_servicoNaMarca)
        viola(QStringLiteral("o serviço de relógio recebeu uma chamada depois de a janela fechar ou de exit()"));
}

void Sessao::vigia()
{
    g_batimento = agora();
    verifica();
    if (m_armado >= 0 && !m_disparado && agora() - m_armadoDesde > 3000) {
        // What it waited for did not come: it is taken all the same.
        dispara();
    }
    if (!m_faseFinal || m_oculta >= 0 || m_saida >= 0)
        return;
    // The session's end: the user answers whatever comes up, presses
    // "Sair agora" once it is offered, and closes again if the close was a
    // click the wait dropped.
    const qint64 t = agora();
    if (QPushButton *sair = sairAgoraVisivel()) {
        if (t - m_ultimoSairAgora > 500) {
            m_ultimoSairAgora = t;
            clica(sair, sair->rect().center());
        }
    } else if (t - m_ultimaResposta > 150) {
        const QList<QMessageBox *> caixas = caixasVisiveis();
        if (!caixas.isEmpty()) {
            m_ultimaResposta = t;
            QMessageBox *caixa = caixas.last();
            QAbstractButton *b = caixa->defaultButton() ? caixa->defaultButton() : caixa->buttons().value(0);
            if (b)
                clica(b, b->rect().center());
        }
    }
    if (t - m_ultimoFechamento > 3000)
        diz("passo", QStringLiteral("final, de novo: %1").arg(fecha(Fechamento::AreaDeTrabalho)));
    if (t - std::max(m_inicioFaseFinal, m_ultimoSairAgora) > 20000 + m_folgaMs)
        viola(QStringLiteral("a sessão não terminou %1 ms depois do fechamento final, e \"Sair agora\" não foi oferecido")
                      .arg(t - m_inicioFaseFinal));
}

} // namespace

int executaSessao(uint64_t semente, const QString &registroRelogio, const QString &controleRelogio, int folgaMs)
{
    Sessao sessao(semente, registroRelogio, controleRelogio, folgaMs);
    return sessao.executa();
}

} // namespace Tempestade
