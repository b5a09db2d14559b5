// Every way out works at any moment, and no action starts inside another.
// The window is closed here as the desktop closes it (the platform's close
// request, which Qt drops for a window a modal box blocks), told to quit as
// the session does, and pressed on by an accessibility client and by code
// while a command waits. A printer that never answers is played by the
// scripted printer in a child process, which the test watches end.
#include "CaixaAguarde.h"
#include "Caixas.h"
#include "Espera.h"
#include "FioImpressora.h"
#include "ImpressoraFalsa.h"
#include "Inicio.h"
#include "JanelaTeste.h"
#include "RelogioComputador.h"
#include "uPrincipal.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSemaphore>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <qpa/qwindowsysteminterface.h>

#include <cstdio>
#include <memory>
#include <thread>

using ImpressoraFalsa::chamadas;
using ImpressoraFalsa::conta;

namespace {

const QString kLeituraX = QStringLiteral("EPSON_RelatorioFiscal_LeituraX");
const QString kFechar = QStringLiteral("EPSON_Serial_Fechar_Porta");

// What the window system does when the user clicks the title bar's close
// button or presses Alt+F4.
void fechaPelaAreaDeTrabalho(QWidget *janela)
{
    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(janela->windowHandle());
}

enum class Caminho { Acessibilidade, Click };
enum class Momento { AntesDaCaixa, DepoisDaCaixa, NaResposta };
enum class Modo { AreaDeTrabalho, Sair, Quit };

} // namespace

Q_DECLARE_METATYPE(Caminho)
Q_DECLARE_METATYPE(Momento)
Q_DECLARE_METATYPE(Modo)

class TstSaida : public QObject
{
    Q_OBJECT
private slots:
    void umaAcaoDeCadaVez_data();
    void umaAcaoDeCadaVez();
    void fechamentoDuranteComando_data();
    void fechamentoDuranteComando();
    void fechamentoDuranteAjusteDoRelogio();
    void fechamentoDuranteOInicio();
    void acaoDepoisDoFechamento();
    void quitAntesDoInicio();
    void exitNumComando_data();
    void exitNumComando();
    void impressoraQueNaoResponde_data();
    void impressoraQueNaoResponde();
};

void TstSaida::umaAcaoDeCadaVez_data()
{
    QTest::addColumn<Caminho>("caminho");
    QTest::addColumn<QByteArray>("alvo");
    for (const char *alvo : {"BtCancelarCupom", "btnTirarReducaoZ", "Button1", "bAtivar"}) {
        QTest::addRow("acessibilidade, %s", alvo) << Caminho::Acessibilidade << QByteArray(alvo);
        QTest::addRow("click(), %s", alvo) << Caminho::Click << QByteArray(alvo);
    }
}

void TstSaida::umaAcaoDeCadaVez()
{
    QFETCH(Caminho, caminho);
    QFETCH(QByteArray, alvo);

    JanelaTeste t;
    t.conecta();
    Caixas respostas;
    const qsizetype marca = chamadas().size();
    Retencao retencao(kLeituraX);
    bool pressionou = false;
    QTimer::singleShot(0, [&] {
        // Inside the X reading's wait, where the window takes no input but
        // still runs whatever else arrives.
        QTRY_VERIFY(retencao.entrou());
        auto *botao = t.controle<QAbstractButton>(alvo.constData());
        if (caminho == Caminho::Acessibilidade) {
            QAccessibleInterface *interface = QAccessible::queryAccessibleInterface(botao);
            QVERIFY(interface && interface->actionInterface());
            QVERIFY(interface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
            interface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        } else {
            botao->click();
        }
        pressionou = true;
        // An accessibility press clicks a moment later, as a button shown
        // being pressed does.
        QTest::qWait(300);
        retencao.libera();
    });
    t.clica("BtLeituraX");
    InterfaceEpson::aguardaSegundoPlano();

    QVERIFY(pressionou);
    QCOMPARE(chamadas().mid(marca), QStringList{kLeituraX});
    QCOMPARE(respostas.textos(), QStringList{QStringLiteral("Operação Executada Com Sucesso!")});
    QVERIFY(!t.janela()->ocupada());
    // The door is open again once the command is over.
    t.clica("BtCancelarCupom");
    QCOMPARE(conta(QStringLiteral("EPSON_Fiscal_Cancelar_CupomEX")), 1);
}

void TstSaida::fechamentoDuranteComando_data()
{
    QTest::addColumn<Momento>("momento");
    QTest::addColumn<Modo>("modo");
    QTest::newRow("área de trabalho, antes da caixa") << Momento::AntesDaCaixa << Modo::AreaDeTrabalho;
    QTest::newRow("área de trabalho, com a caixa") << Momento::DepoisDaCaixa << Modo::AreaDeTrabalho;
    QTest::newRow("área de trabalho, na resposta") << Momento::NaResposta << Modo::AreaDeTrabalho;
    QTest::newRow("Sair, com a caixa") << Momento::DepoisDaCaixa << Modo::Sair;
    QTest::newRow("quit, com a caixa") << Momento::DepoisDaCaixa << Modo::Quit;
    QTest::newRow("quit, na resposta") << Momento::NaResposta << Modo::Quit;
}

void TstSaida::fechamentoDuranteComando()
{
    QFETCH(Momento, momento);
    QFETCH(Modo, modo);

    JanelaTeste t;
    t.conecta();
    const auto fecha = [&] {
        switch (modo) {
        case Modo::AreaDeTrabalho: fechaPelaAreaDeTrabalho(t.janela()); break;
        // Still through the button's own click: it is in the wait's dropped input otherwise.
        case Modo::Sair: t.controle<QAbstractButton>("btSair")->click(); break;
        case Modo::Quit: QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit)); break;
        }
    };
    Caixas respostas;
    bool esperouAResposta = false;
    if (momento == Momento::NaResposta) {
        respostas.aoAbrir = [&](QMessageBox *) {
            fecha();
            QTest::qWait(50);
            esperouAResposta = t.janela()->isVisible();
        };
    }
    Retencao retencao(kLeituraX);
    QString avisoNaCaixa;
    QTimer::singleShot(0, [&] {
        QTRY_VERIFY(retencao.entrou());
        if (momento == Momento::DepoisDaCaixa)
            QTRY_VERIFY_WITH_TIMEOUT(aguardeVisivel(), 5000);
        if (momento != Momento::NaResposta) {
            fecha();
            QTest::qWait(50);
            // The command's result matters: the window waits for it.
            QVERIFY(t.janela()->isVisible());
            QTRY_VERIFY_WITH_TIMEOUT(aguardeVisivel(), 5000);
            auto *aviso = aguardeVisivel()->findChild<QLabel *>(QStringLiteral("lbFechamento"));
            QTRY_VERIFY(aviso->isVisible());
            avisoNaCaixa = aviso->text();
            // Leaving at once is offered only after ten seconds.
            QVERIFY(!aguardeVisivel()->findChild<QPushButton *>(QStringLiteral("btSairAgora"))->isVisible());
        }
        retencao.libera();
    });
    t.clica("BtLeituraX");

    // The answer was shown, then the held close carried out: the port closed last.
    QCOMPARE(respostas.textos(), QStringList{QStringLiteral("Operação Executada Com Sucesso!")});
    if (momento == Momento::NaResposta)
        QVERIFY(esperouAResposta);
    else
        QCOMPARE(avisoNaCaixa, QStringLiteral("A janela será fechada quando a impressora responder."));
    QTRY_VERIFY(!t.janela()->isVisible());
    QTRY_COMPARE(chamadas().last(), kFechar);
}

void TstSaida::fechamentoDuranteAjusteDoRelogio()
{
    JanelaTeste t;
    t.conecta();
    bool esperou = false;
    // The system takes its time (the password prompt, say) and the user
    // closes the window meanwhile: the setting is not cut short.
    auto anterior = RelogioComputador::detalhe::trocaAjustador([&](const QDateTime &, const QElapsedTimer &) {
        QEventLoop espera;
        QTimer::singleShot(100, [&] { fechaPelaAreaDeTrabalho(t.janela()); });
        QTimer::singleShot(300, &espera, &QEventLoop::quit);
        espera.exec();
        esperou = t.janela()->isVisible();
        return RelogioComputador::Resultado{};
    });
    Caixas respostas({QMessageBox::Yes});
    t.clica("Button1");
    RelogioComputador::detalhe::trocaAjustador(anterior);

    QVERIFY(esperou);
    QCOMPARE(respostas.textos(), (QStringList{QStringLiteral("Seu Computador assumirá a Data e Hora da ECF\n"
                                                              "Tem certeza que deseja continuar?"),
                                              QStringLiteral("Executa")}));
    QTRY_VERIFY(!t.janela()->isVisible());
    QTRY_COMPARE(chamadas().last(), kFechar);
}

void TstSaida::fechamentoDuranteOInicio()
{
    // The printer takes 2.5 s to close its port at start-up, and the user
    // closes the window meanwhile: the window goes at once, and the program
    // ends as soon as the printer is done.
    ImpressoraFalsa::instala();
    std::atomic<bool> primeira{true};
    ImpressoraFalsa::aoEntrar() = [&](const QString &f) {
        if (f == kFechar && primeira.exchange(false))
            QThread::msleep(2500);
    };
    bool ocultaNaHora = false;
    QTimer::singleShot(500, [&] {
        QVERIFY(FrmPrincipal);
        QVERIFY(FrmPrincipal->ocupada());
        fechaPelaAreaDeTrabalho(FrmPrincipal);
        ocultaNaHora = !FrmPrincipal->isVisible();
    });
    // A lost close would leave the program running with no window.
    QTimer vigia;
    vigia.setSingleShot(true);
    QObject::connect(&vigia, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    vigia.start(8000);
    QElapsedTimer relogio;
    relogio.start();
    const int status = executaJanela();
    ImpressoraFalsa::aoEntrar() = nullptr;

    QCOMPARE(status, 0);
    QVERIFY(ocultaNaHora);
    QVERIFY2(relogio.elapsed() < 4000, qPrintable(QString::number(relogio.elapsed())));
    QCOMPARE(chamadas(), (QStringList{kFechar, kFechar}));
}

void TstSaida::acaoDepoisDoFechamento()
{
    // A screen reader presses "Leitura X" and the user closes the window
    // before the press becomes a click (a pressed button clicks a moment
    // later): nothing more may reach the printer, and no box comes up over
    // a window that is gone.
    JanelaTeste t;
    t.conecta();
    Caixas respostas;
    auto *botao = t.controle<QAbstractButton>("BtLeituraX");
    QAccessibleInterface *interface = QAccessible::queryAccessibleInterface(botao);
    QVERIFY(interface && interface->actionInterface());
    interface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    fechaPelaAreaDeTrabalho(t.janela());
    QVERIFY(!t.janela()->isVisible());
    QTest::qWait(500);
    InterfaceEpson::aguardaSegundoPlano();

    QCOMPARE(conta(kLeituraX), 0);
    QCOMPARE(chamadas().last(), kFechar);
    QCOMPARE(respostas.textos(), QStringList());
}

void TstSaida::quitAntesDoInicio()
{
    // The application is told to quit the moment its event loop runs, before
    // the window's start-up has begun, and the printer takes 2.5 s to close
    // its port: the window goes at once, and the program ends as soon as the
    // printer is done. Qt drops a quit still queued when a wait starts.
    ImpressoraFalsa::instala();
    std::atomic<bool> primeira{true};
    ImpressoraFalsa::aoEntrar() = [&](const QString &f) {
        if (f == kFechar && primeira.exchange(false))
            QThread::msleep(2500);
    };
    QElapsedTimer relogio;
    relogio.start();
    struct VigiaOculta : QObject {
        qint64 ms = -1;
        QElapsedTimer *desde = nullptr;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (o == FrmPrincipal && e->type() == QEvent::Hide && ms < 0)
                ms = desde->elapsed();
            return false;
        }
    } oculta;
    oculta.desde = &relogio;
    qApp->installEventFilter(&oculta);
    QTimer::singleShot(0, [] { QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit)); });
    // A lost quit would leave the program running.
    QTimer vigia;
    vigia.setSingleShot(true);
    QObject::connect(&vigia, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    vigia.start(8000);
    const int status = executaJanela();
    qApp->removeEventFilter(&oculta);
    ImpressoraFalsa::aoEntrar() = nullptr;

    QCOMPARE(status, 0);
    QVERIFY2(oculta.ms >= 0 && oculta.ms < 1000, qPrintable(QString::number(oculta.ms)));
    QVERIFY2(relogio.elapsed() < 4000, qPrintable(QString::number(relogio.elapsed())));
    QCOMPARE(chamadas().last(), kFechar);
}

void TstSaida::exitNumComando_data()
{
    QTest::addColumn<QString>("comando");
    QTest::addColumn<QString>("retida");
    QTest::addColumn<QStringList>("nuncaDepois");
    // The rest of a connection, and the Z that follows its own clock read.
    QTest::newRow("conexão") << "bAtivar" << "EPSON_Obter_Dados_Impressora"
                             << QStringList{QStringLiteral("EPSON_Obter_GT"), QStringLiteral("EPSON_Obter_Dados_Jornada")};
    QTest::newRow("Redução Z com ajuste") << "btnTirarReducaoZ" << "EPSON_Obter_Hora_Relogio"
                                          << QStringList{QStringLiteral("EPSON_RelatorioFiscal_RZ")};
}

void TstSaida::exitNumComando()
{
    // exit() (what Qt 5's quit() is) while a command waits for the printer:
    // every loop ends, the call out is waited for, and then nothing more is
    // sent, least of all a Z reduction; the window closes and lets go of its
    // port, as after any close.
    QFETCH(QString, comando);
    QFETCH(QString, retida);
    QFETCH(QStringList, nuncaDepois);
    ImpressoraFalsa::instala();
    std::unique_ptr<Retencao> retencao;
    bool oculta = false;
    struct VigiaOculta : QObject {
        bool *oculta = nullptr;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (o == FrmPrincipal && e->type() == QEvent::Hide)
                *oculta = true;
            return false;
        }
    } vigiaOculta;
    vigiaOculta.oculta = &oculta;
    qApp->installEventFilter(&vigiaOculta);
    std::thread libera;
    quandoPronta([&] {
        TFrmPrincipal *janela = FrmPrincipal;
        if (comando != QLatin1String("bAtivar")) {
            janela->findChild<QAbstractButton *>(QStringLiteral("bAtivar"))->click();
            janela->findChild<QTabWidget *>(QStringLiteral("PGPrincipal"))->setCurrentIndex(1);
            janela->findChild<QAbstractButton *>(QStringLiteral("RgAjustaHorario_1"))->click();
        }
        retencao = std::make_unique<Retencao>(retida);
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY(retencao->entrou());
            // The call comes back while the window's thread waits for it,
            // where no timer runs.
            libera = std::thread([&] {
                QThread::msleep(300);
                retencao->libera();
            });
            QCoreApplication::exit(0);
        });
        janela->findChild<QAbstractButton *>(QLatin1String(comando.toLatin1()))->click();
    });
    QElapsedTimer relogio;
    relogio.start();
    const int status = executaJanela();
    if (libera.joinable())
        libera.join();
    qApp->removeEventFilter(&vigiaOculta);

    QCOMPARE(status, 0);
    QVERIFY2(relogio.elapsed() < 8000, qPrintable(QString::number(relogio.elapsed())));
    const QStringList feitas = chamadas();
    const int retidaEm = int(feitas.lastIndexOf(retida));
    QVERIFY(retidaEm >= 0);
    for (const QString &depois : feitas.mid(retidaEm))
        for (const QString &f : nuncaDepois)
            QVERIFY2(!depois.startsWith(f), qPrintable(feitas.join(QLatin1Char(' '))));
    QVERIFY(oculta);
    QCOMPARE(feitas.last(), kFechar);
}

void TstSaida::impressoraQueNaoResponde_data()
{
    QTest::addColumn<QString>("cenario");
    QTest::newRow("no início") << "inicio";
    QTest::newRow("numa leitura do relógio") << "leitura";
    QTest::newRow("num comando") << "comando";
}

void TstSaida::impressoraQueNaoResponde()
{
    QFETCH(QString, cenario);
    QProcess filho;
    filho.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer relogio;
    relogio.start();
    filho.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--filho"), cenario});
    QVERIFY(filho.waitForStarted());
    // Each line of the child: an event and the child's milliseconds since
    // it started. Its clock starts after the test's, so an interval from one
    // of its events to the end as seen here is, if anything, too long.
    QHash<QString, qint64> quando;
    const bool terminou = filho.waitForFinished(30000);
    const qint64 fim = relogio.elapsed();
    if (!terminou) {
        filho.kill();
        filho.waitForFinished();
    }
    for (const QByteArray &linha : filho.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> partes = linha.trimmed().split(' ');
        if (partes.size() == 2)
            quando.insert(QString::fromLatin1(partes[0]), partes[1].toLongLong());
    }
    QVERIFY2(terminou, qPrintable(QStringLiteral("ainda rodando; eventos: %1").arg(quando.keys().join(' '))));
    QCOMPARE(filho.exitStatus(), QProcess::NormalExit);
    QCOMPARE(filho.exitCode(), 0);
    QVERIFY(quando.contains(QStringLiteral("fechou")));
    QVERIFY(!quando.contains(QStringLiteral("sem-conexao")));
    QVERIFY(quando.contains(QStringLiteral("oculta")) == (cenario != QLatin1String("comando")));
    // The call never returned: the process ended without waiting for it.
    QVERIFY(!quando.contains(QStringLiteral("fim")));
    const qint64 fechou = quando.value(QStringLiteral("fechou"));
    if (cenario == QLatin1String("comando")) {
        // A command's result matters: the close waits ten seconds before
        // leaving at once is offered, then leaving is immediate.
        const qint64 oferecido = quando.value(QStringLiteral("sair-agora"), -1) - fechou;
        QVERIFY2(oferecido >= 10000 && oferecido < 12000, qPrintable(QString::number(oferecido)));
        QVERIFY2(fim - quando.value(QStringLiteral("sair-agora")) < 1500, qPrintable(QString::number(fim)));
    } else {
        QVERIFY2(fim - fechou < 6500, qPrintable(QString::number(fim - fechou)));
    }
}

// The child: the program's own window and end, on a printer one of whose
// calls never returns.
static int filho(const QString &cenario)
{
    QElapsedTimer desde;
    desde.start();
    const auto diz = [&desde](const char *evento) {
        std::printf("%s %lld\n", evento, static_cast<long long>(desde.elapsed()));
        std::fflush(stdout);
    };
    ImpressoraFalsa::instala();
    static QSemaphore nunca;
    const QString presa = cenario == QLatin1String("inicio")    ? kFechar
            : cenario == QLatin1String("leitura")               ? QStringLiteral("EPSON_Obter_Hora_Relogio")
                                                                : kLeituraX;
    static std::atomic<bool> prende{cenario == QLatin1String("inicio")};
    ImpressoraFalsa::aoEntrar() = [presa](const QString &f) {
        if (f == presa && prende)
            nunca.acquire();
    };
    const auto fecha = [diz] {
        diz("fechou");
        fechaPelaAreaDeTrabalho(FrmPrincipal);
        if (!FrmPrincipal->isVisible())
            diz("oculta");
    };

    if (cenario == QLatin1String("inicio")) {
        QTimer::singleShot(300, fecha);
        const int status = executaJanela();
        diz("fim");
        return status;
    }
    quandoPronta([=] {
        QTest::mouseClick(FrmPrincipal->findChild<QAbstractButton *>(QStringLiteral("bAtivar")), Qt::LeftButton);
        if (FrmPrincipal->findChild<QAbstractButton *>(QStringLiteral("bAtivar"))->text() != QLatin1String("Desativar"))
            diz("sem-conexao");
        prende = true;
        if (cenario == QLatin1String("leitura")) {
            // The window's own tick, a second on, sends the read that hangs.
            QTimer::singleShot(1500, fecha);
            return;
        }
        QTimer::singleShot(0, [=] {
            QTimer::singleShot(1000, fecha);
            saiAgoraQuandoOferecido([=] { diz("sair-agora"); });
        });
        QTest::mouseClick(FrmPrincipal->findChild<QAbstractButton *>(QStringLiteral("BtLeituraX")),
                          Qt::LeftButton);
    });
    const int status = executaJanela();
    diz("fim");
    return status;
}

int main(int argc, char *argv[])
{
    QApplication aplicacao(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--filho") == 0)
        return filho(QString::fromLatin1(argv[2]));
    TstSaida teste;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&teste, argc, argv);
}

#include "tst_saida.moc"
