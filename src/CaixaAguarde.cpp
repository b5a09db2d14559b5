#include "CaixaAguarde.h"

#include "RegistroChamadas.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#if defined(Q_OS_WIN)
#  include <windows.h>
#endif

Q_LOGGING_CATEGORY(lcAguarde, "ecf.aguarde")

namespace {
// How long an action may wait before the "Aguarde" box appears.
constexpr qint64 kAtrasoCaixaMs = 500;
// How long a held close waits before leaving at once is offered.
constexpr qint64 kAntesDeSairAgoraMs = 10000;
// How long the program's end waits for whatever it still waits for, from the
// moment the window closed: the user has already seen it go.
constexpr int kEsperaSaidaMs = 5000;

QString textoFechamento(const QString &quemResponde)
{
    return QStringLiteral("A janela será fechada quando %1 responder.").arg(quemResponde);
}

QString textoSegundos(qint64 segundos)
{
    return segundos == 1 ? QStringLiteral("1 segundo") : QStringLiteral("%1 segundos").arg(segundos);
}
} // namespace

CaixaAguarde::CaixaAguarde(const QString &descricao, const QString &quemResponde, const QElapsedTimer &inicio,
                           QWidget *pai)
    : QDialog(pai, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_operacao(new QLabel(descricao, this))
    , m_segundos(new QLabel(this))
    , m_fechamento(new QLabel(textoFechamento(quemResponde), this))
    , m_sairAgora(new QPushButton(QStringLiteral("Sair agora"), this))
    , m_inicio(inicio)
{
    setObjectName(QStringLiteral("CaixaAguarde"));
    setWindowTitle(QStringLiteral("Aguarde"));
    // Not modal to Qt: the window under it must still hear the desktop ask
    // it to close. Its input is dropped by the wait itself.
    setWindowModality(Qt::NonModal);

    m_operacao->setObjectName(QStringLiteral("lbOperacao"));
    m_operacao->setTextFormat(Qt::PlainText);
    m_segundos->setObjectName(QStringLiteral("lbSegundos"));
    m_segundos->setTextFormat(Qt::PlainText);
    m_fechamento->setObjectName(QStringLiteral("lbFechamento"));
    m_fechamento->setTextFormat(Qt::PlainText);
    m_fechamento->hide();
    m_sairAgora->setObjectName(QStringLiteral("btSairAgora"));
    // Never pressed by an Enter meant for something else: the printer keeps
    // whatever it was already given, but this program stops listening to it.
    m_sairAgora->setAutoDefault(false);
    m_sairAgora->hide();
    connect(m_sairAgora, &QPushButton::clicked, this, [] { Aguarde::encerraAgora(0); });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 16);
    layout->addWidget(m_operacao);
    layout->addWidget(m_segundos);
    layout->addWidget(m_fechamento);
    layout->addWidget(m_sairAgora, 0, Qt::AlignHCenter);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    atualiza();
    m_relogio.setInterval(250);
    connect(&m_relogio, &QTimer::timeout, this, &CaixaAguarde::atualiza);
    m_relogio.start();
}

void CaixaAguarde::defineEspera(const QString &descricao, const QString &quemResponde)
{
    m_operacao->setText(descricao);
    m_fechamento->setText(textoFechamento(quemResponde));
}

void CaixaAguarde::closeEvent(QCloseEvent *evento)
{
    evento->ignore();
}

void CaixaAguarde::resizeEvent(QResizeEvent *evento)
{
    QDialog::resizeEvent(evento);
    centraliza();
}

void CaixaAguarde::centraliza()
{
    const QWidget *janela = parentWidget() ? parentWidget()->window() : nullptr;
    if (!janela || !janela->isVisible())
        return;
    QRect quadro = frameGeometry();
    quadro.moveCenter(janela->frameGeometry().center());
    move(quadro.topLeft());
}

void CaixaAguarde::atualiza()
{
    m_segundos->setText(textoSegundos(m_inicio.elapsed() / 1000));
    const QElapsedTimer &fechamento = Aguarde::fechamentoPedido();
    if (fechamento.isValid()) {
        m_fechamento->show();
        if (fechamento.elapsed() >= kAntesDeSairAgoraMs)
            m_sairAgora->show();
    }
}

namespace Aguarde {

namespace {

bool noFioDaJanela()
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    return app && QThread::currentThread() == app->thread();
}

// The waiting of one action, across all of its waits. Lives on the window's
// thread.
class EsperaDaAcao : public QObject
{
public:
    EsperaDaAcao()
    {
        m_atraso.setSingleShot(true);
        connect(&m_atraso, &QTimer::timeout, this, &EsperaDaAcao::mostraCaixa);
    }
    ~EsperaDaAcao() override { fechaCaixa(); }

    void comeca(const QString &descricao, const QString &quemResponde, bool cursorComACaixa, Caixa caixa)
    {
        m_bloqueio = std::make_unique<BloqueioEntrada>();
        // The box of an earlier wait of the action, when it is up already.
        if (m_caixa)
            m_bloqueio->permite(m_caixa);
        m_descricao = descricao;
        m_quemResponde = quemResponde;
        m_cursorComACaixa = cursorComACaixa;
        m_espera.start();
        if (!m_primeira.isValid())
            m_primeira.start();
        if (m_caixa) {
            m_caixa->defineEspera(descricao, quemResponde);
            if (cursorComACaixa && !m_cursor) {
                QApplication::setOverrideCursor(Qt::WaitCursor);
                m_cursor = true;
            }
        } else if (fechamentoPedido().isValid()) {
            mostraCaixa();
        } else if (caixa == Caixa::AposUmInstante) {
            m_atraso.start(int(std::max<qint64>(0, kAtrasoCaixaMs - m_esperadoMs)));
        }
    }

    void termina()
    {
        m_atraso.stop();
        if (m_espera.isValid()) {
            m_esperadoMs += m_espera.elapsed();
            m_espera.invalidate();
        }
        m_bloqueio.reset();
    }

    void fechaCaixa()
    {
        m_atraso.stop();
        delete m_caixa.data();
        if (m_cursor) {
            QApplication::restoreOverrideCursor();
            m_cursor = false;
        }
        m_esperadoMs = 0;
        m_primeira.invalidate();
    }

    // A close is held: whoever waits is told at once, not half a second on.
    void fechamentoAvisado()
    {
        if (m_espera.isValid() && !m_caixa)
            mostraCaixa();
    }

private:
    void mostraCaixa()
    {
        m_atraso.stop();
        // Over the window being waited for, even when the user is looking at
        // another program: a box of no window's would sit anywhere, and keep
        // the application alive on its own.
        QWidget *pai = QApplication::activeWindow();
        if (!pai || qobject_cast<QDialog *>(pai))
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->isVisible() && !qobject_cast<QDialog *>(w))
                    pai = w;
        m_caixa = new CaixaAguarde(m_descricao, m_quemResponde, m_primeira, pai);
        if (m_bloqueio)
            m_bloqueio->permite(m_caixa);
        if (m_cursorComACaixa) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            m_cursor = true;
        }
        m_caixa->show();
    }

    std::unique_ptr<BloqueioEntrada> m_bloqueio;
    QString m_descricao;
    QString m_quemResponde;
    // The waits since the box last closed (or the action began): the one in
    // progress, and the time of those before it.
    QElapsedTimer m_espera;
    qint64 m_esperadoMs = 0;
    // Since the first of those waits: what the box counts.
    QElapsedTimer m_primeira;
    QTimer m_atraso;
    QPointer<CaixaAguarde> m_caixa;
    bool m_cursorComACaixa = false;
    bool m_cursor = false;
};

// The action in progress on the window's thread, and its waiting.
Acao *g_acao = nullptr;
EsperaDaAcao *g_espera = nullptr;
// What the wait in progress waits for, for the log of a way out.
QString g_descricaoDaEspera;

EsperaDaAcao &esperaDaAcao()
{
    if (!g_espera)
        g_espera = new EsperaDaAcao;
    return *g_espera;
}

QElapsedTimer g_fechamentoPedido;

// Started by the window's close, or else by the first wait that is cut
// short by a quit.
QDeadlineTimer g_prazoDaSaida;
bool g_saidaIniciada = false;

void comecaPrazoDaSaida()
{
    g_saidaIniciada = true;
    g_prazoDaSaida = QDeadlineTimer(kEsperaSaidaMs, Qt::PreciseTimer);
}

} // namespace

Acao::Acao()
    : m_externa(noFioDaJanela() && !g_acao)
{
    if (m_externa)
        g_acao = this;
}

Acao::~Acao()
{
    if (!m_externa)
        return;
    g_acao = nullptr;
    delete g_espera;
    g_espera = nullptr;
}

Espera::Espera(const QString &descricao, const QString &quemResponde, bool cursorComACaixa, Caixa caixa)
{
    g_descricaoDaEspera = descricao;
    if (noFioDaJanela())
        esperaDaAcao().comeca(descricao, quemResponde, cursorComACaixa, caixa);
}

Espera::~Espera()
{
    g_descricaoDaEspera.clear();
    if (g_espera)
        g_espera->termina();
}

void fechaCaixa()
{
    if (g_espera)
        g_espera->fechaCaixa();
}

void avisaFechamento()
{
    if (!g_fechamentoPedido.isValid())
        g_fechamentoPedido.start();
    if (g_espera)
        g_espera->fechamentoAvisado();
}

const QElapsedTimer &fechamentoPedido()
{
    return g_fechamentoPedido;
}

void iniciaSaida()
{
    // Nothing holds a close any more: the window is gone.
    g_fechamentoPedido.invalidate();
    comecaPrazoDaSaida();
}

void esperaInterrompida()
{
    if (g_acao)
        g_acao->m_interrompida = true;
}

bool acaoInterrompida()
{
    return g_acao && g_acao->m_interrompida;
}

const QString &esperaEmCurso()
{
    return g_descricaoDaEspera;
}

int msAteOFimDaSaida()
{
    if (!g_saidaIniciada)
        comecaPrazoDaSaida();
    return int(std::max<qint64>(0, g_prazoDaSaida.remainingTime()));
}

void encerraAgora(int status)
{
    qCWarning(lcAguarde) << "encerrando sem esperar" << g_descricaoDaEspera;
    // The log gets a quarter of a second at most: a disk that stalls must
    // not hold a way out.
    RegistroChamadas::fimSemEsperar(status, g_descricaoDaEspera);
    std::fflush(nullptr);
#if defined(Q_OS_WIN)
    // ExitProcess would still run the libraries' detach code, the printer
    // library's among them, while its call is stuck on another thread.
    TerminateProcess(GetCurrentProcess(), UINT(status));
#endif
    std::_Exit(status);
}

} // namespace Aguarde
