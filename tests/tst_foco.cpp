// Where the keyboard focus goes when the control that holds it is disabled or
// hidden under the user: the LMF panel opening and closing, the Z reduction
// page coming and going. Each case is a few steps through the window, then two
// presses of Enter, the keys a user hits without looking: they must set no
// clock, ask no question and run no Z reduction.
#include "Caixas.h"
#include "ImpressoraFalsa.h"
#include "JanelaTeste.h"
#include "RelogioComputador.h"

#include <QAccessible>
#include <QApplication>
#include <QTabBar>
#include <QTabWidget>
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
    void gruposDeOpcoes();
    void camposDeData();
    void nomesAcessiveis();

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

namespace {

QString focado()
{
    QWidget *w = QApplication::focusWidget();
    return w ? w->objectName() : QString();
}

} // namespace

void TstFoco::gruposDeOpcoes()
{
    // Keyboard only, from a fresh start, as a technician goes.
    JanelaTeste t;
    t.janela()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(t.janela()));
    QWindow *janela = t.janela()->windowHandle();
    QTest::keyClick(janela, Qt::Key_Tab);
    QCOMPARE(focado(), QStringLiteral("bAtivar"));
    QTest::keyClick(janela, Qt::Key_Return);
    QCOMPARE(t.texto("bAtivar"), QStringLiteral("Desativar"));
    QTest::keyClick(janela, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(t.pagina(), 1);
    QTest::keyClick(janela, Qt::Key_Tab);
    QTest::keyClick(janela, Qt::Key_Tab);
    // Tab lands on the option that is chosen, and Space there changes nothing.
    QCOMPARE(focado(), QStringLiteral("RgAjustaHorarioVerao_2"));
    QTest::keyClick(janela, Qt::Key_Space);
    QVERIFY(t.controle<QAbstractButton>("RgAjustaHorarioVerao_2")->isChecked());
    // The arrows move the choice with the focus, and back.
    QTest::keyClick(janela, Qt::Key_Left);
    QCOMPARE(focado(), QStringLiteral("RgAjustaHorarioVerao_1"));
    QVERIFY(t.controle<QAbstractButton>("RgAjustaHorarioVerao_1")->isChecked());
    QTest::keyClick(janela, Qt::Key_Right);
    QCOMPARE(focado(), QStringLiteral("RgAjustaHorarioVerao_2"));
    QVERIFY(t.controle<QAbstractButton>("RgAjustaHorarioVerao_2")->isChecked());
    // Back into the other group by Shift+Tab: its chosen option too.
    QTest::keyClick(janela, Qt::Key_Tab, Qt::ShiftModifier);
    QTest::keyClick(janela, Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(focado(), QStringLiteral("RgAjustaHorario_0"));

    t.clica("btnTirarReducaoZ");
    QCOMPARE(conta(QStringLiteral("EPSON_RelatorioFiscal_RZEX")), 1);
    QCOMPARE(ImpressoraFalsa::chamadas().filter(QStringLiteral("RZEX")), QStringList{"EPSON_RelatorioFiscal_RZEX(2)"});
}

void TstFoco::camposDeData()
{
    JanelaTeste t;
    t.conecta();
    t.janela()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(t.janela()));
    QWindow *janela = t.janela()->windowHandle();
    t.clica("btLMFData");
    auto *inicial = t.controle<QDateEdit>("dtInicial");
    auto *final = t.controle<QDateEdit>("dtFinal");
    QCOMPARE(focado(), QStringLiteral("dtInicial"));

    // Within the field the arrows go from part to part.
    inicial->setSelectedSection(QDateTimeEdit::DaySection);
    QTest::keyClick(janela, Qt::Key_Right);
    QCOMPARE(inicial->currentSection(), QDateTimeEdit::MonthSection);
    const QDate antes = inicial->date();
    QTest::keyClick(janela, Qt::Key_Up);
    QCOMPARE(inicial->date(), antes.addMonths(1));
    QTest::keyClick(janela, Qt::Key_Right);
    QTest::keyClick(janela, Qt::Key_Right);
    QCOMPARE(inicial->currentSection(), QDateTimeEdit::YearSection);
    QCOMPARE(focado(), QStringLiteral("dtInicial"));
    QTest::keyClick(janela, Qt::Key_Left);
    QCOMPARE(inicial->currentSection(), QDateTimeEdit::MonthSection);

    // One Tab leaves the field, wherever in it the cursor is; typing then
    // goes into the next one, part after part.
    QTest::keyClick(janela, Qt::Key_Tab);
    QCOMPARE(focado(), QStringLiteral("dtFinal"));
    final->setSelectedSection(QDateTimeEdit::DaySection);
    for (const char c : QByteArrayLiteral("15032026"))
        QTest::keyClick(janela, c);
    QCOMPARE(final->date(), QDate(2026, 3, 15));
    QTest::keyClick(janela, Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(focado(), QStringLiteral("dtInicial"));
    QTest::keyClick(janela, Qt::Key_Tab);
    QTest::keyClick(janela, Qt::Key_Tab);
    QCOMPARE(focado(), QStringLiteral("BitBtn1"));
}

void TstFoco::nomesAcessiveis()
{
    // What a screen reader says of each control: every one that takes the
    // focus has a name, and a button its caption without the mnemonic.
    JanelaTeste t;
    t.conecta();
    t.clica("btLMFData");
    QStringList semNome;
    QStringList botoesErrados;
    for (int pagina : {0, 1}) {
        t.controle<QTabWidget>("PGPrincipal")->setCurrentIndex(pagina);
        for (QWidget *w : t.janela()->findChildren<QWidget *>()) {
            if (!w->isVisible() || w->focusPolicy() == Qt::NoFocus || w->objectName().startsWith(QLatin1String("qt_")))
                continue;
            // A spin box's own line edit belongs to the field around it, and
            // the page control hands its focus to its tabs, checked below.
            if (qobject_cast<QAbstractSpinBox *>(w->parentWidget()) || w->focusProxy())
                continue;
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
            QVERIFY2(a, qPrintable(w->objectName()));
            const QString nome = a->text(QAccessible::Name);
            if (nome.trimmed().isEmpty())
                semNome << w->objectName();
            if (auto *b = qobject_cast<QAbstractButton *>(w); b && nome != QString(b->text()).remove(QLatin1Char('&')))
                botoesErrados << w->objectName() + QStringLiteral(": ") + nome;
        }
    }
    QVERIFY2(semNome.isEmpty(), qPrintable(semNome.join(QLatin1Char(' '))));
    QCOMPARE(botoesErrados, QStringList());
    QAccessibleInterface *abas =
            QAccessible::queryAccessibleInterface(t.controle<QTabWidget>("PGPrincipal")->tabBar());
    QVERIFY(abas->childCount() >= 2);
    QCOMPARE(abas->child(0)->text(QAccessible::Name), QStringLiteral("Principal"));
    QCOMPARE(abas->child(1)->text(QAccessible::Name), QStringLiteral("Redução Z"));
    QCOMPARE(QAccessible::queryAccessibleInterface(t.controle("dtFinal"))->text(QAccessible::Name),
             QStringLiteral("Data Final:"));
    QCOMPARE(QAccessible::queryAccessibleInterface(t.controle("edtGT"))->text(QAccessible::Name),
             QStringLiteral("GT:"));

    // The two "Redução Z" buttons share their caption; what each one does
    // tells them apart.
    const auto descricao = [&t](const char *nome) {
        return QAccessible::queryAccessibleInterface(t.controle(nome))->text(QAccessible::Description);
    };
    QCOMPARE(descricao("BtnReducaoZ"),
             QStringLiteral("Abre a página da Redução Z, onde se escolhem os ajustes antes de emiti-la"));
    QCOMPARE(descricao("btnTirarReducaoZ"),
             QStringLiteral("Emite a Redução Z na impressora agora, com os ajustes escolhidos nesta página"));
}

QTEST_MAIN(TstFoco)
#include "tst_foco.moc"
