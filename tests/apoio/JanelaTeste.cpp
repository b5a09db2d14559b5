#include "JanelaTeste.h"

#include "FioImpressora.h"
#include "ImpressoraFalsa.h"

#include <QTabBar>
#include <QTest>

JanelaTeste::JanelaTeste(Impressora impressora)
{
    if (impressora == Roteirizada)
        ImpressoraFalsa::instala();
    m_janela = std::make_unique<TFrmPrincipal>();
    controle<QTimer>("Timer1")->stop();
    m_janela->show();
    if (!QTest::qWaitForWindowExposed(m_janela.get()))
        qWarning("janela não exposta");
    // The start-up's port close runs from the event loop, as in the program.
    if (!QTest::qWaitFor([this] { return !m_janela->ocupada(); }, 15000))
        qWarning("o início da janela não terminou");
}

JanelaTeste::~JanelaTeste()
{
    m_janela.reset();
    // The port close of the window's end is made after it has gone; the next
    // test's fresh script must not be written while it runs.
    InterfaceEpson::aguardaSegundoPlano();
}

QString JanelaTeste::texto(const char *nome) const
{
    QWidget *w = controle(nome);
    if (auto *l = qobject_cast<QLabel *>(w))
        return l->text();
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        return b->text();
    qFatal("%s não tem texto", nome);
    return {};
}

QColor JanelaTeste::corFonte(const char *nome) const
{
    return controle(nome)->palette().color(QPalette::Active, QPalette::WindowText);
}

void JanelaTeste::clica(const char *nome)
{
    auto *b = controle<QAbstractButton>(nome);
    QTest::mouseClick(b, Qt::LeftButton);
}

void JanelaTeste::escolhe(const char *grupo, int indice)
{
    const QByteArray nome = QByteArray(grupo) + '_' + QByteArray::number(indice);
    QTest::mouseClick(controle<QAbstractButton>(nome.constData()), Qt::LeftButton);
}

void JanelaTeste::tique()
{
    tiqueSemEsperar();
    // The window does not wait for the tick's read; the test does, so that
    // what it checks next is what the answer wrote.
    if (!QTest::qWaitFor([] { return InterfaceEpson::respostasPendentes() == 0; }, 15000))
        qWarning("a leitura do relógio não voltou");
}

void JanelaTeste::tiqueSemEsperar()
{
    // The timer's own signal, so the tick runs exactly as the window wired it.
    QMetaObject::invokeMethod(controle<QTimer>("Timer1"), "timeout");
}

void JanelaTeste::conecta()
{
    if (texto("bAtivar") == QLatin1String("Ativar"))
        clica("bAtivar");
}

void JanelaTeste::vaiParaPagina(int indice)
{
    auto *abas = controle<QTabWidget>("PGPrincipal");
    QTabBar *barra = abas->tabBar();
    QTest::mouseClick(barra, Qt::LeftButton, {}, barra->tabRect(indice).center());
}
