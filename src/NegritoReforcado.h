// Bold that stays bold on a scaled screen where the bold is made from the
// regular face. At 100 % the font is hinted, and the made-up bold widens each
// stem by a whole pixel and each letter's advance with it; on a scaled screen
// Qt draws unhinted, and the same bold adds a fraction of a pixel that reads
// as regular. There the text is drawn a second time, one screen pixel to the
// right, as Windows makes a bold of a face that has none, and, as Windows
// does too, each letter is given that pixel of room: without it the letters
// that stood apart would run together ("rn" read as "m").
#pragma once

#include <QProxyStyle>

class NegritoReforcado : public QProxyStyle
{
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    void drawItemText(QPainter *pintor, const QRect &retangulo, int alinhamento, const QPalette &paleta,
                      bool habilitado, const QString &texto,
                      QPalette::ColorRole papel = QPalette::NoRole) const override;
};
