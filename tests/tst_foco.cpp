// Where the keyboard focus goes when the control that holds it is disabled or
// hidden under the user: the LMF panel opening and closing, the Z reduction
// page coming and going. Each case is a few steps through the window, then two
// presses of Enter, the keys a user hits without looking: they must set no
// clock, ask no question and run no Z reduction.
#include "Caixas.h"
#include "ImpressoraFalsa.h"
#include "JanelaTeste.h"
#include "RelogioComputador.h"

#include <QApplication>
#include <QDateEdit>
#include <QTest>
#include <QWindow>

using ImpressoraFalsa::conta;
using ImpressoraFalsa::roteiro;

class TstFoco : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void doisEnters_data();
    void doisEnters();

private:
    int m_ajustes = 0;
};

void TstFoco::init()
{
    m_ajustes = 0;
    // Whatever the window does, the computer's clock is never the real one.
    RelogioComputador::detalhe::trocaAjustador([this](const QDateTime &, const QElapsedTimer &) {
        ++m_ajustes;
        return RelogioComputador::Resultado{};
    });
}

void TstFoco::cleanup()
{
    RelogioComputador::detalhe::trocaAjustador({});
}

void TstFoco::doisEnters_data()
{
    // Steps: "clica X" (the mouse on a button), "foca X" (Tab brings the
    // focus to X), "tecla Enter|Esc", "aba N" (a click on a page's tab),
    // "jornada N" (the fiscal-day code the printer reports from then on).
    QTest::addColumn<QStringList>("passos");
    QTest::addColumn<QString>("foco");  // the focused control before the two presses; "" for none
    QTest::addColumn<QStringList>("caixas");
    QTest::addColumn<int>("reducoes");
    const QStringList nenhuma;
    const QStringList lmf{QStringLiteral("Processo efetuado com Sucesso!")};

    QTest::newRow("abre o painel com o mouse") << QStringList{"clica btLMFData"} << "dtInicial" << nenhuma << 0;
    QTest::newRow("abre o painel com Enter") << QStringList{"foca btLMFData", "tecla Enter"} << "dtInicial"
                                             << nenhuma << 0;
    QTest::newRow("fecha com Cancel") << QStringList{"clica btLMFData", "clica BitBtn1"} << "btLMFData" << nenhuma
                                      << 0;
    QTest::newRow("fecha com Esc") << QStringList{"clica btLMFData", "tecla Esc"} << "btLMFData" << nenhuma << 0;
    QTest::newRow("fecha com Imprimir") << QStringList{"clica btLMFData", "clica BitBtn2"} << "btLMFData" << lmf
                                        << 0;
    QTest::newRow("fecha com Enter no Imprimir")
            << QStringList{"clica btLMFData", "foca BitBtn2", "tecla Enter"} << "btLMFData" << lmf << 0;
    QTest::newRow("Redução Z abre a página") << QStringList{"jornada 100", "clica BtnReducaoZ"}
                                             << "RgAjustaHorario_0" << nenhuma << 0;
    QTest::newRow("Redução Z de novo, depois de uma")
            << QStringList{"jornada 100", "clica BtnReducaoZ", "clica btnTirarReducaoZ", "clica BtnReducaoZ"}
            << "RgAjustaHorario_0" << nenhuma << 1;
    QTest::newRow("volta da Redução Z com o botão ainda habilitado")
            << QStringList{"jornada 100", "clica BtnReducaoZ", "clica btnTirarReducaoZ"} << "BtnReducaoZ"
            << nenhuma << 1;
    QTest::newRow("volta da Redução Z com o botão desabilitado")
            << QStringList{"jornada 100", "clica BtnReducaoZ", "jornada 000", "clica btnTirarReducaoZ"} << ""
            << nenhuma << 1;
    QTest::newRow("a aba da Redução Z, depois do foco no seu botão")
            << QStringList{"aba 1", "foca btnTirarReducaoZ", "aba 0", "foca BtLeituraX", "aba 1"}
            << "RgAjustaHorario_0" << nenhuma << 0;
}

void TstFoco::doisEnters()
{
    QFETCH(QStringList, passos);
    QFETCH(QString, foco);
    QFETCH(QStringList, caixas);
    QFETCH(int, reducoes);

    JanelaTeste t;
    roteiro().jornada = ImpressoraFalsa::dadosJornada("15122026230000", "100");
    t.conecta();
    t.janela()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(t.janela()));
    Caixas respostas;
    QWindow *janela = t.janela()->windowHandle();

    const auto tecla = [&](const QString &nome) {
        if (nome == QLatin1String("Enter"))
            QTest::keyClick(janela, Qt::Key_Return);
        else if (nome == QLatin1String("Esc"))
            QTest::keyClick(janela, Qt::Key_Escape);
        else
            QFAIL(qPrintable(QStringLiteral("tecla desconhecida: ") + nome));
    };
    for (const QString &passo : passos) {
        const QString verbo = passo.section(QLatin1Char(' '), 0, 0);
        const QString alvo = passo.section(QLatin1Char(' '), 1);
        if (verbo == QLatin1String("clica"))
            t.clica(alvo.toLatin1().constData());
        else if (verbo == QLatin1String("foca"))
            t.controle(alvo.toLatin1().constData())->setFocus(Qt::TabFocusReason);
        else if (verbo == QLatin1String("tecla"))
            tecla(alvo);
        else if (verbo == QLatin1String("aba"))
            t.vaiParaPagina(alvo.toInt());
        else if (verbo == QLatin1String("jornada"))
            roteiro().jornada = ImpressoraFalsa::dadosJornada("15122026230000", alvo.toLatin1());
        else
            QFAIL(qPrintable(QStringLiteral("passo desconhecido: ") + passo));
    }

    // A closed box leaves the window to be activated again, as a desktop
    // does at once; the focus is then the window's own.
    t.janela()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(t.janela()));
    QWidget *focado = QApplication::focusWidget();
    const QString focoVisto = !focado || focado == t.janela() ? QString() : focado->objectName();

    tecla(QStringLiteral("Enter"));
    tecla(QStringLiteral("Enter"));

    QCOMPARE(m_ajustes, 0);
    for (const CaixaVista &v : respostas.vistas)
        QVERIFY2(v.icone != QMessageBox::Question, qPrintable(v.texto));
    QCOMPARE(respostas.textos(), caixas);
    QCOMPARE(conta(QStringLiteral("EPSON_RelatorioFiscal_RZEX")) + conta(QStringLiteral("EPSON_RelatorioFiscal_RZ")),
             reducoes);
    QCOMPARE(focoVisto, foco);
}

QTEST_MAIN(TstFoco)
#include "tst_foco.moc"
