// What a technician meets in use beyond the commands themselves: printer text
// shown as it came, Portuguese in the calendar whatever the desktop's
// language, Enter on the focused button, the window centred as a whole and the
// "&Imprimir" glyph. Run with a German desktop locale (see CMakeLists.txt).
#include "Caixas.h"
#include "ImpressoraFalsa.h"
#include "JanelaTeste.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QScreen>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QWindow>

using ImpressoraFalsa::conta;
using ImpressoraFalsa::roteiro;

// Drives the program's window against a scripted fake printer and checks what reaches the screen.
// Each test builds its own JanelaTeste. A test that needs special printer answers writes them into
// roteiro() before conecta(), because the labels and message boxes it checks are filled or raised
// while connecting. Caixas gathers the texts of the message boxes, and conta() tells how often a
// printer function was called. Only the Enter test is data-driven, its rows coming from the _data
// slot of the same name.
class TstAcabamento : public QObject
{
    Q_OBJECT
private slots:
    void textoDaImpressoraAoPeDaLetra();
    void erroCitaOTextoAoPeDaLetra();
    void calendarioEmPortugues();
    void enterPressionaOBotaoComFoco_data();
    void enterPressionaOBotaoComFoco();
    void janelaCentralizadaComMoldura();
    void glifoDoImprimir();
};

void TstAcabamento::textoDaImpressoraAoPeDaLetra()
{
    JanelaTeste t;
    // Two blanks in a row matter here: rich text would collapse them to one and swallow the tags,
    // so either loss shows.
    const QByteArray modelo = "<b>ECF</b>  01.00";
    roteiro().dados = ImpressoraFalsa::dadosImpressora("<i>EP01</i>", "<u>MFD</u>", modelo);
    // Day "<b", month ">X": the clock line then holds "<b/>X".
    roteiro().dataHora = "<b>X2026103000";
    t.conecta();

    const QString linha = QStringLiteral("Data: <b/>X/2026   Hora: 10:30:00");
    // Expected texts keep the printer's fixed widths. The model has 17 characters and gets 22
    // blanks to reach 39; the serial has 11 plus 9 and the MFD serial 10 plus 10, both reaching
    // 20.
    const struct { const char *controle; QString texto; } casos[] = {
        {"lbModelo", QString::fromLatin1(modelo) + QString(39 - modelo.size(), QLatin1Char(' '))},
        {"lbDataHora", linha},
        {"edtSerial", QStringLiteral("<i>EP01</i>") + QString(9, QLatin1Char(' '))},
        {"btnSerialMFD", QStringLiteral("<u>MFD</u>") + QString(10, QLatin1Char(' '))},
    };
    for (const auto &c : casos)
        QCOMPARE(t.texto(c.controle), c.texto);
    // Covers every label in the window, so one added later without PlainText fails here and is
    // named in the message.
    for (QLabel *rotulo : t.janela()->findChildren<QLabel *>())
        QVERIFY2(rotulo->textFormat() == Qt::PlainText, qPrintable(rotulo->objectName()));

    // Drawn as it stands: tags and both blanks take their room.
    auto *lbModelo = t.controle<QLabel>("lbModelo");
    QVERIFY(lbModelo->sizeHint().width() >= lbModelo->fontMetrics().horizontalAdvance(lbModelo->text()));

    t.vaiParaPagina(1);
    t.tique();
    QCOMPARE(t.texto("lbDataHoraECF"), linha);
}

void TstAcabamento::erroCitaOTextoAoPeDaLetra()
{
    JanelaTeste t;
    roteiro().jornada = ImpressoraFalsa::dadosJornada("15122026230000", "<b>");
    Caixas respostas;
    // Starts as AutoText so that the final comparison fails if no box ever opens.
    Qt::TextFormat formato = Qt::AutoText;
    // The format is read while the box is open, so the hook must be set before conecta() raises
    // the error.
    respostas.aoAbrir = [&](QMessageBox *caixa) { formato = caixa->textFormat(); };
    t.conecta();
    QCOMPARE(respostas.textos(), QStringList{"'<b>' is not a valid integer value."});
    QCOMPARE(formato, Qt::PlainText);
}

void TstAcabamento::calendarioEmPortugues()
{
    // Only meaningful when the desktop speaks another language.
    QCOMPARE(QLocale::system().language(), QLocale::German);
    JanelaTeste t;
    t.conecta();
    t.clica("btLMFData");
    auto *data = t.controle<QDateEdit>("dtInicial");
    // Day 1 and month 12 tell the orders apart: month first would give 12/01, and the German
    // format uses dots.
    data->setDate(QDate(2026, 12, 1));
    QCOMPARE(data->text(), QStringLiteral("01/12/2026"));

    // Opened as a user opens it: a click on the picker's arrow.
    QTest::mouseClick(data, Qt::LeftButton, {}, QPoint(data->width() - 6, data->height() / 2));
    QTRY_VERIFY(QApplication::activePopupWidget());
    QCalendarWidget *calendario = QApplication::activePopupWidget()->findChild<QCalendarWidget *>();
    QVERIFY(calendario);
    QCOMPARE(calendario, data->calendarWidget());
    // Moves the calendar to March, whose Portuguese name differs from the German "März".
    calendario->setSelectedDate(QDate(2026, 3, 10));
    auto *mes = calendario->findChild<QToolButton *>(QStringLiteral("qt_calendar_monthbutton"));
    QVERIFY(mes);
    QCOMPARE(mes->text(), QStringLiteral("março"));
    auto *dias = calendario->findChild<QTableView *>(QStringLiteral("qt_calendar_calendarview"));
    QVERIFY(dias);
    QStringList cabecalho;
    // Row 0 of the view's model holds the weekday names; the dates start below it.
    for (int coluna = 0; coluna < dias->model()->columnCount(); ++coluna)
        cabecalho << dias->model()->data(dias->model()->index(0, coluna)).toString();
    // The week as a Brazilian calendar lays it out, from Sunday.
    QCOMPARE(cabecalho.first(), QLocale(QLocale::Portuguese, QLocale::Brazil).dayName(7, QLocale::ShortFormat));
    QVERIFY2(cabecalho.contains(QStringLiteral("seg.")), qPrintable(cabecalho.join(QLatin1Char(' '))));
}

void TstAcabamento::enterPressionaOBotaoComFoco_data()
{
    QTest::addColumn<int>("pagina");
    QTest::addColumn<bool>("painel");
    QTest::addColumn<QByteArray>("botao");
    QTest::addColumn<int>("tecla");
    QTest::addColumn<QString>("funcao");
    // An empty funcao skips the call count, while an empty caixas still demands that no box
    // appears.
    QTest::addColumn<QStringList>("caixas");
    const QStringList sucesso{QStringLiteral("Operação Executada Com Sucesso!")};
    QTest::newRow("principal, Leitura X") << 0 << false << QByteArray("BtLeituraX") << int(Qt::Key_Return)
                                          << "EPSON_RelatorioFiscal_LeituraX" << sucesso;
    QTest::newRow("principal, Abre Jornada, Enter do teclado numérico")
            << 0 << false << QByteArray("btnAbreJornada") << int(Qt::Key_Enter)
            << "EPSON_RelatorioFiscal_Abrir_Jornada" << sucesso;
    QTest::newRow("página Z, Redução Z") << 1 << false << QByteArray("btnTirarReducaoZ") << int(Qt::Key_Return)
                                         << "EPSON_RelatorioFiscal_RZEX" << QStringList();
    QTest::newRow("painel LMF, Imprimir") << 0 << true << QByteArray("BitBtn2") << int(Qt::Key_Return)
                                          << "EPSON_RelatorioFiscal_Leitura_MF"
                                          << QStringList{QStringLiteral("Processo efetuado com Sucesso!")};
    QTest::newRow("painel LMF, Cancel") << 0 << true << QByteArray("BitBtn1") << int(Qt::Key_Return) << QString()
                                        << QStringList();
}

void TstAcabamento::enterPressionaOBotaoComFoco()
{
    QFETCH(int, pagina);
    QFETCH(bool, painel);
    QFETCH(QByteArray, botao);
    QFETCH(int, tecla);
    QFETCH(QString, funcao);
    QFETCH(QStringList, caixas);

    JanelaTeste t;
    t.conecta();
    if (pagina == 1)
        t.vaiParaPagina(1);
    if (painel)
        t.clica("btLMFData");
    // Qt reports a focus widget only for the active window, so activation has to finish before the
    // focus is set and checked.
    t.janela()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(t.janela()));
    auto *b = t.controle<QAbstractButton>(botao.constData());
    b->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), b);
    // Created after connecting and before the key press, so the list compared below belongs to the
    // key press alone.
    Caixas respostas;

    // Through the window, as the desktop delivers a key.
    QTest::keyClick(t.janela()->windowHandle(), Qt::Key(tecla),
                    tecla == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);

    // Exactly one call: a key that pressed the button twice would fail as surely as one that did
    // nothing.
    if (!funcao.isEmpty())
        QCOMPARE(conta(funcao), 1);
    QCOMPARE(respostas.textos(), caixas);
    // Both buttons of the panel, Imprimir and Cancel, must leave it hidden.
    if (painel)
        QVERIFY(!t.controle("PnLMFData")->isVisible());
}

void TstAcabamento::janelaCentralizadaComMoldura()
{
    JanelaTeste t;
    // The two rectangles are equal until the window manager adds its frame, so the test waits for
    // them to differ before measuring.
    QTRY_VERIFY(t.janela()->frameGeometry() != t.janela()->geometry());
    const QRect area = t.janela()->screen()->availableGeometry();
    // QRect::center() rounds to whole pixels, hence the tolerance. In an area 1920 wide the centre
    // is 959; a frame 801 wide placed at 560 has its centre at 960, off by 1. One pixel off on
    // both axes adds up to 2 and fails.
    const QPoint desvio = t.janela()->frameGeometry().center() - area.center();
    QVERIFY2(desvio.manhattanLength() <= 1, qPrintable(QStringLiteral("desvio %1,%2").arg(desvio.x()).arg(desvio.y())));
}

void TstAcabamento::glifoDoImprimir()
{
    JanelaTeste t;
    t.conecta();
    t.clica("btLMFData");
    const QIcon doEstilo = t.janela()->style()->standardIcon(QStyle::SP_DialogIgnoreButton);
    const QIcon glifo = t.controle<QAbstractButton>("BitBtn2")->icon();
    QVERIFY(!glifo.availableSizes().isEmpty());
    // A style may have no icon for this role; the button must then show the bundled image. Both
    // sides are converted to one pixel format, since QImage equality also depends on the format.
    if (doEstilo.availableSizes().isEmpty())
        QCOMPARE(glifo.pixmap(16).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 QImage(QStringLiteral(":/icones/ignorar-16.png")).convertToFormat(QImage::Format_ARGB32_Premultiplied));
    else
        QCOMPARE(glifo.pixmap(16).toImage(), doEstilo.pixmap(16).toImage());
}

QTEST_MAIN(TstAcabamento)
#include "tst_acabamento.moc"
