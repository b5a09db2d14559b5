#include "Espera.h"

#include "CaixaAguarde.h"
#include "ImpressoraFalsa.h"

#include <QApplication>
#include <QEvent>

Retencao::Retencao(const QString &funcao)
    : m_funcao(funcao)
{
    ImpressoraFalsa::aoEntrar() = [this](const QString &f) {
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
