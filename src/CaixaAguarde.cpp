#include "CaixaAguarde.h"

#include "FioImpressora.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// How long an action may wait before the "Aguarde" box appears.
constexpr qint64 kAtrasoCaixaMs = 500;
// How long a held close waits for the printer before leaving at once is offered.
constexpr qint64 kAntesDeSairAgoraMs = 10000;

QString textoSegundos(qint64 segundos)
{
    return segundos == 1 ? QStringLiteral("1 segundo") : QStringLiteral("%1 segundos").arg(segundos);
}
} // namespace

CaixaAguarde::CaixaAguarde(const QString &descricao, const QElapsedTimer &inicio, QWidget *pai)
    : QDialog(pai, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_operacao(new QLabel(descricao, this))
    , m_segundos(new QLabel(this))
    , m_fechamento(new QLabel(QStringLiteral("A janela será fechada quando a impressora responder."), this))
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
    connect(m_sairAgora, &QPushButton::clicked, this, [] { InterfaceEpson::encerraAgora(0); });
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

void CaixaAguarde::defineDescricao(const QString &descricao)
{
    m_operacao->setText(descricao);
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
    const QElapsedTimer &fechamento = InterfaceEpson::fechamentoPedido();
    if (fechamento.isValid()) {
        m_fechamento->show();
        if (fechamento.elapsed() >= kAntesDeSairAgoraMs)
            m_sairAgora->show();
    }
}

EsperaImpressora::EsperaImpressora()
{
    m_atraso.setSingleShot(true);
    connect(&m_atraso, &QTimer::timeout, this, &EsperaImpressora::mostraCaixa);
}

EsperaImpressora::~EsperaImpressora()
{
    fechaCaixa();
}

void EsperaImpressora::comeca(const QString &descricao, bool cursorComACaixa)
{
    m_bloqueio = std::make_unique<BloqueioEntrada>();
    // The box of an earlier call of the action, when it is up already.
    if (m_caixa)
        m_bloqueio->permite(m_caixa);
    m_descricao = descricao;
    m_cursorComACaixa = cursorComACaixa;
    m_espera.start();
    if (!m_primeira.isValid())
        m_primeira.start();
    if (m_caixa) {
        m_caixa->defineDescricao(descricao);
        if (cursorComACaixa && !m_cursor) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            m_cursor = true;
        }
    } else {
        m_atraso.start(int(std::max<qint64>(0, kAtrasoCaixaMs - m_esperadoMs)));
    }
}

void EsperaImpressora::termina()
{
    m_atraso.stop();
    if (m_espera.isValid()) {
        m_esperadoMs += m_espera.elapsed();
        m_espera.invalidate();
    }
    m_bloqueio.reset();
}

void EsperaImpressora::fechaCaixa()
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

void EsperaImpressora::mostraCaixa()
{
    // Over the window being waited for, even when the user is looking at
    // another program: a box of no window's would sit anywhere, and keep the
    // application alive on its own.
    QWidget *pai = QApplication::activeWindow();
    if (!pai || qobject_cast<QDialog *>(pai))
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && !qobject_cast<QDialog *>(w))
                pai = w;
    m_caixa = new CaixaAguarde(m_descricao, m_primeira, pai);
    if (m_bloqueio)
        m_bloqueio->permite(m_caixa);
    if (m_cursorComACaixa) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_cursor = true;
    }
    m_caixa->show();
}
