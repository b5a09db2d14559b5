// A printer that takes its time over a command. The library is called on its
// own thread while the window waits: the window goes on painting, takes no
// input, skips its clock ticks' reads, holds a close until the command is
// done, and after a moment says what the printer is doing.
#include "CaixaAguarde.h"
#include "Caixas.h"
#include "Espera.h"
#include "FioImpressora.h"
#include "ImpressoraFalsa.h"
#include "JanelaTeste.h"
#include "RelogioComputador.h"

#include <QApplication>
#include <QLabel>
#include <QRadioButton>
#include <QSemaphore>
#include <QTabBar>
#include <QTest>
#include <QThread>
#include <QWindow>

#include <atomic>

using ImpressoraFalsa::chamadas;
using ImpressoraFalsa::conta;

namespace {

// Holds the first call of one library function until the test releases it,
// and meanwhile runs `enquantoBloqueada` on the window's thread, inside the
// window's wait. A watchdog releases it anyway, so that a fault shows as a
// failed check rather than a hung test.
class Portao
{
public:
    // Must be built on the window's thread: the watchdog timer runs there. The hook it installs
    // captures this object, so one gate at a time may exist and it must outlive the call it holds.
    Portao(const QString &funcao, std::function<void()> enquantoBloqueada)
        : m_funcao(funcao)
        , m_enquantoBloqueada(std::move(enquantoBloqueada))
    {
        ImpressoraFalsa::aoEntrar() = [this](const QString &f) {
            // The name is compared first, so calls of other functions do not use up the gate. The
            // exchange lets one call of the named function through to the hold; later ones return
            // at once.
            if (f != m_funcao || m_usado.exchange(true))
                return;
            // This runs on the library's thread. Queuing to qApp moves the callback to the
            // window's thread, where it runs only if the window keeps handling events while it
            // waits.
            QMetaObject::invokeMethod(
                    qApp,
                    [this] {
                        // A failed QVERIFY returns from the callback alone, so the release below
                        // still happens and the library call can finish.
                        m_enquantoBloqueada();
                        libera();
                    },
                    Qt::QueuedConnection);
            // The semaphore starts at zero, so the library's thread stops here. A release that
            // came earlier is kept, and the call then passes straight through.
            m_liberada.acquire();
        };
        m_vigia.setSingleShot(true);
        QObject::connect(&m_vigia, &QTimer::timeout, [this] { libera(); });
        // The 15 seconds count from construction, not from the held call, and the timeout needs a
        // running event loop to arrive.
        m_vigia.start(15000);
    }
    ~Portao()
    {
        // Release comes before the hook is cleared, so a library thread still held is let go.
        libera();
        ImpressoraFalsa::aoEntrar() = nullptr;
    }

    void libera()
    {
        // The callback, the watchdog and the destructor may all come here; the exchange makes the
        // first one release the semaphore and the others do nothing.
        if (!m_aberta.exchange(true))
            m_liberada.release();
    }
    bool usado() const { return m_usado; }

private:
    QString m_funcao;
    std::function<void()> m_enquantoBloqueada;
    // Atomic because the hook sets it on the library's thread while the test reads it on the
    // window's.
    std::atomic<bool> m_usado{false};
    std::atomic<bool> m_aberta{false};
    QSemaphore m_liberada;
    QTimer m_vigia;
};

// Counts the paint events one widget receives.
class ContaPinturas : public QObject
{
public:
    // The widget holds a plain pointer to this filter; Qt drops it when the filter is destroyed,
    // so a counter may live for less time than its widget.
    explicit ContaPinturas(QWidget *w) { w->installEventFilter(this); }
    int pinturas = 0;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++pinturas;
        // False passes the event on, so the widget still paints itself.
        return false;
    }
};

enum class Preparo { Nenhum, Conectado, PainelLmf, PaginaZ };

// The panel and the Z page are both reached through a connected window. Nenhum leaves it
// unconnected, for the rows whose own button does the connecting.
void prepara(JanelaTeste &t, Preparo p)
{
    if (p == Preparo::Nenhum)
        return;
    t.conecta();
    if (p == Preparo::PainelLmf)
        t.clica("btLMFData");
    if (p == Preparo::PaginaZ)
        t.clica("BtnReducaoZ");
}

// What the user can see and change; a click or key that got through changes
// some of it, or makes a library call.
struct Foto {
    int chamadas;
    int pagina;
    bool painelLmf;
    QString ativar;
    // Compared by position, which works because the radio buttons are found in the same order in
    // both snapshots.
    QList<bool> marcados;
    // Compared as an address and never dereferenced.
    QWidget *foco;
    bool operator==(const Foto &o) const
    {
        return chamadas == o.chamadas && pagina == o.pagina && painelLmf == o.painelLmf && ativar == o.ativar
                && marcados == o.marcados && foco == o.foco;
    }
};

Foto fotografa(const JanelaTeste &t)
{
    // The values follow the order in which the fields are declared; the empty braces are the list
    // of checked buttons, filled by the loop below.
    Foto f{int(chamadas().size()), t.pagina(), t.controle("PnLMFData")->isVisible(), t.texto("bAtivar"), {},
           QApplication::focusWidget()};
    for (auto *r : t.janela()->findChildren<QRadioButton *>())
        f.marcados << r->isChecked();
    return f;
}

} // namespace

// Lets QtTest carry the enum in a data column. The macro specializes a Qt template, so it has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Preparo)

class TstEspera : public QObject
{
    Q_OBJECT
private slots:
    void chamadaEmCurso_data();
    void chamadaEmCurso();
    void tiqueDepoisDaChamada();
    void tiqueDuranteAjusteDoRelogio();
    void caixaAguarde_data();
    void caixaAguarde();
    void caixaAguardeCentrada();
    void fioUnicoDaImpressora();
};

// The column caixas lists the texts of the message boxes expected once the call is over; an empty
// list means that none may appear.
void TstEspera::chamadaEmCurso_data()
{
    QTest::addColumn<Preparo>("preparo");
    QTest::addColumn<QByteArray>("botao");
    QTest::addColumn<QString>("funcao");
    QTest::addColumn<QStringList>("caixas");
    const QStringList sucesso{QStringLiteral("Operação Executada Com Sucesso!")};
    QTest::newRow("ativar") << Preparo::Nenhum << QByteArray("bAtivar") << "EPSON_Serial_Abrir_PortaAD"
                            << QStringList();
    QTest::newRow("leitura X") << Preparo::Conectado << QByteArray("BtLeituraX")
                               << "EPSON_RelatorioFiscal_LeituraX" << sucesso;
    QTest::newRow("cancelar cupom") << Preparo::Conectado << QByteArray("BtCancelarCupom")
                                    << "EPSON_Fiscal_Cancelar_CupomEX" << sucesso;
    QTest::newRow("abre jornada") << Preparo::Conectado << QByteArray("btnAbreJornada")
                                  << "EPSON_RelatorioFiscal_Abrir_Jornada" << sucesso;
    QTest::newRow("LMF") << Preparo::PainelLmf << QByteArray("BitBtn2") << "EPSON_RelatorioFiscal_Leitura_MF"
                         << QStringList{QStringLiteral("Processo efetuado com Sucesso!")};
    QTest::newRow("redução Z") << Preparo::PaginaZ << QByteArray("btnTirarReducaoZ")
                               << "EPSON_RelatorioFiscal_RZEX" << QStringList();
}

// The click on the button does not return until its handler ends, so every check made during the
// call lives in the gate's callback. The callback reports back through verificou, set on its last
// line: a check that fails on the way leaves it false.
void TstEspera::chamadaEmCurso()
{
    QFETCH(Preparo, preparo);
    QFETCH(QByteArray, botao);
    QFETCH(QString, funcao);
    QFETCH(QStringList, caixas);

    JanelaTeste t;
    prepara(t, preparo);
    Caixas respostas;
    bool verificou = false;
    // Declared after the window and the answers, so it is destroyed before them and the hook is
    // gone by the time the window is.
    Portao portao(funcao, [&] {
        QVERIFY(t.janela()->isVisible());

        bool disparou = false;
        // A zero timer fires only from a running event loop, so this shows that the window's
        // thread is not blocked.
        QTimer::singleShot(0, [&] { disparou = true; });
        QTRY_VERIFY(disparou);

        // A hidden label gets no paint events, so the label is picked from the page now showing.
        auto *status = t.controle<QLabel>(t.pagina() == 0 ? "lbStatus" : "lbDataHoraECF");
        ContaPinturas pinturas(status);
        status->update();
        QTRY_VERIFY(pinturas.pinturas > 0);

        // Taken just before the input, so any difference found later comes from the clicks, keys
        // and tick below.
        const Foto antes = fotografa(t);
        const qsizetype vistas = respostas.vistas.size();
        // Through the window, as the desktop delivers a click.
        QWindow *janela = t.janela()->windowHandle();
        // The point is given in the widget's own coordinates and has to be mapped to the window's,
        // which is what the click takes.
        const auto clicaEm = [&](QWidget *w, QPoint p) {
            QTest::mouseClick(janela, Qt::LeftButton, {}, w->mapTo(t.janela(), p));
        };
        for (QAbstractButton *b : t.janela()->findChildren<QAbstractButton *>())
            if (b->isVisible())
                clicaEm(b, b->rect().center());
        // The tab that is not current is clicked; a click that got through would change the page
        // number in the snapshot.
        QTabBar *abas = t.controle<QTabWidget>("PGPrincipal")->tabBar();
        clicaEm(abas, abas->tabRect(t.pagina() == 0 ? 1 : 0).center());
        QWidget *alvo = QApplication::focusWidget() ? QApplication::focusWidget() : t.janela();
        for (int tecla : {int(Qt::Key_Space), int(Qt::Key_Return), int(Qt::Key_Escape), int(Qt::Key_Tab)})
            QTest::keyClick(alvo, Qt::Key(tecla));
        QTest::keyClick(alvo, Qt::Key_I, Qt::AltModifier);
        // A tick that read the printer's clock would add a library call, and the snapshot counts
        // those.
        t.tique();
        // Gives events queued by the input time to act before the second snapshot; without it a
        // late effect would go unseen.
        QTest::qWait(20);
        QVERIFY(fotografa(t) == antes);
        // Message boxes are not part of the snapshot, so they are compared apart.
        QCOMPARE(respostas.vistas.size(), vistas);

        // close() returns false when the window refuses the event. The request is remembered, and
        // the end of the test waits for it to be carried out.
        QVERIFY(!t.janela()->close());
        QVERIFY(t.janela()->isVisible());
        verificou = true;
    });

    // Counted before the click, since preparing the window may already have called the library.
    const int antesDoClique = conta(funcao);
    t.clica(botao.constData());

    QVERIFY(portao.usado());
    QVERIFY(verificou);
    // Exactly one more: neither the clicks nor the keys sent during the wait started the operation
    // again.
    QCOMPARE(conta(funcao), antesDoClique + 1);
    QCOMPARE(respostas.textos(), caixas);
    // The held close, done once the handler was over: the port closed last.
    QTRY_VERIFY(!t.janela()->isVisible());
    QTRY_COMPARE(chamadas().last(), QStringLiteral("EPSON_Serial_Fechar_Porta"));
}

void TstEspera::tiqueDepoisDaChamada()
{
    JanelaTeste t;
    t.conecta();
    Caixas respostas;
    // Starts at -1 so that the 0 expected below also proves the callback ran.
    int duranteAChamada = -1;
    Portao portao(QStringLiteral("EPSON_RelatorioFiscal_LeituraX"), [&] {
        const int antes = conta(QStringLiteral("EPSON_Obter_Hora_Relogio"));
        t.tique();
        t.tique();
        duranteAChamada = conta(QStringLiteral("EPSON_Obter_Hora_Relogio")) - antes;
    });
    t.clica("BtLeituraX");
    QCOMPARE(duranteAChamada, 0);

    // Counted afresh after the call, so the single tick below must give a single read: ticks
    // resume at once.
    const int antes = conta(QStringLiteral("EPSON_Obter_Hora_Relogio"));
    t.tique();
    QCOMPARE(conta(QStringLiteral("EPSON_Obter_Hora_Relogio")), antes + 1);
}

void TstEspera::tiqueDuranteAjusteDoRelogio()
{
    JanelaTeste t;
    t.conecta();
    int duranteOAjuste = -1;
    QString linhaDuranteOAjuste;
    bool ajustou = false;
    auto anterior = RelogioComputador::detalhe::trocaAjustador([&](const QDateTime &, const QElapsedTimer &) {
        // The system's answer (or the password) takes a while: the ticks keep
        // reading the printer's clock meanwhile, and its line moves on.
        const int antes = conta(QStringLiteral("EPSON_Obter_Hora_Relogio"));
        ImpressoraFalsa::roteiro().dataHora = "16122026103001";
        t.tique();
        // Read between the two ticks, so it shows the first time: "16122026103001" is day, month,
        // year, then 10:30:01.
        linhaDuranteOAjuste = t.texto("lbDataHora");
        ImpressoraFalsa::roteiro().dataHora = "16122026103002";
        t.tique();
        duranteOAjuste = conta(QStringLiteral("EPSON_Obter_Hora_Relogio")) - antes;
        ajustou = true;
        return RelogioComputador::Resultado{};
    });
    Caixas respostas({QMessageBox::Yes});
    t.clica("Button1");
    // Restored ahead of the checks, because a failed one returns from the test at once.
    RelogioComputador::detalhe::trocaAjustador(anterior);

    QVERIFY(ajustou);
    QCOMPARE(duranteOAjuste, 2);
    QCOMPARE(linhaDuranteOAjuste, QStringLiteral("Data: 16/12/2026   Hora: 10:30:01"));
    // Then the line the adjustment was made from, as it always was.
    QCOMPARE(t.texto("lbDataHora"), QStringLiteral("Data: 16/12/2026   Hora: 10:30:00"));
}

// Rows with demora false let the call answer at once and expect no waiting box; their empty texto
// is never compared.
void TstEspera::caixaAguarde_data()
{
    QTest::addColumn<Preparo>("preparo");
    QTest::addColumn<QByteArray>("botao");
    QTest::addColumn<QString>("funcao");
    QTest::addColumn<bool>("demora");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QStringList>("caixas");
    const QStringList sucesso{QStringLiteral("Operação Executada Com Sucesso!")};
    QTest::newRow("leitura X rápida") << Preparo::Conectado << QByteArray("BtLeituraX")
                                      << "EPSON_RelatorioFiscal_LeituraX" << false << QString() << sucesso;
    QTest::newRow("ativar rápido") << Preparo::Nenhum << QByteArray("bAtivar") << "EPSON_Serial_Abrir_PortaAD"
                                   << false << QString() << QStringList();
    QTest::newRow("ativar") << Preparo::Nenhum << QByteArray("bAtivar") << "EPSON_Serial_Abrir_PortaAD" << true
                            << "Procurando a impressora…" << QStringList();
    QTest::newRow("leitura X") << Preparo::Conectado << QByteArray("BtLeituraX") << "EPSON_RelatorioFiscal_LeituraX"
                               << true << "Imprimindo a Leitura X…" << sucesso;
    QTest::newRow("LMF") << Preparo::PainelLmf << QByteArray("BitBtn2") << "EPSON_RelatorioFiscal_Leitura_MF"
                         << true << "Imprimindo a Leitura da Memória Fiscal…"
                         << QStringList{QStringLiteral("Processo efetuado com Sucesso!")};
    QTest::newRow("redução Z") << Preparo::PaginaZ << QByteArray("btnTirarReducaoZ") << "EPSON_RelatorioFiscal_RZEX"
                               << true << "Emitindo a Redução Z…" << QStringList();
    QTest::newRow("abre jornada") << Preparo::Conectado << QByteArray("btnAbreJornada")
                                  << "EPSON_RelatorioFiscal_Abrir_Jornada" << true << "Abrindo a jornada fiscal…"
                                  << sucesso;
}

void TstEspera::caixaAguarde()
{
    QFETCH(Preparo, preparo);
    QFETCH(QByteArray, botao);
    QFETCH(QString, funcao);
    QFETCH(bool, demora);
    QFETCH(QString, texto);
    QFETCH(QStringList, caixas);

    JanelaTeste t;
    prepara(t, preparo);
    VigiaCaixaAguarde vigia;
    Caixas respostas;
    bool aguardeSobreAResposta = false;
    // Runs as a message box opens and notes whether the waiting box is still up. It must not be:
    // the printer's answer may not appear beneath or beside it.
    respostas.aoAbrir = [&](QMessageBox *) { aguardeSobreAResposta = aguardeVisivel() != nullptr; };

    bool vista = false;
    // Created for the slow rows alone, but kept out here so that the gate lasts through the click
    // below.
    std::unique_ptr<Portao> portao;
    if (demora) {
        portao = std::make_unique<Portao>(funcao, [&] {
            // The box comes up after a delay, so it is polled for while the gate holds the call.
            QTRY_VERIFY_WITH_TIMEOUT(aguardeVisivel(), 5000);
            CaixaAguarde *c = aguardeVisivel();
            QCOMPARE(c->windowTitle(), QStringLiteral("Aguarde"));
            QCOMPARE(c->findChild<QLabel *>(QStringLiteral("lbOperacao"))->text(), texto);
            // Nothing to press: the box goes when the printer answers.
            for (QAbstractButton *b : c->findChildren<QAbstractButton *>())
                QVERIFY(!b->isVisible());
            // Activation is the window system's answer, and may come a moment
            // after the box is shown.
            QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), c, 5000);
            // The pointer is null when no override cursor is set, so it is checked before its
            // shape is read.
            QVERIFY(QGuiApplication::overrideCursor());
            QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
            // Esc does not take it away while the printer works; the seconds count.
            QTest::keyClick(c, Qt::Key_Escape);
            // Waiting for the count to reach one second also gives Esc time to take effect, so the
            // check after it would notice a box that had closed or been replaced.
            QTRY_COMPARE_WITH_TIMEOUT(c->findChild<QLabel *>(QStringLiteral("lbSegundos"))->text(),
                                      QStringLiteral("1 segundo"), 5000);
            QCOMPARE(aguardeVisivel(), c);
            vista = true;
        });
    }

    t.clica(botao.constData());

    // One appearance in a slow row rules out a box that blinks off and on; zero in a quick row
    // rules out a flash.
    QCOMPARE(vigia.vezes, demora ? 1 : 0);
    // Quick rows have no gate, so vista stays false there; in slow rows it is true only if every
    // check in the callback passed.
    QCOMPARE(vista, demora);
    QCOMPARE(respostas.textos(), caixas);
    QVERIFY(!aguardeSobreAResposta);
    QVERIFY(!aguardeVisivel());
    QVERIFY(!QGuiApplication::overrideCursor());
}

void TstEspera::caixaAguardeCentrada()
{
    // A slow printer over a whole connect: the box's text changes at each
    // call, and so does its width; it must stay centred on the window.
    JanelaTeste t;
    // The sleep is on the library's thread, at every call, so the window's thread stays free to
    // show the box and run the sampling timer.
    ImpressoraFalsa::aoEntrar() = [](const QString &) { QThread::msleep(350); };
    QStringList textos;
    // Kept in step with textos: the same index gives a text and its distance from the centre.
    QList<int> desvios;
    QTimer amostra;
    QObject::connect(&amostra, &QTimer::timeout, [&] {
        CaixaAguarde *c = aguardeVisivel();
        if (!c)
            return;
        const QString texto = c->findChild<QLabel *>(QStringLiteral("lbOperacao"))->text();
        // Samples that repeat the last text are skipped, so each change of text is measured once.
        if (!textos.isEmpty() && textos.last() == texto)
            return;
        // The new text's size is laid out first.
        QTest::qWait(20);
        textos << texto;
        // Horizontal and vertical offsets are added: 1 px off in each direction gives 2, which
        // passes below, while 2 and 1 give 3 and fail.
        desvios << (c->frameGeometry().center() - t.janela()->frameGeometry().center()).manhattanLength();
    });
    amostra.start(10);
    t.clica("bAtivar");
    // Removed before the checks, so a failed one cannot leave later tests with a slow printer.
    ImpressoraFalsa::aoEntrar() = nullptr;

    // With fewer than three texts the box would hardly have changed width, and the centring check
    // would prove little.
    QVERIFY2(textos.size() >= 3, qPrintable(textos.join(QLatin1String(" | "))));
    for (int i = 0; i < desvios.size(); ++i)
        QVERIFY2(desvios[i] <= 2, qPrintable(QStringLiteral("%1: %2 px").arg(textos[i]).arg(desvios[i])));
}

void TstEspera::fioUnicoDaImpressora()
{
    // The fake checks each call on entry (thread and overlap) and stops the
    // run on a breach; here a whole session makes sure it saw them all.
    JanelaTeste t;
    Caixas respostas;
    // Button1 adjusts the computer's clock; this replacement returns an empty result and leaves
    // the real clock alone.
    auto anterior = RelogioComputador::detalhe::trocaAjustador(
            [](const QDateTime &, const QElapsedTimer &) { return RelogioComputador::Resultado{}; });
    t.conecta();
    t.tique();
    // The order matters from here on: btLMFData opens the panel holding BitBtn2, BtnReducaoZ the
    // page holding btnTirarReducaoZ, and btSair closes the window, so it goes last.
    for (const char *botao : {"BtLeituraX", "BtCancelarCupom", "BtCancComprovante", "btnAbreJornada", "Button1"})
        t.clica(botao);
    t.clica("btLMFData");
    t.clica("BitBtn2");
    t.clica("BtnReducaoZ");
    t.tique();
    t.clica("btnTirarReducaoZ");
    t.clica("btSair");
    RelogioComputador::detalhe::trocaAjustador(anterior);

    QVERIFY(!t.janela()->isVisible());
    // A null id would mean that no call was recorded, and the comparison with the window's thread
    // would then pass for nothing.
    QVERIFY(ImpressoraFalsa::fioDasChamadas());
    QVERIFY(ImpressoraFalsa::fioDasChamadas() != QThread::currentThreadId());
    // Each function must have been called at least once, or the session would say nothing about
    // the thread it runs on. The name is the failure message.
    for (const char *f : {"EPSON_Serial_Abrir_PortaAD", "EPSON_Serial_Fechar_Porta", "EPSON_Obter_Dados_Impressora",
                          "EPSON_Obter_GT", "EPSON_Obter_Hora_Relogio", "EPSON_Obter_Dados_Jornada",
                          "EPSON_RelatorioFiscal_LeituraX", "EPSON_Fiscal_Cancelar_CupomEX",
                          "EPSON_NaoFiscal_Cancelar_ComprovanteEX", "EPSON_RelatorioFiscal_Abrir_Jornada",
                          "EPSON_RelatorioFiscal_Leitura_MF", "EPSON_RelatorioFiscal_RZEX"})
        QVERIFY2(conta(QString::fromLatin1(f)) > 0, f);
}

// Creates a QApplication, which the widgets need and to which the gate posts its callback.
QTEST_MAIN(TstEspera)
#include "tst_espera.moc"
