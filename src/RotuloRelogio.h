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
#pragma once

#include <QLabel>
#include <QPixmap>
#include <QPoint>
#include <QPointF>
#include <QSize>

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

protected:
    void paintEvent(QPaintEvent *evento) override;
    void changeEvent(QEvent *evento) override;

private:
    void copiaFundo();
    void esqueceFundo() { m_fundo = QPixmap(); }

    QPixmap m_fundo;
    QPoint m_naJanela;   // where the copy was made, in the window
    QSize m_tamanho;     // and the label's size then
    QPointF m_inicio;    // where the copy's first pixel lies, in the label
    bool m_usa = true;
    int m_copias = 0;
};
