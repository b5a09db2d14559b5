// Bold that looks bold: the labels the window sets in bold must carry clearly
// more ink than the same text unbolded, whichever Tahoma the machine has, on a
// screen at 100 %, 125 %, 150 % and 200 % (CTest runs it once per scale), and
// keep apart the letters that stand apart at 100 %. Run
// a second time (see CMakeLists.txt) on a machine whose fontconfig has a
// Tahoma of its own, regular and bold: there the program takes that one as it
// is and adds nothing.
#include "JanelaTeste.h"
#include "VersaoQt.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

// A pixel that stands out from the background the label is drawn on.
bool ehTinta(const QImage &imagem, int x, int y)
{
    const QRgb fundo = imagem.pixel(0, 0);
    const QRgb p = imagem.pixel(x, y);
    return std::max({std::abs(qRed(p) - qRed(fundo)), std::abs(qGreen(p) - qGreen(fundo)),
                     std::abs(qBlue(p) - qBlue(fundo))})
            > 96;
}

int tinta(const QImage &imagem)
{
    int n = 0;
    for (int y = 0; y < imagem.height(); ++y)
        for (int x = 0; x < imagem.width(); ++x)
            n += ehTinta(imagem, x, y);
    return n;
}

// Runs of columns with ink between columns of background: each run is a
// letter, or letters that touch.
int trechosDeTinta(const QImage &imagem)
{
    int trechos = 0;
    bool anterior = false;
    for (int x = 0; x < imagem.width(); ++x) {
        bool coluna = false;
        for (int y = 0; y < imagem.height() && !coluna; ++y)
            coluna = ehTinta(imagem, x, y);
        trechos += coluna && !anterior;
        anterior = coluna;
    }
    return trechos;
}

// The label as the window has it, with `texto` when one is given.
QLabel *rotuloComTexto(const JanelaTeste &t, const QByteArray &nome, const QString &texto)
{
    auto *rotulo = t.controle<QLabel>(nome.constData());
    if (!texto.isEmpty())
        rotulo->setText(texto);
    return rotulo;
}

// "Label1 5" for each label: its runs at 100 %, from this very test run on
// a screen at 100 % in a process of its own (the font engine hints, or not,
// for the whole process).
QHash<QByteArray, int> trechosA100()
{
    QProcess filho;
    QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
    ambiente.insert(QStringLiteral("QT_FONT_DPI"), QStringLiteral("96"));
    ambiente.insert(QStringLiteral("ECF_SO_CONTA_TRECHOS"), QStringLiteral("1"));
    filho.setProcessEnvironment(ambiente);
    filho.start(QCoreApplication::applicationFilePath(), {QStringLiteral("letrasSeparadas")});
    filho.waitForFinished(120000);
    QHash<QByteArray, int> trechos;
    static const QRegularExpression linha(QStringLiteral("trechos a 100 %: (\\S+) (\\d+)"));
    // Walked by hand: Qt 5's iterator has no range.
    QRegularExpressionMatchIterator i = linha.globalMatch(QString::fromUtf8(filho.readAllStandardOutput()));
    while (i.hasNext()) {
        const QRegularExpressionMatch m = i.next();
        trechos.insert(m.captured(1).toLatin1(), m.captured(2).toInt());
    }
    return trechos;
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
    void negritoTemMaisTinta_data() { rotulosEmNegrito(); }
    void negritoTemMaisTinta();
    void letrasSeparadas_data() { rotulosEmNegrito(); }
    void letrasSeparadas();
    void tahomaDoSistemaComoEsta();

private:
    void rotulosEmNegrito();
};

void TstNegrito::rotulosEmNegrito()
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
    QLabel *rotulo = rotuloComTexto(t, nome, texto);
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

void TstNegrito::letrasSeparadas()
{
    QFETCH(QByteArray, nome);
    QFETCH(QString, texto);
    JanelaTeste t;
    // At the size the window gives it: the bold may take a little more room
    // than the label's own measure of its text.
    const int trechos = trechosDeTinta(rotuloComTexto(t, nome, texto)->grab().toImage());
    if (qEnvironmentVariableIsSet("ECF_SO_CONTA_TRECHOS")) {
        qInfo("trechos a 100 %%: %s %d", nome.constData(), trechos);
        return;
    }
    static const QHash<QByteArray, int> referencia = trechosA100();
    QVERIFY2(referencia.contains(nome), "a contagem a 100 % não veio");
    QVERIFY2(trechos >= referencia.value(nome),
             qPrintable(QStringLiteral("%1 trechos de tinta separados; a 100 %: %2")
                                .arg(trechos).arg(referencia.value(nome))));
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

int main(int argc, char *argv[])
{
    // Scaled as the program is, on Qt 5 too.
    escalaComATela();
    QApplication aplicacao(argc, argv);
    TstNegrito teste;
    return QTest::qExec(&teste, argc, argv);
}
#include "tst_negrito.moc"
