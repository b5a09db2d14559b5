// Bold that looks bold: the labels the window sets in bold must carry clearly
// more ink than the same text unbolded, whichever Tahoma the machine has, on a
// screen at 100 %, 125 %, 150 % and 200 % (CTest runs it once per scale). Run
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
    void negritoTemMaisTinta_data();
    void negritoTemMaisTinta();
    void tahomaDoSistemaComoEsta();
};

void TstNegrito::negritoTemMaisTinta_data()
{
    QTest::addColumn<QByteArray>("nome");
    QTest::addColumn<QString>("texto");
    // Every size and colour the window sets in bold; an empty text is kept.
    QTest::newRow("Velocidade:") << QByteArray("Label1") << QString();
    QTest::newRow("Serial:") << QByteArray("Label2") << QString();
    QTest::newRow("MFD:") << QByteArray("Label7") << QString();
    QTest::newRow("linha do relógio") << QByteArray("lbDataHora") << QStringLiteral("Data: 16/12/2026   Hora: 10:30:00");
    QTest::newRow("Desativado") << QByteArray("lbStatus") << QString();
    QTest::newRow("status da jornada") << QByteArray("lbStatusRedZ") << QStringLiteral("Jornada Fiscal Aberta");
    QTest::newRow("Z: relógio da ECF") << QByteArray("lbDataHoraECF") << QStringLiteral("Data: 16/12/2026   Hora: 10:30:00");
}

void TstNegrito::negritoTemMaisTinta()
{
    if (tahomaDoSistema())
        QSKIP("a Tahoma do sistema é usada como está, seja qual for o seu negrito");
    QFETCH(QByteArray, nome);
    QFETCH(QString, texto);
    JanelaTeste t;
    auto *rotulo = t.controle<QLabel>(nome.constData());
    if (!texto.isEmpty())
        rotulo->setText(texto);
    rotulo->adjustSize();
    const QFont negrito = rotulo->font();
    QVERIFY(negrito.bold());
    const QImage comNegrito = rotulo->grab().toImage();

    QFont normal = negrito;
    normal.setBold(false);
    rotulo->setFont(normal);
    const QImage semNegrito = rotulo->grab().toImage();

    const int a = tinta(comNegrito), b = tinta(semNegrito);
    QVERIFY2(b > 0, "o texto sem negrito não deixou tinta");
    QVERIFY2(a >= 1.3 * b, qPrintable(QStringLiteral("%1 (%2) em negrito: %3 pixels; sem negrito: %4 (%5)")
                                              .arg(negrito.family(), QFontInfo(negrito).styleName())
                                              .arg(a).arg(b).arg(double(a) / b, 0, 'f', 2)));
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
