#include "Sessao.h"

#include "CaixaAguarde.h"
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
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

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

int contaAjustes(const QString &registro)
{
    QFile f(registro);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return int(f.readAll().count("|SetTime|")) + g_ajustesDiretos;
}

class Sessao : public QObject
{
public:
    Sessao(uint64_t semente, const QString &registro, int folgaMs)
        : m_roteiro(sorteia(semente)), m_registro(registro), m_folgaMs(folgaMs)
    {
    }

    int executa();

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void proximoPasso();
    QString fazPasso(const Passo &p);
    QString fecha(Fechamento f);
    QString responde(uint32_t como, uint32_t qual);
    void pedidoDeFechamento(const QString &como);
    void consomeChamadas();
    void verifica();
    void vigia();

    Roteiro m_roteiro;
    QString m_registro;
    int m_folgaMs;
    int m_indice = 0;
    QTimer m_vigia;
    Ordem m_ordem;
    int m_lidas = 0;
    int m_sims = 0;
    int m_ordemJanelas = 0;
    bool m_inicioTerminou = false;
    // The first close asked for, the last moment a command of the user's was
    // seen out (its calls, its boxes), and when the window went.
    qint64 m_pedido = -1;
    qint64 m_ocupadaAte = agora();
    qint64 m_oculta = -1;
    // Calls from this index on came after the close that was carried out.
    int m_marcaPedido = -1;
    int m_marcaFechada = -1;
    bool m_portaFechadaNoFim = false;
    bool m_faseFinal = false;
    qint64 m_inicioFaseFinal = 0;
    qint64 m_ultimoFechamento = 0;
    qint64 m_ultimaResposta = 0;
    qint64 m_ultimoSairAgora = 0;
};

int Sessao::executa()
{
    instalaImpressora(m_roteiro.atrasoInicialMs);
    RelogioComputador::detalhe::trocaAjusteDireto(ajusteDireto);
    traduzTextosDoQt();
    qApp->installEventFilter(this);
    connect(&m_vigia, &QTimer::timeout, this, [this] { vigia(); });
    m_vigia.start(50);
    QTimer::singleShot(0, this, [this] { proximoPasso(); });
    diz("inicio", QStringLiteral("%1 passos, atraso inicial %2 ms")
                          .arg(m_roteiro.passos.size())
                          .arg(m_roteiro.atrasoInicialMs));
    const int status = executaJanela();
    diz("fim");
    m_vigia.stop();
    qApp->removeEventFilter(this);
    consomeChamadas();
    if (m_oculta < 0)
        viola(QStringLiteral("o programa terminou com a janela aberta"));
    if (!m_portaFechadaNoFim)
        viola(QStringLiteral("a porta não foi fechada depois de a janela fechar"));
    if (contaAjustes(m_registro) > m_sims)
        viola(QStringLiteral("o relógio do computador foi ajustado sem um \"Sim\""));
    return status;
}

void Sessao::proximoPasso()
{
    if (m_oculta >= 0 || !FrmPrincipal)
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
    case Tipo::Pausa:
        return QStringLiteral("%1 ms").arg(p.intervaloMs);
    case Tipo::Impressora:
        return mudaImpressora(p);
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
    case Fechamento::Quit:
        pedidoDeFechamento(QStringLiteral("quit"));
        QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit));
        return QStringLiteral("quit");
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

void Sessao::pedidoDeFechamento(const QString &como)
{
    diz("fechou", como);
    if (m_pedido < 0)
        m_pedido = agora();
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
                connect(b, &QAbstractButton::pressed, this, [] { diz("sair-agora"); });
        }
        if (w == janela && !w->property("tempestadeVista").toBool()) {
            w->setProperty("tempestadeVista", true);
            connect(janela->findChild<QAbstractButton *>(QStringLiteral("btSair")), &QAbstractButton::clicked, this,
                    [this] { pedidoDeFechamento(QStringLiteral("Sair")); });
        }
    } else if (e->type() == QEvent::Close && w == janela) {
        // Whatever the window sends from here on may be its close's.
        m_marcaPedido = totalDeChamadas();
    } else if (e->type() == QEvent::Hide && w == janela && m_oculta < 0) {
        m_oculta = agora();
        m_marcaFechada = m_marcaPedido >= 0 ? m_marcaPedido : totalDeChamadas();
        diz("oculta");
        consomeChamadas();
        if (!m_ordem.devidas().isEmpty())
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
    if (m_pedido >= 0 && m_oculta < 0 && t - std::max(m_pedido, m_ocupadaAte) > m_folgaMs)
        viola(QStringLiteral("fechamento pedido há %1 ms, e nenhum comando em curso há %2 ms: a janela continua aberta")
                      .arg(t - m_pedido)
                      .arg(t - m_ocupadaAte));
    const int ajustes = contaAjustes(m_registro);
    if (ajustes > m_sims)
        viola(QStringLiteral("o relógio do computador foi ajustado %1 vez(es) com %2 \"Sim\"").arg(ajustes).arg(m_sims));
}

void Sessao::vigia()
{
    verifica();
    if (!m_faseFinal || m_oculta >= 0)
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

int executaSessao(uint64_t semente, const QString &registroRelogio, int folgaMs)
{
    Sessao sessao(semente, registroRelogio, folgaMs);
    return sessao.executa();
}

} // namespace Tempestade
