/*
 * Holds a fake printer call in progress and works the "Aguarde" box from polling timers. Retencao
 * blocks inside the hook that the fake printer runs on entry, while the timers and the event
 * filter depend on the application's event loop, so a test must keep that loop running. Only one
 * Retencao can be active at a time, as the hook is a single shared slot.
 */
#include "Espera.h"

#include "CaixaAguarde.h"
#include "ImpressoraFalsa.h"
#include "uPrincipal.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QEvent>

Retencao::Retencao(const QString &funcao)
    : m_funcao(funcao)
{
    ImpressoraFalsa::aoEntrar() = [this](const QString &f) {
        // The name is compared first, so calls of other functions do not use up the single hold.
        if (f != m_funcao || m_entrou.exchange(true))
            return;
        m_liberada.tryAcquire(1, 15000);
    };
}

Retencao::~Retencao()
{
    libera();
    ImpressoraFalsa::aoEntrar() = nullptr;
}

void Retencao::libera()
{
    // Releases at most once; if that comes before the call, the permit waits and the call passes
    // straight through.
    if (!m_aberta.exchange(true))
        m_liberada.release();
}

CaixaAguarde *aguardeVisivel()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *c = qobject_cast<CaixaAguarde *>(w); c && c->isVisible())
            return c;
    return nullptr;
}

void quandoPronta(std::function<void()> passo)
{
    auto *pronta = new QTimer(qApp);
    QObject::connect(pronta, &QTimer::timeout, [pronta, passo = std::move(passo)] {
        if (!FrmPrincipal || !FrmPrincipal->isVisible() || FrmPrincipal->ocupada())
            return;
        // Stopped before the step runs, since a step that opens a modal box spins the event loop
        // and would be started again.
        pronta->stop();
        pronta->deleteLater();
        passo();
    });
    pronta->start(20);
}

void saiAgoraQuandoOferecido(std::function<void()> antes, std::function<void(CaixaAguarde *)> aCadaOlhada)
{
    auto *vigia = new QTimer(qApp);
    QObject::connect(vigia, &QTimer::timeout, [vigia, antes = std::move(antes), aCadaOlhada = std::move(aCadaOlhada)] {
        CaixaAguarde *caixa = aguardeVisivel();
        if (!caixa)
            return;
        if (aCadaOlhada)
            aCadaOlhada(caixa);
        auto *sair = caixa->findChild<QPushButton *>(QStringLiteral("btSairAgora"));
        if (sair && sair->isVisible()) {
            vigia->stop();
            antes();
            QTest::mouseClick(sair, Qt::LeftButton);
        }
    });
    vigia->start(50);
}

VigiaCaixaAguarde::VigiaCaixaAguarde()
{
    qApp->installEventFilter(this);
}

bool VigiaCaixaAguarde::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() == QEvent::Show && qobject_cast<CaixaAguarde *>(o))
        ++vezes;
    return false;
}
