// The text and date rules the window is built on.
#include "Conversoes.h"
#include "uPrincipal.h"

#include <QTest>

// Checks the conversion and formatting functions with tables of inputs and expected outputs,
// without creating a window. The tests share no state and can run in any order. Refused input is
// reported by an ErroConversao, so the refusal tests check both that it is thrown and its exact
// text. The date rules are reached through static functions of TFrmPrincipal.
class TstConversoes : public QObject
{
    Q_OBJECT
private slots:
    void inteiroAceito_data();
    void inteiroAceito();
    void inteiroRecusado_data();
    void inteiroRecusado();
    void hora_data();
    void hora();
    void decimal_data();
    void decimal();
    void pontoFinal_data();
    void pontoFinal();
    void titulo_data();
    void titulo();
    void bufferGuardaTodosOsBytes();
    void periodoProposto_data();
    void periodoProposto();
    void fevereiro_data();
    void fevereiro();
};

// Besides plain digits, the accepted forms are leading blanks, one sign, and hexadecimal after $,
// x or 0x in either case: 0XfF is 15 * 16 + 15 = 255.
void TstConversoes::inteiroAceito_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<int>("valor");
    QTest::newRow("três dígitos") << "100" << 100;
    QTest::newRow("zeros à esquerda") << "000" << 0;
    QTest::newRow("código 1") << "001" << 1;
    QTest::newRow("brancos à esquerda") << "  110" << 110;
    QTest::newRow("sinal +") << "+7" << 7;
    QTest::newRow("sinal -") << "-7" << -7;
    QTest::newRow("hex $") << "$1F" << 31;
    QTest::newRow("hex x") << "x10" << 16;
    QTest::newRow("hex 0x") << "0x10" << 16;
    QTest::newRow("hex 0X maiúsculo") << "0XfF" << 255;
    QTest::newRow("máximo") << "2147483647" << 2147483647;
    // 2147483648 does not fit an int before the minus is applied, so the value is written as long
    // long and then converted.
    QTest::newRow("mínimo") << "-2147483648" << int(-2147483648LL);
}

void TstConversoes::inteiroAceito()
{
    QFETCH(QString, texto);
    QFETCH(int, valor);
    QCOMPARE(strToInt(texto), valor);
}

void TstConversoes::inteiroRecusado_data()
{
    QTest::addColumn<QString>("texto");
    QTest::newRow("vazio") << "";
    QTest::newRow("só brancos") << "   ";
    // Blanks are accepted before the number but not after it.
    QTest::newRow("branco no fim") << "10 ";
    QTest::newRow("letra") << "1a0";
    QTest::newRow("dois sinais") << "--1";
    QTest::newRow("sinal sozinho") << "-";
    QTest::newRow("$ sozinho") << "$";
    QTest::newRow("0x sozinho") << "0x";
    // The explicit length 3 keeps the NUL in the text; without it the text would be "10", which is
    // valid.
    QTest::newRow("NUL") << QString::fromLatin1("10\0", 3);
    QTest::newRow("ponto") << "1.0";
    // One more than the largest int, so it must be refused rather than wrap to a negative number.
    QTest::newRow("estouro") << "2147483648";
    QTest::newRow("estouro grande") << "99999999999999999999";
    // Unicode counts these as digits too, so a test such as QChar::isDigit would let them through.
    QTest::newRow("dígito árabe") << QString::fromUtf8("١٠٠");
}

void TstConversoes::inteiroRecusado()
{
    QFETCH(QString, texto);
    try {
        strToInt(texto);
        // Reached only when nothing was thrown. The value itself does not matter, so it is
        // dropped.
        QFAIL("aceitou um texto que não é inteiro");
    } catch (const ErroConversao &e) {
        QCOMPARE(e.mensagem(), QStringLiteral("'%1' is not a valid integer value").arg(texto));
    }
}

// An invalid QTime() marks the rows that must be refused.
void TstConversoes::hora_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QTime>("hora");
    QTest::newRow("comum") << "10:30:05" << QTime(10, 30, 5);
    QTest::newRow("meia-noite") << "00:00:00" << QTime(0, 0);
    QTest::newRow("um dígito") << "9:5:3" << QTime(9, 5, 3);
    QTest::newRow("legenda") << "Hora:" << QTime();
    QTest::newRow("brancos") << "  :  :  " << QTime();
    QTest::newRow("vazio") << "" << QTime();
    QTest::newRow("hora 24") << "24:00:00" << QTime();
    QTest::newRow("minuto 60") << "10:60:00" << QTime();
    QTest::newRow("sem segundos") << "10:30" << QTime();
    QTest::newRow("quebra de linha no fim") << " 9:5:3 \n" << QTime();
    QTest::newRow("dígito árabe") << QString::fromUtf8("١٠:30:05") << QTime();
}

// One body serves both kinds of row: a valid time must be returned, and an invalid one must end in
// the catch.
void TstConversoes::hora()
{
    QFETCH(QString, texto);
    QFETCH(QTime, hora);
    try {
        QCOMPARE(strToTime(texto), hora);
        // If strToTime returned an invalid time instead of throwing, the comparison above would
        // pass; this line makes that a failure.
        QVERIFY(hora.isValid());
    } catch (const ErroConversao &e) {
        QVERIFY2(!hora.isValid(), qPrintable(e.mensagem()));
        QCOMPARE(e.mensagem(), QStringLiteral("'%1' is not a valid time").arg(texto));
    }
}

// The comma goes after the sixteenth character and at most two more follow it, so the padding of a
// twenty character buffer is cut off. Shorter texts still get their comma, even the empty one.
void TstConversoes::decimal_data()
{
    QTest::addColumn<QString>("gt");
    QTest::addColumn<QString>("esperado");
    QTest::newRow("dezoito dígitos") << "000000001234567890" << "0000000012345678,90";
    QTest::newRow("buffer de vinte") << "000000001234567890  " << "0000000012345678,90";
    QTest::newRow("em branco") << QString(20, QLatin1Char(' ')) << QString(16, QLatin1Char(' ')) + ",  ";
    QTest::newRow("curto") << "12345" << "12345,";
    QTest::newRow("dezessete") << "00000000000000001" << "0000000000000000,1";
    QTest::newRow("vazio") << "" << ",";
}

void TstConversoes::decimal()
{
    QFETCH(QString, gt);
    QFETCH(QString, esperado);
    QCOMPARE(TFrmPrincipal::colocaDecimal(gt), esperado);
}

// A final period is added after a letter or a slash, but not after a period, an exclamation mark
// or a quote, and an empty message stays empty.
void TstConversoes::pontoFinal_data()
{
    QTest::addColumn<QString>("mensagem");
    QTest::addColumn<QString>("mostrada");
    QTest::newRow("letra no fim") << "'x' is not a valid time" << "'x' is not a valid time.";
    QTest::newRow("já com ponto") << "Fim." << "Fim.";
    QTest::newRow("exclamação") << "Erro!" << "Erro!";
    QTest::newRow("aspas") << "'abc'" << "'abc'";
    QTest::newRow("barra") << "a/" << "a/.";
    QTest::newRow("vazia") << "" << "";
}

void TstConversoes::pontoFinal()
{
    QFETCH(QString, mensagem);
    QFETCH(QString, mostrada);
    QCOMPARE(mensagemComPonto(mensagem), mostrada);
}

// The folder goes, then everything from the first dot on, so Manut.Epson.bin gives Manut. The
// first letter keeps its case and the rest become lower case.
void TstConversoes::titulo_data()
{
    QTest::addColumn<QString>("executavel");
    QTest::addColumn<QString>("titulo");
    QTest::newRow("linux") << "/usr/bin/ManutencaoEpson" << "Manutencaoepson";
    QTest::newRow("windows") << "C:/ECF/ManutencaoEpson.exe" << "Manutencaoepson";
    QTest::newRow("dois pontos") << "/opt/Manut.Epson.bin" << "Manut";
    QTest::newRow("minúsculo") << "/x/manutencao" << "manutencao";
}

void TstConversoes::titulo()
{
    QFETCH(QString, executavel);
    QFETCH(QString, titulo);
    QCOMPARE(tituloAplicacao(executavel), titulo);
}

void TstConversoes::bufferGuardaTodosOsBytes()
{
    // The length is given because the buffer has a NUL in the middle, where a plain C string would
    // end.
    const QByteArray buffer("AB\0\xE7\xFF", 5);
    const QString texto = textoBuffer(buffer);
    QCOMPARE(texto.size(), 5);
    // Positions count from 1, so 4 and 2 pick the last two bytes; E7 and FF become ç and ÿ, one
    // character per byte. The visible text, in contrast, ends at the NUL.
    QCOMPARE(copia(texto, 4, 2), QString::fromUtf8("çÿ"));
    QCOMPARE(visivel(texto), QStringLiteral("AB"));
    // The library sees six blanks and its NUL, with room behind them for
    // one that writes past the width it was given.
    QCOMPARE(qstrlen(brancos(6).constData()), 6u);
    QCOMPARE(QByteArray(brancos(6).constData()), QByteArray("      "));
    // Six blanks, the NUL and 128 spare bytes make at least 135.
    QVERIFY(brancos(6).size() >= 6 + 1 + 128);
    // Asking for more than is left gives what there is, and a start past the end gives an empty
    // text instead of an error.
    QCOMPARE(copia(QStringLiteral("abc"), 3, 5), QStringLiteral("c"));
    QCOMPARE(copia(QStringLiteral("abc"), 4, 5), QString());
}

// The period is the whole month before the given day. January has to go back a year as well, and
// the end follows the length of the month, leap years included.
void TstConversoes::periodoProposto_data()
{
    QTest::addColumn<QDate>("hoje");
    QTest::addColumn<QDate>("inicio");
    QTest::addColumn<QDate>("fim");
    QTest::newRow("janeiro") << QDate(2027, 1, 10) << QDate(2026, 12, 1) << QDate(2026, 12, 31);
    QTest::newRow("março bissexto") << QDate(2028, 3, 15) << QDate(2028, 2, 1) << QDate(2028, 2, 29);
    QTest::newRow("março comum") << QDate(2026, 3, 15) << QDate(2026, 2, 1) << QDate(2026, 2, 28);
    // Keeping the day number would ask for 31 February, so a day that the earlier month lacks must
    // not disturb the result.
    QTest::newRow("31 de março, comum") << QDate(2026, 3, 31) << QDate(2026, 2, 1) << QDate(2026, 2, 28);
    QTest::newRow("31 de maio") << QDate(2026, 5, 31) << QDate(2026, 4, 1) << QDate(2026, 4, 30);
    QTest::newRow("dezembro") << QDate(2026, 12, 16) << QDate(2026, 11, 1) << QDate(2026, 11, 30);
    QTest::newRow("agosto") << QDate(2026, 8, 1) << QDate(2026, 7, 1) << QDate(2026, 7, 31);
}

void TstConversoes::periodoProposto()
{
    QFETCH(QDate, hoje);
    QFETCH(QDate, inicio);
    QFETCH(QDate, fim);
    const auto periodo = TFrmPrincipal::periodoMesAnterior(hoje);
    QCOMPARE(periodo.first, inicio);
    QCOMPARE(periodo.second, fim);
}

// Century years are leap only when divisible by 400: 2000 has 29 days, while 1900 and 2100 have
// 28.
void TstConversoes::fevereiro_data()
{
    QTest::addColumn<int>("ano");
    QTest::addColumn<int>("dias");
    QTest::newRow("2024") << 2024 << 29;
    QTest::newRow("2026") << 2026 << 28;
    QTest::newRow("1900") << 1900 << 28;
    QTest::newRow("2000") << 2000 << 29;
    QTest::newRow("2100") << 2100 << 28;
}

void TstConversoes::fevereiro()
{
    QFETCH(int, ano);
    QFETCH(int, dias);
    // The date passed is in July, yet the answer is the length of February in that year; the month
    // and day have no influence.
    QCOMPARE(TFrmPrincipal::pegaTipoMes(QDate(ano, 7, 4)), dias);
}

// Starts without a GUI application, which is enough for static functions. A test that creates a
// widget here would abort.
QTEST_GUILESS_MAIN(TstConversoes)
#include "tst_conversoes.moc"
