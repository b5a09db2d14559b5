// The window on the stand-in printer, loaded by the same dynamic loading the
// program uses: a fiscal day from opening to the fiscal memory reading.
#include "Caixas.h"
#include "Inicio.h"
#include "JanelaTeste.h"

#include <QDateEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Drives the program's window through a fiscal day, with the printer library loaded at run time.
// The tests and the simulator's tool share one temporary folder: initTestCase names it in
// ECF_SIMULADOR_DIR before loading the library, ferramenta runs the tool that sets the printer's
// clock or delay, and bobina reads back the printed paper. Clicks go in through JanelaTeste and
// the texts of the message boxes come out through Caixas. The folder lasts as long as the test
// object, so what one test leaves there is still present for the next.
class TstPontaAPonta : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void diaFiscalCompleto();
    void atrasoDaImpressora();

private:
    void ferramenta(const QStringList &argumentos);
    QString bobina() const;

    QTemporaryDir m_pasta;
};

void TstPontaAPonta::initTestCase()
{
    QVERIFY(m_pasta.isValid());
    qputenv("ECF_SIMULADOR_DIR", QFile::encodeName(m_pasta.path()));
    QVERIFY(carregaBibliotecaImpressora());
}

void TstPontaAPonta::ferramenta(const QStringList &argumentos)
{
    QProcess p;
    p.start(QStringLiteral(SIMULADOR_ECF), argumentos);
    // False also when the tool could not be started. A failed check leaves only this helper: the
    // calling test goes on, already marked as failed.
    QVERIFY(p.waitForFinished(10000));
    QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, p.readAllStandardError().constData());
}

QString TstPontaAPonta::bobina() const
{
    QFile f(m_pasta.filePath(QStringLiteral("bobina.txt")));
    // A missing paper file reads as an empty text, which the position checks in diaFiscalCompleto
    // then report as a failure.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void TstPontaAPonta::diaFiscalCompleto()
{
    // The printer's clock at 10:00:30 today, far from midnight whenever this runs.
    const QDateTime dez(QDate::currentDate(), QTime(10, 0, 30));
    // The tool takes an offset in seconds from the computer's clock: run at 14:00:30, this sends
    // -14400.
    ferramenta({QStringLiteral("relogio"), QString::number(QDateTime::currentDateTime().secsTo(dez))});
    const QString hoje = dez.date().toString(QStringLiteral("dd/MM/yyyy"));

    JanelaTeste t(JanelaTeste::JaCarregada);
    Caixas caixas;
    t.clica("bAtivar");
    QCOMPARE(t.texto("bAtivar"), QStringLiteral("Desativar"));
    QCOMPARE(t.texto("lbSerial"), QStringLiteral("USB"));
    QCOMPARE(t.texto("lbVelocidade"), QStringLiteral("115200"));
    QCOMPARE(t.texto("edtGT"), QStringLiteral("0000000000000000,00"));
    QVERIFY(!t.texto("edtSerial").trimmed().isEmpty());
    QVERIFY(!t.texto("btnSerialMFD").trimmed().isEmpty());
    QVERIFY2(t.texto("lbDataHora").startsWith(QStringLiteral("Data: %1   Hora: 10:0").arg(hoje)), qPrintable(t.texto("lbDataHora")));
    QCOMPARE(t.texto("lbStatusRedZ"), QStringLiteral("Jornada Fiscal Fechada"));
    QVERIFY(!t.habilitado("BtnReducaoZ"));

    t.clica("btnAbreJornada");
    QCOMPARE(t.texto("lbStatusRedZ"), QStringLiteral("Jornada Fiscal Aberta"));
    QVERIFY(t.habilitado("BtnReducaoZ"));
    t.clica("BtLeituraX");
    // Nothing is open to cancel.
    t.clica("BtCancelarCupom");

    t.clica("BtnReducaoZ");
    QCOMPARE(t.pagina(), 1);
    t.escolhe("RgAjustaHorario", 1);
    t.clica("btnTirarReducaoZ");
    QCOMPARE(t.pagina(), 0);
    // The pattern takes minutes 00 to 09, so the test has over nine minutes to get here from
    // 10:00:30.
    static const QRegularExpression aguardando(
            QStringLiteral("^aguardando novo dia - Redução Z emitida em %1 - 10:0\\d:\\d\\d$").arg(QRegularExpression::escape(hoje)));
    QVERIFY2(aguardando.match(t.texto("lbStatusRedZ")).hasMatch(), qPrintable(t.texto("lbStatusRedZ")));
    QVERIFY(!t.habilitado("BtnReducaoZ"));
    // The Z moved the printer's clock forward by 240 seconds.
    t.tique();
    // 10:00:30 plus 240 seconds is 10:04:30, hence minute 04 at the earliest.
    QVERIFY2(t.texto("lbDataHora").contains(QRegularExpression(QStringLiteral("Hora: 10:0[4-9]:"))),
             qPrintable(t.texto("lbDataHora")));

    t.clica("btLMFData");
    t.controle<QDateEdit>("dtInicial")->setDate(dez.date());
    t.controle<QDateEdit>("dtFinal")->setDate(dez.date());
    t.clica("BitBtn2");

    // In order: the opening, the X reading, the refused cancellation and the memory reading.
    // Activation and the Z reduction show no box.
    QCOMPARE(caixas.textos(), (QStringList{"Operação Executada Com Sucesso!", "Operação Executada Com Sucesso!",
                                           "Operação não Executada!", "Processo efetuado com Sucesso!"}));

    const QString papel = bobina();
    const qsizetype abertura = papel.indexOf(QStringLiteral("ABERTURA DA JORNADA FISCAL"));
    const qsizetype leituraX = papel.indexOf(QStringLiteral("LEITURA X"));
    const qsizetype reducaoZ = papel.indexOf(QStringLiteral("REDUÇÃO Z"));
    const qsizetype lmf = papel.indexOf(QStringLiteral("LEITURA DA MEMÓRIA FISCAL"));
    // A heading that is not found has position -1 and breaks the rising chain, so this also proves
    // that all four were printed.
    QVERIFY2(abertura >= 0 && abertura < leituraX && leituraX < reducaoZ && reducaoZ < lmf, qPrintable(papel));
    // The reading lists the reduction just made.
    QVERIFY2(papel.mid(lmf).contains(QStringLiteral("0001")), qPrintable(papel.mid(lmf)));

    t.clica("btSair");
    QVERIFY(!t.janela()->isVisible());
}

void TstPontaAPonta::atrasoDaImpressora()
{
    // A slow printer, as the wait cursor is there for: the call takes the
    // delay the tool set, and the window waits for it.
    ferramenta({QStringLiteral("atraso"), QStringLiteral("400")});
    JanelaTeste t(JanelaTeste::JaCarregada);
    t.clica("bAtivar");
    QCOMPARE(t.texto("bAtivar"), QStringLiteral("Desativar"));
    Caixas caixas;
    QElapsedTimer relogio;
    // Started after the activation, so that only the X reading is timed.
    relogio.start();
    t.clica("BtLeituraX");
    QVERIFY2(relogio.elapsed() >= 400, qPrintable(QString::number(relogio.elapsed())));
    QCOMPARE(caixas.textos(), QStringList{"Operação não Executada!"});
    t.clica("bAtivar");
    // The delay outlives the tool's process that set it, so it is put back to 0 here.
    ferramenta({QStringLiteral("atraso"), QStringLiteral("0")});
}

QTEST_MAIN(TstPontaAPonta)
#include "tst_ponta_a_ponta.moc"
