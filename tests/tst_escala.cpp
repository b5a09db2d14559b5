// The window on a screen at 100 %, 125 % and 150 %, started as the program
// starts it: it grows by that very factor. CTest runs this once per screen,
// the screen's DPI in QT_FONT_DPI (96 at 100 %).
#include "JanelaTeste.h"
#include "VersaoQt.h"

#include <QApplication>
#include <QPixmap>
#include <QTest>

class TstEscala : public QObject
{
    Q_OBJECT
private slots:
    void cresceComATela();
};

void TstEscala::cresceComATela()
{
    const int dpi = qEnvironmentVariableIntValue("QT_FONT_DPI");
    QVERIFY2(dpi > 0, "QT_FONT_DPI não definido");
    const qreal fator = dpi / 96.0;

    JanelaTeste t;
    TFrmPrincipal *janela = t.janela();
    // Laid out in the same units at any factor; drawn with that many more pixels.
    QCOMPARE(janela->size(), QSize(612, 467));
    QCOMPARE(janela->devicePixelRatioF(), fator);
    const QPixmap imagem = janela->grab();
    QCOMPARE(imagem.size(), QSize(qRound(612 * fator), qRound(467 * fator)));
}

int main(int argc, char *argv[])
{
    escalaComATela();
    QApplication aplicacao(argc, argv);
    TstEscala teste;
    return QTest::qExec(&teste, argc, argv);
}

#include "tst_escala.moc"
