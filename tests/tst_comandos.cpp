// The fiscal commands as the user runs them from the window: the four
// single-step commands, the LMF panel and the Z reduction page.
#include "Caixas.h"
#include "ImpressoraFalsa.h"
#include "JanelaTeste.h"

#include <QApplication>
#include <QDateEdit>
#include <QGuiApplication>
#include <QLineEdit>
#include <QWindow>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>

using ImpressoraFalsa::chamadas;
using ImpressoraFalsa::conta;
using ImpressoraFalsa::roteiro;

// Drives the main window by clicking its buttons and checks what a user would notice (message
// boxes, labels, page, enabled buttons) against the calls logged by a fake printer library. The
// test bodies build a JanelaTeste, script the replies through roteiro(), click, and then read the
// log in chamadas(). Scripting comes after the window is built and before the click that uses it.
// Where the whole log is compared, it is cleared just before the click, so that connecting or
// opening a panel does not count. Tests that expect a box create a Caixas before the click, and it
// records the boxes that open.
class TstComandos : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs the private slots in this order and pairs them by name: a slot ending in _data
    // fills the table, and the slot without the suffix runs once per row. Renaming one of a pair
    // alone leaves QFETCH without its data.
    void comandoSimples_data();
    void comandoSimples();
    void abreJornada_data();
    void abreJornada();
    void lmfDesconectadoNadaFaz();
    void lmfPainel();
    void lmfImprime_data();
    void lmfImprime();
    void lmfCancela();
    void lmfDataDigitada_data();
    void lmfDataDigitada();
    void lmfBibliotecaQueEscreveAteOLimite();
    void reducaoZ_data();
    void reducaoZ();
    void ajusteAtravessaMeiaNoite_data();
    void ajusteAtravessaMeiaNoite();
    void horaBaseInvalida_data();
    void horaBaseInvalida();
    void horaBaseLidaNoClique();
    void cursorDeEspera_data();
    void cursorDeEspera();
};

// Three buttons times three results give nine rows, named like "BtLeituraX -3".
void TstComandos::comandoSimples_data()
{
    QTest::addColumn<QByteArray>("botao");
    QTest::addColumn<QString>("funcao");
    QTest::addColumn<int>("resultado");
    QTest::addColumn<QString>("mensagem");
    const struct { const char *botao, *funcao; } comandos[] = {
        {"BtLeituraX", "EPSON_RelatorioFiscal_LeituraX"},
        {"BtCancelarCupom", "EPSON_Fiscal_Cancelar_CupomEX"},
        {"BtCancComprovante", "EPSON_NaoFiscal_Cancelar_ComprovanteEX"},
    };
    for (const auto &c : comandos) {
        // One positive and one negative error code, because success is exactly 0 and not "zero or
        // more".
        for (int resultado : {0, 1, -3}) {
            QTest::addRow("%s %d", c.botao, resultado)
                    << QByteArray(c.botao) << QString::fromLatin1(c.funcao) << resultado
                    << (resultado == 0 ? QStringLiteral("Operação Executada Com Sucesso!")
                                       : QStringLiteral("Operação não Executada!"));
        }
    }
}

// The log must hold the one function and nothing else, so a status read added to one of these
// commands would fail here. The box carries no icon, even when the command failed.
void TstComandos::comandoSimples()
{
    QFETCH(QByteArray, botao);
    QFETCH(QString, funcao);
    QFETCH(int, resultado);
    QFETCH(QString, mensagem);
    // No connection check: the command goes out as the button is clicked.
    JanelaTeste t;
    roteiro().resultado[funcao] = resultado;
    chamadas().clear();
    Caixas caixas;
    t.clica(botao.constData());
    QCOMPARE(chamadas(), QStringList{funcao});
    QCOMPARE(caixas.vistas.size(), 1);
    QCOMPARE(caixas.vistas[0].texto, mensagem);
    QCOMPARE(caixas.vistas[0].icone, QMessageBox::NoIcon);
    QCOMPARE(caixas.vistas[0].titulo, QStringLiteral("tst_comandos"));
    QCOMPARE(caixas.vistas[0].botoes, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
    // The raw result must survive the box: -3 stays -3 and is not folded into a plain failure
    // value.
    QCOMPARE(iRetorno, resultado);
}

// The result of the opening picks the text of the box, while the label depends on the status read
// that follows. The two can therefore disagree, and the rows cover those mixtures.
void TstComandos::abreJornada_data()
{
    QTest::addColumn<int>("resultado");
    QTest::addColumn<int>("leitura");
    QTest::addColumn<QByteArray>("codigo");
    QTest::addColumn<QString>("statusNaCaixa");
    QTest::addColumn<QStringList>("caixas");
    QTest::newRow("abre") << 0 << 0 << QByteArray("100") << "Jornada Fiscal Aberta"
                          << QStringList{"Operação Executada Com Sucesso!"};
    // The opening fails with 7, but the read works, so the label still gets the state that code
    // 001 stands for.
    QTest::newRow("falha, leitura boa") << 7 << 0 << QByteArray("001") << "Jornada Fiscal Fechada"
                                        << QStringList{"Operação não Executada!"};
    // The same code 001 as in the row above, but the read itself returns 4, so the code must not
    // be used and the label shows "Status".
    QTest::newRow("abre, leitura falha") << 0 << 4 << QByteArray("001") << "Status"
                                         << QStringList{"Operação Executada Com Sucesso!"};
    // The opening succeeded, yet the user sees the conversion error in place of the success text,
    // and still just one box.
    QTest::newRow("abre, código ilegível") << 0 << 0 << QByteArray("x1!") << "Status"
                                           << QStringList{"'x1!' is not a valid integer value."};
}

void TstComandos::abreJornada()
{
    QFETCH(int, resultado);
    QFETCH(int, leitura);
    QFETCH(QByteArray, codigo);
    QFETCH(QString, statusNaCaixa);
    QFETCH(QStringList, caixas);
    JanelaTeste t;
    roteiro().resultado["EPSON_RelatorioFiscal_Abrir_Jornada"] = resultado;
    roteiro().resultado["EPSON_Obter_Dados_Jornada"] = leitura;
    roteiro().jornada = ImpressoraFalsa::dadosJornada("15122026230000", codigo);
    chamadas().clear();

    Caixas respostas;
    QString statusVisto;
    // Samples the label at the moment the box opens. Reading it after the click would not show
    // which of the two came first.
    respostas.aoAbrir = [&](QMessageBox *) { statusVisto = t.texto("lbStatusRedZ"); };
    t.clica("btnAbreJornada");

    // The status is read after the opening in all four rows, including the one where the opening
    // failed.
    QCOMPARE(chamadas(), (QStringList{"EPSON_RelatorioFiscal_Abrir_Jornada", "EPSON_Obter_Dados_Jornada"}));
    QCOMPARE(respostas.textos(), caixas);
    // The status is on screen before the box is.
    QCOMPARE(statusVisto, statusNaCaixa);
}

// There is no conecta() here, so the click must leave everything as it was: no panel, no disabled
// buttons, and no box to explain why.
void TstComandos::lmfDesconectadoNadaFaz()
{
    JanelaTeste t;
    Caixas caixas;
    t.clica("btLMFData");
    QVERIFY(!t.controle("PnLMFData")->isVisible());
    QVERIFY(t.habilitado("bAtivar"));
    QVERIFY(caixas.vistas.isEmpty());
}

void TstComandos::lmfPainel()
{
    JanelaTeste t;
    t.conecta();
    // A date far from the proposed period, so that the comparison below proves that opening the
    // panel overwrites what the field held.
    t.controle<QDateEdit>("dtInicial")->setDate(QDate(2020, 5, 5));
    t.clica("btLMFData");

    QVERIFY(t.controle("PnLMFData")->isVisible());
    // The expected period is worked out from today's date, so the test is not tied to one month.
    // Run on 16 December 2026, it would be 1 to 30 November.
    const auto periodo = TFrmPrincipal::periodoMesAnterior(QDate::currentDate());
    QCOMPARE(t.controle<QDateEdit>("dtInicial")->date(), periodo.first);
    QCOMPARE(t.controle<QDateEdit>("dtFinal")->date(), periodo.second);
    // The panel disables this group, its own opening button and the exit button included. The name
    // is passed as the failure message, since the loop would otherwise not tell which button was
    // wrong.
    for (const char *b : {"bAtivar", "BtLeituraX", "btLMFData", "BtCancelarCupom", "BtCancComprovante", "btSair"})
        QVERIFY2(!t.habilitado(b), b);
    for (const char *b : {"Button1", "btnAbreJornada", "BtnReducaoZ"})
        QVERIFY2(t.habilitado(b), b);

    // The tabs stay usable while the panel is open.
    t.vaiParaPagina(1);
    QCOMPARE(t.pagina(), 1);
    t.vaiParaPagina(0);
    // So do the buttons outside the group.
    Caixas caixas;
    t.clica("btnAbreJornada");
    // No result was scripted for this function, so the success text also relies on the fake
    // answering 0 by default.
    QCOMPARE(caixas.textos(), QStringList{"Operação Executada Com Sucesso!"});
    QVERIFY(t.controle("PnLMFData")->isVisible());
}

// A failed report shows no box at all, which is why the second row expects an empty list. The
// result is then visible in iRetorno alone.
void TstComandos::lmfImprime_data()
{
    QTest::addColumn<int>("resultado");
    QTest::addColumn<QStringList>("caixas");
    QTest::newRow("sucesso") << 0 << QStringList{"Processo efetuado com Sucesso!"};
    QTest::newRow("falha") << 12 << QStringList{};
}

void TstComandos::lmfImprime()
{
    QFETCH(int, resultado);
    QFETCH(QStringList, caixas);
    JanelaTeste t;
    t.conecta();
    t.clica("btLMFData");
    // Dates are passed on as chosen, even an end before the start.
    t.controle<QDateEdit>("dtInicial")->setDate(QDate(2026, 3, 9));
    // The end lies before the start, 1 February against 9 March, and must reach the library in
    // that order, neither swapped nor refused.
    t.controle<QDateEdit>("dtFinal")->setDate(QDate(2026, 2, 1));
    roteiro().resultado["EPSON_RelatorioFiscal_Leitura_MF"] = resultado;
    chamadas().clear();
    Caixas respostas;

    t.clica("BitBtn2");

    // The log entry includes the arguments. The dates go out as day, month and year without
    // separators, so 9 March 2026 becomes 09032026.
    QCOMPARE(chamadas(), QStringList{"EPSON_RelatorioFiscal_Leitura_MF(09032026,01022026,5,,,0,10)"});
    QCOMPARE(respostas.textos(), caixas);
    QCOMPARE(iRetorno, resultado);
    // The panel closes and the group is enabled again whatever the result was; a failure must not
    // leave the user locked out of btSair.
    QVERIFY(!t.controle("PnLMFData")->isVisible());
    for (const char *b : {"bAtivar", "BtLeituraX", "btLMFData", "BtCancelarCupom", "BtCancComprovante", "btSair"})
        QVERIFY2(t.habilitado(b), b);
}

void TstComandos::lmfCancela()
{
    JanelaTeste t;
    t.conecta();
    t.clica("btLMFData");
    // Cleared after connecting and opening the panel, so an empty log means that cancelling itself
    // sent nothing.
    chamadas().clear();
    t.clica("BitBtn1");
    QVERIFY(chamadas().isEmpty());
    QVERIFY(!t.controle("PnLMFData")->isVisible());
    QVERIFY(t.habilitado("btSair"));
}

// A row fills either `enviado` or `caixa`, never both, and the body chooses its checks by whether
// `caixa` is empty.
void TstComandos::lmfDataDigitada_data()
{
    // A date typed into one field of the panel, the other keeping its date,
    // and then a click on "&Imprimir". `entrada` is how the field is entered:
    // "Tab", "Shift+Tab", or a click on its day, month or year. In `teclas`,
    // "<" and ">" are Left and Right; every other character is typed.
    QTest::addColumn<QByteArray>("campo");
    QTest::addColumn<QString>("entrada");
    QTest::addColumn<QDate>("antes");
    QTest::addColumn<QString>("teclas");
    QTest::addColumn<QString>("enviado");  // the two dates sent, or "" when the box comes instead
    QTest::addColumn<QString>("caixa");
    const QDate inicio(2026, 11, 1), fim(2026, 11, 30);
    const QString corrija = QStringLiteral("\nCorrija a data e clique em Imprimir de novo.");
    // The refused text takes the place of %1, so the box quotes the date just as the field shows
    // it.
    const QString invalidaInicial = QStringLiteral("A data inicial não é uma data válida: %1.") + corrija;
    const QString invalidaFinal = QStringLiteral("A data final não é uma data válida: %1.") + corrija;
    // The box text defaults to empty, so a row that leaves it out expects the report to be
    // printed. The entry and the keys are read as UTF-8 because "clique mês" has an accent.
    const auto linha = [](const char *nome, const char *campo, const char *entrada, QDate antes, const char *teclas,
                          const char *enviado, const QString &caixa = {}) {
        QTest::newRow(nome) << QByteArray(campo) << QString::fromUtf8(entrada) << antes
                            << QString::fromUtf8(teclas) << QString::fromLatin1(enviado) << caixa;
    };
    // A whole date, whatever the field showed before: the day is checked
    // against the month only once the date is complete.
    linha("31 de dezembro sobre novembro", "dtFinal", "Tab", fim, "31122026", "01112026,31122026");
    // After "31" the field is already on the month, so the typed slash must not skip a further
    // part.
    linha("com barras", "dtFinal", "Tab", fim, "31/12/2026", "01112026,31122026");
    // Here the slash does the moving: "1/" ends the day as 01 and "2/" the month as 02, giving
    // 01022027.
    linha("dia de um dígito e barra", "dtFinal", "Tab", fim, "1/2/2027", "01112026,01022027");
    linha("Shift+Tab começa no dia", "dtInicial", "Shift+Tab", inicio, "01122026", "01122026,30112026");
    linha("Shift+Tab no campo final", "dtFinal", "Shift+Tab", fim, "28022027", "01112026,28022027");
    // Halfway through, the field holds 29/02/2026, which does not exist; the year 2028 then makes
    // it a real date. Checking the day too early would refuse it.
    linha("Tab no campo inicial", "dtInicial", "Tab", inicio, "29022028", "29022028,30112026");
    linha("clique no dia", "dtFinal", "clique dia", fim, "31122026", "01112026,31122026");
    // A part typed alone changes that part, and the arrows go from part to part.
    linha("só o dia", "dtFinal", "Tab", fim, "15", "01112026,15112026");
    linha("clique no mês", "dtFinal", "clique mês", fim, "12", "01112026,30122026");
    linha("clique no ano", "dtInicial", "clique ano", inicio, "2025", "01112025,30112026");
    linha("Direita até o mês", "dtFinal", "Tab", fim, ">12", "01112026,30122026");
    // Two steps left from the year pass the month and reach the day, so 15 replaces the 30.
    linha("Esquerda até o dia", "dtFinal", "clique ano", fim, "<<15", "01112026,15112026");
    // What is shown is what would be sent: not a date, so the box.
    linha("31 de novembro", "dtFinal", "Tab", fim, "31112026", "", invalidaFinal.arg("31/11/2026"));
    // The month stays November, so the field must keep showing 31/11/2026 rather than drop to 30
    // or go back to the earlier date.
    linha("31 num novembro que fica", "dtFinal", "Tab", fim, "31", "", invalidaFinal.arg("31/11/2026"));
    linha("29 de fevereiro fora do bissexto", "dtInicial", "Tab", inicio, "29022027", "",
          invalidaInicial.arg("29/02/2027"));
    // QDate has no year 0, so this can never become a date.
    linha("ano 0000", "dtInicial", "clique ano", inicio, "0000", "", invalidaInicial.arg("01/11/0000"));
    // The digits split into 31, 12 and 202; the unfinished year is shown padded as 0202, and the
    // box quotes it that way.
    linha("ano pela metade", "dtInicial", "Shift+Tab", inicio, "3112202", "", invalidaInicial.arg("31/12/0202"));
    // The digits split into 30 and 13, and the impossible month is kept on screen instead of being
    // cut or corrected.
    linha("mês 13", "dtFinal", "Tab", fim, "3013", "", invalidaFinal.arg("30/13/2026"));
}

// Keys and mouse clicks are sent to the window, not to the field, so focus decides who receives
// them, as it does for a user. The steps are: open the panel, set both dates, enter the field,
// type, then click the print button.
void TstComandos::lmfDataDigitada()
{
    QFETCH(QByteArray, campo);
    QFETCH(QString, entrada);
    QFETCH(QDate, antes);
    QFETCH(QString, teclas);
    QFETCH(QString, enviado);
    QFETCH(QString, caixa);

    JanelaTeste t;
    t.conecta();
    t.janela()->activateWindow();
    // Focus checks and key delivery depend on the window being active, and activation may arrive
    // later than the request for it.
    QVERIFY(QTest::qWaitForWindowActive(t.janela()));
    QWindow *janela = t.janela()->windowHandle();
    // The mouse as the desktop sends it: at a point of the window.
    const auto clicaEm = [&](QWidget *w, QPoint ponto) {
        // The QWindow form of mouseClick takes window coordinates, hence the mapping. Qt then
        // finds the widget under the point itself and handles the focus, which a click sent
        // straight to the widget could bypass.
        QTest::mouseClick(janela, Qt::LeftButton, {}, w->mapTo(t.janela(), ponto));
    };
    t.clica("btLMFData");
    auto *inicial = t.controle<QDateEdit>("dtInicial");
    // `final` is special in C++ only in certain places, so it is allowed as a variable name.
    auto *final = t.controle<QDateEdit>("dtFinal");
    inicial->setDate(QDate(2026, 11, 1));
    final->setDate(QDate(2026, 11, 30));
    auto *data = t.controle<QDateEdit>(campo.constData());
    data->setDate(antes);

    // The panel opens on the start date; from there to the field, then
    // out of it and back in the way the row says.
    if (data == final)
        QTest::keyClick(janela, Qt::Key_Tab);
    // A change in the tab order or in the field that gets the first focus stops the row here,
    // before keys go to the wrong place.
    QCOMPARE(QApplication::focusWidget(), data);
    if (entrada == QLatin1String("Tab")) {
        // The field already has the focus, so it is left backwards and entered again with Tab. The
        // check in between proves that the focus really moved and that the return is a new entry.
        QTest::keyClick(janela, Qt::Key_Tab, Qt::ShiftModifier);
        QVERIFY(QApplication::focusWidget() != data);
        QTest::keyClick(janela, Qt::Key_Tab);
    } else if (entrada == QLatin1String("Shift+Tab")) {
        QTest::keyClick(janela, Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != data);
        QTest::keyClick(janela, Qt::Key_Tab, Qt::ShiftModifier);
    } else {
        // Into the middle of the part: its first character's right half.
        const int parte = QStringList{"clique dia", "clique mês", "clique ano"}.indexOf(entrada);
        // An unknown entry gives index -1; stopping here keeps it from being used on the list of
        // positions below.
        QVERIFY2(parte >= 0, qPrintable(entrada));
        auto *texto = data->findChild<QLineEdit *>();
        // Cursor positions just after the first character of a part in text such as 30/11/2026,
        // where the day starts at 0, the month at 3 and the year at 6.
        const int depoisDoPrimeiro = QList<int>{1, 4, 7}.at(parte);
        QPoint ponto(0, texto->height() / 2);
        // Moves right one pixel at a time until the line edit itself reports the wanted position,
        // so the test depends on no font or margin. The width bounds the loop.
        while (ponto.x() < texto->width() && texto->cursorPositionAt(ponto) < depoisDoPrimeiro)
            ponto.rx()++;
        clicaEm(texto, ponto);
    }
    QCOMPARE(QApplication::focusWidget(), data);
    for (const QChar c : teclas) {
        if (c == QLatin1Char('<'))
            QTest::keyClick(janela, Qt::Key_Left);
        else if (c == QLatin1Char('>'))
            QTest::keyClick(janela, Qt::Key_Right);
        else
            QTest::keyClick(janela, c.toLatin1());
    }
    // Taken before the print click, so the later checks compare with what the user saw when
    // clicking, even if the click changes the field.
    const QString mostrado = data->text();

    chamadas().clear();
    Caixas respostas;
    QWidget *imprimir = t.controle("BitBtn2");
    clicaEm(imprimir, imprimir->rect().center());

    // `enviado` holds both dates with their comma and fills the first two arguments at once. For
    // the edited field, its half is compared with the text shown: 31/12/2026 without slashes must
    // equal the second half of 01112026,31122026.
    if (caixa.isEmpty()) {
        QCOMPARE(respostas.textos(), QStringList{"Processo efetuado com Sucesso!"});
        QCOMPARE(chamadas(), QStringList{QStringLiteral("EPSON_RelatorioFiscal_Leitura_MF(%1,5,,,0,10)").arg(enviado)});
        QVERIFY(!t.controle("PnLMFData")->isVisible());
        // What went out is what the field showed.
        QCOMPARE(enviado.section(QLatin1Char(','), data == inicial ? 0 : 1, data == inicial ? 0 : 1),
                 QString(mostrado).remove(QLatin1Char('/')));
    } else {
        QCOMPARE(respostas.textos(), QStringList{caixa});
        QCOMPARE(respostas.vistas[0].icone, QMessageBox::Critical);
        // A refused date stops everything before the library is reached, and the panel stays open
        // with the typed text untouched, ready to be corrected.
        QVERIFY(chamadas().isEmpty());
        QVERIFY(t.controle("PnLMFData")->isVisible());
        QCOMPARE(data->text(), mostrado);
        // The box had taken the activation, so the window must be active again before the focus
        // can be checked.
        t.janela()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(t.janela()));
        QCOMPARE(QApplication::focusWidget(), data);
    }
}

void TstComandos::lmfBibliotecaQueEscreveAteOLimite()
{
    // The sanitizer run is what sees a write past the buffers; here the call
    // must still go out as it always did, with empty texts and the size 10.
    JanelaTeste t;
    t.conecta();
    t.clica("btLMFData");
    t.controle<QDateEdit>("dtInicial")->setDate(QDate(2026, 11, 1));
    t.controle<QDateEdit>("dtFinal")->setDate(QDate(2026, 11, 30));
    // This makes the fake fill its output buffers as far as it may. The expected log entry has the
    // same form as in an ordinary run.
    roteiro().lmfEscreveAteOLimite = true;
    chamadas().clear();
    Caixas respostas;

    t.clica("BitBtn2");

    QCOMPARE(chamadas(), QStringList{"EPSON_RelatorioFiscal_Leitura_MF(01112026,30112026,5,,,0,10)"});
    QCOMPARE(respostas.textos(), QStringList{"Processo efetuado com Sucesso!"});
    QVERIFY(!t.controle("PnLMFData")->isVisible());
}

// Three daylight saving choices times three adjustments give nine rows. Without an adjustment the
// expected call is RZEX with the daylight choice alone; with one it is RZ, which also carries the
// new time.
void TstComandos::reducaoZ_data()
{
    QTest::addColumn<int>("verao");
    QTest::addColumn<int>("ajuste");
    QTest::addColumn<QString>("chamada");
    // Choice 1 adds four minutes and choice 2 takes four away, so 10:30:00 becomes 103400 or
    // 102600. The empty first entry keeps the index equal to the choice.
    const char *horas[] = {"", "103400", "102600"}; // printer at 10:30:00
    for (int verao = 0; verao < 3; ++verao) {
        for (int ajuste = 0; ajuste < 3; ++ajuste) {
            const QString chamada = ajuste == 0
                    ? QStringLiteral("EPSON_RelatorioFiscal_RZEX(%1)").arg(verao)
                    : QStringLiteral("EPSON_RelatorioFiscal_RZ(,%1,%2,[     ])").arg(QLatin1String(horas[ajuste])).arg(verao);
            QTest::addRow("verão %d, ajuste %d", verao, ajuste) << verao << ajuste << chamada;
        }
    }
}

void TstComandos::reducaoZ()
{
    QFETCH(int, verao);
    QFETCH(int, ajuste);
    QFETCH(QString, chamada);
    // No connection check on this page either.
    JanelaTeste t;
    roteiro().dataHora = "16122026103000";
    // One minute later than the clock above, so the 10:31:00 expected in the status line can only
    // come from this reply.
    roteiro().jornada = ImpressoraFalsa::dadosJornada("16122026103100", "000");
    t.vaiParaPagina(1);
    t.escolhe("RgAjustaHorarioVerao", verao);
    t.escolhe("RgAjustaHorario", ajuste);
    chamadas().clear();
    Caixas caixas;

    t.clica("btnTirarReducaoZ");

    // The status read always follows the reduction. The clock is read first, and only when there
    // is an adjustment to work out.
    QStringList esperadas{chamada, "EPSON_Obter_Dados_Jornada"};
    if (ajuste != 0)
        esperadas.prepend("EPSON_Obter_Hora_Relogio");
    QCOMPARE(chamadas(), esperadas);
    QVERIFY(caixas.vistas.isEmpty());
    // A successful reduction reports through the label on the main page and shows no box, so the
    // window has to return to that page.
    QCOMPARE(t.pagina(), 0);
    QCOMPARE(t.texto("lbStatusRedZ"), QStringLiteral("aguardando novo dia - Redução Z emitida em 16/12/2026 - 10:31:00"));
}

// The time wraps within the day: 23:58:30 plus four minutes is 000230, and 00:02:00 minus four is
// 235800. Reaching midnight exactly must give 000000, not 240000.
void TstComandos::ajusteAtravessaMeiaNoite_data()
{
    QTest::addColumn<QByteArray>("relogio");
    QTest::addColumn<int>("ajuste");
    QTest::addColumn<QString>("hora");
    QTest::newRow("adianta passando da meia-noite") << QByteArray("16122026235830") << 1 << "000230";
    QTest::newRow("atrasa passando da meia-noite") << QByteArray("17122026000200") << 2 << "235800";
    QTest::newRow("adianta até a meia-noite") << QByteArray("16122026235600") << 1 << "000000";
    QTest::newRow("atrasa da meia-noite") << QByteArray("17122026000000") << 2 << "235600";
}

void TstComandos::ajusteAtravessaMeiaNoite()
{
    QFETCH(QByteArray, relogio);
    QFETCH(int, ajuste);
    QFETCH(QString, hora);
    JanelaTeste t;
    roteiro().dataHora = relogio;
    t.vaiParaPagina(1);
    t.escolhe("RgAjustaHorario", ajuste);
    t.clica("btnTirarReducaoZ");
    QCOMPARE(conta("EPSON_RelatorioFiscal_RZ"), 1);
    // The daylight choice is not touched in this test, so the 2 is what the page has selected by
    // default.
    QVERIFY(chamadas().contains(QStringLiteral("EPSON_RelatorioFiscal_RZ(,%1,2,[     ])").arg(hora)));
}

void TstComandos::horaBaseInvalida_data()
{
    QTest::addColumn<QByteArray>("relogio");
    QTest::addColumn<int>("leitura");
    QTest::addColumn<QString>("mensagem");
    // The read fails and writes nothing, so the time is cut out of blanks, and the message shows
    // two blanks between the colons.
    QTest::newRow("nada escrito") << QByteArray() << 1 << "'  :  :  ' is not a valid time.";
    QTest::newRow("letras") << QByteArray("16122026AB0000") << 0 << "'AB:00:00' is not a valid time.";
    QTest::newRow("hora 25") << QByteArray("16122026250000") << 0 << "'25:00:00' is not a valid time.";
}

void TstComandos::horaBaseInvalida()
{
    QFETCH(QByteArray, relogio);
    QFETCH(int, leitura);
    QFETCH(QString, mensagem);
    JanelaTeste t;
    roteiro().dataHora = relogio;
    roteiro().resultado["EPSON_Obter_Hora_Relogio"] = leitura;
    t.vaiParaPagina(1);
    // An adjustment has to be chosen, because without one the clock is not read and there would be
    // no time to refuse.
    t.escolhe("RgAjustaHorario", 1);
    chamadas().clear();
    Caixas caixas;

    t.clica("btnTirarReducaoZ");

    QCOMPARE(caixas.textos(), QStringList{mensagem});
    QCOMPARE(caixas.vistas[0].icone, QMessageBox::Critical);
    // The bad time must stop the command before any reduction is sent; the user stays on the page
    // and can try again.
    QCOMPARE(chamadas(), QStringList{"EPSON_Obter_Hora_Relogio"});
    QCOMPARE(t.pagina(), 1);
}

void TstComandos::horaBaseLidaNoClique()
{
    // The line left on screen by an earlier visit is hours old; the
    // adjustment must start from the printer's clock as it is now.
    JanelaTeste t;
    roteiro().dataHora = "16122026080000";
    t.vaiParaPagina(1);
    t.tique();
    QCOMPARE(t.texto("lbDataHoraECF"), QStringLiteral("Data: 16/12/2026   Hora: 08:00:00"));
    t.vaiParaPagina(0);

    // There is no tique() on this second visit, so the new time can reach the window only if the
    // click reads the clock. From 14:30:00 the result is 142600; from the old line it would be
    // 075600.
    roteiro().dataHora = "16122026143000";
    t.vaiParaPagina(1);
    t.escolhe("RgAjustaHorario", 2);
    t.clica("btnTirarReducaoZ");

    QVERIFY(chamadas().contains(QStringLiteral("EPSON_RelatorioFiscal_RZ(,142600,2,[     ])")));
    QCOMPARE(t.controle<QLabel>("lbDataHoraECF")->text(), QStringLiteral("Data: 16/12/2026   Hora: 14:30:00"));
}

void TstComandos::cursorDeEspera_data()
{
    QTest::addColumn<QByteArray>("botao");   // on the main page, or the Z page with an adjustment
    // -1 marks a button that is not on the Z page, and the body then skips the change of page.
    QTest::addColumn<int>("ajuste");
    QTest::addColumn<QString>("funcao");
    QTest::newRow("abrir a porta") << QByteArray("bAtivar") << -1 << "EPSON_Serial_Abrir_PortaAD";
    QTest::newRow("leitura X") << QByteArray("BtLeituraX") << -1 << "EPSON_RelatorioFiscal_LeituraX";
    QTest::newRow("cancelar cupom") << QByteArray("BtCancelarCupom") << -1 << "EPSON_Fiscal_Cancelar_CupomEX";
    QTest::newRow("cancelar comprovante") << QByteArray("BtCancComprovante") << -1
                                          << "EPSON_NaoFiscal_Cancelar_ComprovanteEX";
    QTest::newRow("abrir jornada") << QByteArray("btnAbreJornada") << -1 << "EPSON_RelatorioFiscal_Abrir_Jornada";
    QTest::newRow("LMF") << QByteArray("BitBtn2") << -1 << "EPSON_RelatorioFiscal_Leitura_MF";
    QTest::newRow("Z sem ajuste") << QByteArray("btnTirarReducaoZ") << 0 << "EPSON_RelatorioFiscal_RZEX";
    QTest::newRow("Z com ajuste") << QByteArray("btnTirarReducaoZ") << 1 << "EPSON_RelatorioFiscal_RZ";
}

void TstComandos::cursorDeEspera()
{
    QFETCH(QByteArray, botao);
    QFETCH(int, ajuste);
    QFETCH(QString, funcao);
    JanelaTeste t;
    if (botao == "BitBtn2") {
        t.conecta();
        t.clica("btLMFData");
    }
    if (ajuste >= 0) {
        t.vaiParaPagina(1);
        t.escolhe("RgAjustaHorario", ajuste);
    }
    // Cleared after the preparation, because conecta() opens the port, and that call shows the
    // wait cursor too.
    ImpressoraFalsa::comCursorEspera().clear();
    Caixas caixas;
    bool esperaNaCaixa = false;
    // Checked while the box is open: a cursor restored only after the user answers would be missed
    // by the last check below.
    caixas.aoAbrir = [&](QMessageBox *) { esperaNaCaixa = QGuiApplication::overrideCursor() != nullptr; };

    t.clica(botao.constData());

    // Only the slow call itself, not the reads around it, and not the box.
    QCOMPARE(ImpressoraFalsa::comCursorEspera(), QStringList{funcao});
    QVERIFY(!esperaNaCaixa);
    // The override cursor belongs to the whole application, so one left behind would also spoil
    // the rows that follow.
    QVERIFY(!QGuiApplication::overrideCursor());
}

// Creates the QApplication that widgets need. The .moc include below is required because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TstComandos)
#include "tst_comandos.moc"
