// A clock line: a label whose text changes every second over a background
// that does not (the page, the tab pane, the edge of a picture).
//
// A plain label is transparent, so each new second repaints every widget
// under it, from the window down. This one keeps a copy of what lies beneath
// it, made by those same widgets, and paints as an opaque widget: a tick
// repaints the label alone, and the screen shows the same pixels. The copy is
// made again whenever what it depends on may have changed: the label's size
// or place in the window, the screen's scale, the style or theme, the
// palette, the fonts, the enabled state, or the window's activation. The
// widgets under it are taken to change in no other way, as the pictures and
// panels of this window do not.
//
// Laying out and shaping the text is most of what is left of a repaint. From
// one second to the next a clock's text keeps its shape and only digits
// change; where the font gives every digit the same advance and kerns none of
// them against its neighbours, the glyphs of the last layout are kept and the
// new digits' glyphs put in their places, which is what a layout would give.
#pragma once

#include <QColor>
#include <QGlyphRun>
#include <QImage>
#include <QLabel>
#include <QVector>
#include <QPixmap>
#include <QPoint>
#include <QPointF>
#include <QSize>

class QPainter;

class RotuloRelogio : public QLabel
{
    Q_OBJECT
public:
    explicit RotuloRelogio(QWidget *parent = nullptr);

    // Off, it is a plain transparent label again (what the copy must match).
    void usaCopiaDoFundo(bool usa);
    // How many times the background was copied (each costs a full repaint
    // of what lies under the label).
    int copiasDoFundo() const { return m_copias; }
    // How many repaints put new digits into the last layout's glyphs.
    int desenhosPorDigitos() const { return m_porDigitos; }

protected:
    void paintEvent(QPaintEvent *evento) override;
    void changeEvent(QEvent *evento) override;

private:
    void copiaFundo();
    // The next paint copies it again, and forgets the text's model then.
    void esqueceFundo() { m_fundo = QPixmap(); }
    bool desenhaPorDigitos(QPainter &pintor);
    bool mesmaForma(const QString &texto) const;
    void preparaModelo();
    QImage desenhoDoTexto(bool porDigitos);

    // The last text laid out, and whether new digits may be put into its glyphs.
    struct Modelo {
        QString texto;
        bool valido = false;
        QGlyphRun corrida;
        QVector<quint32> glifos;   // one per character of `texto`
        quint32 digitos[10] = {};  // the glyphs of '0' to '9'
        QPointF origem;            // where the run is drawn, in the label
        QColor cor;
    };

    QPixmap m_fundo;
    QPoint m_naJanela;   // where the copy was made, in the window
    QSize m_tamanho;     // and the label's size then
    QPointF m_inicio;    // where the copy's first pixel lies, in the label
    Modelo m_modelo;
    bool m_usa = true;
    bool m_comoRotulo = false;   // drawing as the plain label draws, for a comparison
    bool m_preparoPedido = false;
    int m_copias = 0;
    int m_porDigitos = 0;
};
