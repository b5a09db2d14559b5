/*
 * Draws a style's item text, passing it straight to the base style unless the font is bold and the
 * device scaled, when it is drawn twice.
 */
#include "NegritoReforcado.h"

#include <QPaintDevice>
#include <QPainter>

void NegritoReforcado::drawItemText(QPainter *pintor, const QRect &retangulo, int alinhamento,
                                     const QPalette &paleta, bool habilitado, const QString &texto,
                                     QPalette::ColorRole papel) const
{
    const qreal escala = pintor->device() ? pintor->device()->devicePixelRatioF() : 1.0;
    if (!pintor->font().bold() || qFuzzyCompare(escala, 1.0)) {
        QProxyStyle::drawItemText(pintor, retangulo, alinhamento, paleta, habilitado, texto, papel);
        return;
    }
    // The labels are laid out wider than their text, so the few pixels the
    // room adds stay inside them.
    pintor->save();
    QFont fonte = pintor->font();
    // Painter units are logical: at 150 % one screen pixel is 1 / 1.5, about 0.67 of a unit.
    fonte.setLetterSpacing(QFont::AbsoluteSpacing, 1.0 / escala);
    pintor->setFont(fonte);
    for (int vez = 0; vez < 2; ++vez) {
        QProxyStyle::drawItemText(pintor, retangulo, alinhamento, paleta, habilitado, texto, papel);
        // Moves the second pass only; restore() drops the shift left after it.
        pintor->translate(1.0 / escala, 0);
    }
    pintor->restore();
}
