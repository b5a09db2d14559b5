// Bold that looks bold: the labels the window sets in bold must carry clearly
// more ink than the same text unbolded, whichever Tahoma the machine has. Run
// a second time (see CMakeLists.txt) on a machine whose fontconfig has a
// Tahoma of its own, regular and bold: there the program takes that one as it
// is and adds nothing.
#include "JanelaTeste.h"
#include "VersaoQt.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QTest>

namespace {

// Pixels that stand out from the background the label is drawn on.
int tinta(const QImage &imagem)
{
    const QRgb fundo = imagem.pixel(0, 0);
    int n = 0;
    for (int y = 0; y < imagem.height(); ++y)
        for (int x = 0; x < imagem.width(); ++x) {
            const QRgb p = imagem.pixel(x, y);
            const int diferenca = std::max({std::abs(qRed(p) - qRed(fundo)), std::abs(qGreen(p) - qGreen(fundo)),
                                            std::abs(qBlue(p) - qBlue(fundo))});
            if (diferenca > 96)
                ++n;
        }
    return n;
}

bool tahomaDoSistema()
{
    return qEnvironmentVariableIsSet("ECF_TAHOMA_DO_SISTEMA");
}

} // namespace

class TstNegrito : public QObject
{
    Q_OBJECT
private slots:
    void negritoTemMaisTinta();
    void tahomaDoSistemaComoEsta();
};

void TstNegrito::negritoTemMaisTinta()
{
    if (tahomaDoSistema())
        QSKIP("a Tahoma do sistema é usada como está, seja qual for o seu negrito");
    JanelaTeste t;
    auto *rotulo = t.controle<QLabel>("lbStatus");
    QCOMPARE(rotulo->text(), QStringLiteral("Desativado"));
    const QFont negrito = rotulo->font();
    QVERIFY(negrito.bold());
    const QImage comNegrito = rotulo->grab().toImage();

    QFont normal = negrito;
    normal.setBold(false);
    rotulo->setFont(normal);
    const QImage semNegrito = rotulo->grab().toImage();

    const int a = tinta(comNegrito), b = tinta(semNegrito);
    QVERIFY2(b > 0, "o texto sem negrito não deixou tinta");
    QVERIFY2(a >= 1.3 * b, qPrintable(QStringLiteral("%1 (%2) em negrito: %3 pixels; sem negrito: %4")
                                              .arg(negrito.family(), QFontInfo(negrito).styleName())
                                              .arg(a).arg(b)));
}

void TstNegrito::tahomaDoSistemaComoEsta()
{
    if (!tahomaDoSistema())
        QSKIP("só numa máquina com a Tahoma no fontconfig");
    QVERIFY(familiasDeFontes().contains(QStringLiteral("Tahoma")));
    JanelaTeste t;
    const QFont fonte = t.controle<QLabel>("lbStatus")->font();
    QCOMPARE(fonte.family(), QStringLiteral("Tahoma"));
    // The system's own bold face, not one made from the regular.
    QCOMPARE(QFontInfo(fonte).styleName(), QStringLiteral("Bold"));
    QVERIFY(QFontDatabase::applicationFontFamilies(0).isEmpty());
}

QTEST_MAIN(TstNegrito)
#include "tst_negrito.moc"
