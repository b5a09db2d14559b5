// Start-up against whatever library the loader finds. CTest runs this once per
// loader path: none at all, a broken file, a library for another machine, the
// stand-in built for 32-bit x86, one missing a function, and the stand-in.
#include "Caixas.h"
#include "Inicio.h"
#include "InterfaceEpson.h"
#include "RegistroChamadas.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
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
    QTemporaryDir estado;
    qputenv("XDG_STATE_HOME", estado.path().toLocal8Bit());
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
    // The log has what the box said, on one line, and the program's end.
    QString linhas;
    const QDir pasta(RegistroChamadas::pasta());
    for (const QString &nome : pasta.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
        QFile registro(pasta.filePath(nome));
        QVERIFY(registro.open(QIODevice::ReadOnly));
        linhas += QString::fromUtf8(registro.readAll());
    }
    QVERIFY2(linhas.contains(QStringLiteral(" biblioteca da impressora não carregada: ")
                             + RegistroChamadas::escapa(caixa.texto) + QLatin1Char('\n')),
             qPrintable(linhas));
    QVERIFY2(linhas.endsWith(QStringLiteral(" fim: estado de saída 1\n")), qPrintable(linhas));

    // The one folder the case's loader path names: where the file lies.
    const QString arquivo = QDir(qEnvironmentVariable("LD_LIBRARY_PATH")).filePath(QStringLiteral("libInterfaceEpson.so"));
    const QString motivoDoSistema = QStringLiteral("\n\nMotivo informado pelo sistema: ");
    if (esperado == "incompleta") {
        QCOMPARE(caixa.texto, QStringLiteral("A biblioteca da impressora fiscal libInterfaceEpson.so não contém as funções:\n"
                                             "EPSON_RelatorioFiscal_RZEX"));
    } else if (esperado == "ausente") {
        QCOMPARE(caixa.texto, QStringLiteral("Não foi possível carregar a biblioteca da impressora fiscal "
                                             "libInterfaceEpson.so.\nVerifique se ela está instalada neste computador."));
    } else if (esperado == "quebrada") {
        // The loader's own words come last, and they name the file.
        QVERIFY2(caixa.texto.startsWith(QStringLiteral("O arquivo %1 deveria ser a biblioteca da impressora fiscal "
                                                       "libInterfaceEpson.so, mas não é uma biblioteca que este "
                                                       "sistema possa carregar").arg(arquivo)),
                 qPrintable(caixa.texto));
        const qsizetype motivo = caixa.texto.indexOf(motivoDoSistema);
        QVERIFY2(motivo > 0, qPrintable(caixa.texto));
        QVERIFY2(caixa.texto.mid(motivo + motivoDoSistema.size()).contains(arquivo), qPrintable(caixa.texto));
    } else if (esperado == "outra-arquitetura") {
        // glibc reports this one as "No such file or directory": the box must
        // not send the technician looking for a file that is there.
        // The file is this program's own kind with only its machine made ARM.
        const QString arm = sizeof(void *) == 8 ? QStringLiteral("ARM de 64 bits (AArch64)")
                                                : QStringLiteral("ARM de 32 bits");
        QVERIFY2(caixa.texto.startsWith(QStringLiteral("A biblioteca da impressora fiscal libInterfaceEpson.so foi "
                                                       "encontrada (%1), mas foi feita para outro tipo de processador "
                                                       "(%2), e este programa é para ").arg(arquivo, arm)),
                 qPrintable(caixa.texto));
        QVERIFY(caixa.texto.endsWith(QStringLiteral(".\nObtenha com o fabricante da impressora a biblioteca para este "
                                                    "computador.")));
        QVERIFY(!caixa.texto.contains(QStringLiteral("instalada")));
    } else {
        QCOMPARE(esperado, QByteArray("32-bits"));
        QCOMPARE(caixa.texto, QStringLiteral("A biblioteca da impressora fiscal libInterfaceEpson.so foi encontrada "
                                             "(%1), mas é de 32 bits, e este programa é de 64 bits: um programa de 64 "
                                             "bits não carrega bibliotecas de 32 bits.\nPara usar esta biblioteca, é "
                                             "preciso a versão de 32 bits deste programa.").arg(arquivo));
    }
}

QTEST_MAIN(TstInicio)
#include "tst_inicio.moc"
