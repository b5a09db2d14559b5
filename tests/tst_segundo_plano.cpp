// The once-a-second clock read does not hold the window: while the printer is
// slow to answer it, the user's clicks and keys take effect at once, a command
// waits behind that one read, and an answer that comes back too late is not
// written. A command's calls share one "Aguarde" box; a tick never shows one.
#include "CaixaAguarde.h"
#include "Caixas.h"
#include "Espera.h"
#include "FioImpressora.h"
#include "ImpressoraFalsa.h"
#include "JanelaTeste.h"

#include <QApplication>
#include <QDateEdit>
#include <QLabel>
#include <QTabBar>
#include <QTest>
#include <QThread>
#include <QWindow>

#include <algorithm>
#include <optional>
#include <thread>

using ImpressoraFalsa::chamadas;
using ImpressoraFalsa::conta;

namespace {

const QString kRelogio = QStringLiteral("EPSON_Obter_Hora_Relogio");
const QString kLinhaNova = QStringLiteral("Data: 01/02/2027   Hora: 08:09:10");

// Through the window, as the desktop delivers a click.
void clicaNaJanela(JanelaTeste &t, QWidget *w, QPoint p)
{
    QTest::mouseClick(t.janela()->windowHandle(), Qt::LeftButton, {}, w->mapTo(t.janela(), p));
}

void clicaNaJanela(JanelaTeste &t, const char *nome)
{
    QWidget *w = t.controle(nome);
    clicaNaJanela(t, w, w->rect().center());
}

bool aguardaRespostas()
{
    return QTest::qWaitFor([] { return InterfaceEpson::respostasPendentes() == 0; }, 15000);
}

enum class Entrada { Aba, LeituraX, Desativar, DataDoLmf, Sair };

} // namespace

Q_DECLARE_METATYPE(Entrada)

class TstSegundoPlano : public QObject
{
    Q_OBJECT
private slots:
    void entradaDuranteLeitura_data();
    void entradaDuranteLeitura();
    void respostaDepoisDaJanela();
    void relogioDoComputadorSempre();
    void umaCaixaPorAcao();
    void tiqueSemCaixa();
};

void TstSegundoPlano::entradaDuranteLeitura_data()
{
    QTest::addColumn<Entrada>("entrada");
    QTest::newRow("aba Redução Z") << Entrada::Aba;
    QTest::newRow("Leitura X") << Entrada::LeituraX;
    QTest::newRow("Desativar") << Entrada::Desativar;
    QTest::newRow("tecla na data do LMF") << Entrada::DataDoLmf;
    QTest::newRow("Sair") << Entrada::Sair;
}

void TstSegundoPlano::entradaDuranteLeitura()
{
    QFETCH(Entrada, entrada);

    JanelaTeste t;
    t.conecta();
    if (entrada == Entrada::DataDoLmf)
        t.clica("btLMFData");
    const QString linhaAntes = t.texto("lbDataHora");
    ImpressoraFalsa::roteiro().dataHora = "01022027080910";
    Caixas respostas;

    Retencao retencao(kRelogio);
    const int leiturasAntes = conta(kRelogio);
    t.tiqueSemEsperar();
    QTRY_VERIFY(retencao.entrou());
    // Later ticks make no read of their own while that one is out.
    t.tiqueSemEsperar();
    t.tiqueSemEsperar();
    const qsizetype chamadasAntes = chamadas().size();

    // A command's first call waits behind the read: the handler is already
    // waiting for it when the printer lets the read go.
    bool comandoEsperava = false;
    const auto liberaDepois = [&](const QString &funcaoDoComando) {
        QTimer::singleShot(150, [&, funcaoDoComando, vezes = conta(funcaoDoComando)] {
            comandoEsperava = InterfaceEpson::emChamada() && conta(funcaoDoComando) == vezes;
            retencao.libera();
        });
    };
    const auto chamadasDepois = [&] { return chamadas().mid(chamadasAntes); };
    const QStringList sucesso{QStringLiteral("Operação Executada Com Sucesso!")};

    switch (entrada) {
    case Entrada::Aba: {
        QTabBar *abas = t.controle<QTabWidget>("PGPrincipal")->tabBar();
        const QString linhaZ = t.texto("lbDataHoraECF");
        clicaNaJanela(t, abas, abas->tabRect(1).center());
        QCOMPARE(t.pagina(), 1);
        // The read is still out: the input did not wait for it.
        QCOMPARE(InterfaceEpson::respostasPendentes(), 1);
        retencao.libera();
        QVERIFY(aguardaRespostas());
        // Read for the main page, answered on the other: written nowhere.
        QCOMPARE(t.texto("lbDataHora"), linhaAntes);
        QCOMPARE(t.texto("lbDataHoraECF"), linhaZ);
        QCOMPARE(chamadasDepois(), QStringList{kRelogio});
        break;
    }
    case Entrada::LeituraX:
        liberaDepois(QStringLiteral("EPSON_RelatorioFiscal_LeituraX"));
        clicaNaJanela(t, "BtLeituraX");
        QVERIFY(comandoEsperava);
        QCOMPARE(chamadasDepois(), (QStringList{kRelogio, QStringLiteral("EPSON_RelatorioFiscal_LeituraX")}));
        QCOMPARE(respostas.textos(), sucesso);
        // Still connected, still the main page: the answer belongs there.
        QCOMPARE(t.texto("lbDataHora"), kLinhaNova);
        break;
    case Entrada::Desativar:
        liberaDepois(QStringLiteral("EPSON_Serial_Fechar_Porta"));
        clicaNaJanela(t, "bAtivar");
        QVERIFY(comandoEsperava);
        QCOMPARE(chamadasDepois(), (QStringList{kRelogio, QStringLiteral("EPSON_Serial_Fechar_Porta")}));
        QCOMPARE(t.texto("bAtivar"), QStringLiteral("Ativar"));
        QVERIFY(aguardaRespostas());
        QCOMPARE(t.texto("lbDataHora"), QString());
        break;
    case Entrada::DataDoLmf: {
        auto *data = t.controle<QDateEdit>("dtInicial");
        const QDate antes = data->date();
        // Into the day, then one day up, as typed.
        clicaNaJanela(t, data, QPoint(6, data->height() / 2));
        QTest::keyClick(t.janela()->windowHandle(), Qt::Key_Up);
        QCOMPARE(data->date(), antes.addDays(1));
        // The read is still out: the input did not wait for it.
        QCOMPARE(InterfaceEpson::respostasPendentes(), 1);
        retencao.libera();
        QVERIFY(aguardaRespostas());
        QCOMPARE(chamadasDepois(), QStringList{kRelogio});
        QCOMPARE(t.texto("lbDataHora"), kLinhaNova);
        QVERIFY(respostas.vistas.isEmpty());
        break;
    }
    case Entrada::Sair:
        // The window goes at once, read or no read; the port is closed
        // behind the read, once the printer lets it go.
        clicaNaJanela(t, "btSair");
        QVERIFY(!t.janela()->isVisible());
        QVERIFY(!InterfaceEpson::emChamada());
        retencao.libera();
        QTRY_COMPARE(chamadasDepois(), (QStringList{kRelogio, QStringLiteral("EPSON_Serial_Fechar_Porta")}));
        QVERIFY(aguardaRespostas());
        QCOMPARE(t.texto("lbDataHora"), QString());
        break;
    }
    QCOMPARE(conta(kRelogio), leiturasAntes + 1);
}

void TstSegundoPlano::respostaDepoisDaJanela()
{
    std::optional<JanelaTeste> t;
    t.emplace();
    t->conecta();
    Retencao retencao(kRelogio);
    t->tiqueSemEsperar();
    QTRY_VERIFY(retencao.entrou());
    // The window goes while its read is out; the printer answers later.
    std::thread printer([&] {
        QThread::msleep(200);
        retencao.libera();
    });
    t.reset();
    printer.join();
    QVERIFY(aguardaRespostas());
}

void TstSegundoPlano::relogioDoComputadorSempre()
{
    JanelaTeste t;
    t.conecta();
    t.vaiParaPagina(1);
    ImpressoraFalsa::roteiro().dataHora = "01022027080910";
    Retencao retencao(kRelogio);
    const int leiturasAntes = conta(kRelogio);
    t.tiqueSemEsperar();
    QTRY_VERIFY(retencao.entrou());

    // The computer's own clock does not wait for the printer's.
    t.controle<QLabel>("lbDataHoraMicro")->setText(QStringLiteral("x"));
    t.tiqueSemEsperar();
    QVERIFY(t.texto("lbDataHoraMicro").startsWith(QStringLiteral("Data: ")));

    retencao.libera();
    QVERIFY(aguardaRespostas());
    QCOMPARE(conta(kRelogio), leiturasAntes + 1);
    QCOMPARE(t.texto("lbDataHoraECF"), kLinhaNova);
}

void TstSegundoPlano::umaCaixaPorAcao()
{
    JanelaTeste t;
    // Every call of "Ativar" takes longer than the box's delay.
    ImpressoraFalsa::aoEntrar() = [](const QString &) { QThread::msleep(700); };
    VigiaCaixaAguarde vigia;
    QStringList textos;
    int maisSegundos = 0;
    bool soOTitulo = true;
    QTimer espia;
    espia.setInterval(20);
    connect(&espia, &QTimer::timeout, [&] {
        CaixaAguarde *c = aguardeVisivel();
        if (!c)
            return;
        const QString texto = c->findChild<QLabel *>(QStringLiteral("lbOperacao"))->text();
        if (textos.isEmpty() || textos.last() != texto)
            textos << texto;
        const QString segundos = c->findChild<QLabel *>(QStringLiteral("lbSegundos"))->text();
        maisSegundos = std::max(maisSegundos, segundos.section(QLatin1Char(' '), 0, 0).toInt());
        const Qt::WindowFlags f = c->windowFlags();
        soOTitulo = soOTitulo && (f & Qt::WindowTitleHint)
                && !(f & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                          | Qt::WindowSystemMenuHint | Qt::WindowContextHelpButtonHint));
    });
    espia.start();
    t.clica("bAtivar");
    espia.stop();
    ImpressoraFalsa::aoEntrar() = nullptr;

    QCOMPARE(t.texto("bAtivar"), QStringLiteral("Desativar"));
    QCOMPARE(vigia.vezes, 1);
    QCOMPARE(textos, (QStringList{QStringLiteral("Procurando a impressora…"),
                                  QStringLiteral("Lendo os dados da impressora…"),
                                  QStringLiteral("Lendo o relógio da impressora…"),
                                  QStringLiteral("Lendo o Grande Total…"),
                                  QStringLiteral("Lendo a situação da jornada fiscal…")}));
    // Counted from the action's first wait, not from each call's.
    QVERIFY2(maisSegundos >= 2, qPrintable(QString::number(maisSegundos)));
    QVERIFY(soOTitulo);
    QVERIFY(!aguardeVisivel());
    QVERIFY(!QGuiApplication::overrideCursor());
}

void TstSegundoPlano::tiqueSemCaixa()
{
    JanelaTeste t;
    t.conecta();
    ImpressoraFalsa::roteiro().dataHora = "01022027080910";
    ImpressoraFalsa::aoEntrar() = [](const QString &f) {
        if (f == kRelogio)
            QThread::msleep(700);
    };
    VigiaCaixaAguarde vigia;
    t.tique();
    t.tique();
    ImpressoraFalsa::aoEntrar() = nullptr;
    QCOMPARE(t.texto("lbDataHora"), kLinhaNova);
    QCOMPARE(vigia.vezes, 0);
    QVERIFY(!QGuiApplication::overrideCursor());
}

QTEST_MAIN(TstSegundoPlano)
#include "tst_segundo_plano.moc"
