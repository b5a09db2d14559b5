#include "RotuloRelogio.h"

#include <QEvent>
#include <QPainter>
#include <QtMath>

RotuloRelogio::RotuloRelogio(QWidget *parent)
    : QLabel(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, m_usa);
}

void RotuloRelogio::usaCopiaDoFundo(bool usa)
{
    m_usa = usa;
    setAttribute(Qt::WA_OpaquePaintEvent, usa);
    esqueceFundo();
    update();
}

void RotuloRelogio::paintEvent(QPaintEvent *evento)
{
    if (m_usa) {
        const qreal escala = devicePixelRatioF();
        const QPoint naJanela = mapTo(window(), QPoint());
        // Forgotten, or made for another place, size or scale.
        if (m_fundo.isNull() || m_fundo.devicePixelRatio() != escala || naJanela != m_naJanela
            || m_tamanho != size())
            copiaFundo();
        QPainter pintor(this);
        pintor.drawPixmap(m_inicio, m_fundo);
    }
    QLabel::paintEvent(evento);
}

// What the window's backing store would have painted under a transparent
// label: each widget from the window down to the label's parent, each drawn
// without its children, and at every level the siblings stacked below the
// way down, drawn with theirs. Backgrounds are drawn only where the widget
// fills its own (autoFillBackground), and always for the window, as on screen.
void RotuloRelogio::copiaFundo()
{
    QWidget *janela = window();
    const qreal escala = devicePixelRatioF();
    m_naJanela = mapTo(janela, QPoint());
    m_tamanho = size();
    // The copy starts and ends on whole pixels of the window: at 125 % a
    // label 245 units wide starts and ends inside a pixel, and the widgets
    // under it are drawn where the window draws them, edge for edge, only
    // when the copy's pixels are the window's pixels.
    const QPointF primeiro = QPointF(m_naJanela) * escala;
    const QPoint deDispositivo(qFloor(primeiro.x()), qFloor(primeiro.y()));
    const QPoint ate(qCeil((m_naJanela.x() + width()) * escala), qCeil((m_naJanela.y() + height()) * escala));
    m_inicio = QPointF(deDispositivo) / escala - QPointF(m_naJanela);
    const QRect area(m_naJanela - QPoint(1, 1), size() + QSize(2, 2));

    m_fundo = QPixmap(QSize(ate.x() - deDispositivo.x(), ate.y() - deDispositivo.y()));
    m_fundo.setDevicePixelRatio(escala);
    // Opaque, as the window under it: a pixmap without an alpha channel is
    // copied, not blended, at every tick.
    m_fundo.fill(janela->palette().color(QPalette::Window));
    QPainter pintor(&m_fundo);
    // In the window's units from here on.
    pintor.translate(-QPointF(deDispositivo) / escala);

    auto desenha = [&](QWidget *w, QWidget::RenderFlags modo) {
        const QPoint origem = w == janela ? QPoint() : w->mapTo(janela, QPoint());
        const QRect parte = area.translated(-origem) & w->rect();
        if (!parte.isEmpty())
            w->render(&pintor, origem + parte.topLeft(), QRegion(parte), modo);
    };

    QList<QWidget *> caminho;   // the window first, the label's parent last
    for (QWidget *w = parentWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget())
        caminho.prepend(w);
    for (int i = 0; i < caminho.size(); ++i) {
        QWidget *nivel = caminho.at(i);
        desenha(nivel, nivel == janela ? QWidget::DrawWindowBackground : QWidget::RenderFlags());
        QWidget *descendo = i + 1 < caminho.size() ? caminho.at(i + 1) : this;
        for (QObject *filho : nivel->children()) {
            if (filho == descendo)
                break;   // the rest are stacked above the way down
            auto *irmao = qobject_cast<QWidget *>(filho);
            if (irmao && !irmao->isWindow() && !irmao->isHidden())
                desenha(irmao, QWidget::DrawChildren);
        }
    }
    ++m_copias;
}

void RotuloRelogio::changeEvent(QEvent *evento)
{
    switch (evento->type()) {
    case QEvent::StyleChange:
    case QEvent::ThemeChange:
    case QEvent::PaletteChange:
    // A group box's frame lies where its title's font puts it.
    case QEvent::FontChange:
    case QEvent::LayoutDirectionChange:
    case QEvent::EnabledChange:
    case QEvent::ActivationChange:
    case QEvent::ParentChange:
        esqueceFundo();
        break;
    default:
        break;
    }
    QLabel::changeEvent(evento);
}
