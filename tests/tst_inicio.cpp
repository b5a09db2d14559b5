// Start-up against whatever library the loader finds. CTest runs this once per
// loader path: none at all, a broken file, a library for another machine, one
// missing a function, and the stand-in.
#include "Caixas.h"
#include "Inicio.h"
#include "InterfaceEpson.h"

#include <QAbstractButton>
#include <QTest>

class TstInicio : public QObject
{
    Q_OBJECT
private slots:
    void carga();
};

void TstInicio::carga()
{
    const QByteArray esperado = qgetenv("ECF_ESPERADO");
    Caixas caixas;

    if (esperado == "simulador") {
        QVERIFY(carregaBibliotecaImpressora());
        QCOMPARE(caixas.vistas.size(), 0);
        // The table now reaches the stand-in: a read without an open port fails.
        char gt[21] = "                    ";
        QVERIFY(InterfaceEpson::EPSON_Obter_GT(gt) != 0);

        // The boxes' buttons speak Portuguese, whatever the desktop's language.
        traduzTextosDoQt();
        QMessageBox pergunta(QMessageBox::Question, QString(), QString(), QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(pergunta.button(QMessageBox::Yes)->text(), QStringLiteral("&Sim"));
        QCOMPARE(pergunta.button(QMessageBox::No)->text(), QStringLiteral("&Não"));
        return;
    }

    // The same path the program takes: no window, a box, a non-zero status.
    QCOMPARE(executaPrograma(), 1);
    QCOMPARE(caixas.vistas.size(), 1);
    const CaixaVista &caixa = caixas.vistas[0];
    QCOMPARE(caixa.icone, QMessageBox::Critical);
    QCOMPARE(caixa.titulo, QStringLiteral("tst_inicio"));
    QVERIFY2(caixa.texto.contains(QStringLiteral("libInterfaceEpson.so")), qPrintable(caixa.texto));
    QVERIFY(!InterfaceEpson::funcoes().Serial_Abrir_PortaAD);

    if (esperado == "incompleta") {
        QCOMPARE(caixa.texto, QStringLiteral("A biblioteca da impressora fiscal libInterfaceEpson.so não contém as funções:\n"
                                             "EPSON_RelatorioFiscal_RZEX"));
    } else {
        QVERIFY2(esperado == "ausente" || esperado == "quebrada" || esperado == "outra-arquitetura",
                 esperado.constData());
        QVERIFY(caixa.texto.startsWith(QStringLiteral("Não foi possível carregar a biblioteca da impressora fiscal")));
    }
}

QTEST_MAIN(TstInicio)
#include "tst_inicio.moc"
