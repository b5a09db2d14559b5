#include "RotuloRelogio.h"

#include <QEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>
#include <QTimer>
#include <QtMath>

#include <algorithm>

namespace {

bool ehDigito(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Takes down where a label's own paint puts its text, and in what colour.
class MotorGravador : public QPaintEngine
{
public:
    MotorGravador() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override {}
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override { ++outros; }
    void drawPath(const QPainterPath &) override { ++outros; }
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override { ++outros; }
    void drawTextItem(const QPointF &ponto, const QTextItem &item) override
    {
        ++textos;
        this->ponto = ponto;
        texto = item.text();
        cor = painter()->pen().color();
    }
    Type type() const override { return QPaintEngine::User; }

    int textos = 0;
    int outros = 0;
    QPointF ponto;
    QString texto;
    QColor cor;
};

class Gravador : public QPaintDevice
{
public:
    explicit Gravador(const QWidget *w) : m_w(w) {}
    QPaintEngine *paintEngine() const override { return &motor; }
    mutable MotorGravador motor;

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return m_w->width();
        case PdmHeight: return m_w->height();
        case PdmWidthMM: return m_w->widthMM();
        case PdmHeightMM: return m_w->heightMM();
        case PdmDpiX:
        case PdmPhysicalDpiX: return m_w->logicalDpiX();
        case PdmDpiY:
        case PdmPhysicalDpiY: return m_w->logicalDpiY();
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        case PdmDepth: return 32;
        case PdmNumColors: return 0;
        default: return QPaintDevice::metric(m);
        }
    }

private:
    const QWidget *m_w;
};

// The one run of glyphs a line of text lays out into, where there is one.
bool corridaDe(const QString &texto, const QFont &fonte, QPaintDevice *dispositivo, QGlyphRun &corrida)
{
    QTextLayout layout(texto, fonte, dispositivo);
    QTextOption opcao;
    opcao.setTextDirection(Qt::LeftToRight);
    opcao.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(opcao);
    layout.beginLayout();
    QTextLine linha = layout.createLine();
    if (!linha.isValid())
        return false;
    linha.setPosition(QPointF());
    layout.endLayout();
    const auto corridas = layout.glyphRuns();
    if (corridas.size() != 1)
        return false;
    corrida = corridas.first();
    return true;
}

} // namespace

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
    if (!m_usa || m_comoRotulo) {
        QLabel::paintEvent(evento);
        return;
    }
    const qreal escala = devicePixelRatioF();
    const QPoint naJanela = mapTo(window(), QPoint());
    // Forgotten, or made for another place, size or scale.
    if (m_fundo.isNull() || m_fundo.devicePixelRatio() != escala || naJanela != m_naJanela
        || m_tamanho != size())
        copiaFundo();
    QPainter pintor(this);
    pintor.drawPixmap(m_inicio, m_fundo);
    if (desenhaPorDigitos(pintor)) {
        ++m_porDigitos;
        return;
    }
    pintor.end();
    QLabel::paintEvent(evento);
    // A text of a new shape is laid out for the next seconds once this
    // paint is over, since doing so paints the label again, elsewhere.
    if (!m_preparoPedido && !mesmaForma(text())) {
        m_preparoPedido = true;
        QTimer::singleShot(0, this, [this] {
            m_preparoPedido = false;
            if (m_usa && isVisible() && !mesmaForma(text()))
                preparaModelo();
        });
    }
}

// The same length, and the same characters where either is not a digit.
bool RotuloRelogio::mesmaForma(const QString &texto) const
{
    const QString &modelo = m_modelo.texto;
    if (texto.size() != modelo.size())
        return false;
    for (int i = 0, n = int(texto.size()); i < n; ++i) {
        const QChar a = texto.at(i), b = modelo.at(i);
        if (a != b && !(ehDigito(a) && ehDigito(b)))
            return false;
    }
    return true;
}

bool RotuloRelogio::desenhaPorDigitos(QPainter &pintor)
{
    const QString texto = text();
    if (!m_modelo.valido || !mesmaForma(texto))
        return false;
    QVector<quint32> glifos = m_modelo.glifos;
    for (int i = 0, n = int(texto.size()); i < n; ++i) {
        const QChar c = texto.at(i);
        if (c != m_modelo.texto.at(i))
            glifos[i] = m_modelo.digitos[c.unicode() - '0'];
    }
    QGlyphRun corrida = m_modelo.corrida;
    corrida.setGlyphIndexes(glifos);
    pintor.setPen(m_modelo.cor);
    pintor.drawGlyphRun(m_modelo.origem, corrida);
    return true;
}

// Lays the text out as the label's own paint does. Its glyphs become the
// model for the next texts of its shape only when every digit, put in all of
// the text's digit places, and every pair of digits keep the glyphs where
// they were, and when drawing them gives the label's own pixels.
void RotuloRelogio::preparaModelo()
{
    m_modelo = Modelo();
    const QString texto = text();
    m_modelo.texto = texto;   // tried once for this shape, whatever comes of it
    if (texto.isEmpty() || textFormat() != Qt::PlainText || wordWrap())
        return;

    Gravador gravador(this);
    m_comoRotulo = true;
    render(&gravador, QPoint(), QRegion(), QWidget::RenderFlags());
    m_comoRotulo = false;
    const MotorGravador &m = gravador.motor;
    if (m.textos != 1 || m.outros != 0 || m.texto != texto)
        return;

    QGlyphRun corrida;
    if (!corridaDe(texto, font(), this, corrida))
        return;
    const QRawFont fonte = corrida.rawFont();
    const QVector<quint32> glifos = corrida.glyphIndexes();
    const QVector<QPointF> posicoes = corrida.positions();
    const QString algarismos = QStringLiteral("0123456789");
    const QVector<quint32> digitos = fonte.glyphIndexesForString(algarismos);
    // One glyph for each character, the one the font maps it to.
    if (glifos != fonte.glyphIndexesForString(texto) || digitos.size() != 10 || posicoes.isEmpty())
        return;

    for (int d = 0; d < 10; ++d) {
        QString outro = texto;
        QVector<quint32> esperados = glifos;
        for (int i = 0, n = int(outro.size()); i < n; ++i) {
            if (ehDigito(outro.at(i))) {
                outro[i] = algarismos.at(d);
                esperados[i] = digitos.at(d);
            }
        }
        QGlyphRun deste;
        if (!corridaDe(outro, font(), this, deste) || deste.glyphIndexes() != esperados
            || deste.positions() != posicoes)
            return;
    }
    QString pares;
    for (int a = 0; a < 10; ++a)
        for (int b = 0; b < 10; ++b) {
            pares += algarismos.at(a);
            pares += algarismos.at(b);
        }
    QGlyphRun dosPares;
    if (!corridaDe(pares, font(), this, dosPares) || dosPares.glyphIndexes() != fonte.glyphIndexesForString(pares))
        return;
    const QVector<QPointF> p = dosPares.positions();
    for (int i = 2, n = int(p.size()); i < n; ++i) {
        if (p.at(i).x() - p.at(i - 1).x() != p.at(1).x() - p.at(0).x() || p.at(i).y() != p.at(0).y())
            return;
    }

    m_modelo.corrida = corrida;
    m_modelo.glifos = glifos;
    std::copy(digitos.begin(), digitos.end(), m_modelo.digitos);
    m_modelo.origem = m.ponto - QPointF(0, posicoes.first().y());
    m_modelo.cor = m.cor;
    m_modelo.valido = true;
    if (desenhoDoTexto(true) != desenhoDoTexto(false))
        m_modelo.valido = false;
}

// The text alone, on a transparent background, drawn from the model or by
// the label's own paint.
QImage RotuloRelogio::desenhoDoTexto(bool porDigitos)
{
    const qreal escala = devicePixelRatioF();
    QImage imagem(QSize(qCeil(width() * escala), qCeil(height() * escala)), QImage::Format_ARGB32_Premultiplied);
    imagem.setDevicePixelRatio(escala);
    imagem.fill(Qt::transparent);
    if (porDigitos) {
        QPainter pintor(&imagem);
        desenhaPorDigitos(pintor);
    } else {
        m_comoRotulo = true;
        render(&imagem, QPoint(), QRegion(), QWidget::RenderFlags());
        m_comoRotulo = false;
    }
    return imagem;
}

// What the window's backing store would have painted under a transparent
// label: each widget from the window down to the label's parent, each drawn
// without its children, and at every level the siblings stacked below the
// way down, drawn with theirs. Backgrounds are drawn only where the widget
// fills its own (autoFillBackground), and always for the window, as on screen.
void RotuloRelogio::copiaFundo()
{
    // The text's place and glyphs may depend on what the copy does.
    m_modelo = Modelo();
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
