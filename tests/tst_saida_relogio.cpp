// A close while the system sets the computer's clock says what it waits for,
// as a close during a printer's call does: the "Aguarde" box comes up with
// "A janela será fechada…", and 10 s on "Sair agora" ends the program with
// nothing more sent. Each case is the program's own window in a child
// process, without the right to set the clock, against a stand-in clock
// service on a private bus that is slow at one of its steps.
#include "BarramentoPrivado.h"
#include "CaixaAguarde.h"
#include "Caixas.h"
#include "Espera.h"
#include "ImpressoraFalsa.h"
#include "Inicio.h"
#include "RelogioComputador.h"
#include "uPrincipal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstdio>

class TstSaidaRelogio : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void fechamentoDuranteOAjuste_data();
    void fechamentoDuranteOAjuste();

private:
    QTemporaryDir m_dir;
    BarramentoPrivado m_barramento;
};

void TstSaidaRelogio::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("capsh")).isEmpty())
        QSKIP("sem capsh: o programa não pode rodar sem o direito de ajustar o relógio");
    QVERIFY(m_dir.isValid());
    const QString erro = m_barramento.inicia(m_dir.filePath(QStringLiteral("barramento.conf")),
                                             m_dir.filePath(QStringLiteral("barramento")),
                                             BarramentoPrivado::politicaAberta());
    QVERIFY2(erro.isEmpty(), qPrintable(erro));
}

void TstSaidaRelogio::fechamentoDuranteOAjuste_data()
{
    QTest::addColumn<QStringList>("opcoes");
    QTest::addColumn<int>("fechaAposMs");
    QTest::addColumn<bool>("sairAgora");
    QTest::addColumn<int>("setTime");
    const QString minuto = QStringLiteral("60000");
    QTest::newRow("lendo o NTP") << QStringList{QStringLiteral("--atraso-ntp"), minuto} << 1000 << true << 0;
    QTest::newRow("esperando a senha") << QStringList{QStringLiteral("--polkit"), QStringLiteral("sim"),
                                                      QStringLiteral("--atraso-polkit"), minuto}
                                       << 1000 << true << 0;
    // The password's wait (1.5 s in this row) runs out; the prompt's withdrawal
    // takes 5 s at most, and then the held close is carried out by itself.
    QTest::newRow("retirando o pedido de senha")
            << QStringList{QStringLiteral("--polkit"), QStringLiteral("sim"), QStringLiteral("--atraso-polkit"), minuto,
                           QStringLiteral("--atraso-cancelamento"), minuto}
            << 2500 << false << 0;
    // Already sent: "Sair agora" leaves it to the system, and sends nothing more.
    QTest::newRow("SetTime") << QStringList{QStringLiteral("--polkit"), QStringLiteral("sim"), QStringLiteral("--atraso"),
                                            minuto}
                             << 1000 << true << 1;
}

void TstSaidaRelogio::fechamentoDuranteOAjuste()
{
    QFETCH(QStringList, opcoes);
    QFETCH(int, fechaAposMs);
    QFETCH(bool, sairAgora);
    QFETCH(int, setTime);

    const QString registro = m_dir.filePath(QStringLiteral("chamadas-%1.txt").arg(QTest::currentDataTag()));
    QProcess falso;
    falso.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    falso.start(QStringLiteral(FALSO_TIMEDATE1), QStringList{QStringLiteral("--registro"), registro} + opcoes);
    QVERIFY(falso.waitForStarted());
    QVERIFY(falso.waitForReadyRead(10000));
    QCOMPARE(falso.readLine().trimmed(), QByteArray("pronto"));

    QProcess filho;
    filho.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    filho.start(QStringLiteral("capsh"), {QStringLiteral("--drop=cap_sys_time"), QStringLiteral("--"), QStringLiteral("-c"),
                                          QStringLiteral("exec \"$0\" \"$@\""), QCoreApplication::applicationFilePath(),
                                          QStringLiteral("--filho"), QString::number(fechaAposMs),
                                          QString::number(sairAgora ? 0 : 1500)});
    QVERIFY(filho.waitForStarted());
    const bool terminou = filho.waitForFinished(40000);
    if (!terminou) {
        filho.kill();
        filho.waitForFinished();
    }
    QHash<QString, QString> disse;
    for (const QByteArray &linha : filho.readAllStandardOutput().split('\n')) {
        const int espaco = linha.indexOf(' ');
        if (espaco > 0)
            disse.insert(QString::fromUtf8(linha.left(espaco)), QString::fromUtf8(linha.mid(espaco + 1)));
    }
    falso.kill();
    falso.waitForFinished();

    QVERIFY2(terminou, qPrintable(QStringLiteral("ainda rodando; eventos: %1").arg(disse.keys().join(' '))));
    QCOMPARE(filho.exitStatus(), QProcess::NormalExit);
    QCOMPARE(filho.exitCode(), 0);
    QCOMPARE(disse.value(QStringLiteral("aviso")), QStringLiteral("A janela será fechada quando o sistema responder."));
    const qint64 fechou = disse.value(QStringLiteral("fechou")).toLongLong();
    if (sairAgora) {
        QVERIFY(disse.contains(QStringLiteral("sair-agora")));
        const qint64 oferecido = disse.value(QStringLiteral("sair-agora")).toLongLong() - fechou;
        QVERIFY2(oferecido >= 10000 && oferecido < 12000, qPrintable(QString::number(oferecido)));
    } else {
        QVERIFY(!disse.contains(QStringLiteral("sair-agora")));
    }
    QVERIFY(!disse.contains(QStringLiteral("fim-normal")) || !sairAgora);
    QFile f(registro);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(f.readAll()).count(QStringLiteral("|SetTime|")), setTime);
}

// ---- The child -------------------------------------------------------------

namespace {

QElapsedTimer g_desde;

void diz(const char *evento, const QByteArray &valor = {})
{
    std::printf("%s %s\n", evento, valor.isEmpty() ? QByteArray::number(g_desde.elapsed()).constData() : valor.constData());
    std::fflush(stdout);
}

int semAjusteDireto(clockid_t, const timespec *)
{
    errno = EPERM;
    return -1;
}

// `esperaDaSenhaMs` 0: the program's own.
int filho(int fechaAposMs, int esperaDaSenhaMs)
{
    g_desde.start();
    // Never the real clock, whatever the service says.
    RelogioComputador::detalhe::trocaAjusteDireto(semAjusteDireto);
    RelogioComputador::detalhe::trocaEsperaDaSenha(esperaDaSenhaMs);
    ImpressoraFalsa::instala();
    auto *caixas = new Caixas({QMessageBox::Yes}, qApp);
    caixas->aoAbrir = [fechaAposMs](QMessageBox *c) {
        if (c->text() != QLatin1String("Executa"))
            return;
        // Once it is answered, the setting starts and waits for the system.
        QTimer::singleShot(fechaAposMs, [] {
            diz("fechou");
            FrmPrincipal->close();
            saiAgoraQuandoOferecido([] { diz("sair-agora"); },
                                    [](CaixaAguarde *caixa) {
                                        auto *aviso = caixa->findChild<QLabel *>(QStringLiteral("lbFechamento"));
                                        if (aviso && aviso->isVisible())
                                            diz("aviso", aviso->text().toUtf8());
                                    });
        });
    };
    quandoPronta([] {
        QTest::mouseClick(FrmPrincipal->findChild<QAbstractButton *>(QStringLiteral("bAtivar")), Qt::LeftButton);
        QTest::mouseClick(FrmPrincipal->findChild<QAbstractButton *>(QStringLiteral("Button1")), Qt::LeftButton);
    });
    const int status = executaJanela();
    diz("fim-normal");
    return status;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication aplicacao(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--filho") == 0)
        return filho(QByteArray(argv[2]).toInt(), QByteArray(argv[3]).toInt());
    TstSaidaRelogio teste;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&teste, argc, argv);
}

#include "tst_saida_relogio.moc"
