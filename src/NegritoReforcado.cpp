#include "NegritoReforcado.h"

#include <QPaintDevice>
#include <QPainter>

void NegritoReforcado::drawItemText(QPainter *pintor, const QRect &retangulo, int alinhamento,
                                     const QPalette &paleta, bool habilitado, const QString &texto,
                                     QPalette::ColorRole papel) const
{
    const qreal escala = pintor->device() ? pintor->device()->devicePixelRatioF() : 1.0;
    if (pintor->font().bold() && !qFuzzyCompare(escala, 1.0)) {
        pintor->save();
        pintor->translate(1.0 / escala, 0);
        QProxyStyle::drawItemText(pintor, retangulo, alinhamento, paleta, habilitado, texto, papel);
        pintor->restore();
    }
    QProxyStyle::drawItemText(pintor, retangulo, alinhamento, paleta, habilitado, texto, papel);
}
