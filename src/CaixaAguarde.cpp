#include "CaixaAguarde.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace {
QString textoSegundos(qint64 segundos)
{
    return segundos == 1 ? QStringLiteral("1 segundo") : QStringLiteral("%1 segundos").arg(segundos);
}
} // namespace

CaixaAguarde::CaixaAguarde(const QString &descricao, const QElapsedTimer &inicio, QWidget *pai)
    : QDialog(pai, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_segundos(new QLabel(this))
    , m_inicio(inicio)
{
    setObjectName(QStringLiteral("CaixaAguarde"));
    setWindowTitle(QStringLiteral("Aguarde"));
    setWindowModality(Qt::ApplicationModal);

    auto *texto = new QLabel(descricao, this);
    texto->setObjectName(QStringLiteral("lbOperacao"));
    texto->setTextFormat(Qt::PlainText);
    m_segundos->setObjectName(QStringLiteral("lbSegundos"));
    m_segundos->setTextFormat(Qt::PlainText);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 16);
    layout->addWidget(texto);
    layout->addWidget(m_segundos);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    atualiza();
    m_relogio.setInterval(250);
    connect(&m_relogio, &QTimer::timeout, this, &CaixaAguarde::atualiza);
    m_relogio.start();
}

void CaixaAguarde::closeEvent(QCloseEvent *evento)
{
    evento->ignore();
}

void CaixaAguarde::atualiza()
{
    m_segundos->setText(textoSegundos(m_inicio.elapsed() / 1000));
}

EsperaImpressora::EsperaImpressora(const QString &descricao, bool cursorComACaixa, int atrasoCaixaMs)
    : m_descricao(descricao)
    , m_cursorComACaixa(cursorComACaixa)
{
    m_inicio.start();
    m_atraso.setSingleShot(true);
    connect(&m_atraso, &QTimer::timeout, this, &EsperaImpressora::mostraCaixa);
    m_atraso.start(atrasoCaixaMs);
}

EsperaImpressora::~EsperaImpressora()
{
    delete m_caixa.data();
    if (m_cursor)
        QApplication::restoreOverrideCursor();
}

void EsperaImpressora::mostraCaixa()
{
    QWidget *pai = QApplication::activeModalWidget();
    if (!pai)
        pai = QApplication::activeWindow();
    m_caixa = new CaixaAguarde(m_descricao, m_inicio, pai);
    if (m_cursorComACaixa) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_cursor = true;
    }
    m_caixa->show();
}
