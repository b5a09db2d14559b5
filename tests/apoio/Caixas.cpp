#include "Caixas.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QTest>

Caixas::Caixas(QList<QMessageBox::StandardButton> respostas, QObject *parent)
    : QObject(parent)
    , m_respostas(std::move(respostas))
{
    // Polled from the box's own event loop, like a person looking at the screen.
    m_timer.setInterval(5);
    connect(&m_timer, &QTimer::timeout, this, &Caixas::examina);
    m_timer.start();
}

QStringList Caixas::textos() const
{
    QStringList t;
    for (const CaixaVista &v : vistas)
        t << v.texto;
    return t;
}

void Caixas::examina()
{
    // The program's boxes are not modal to Qt (the window under them must
    // still hear a close): the box up is the visible one not yet answered.
    QMessageBox *caixa = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *c = qobject_cast<QMessageBox *>(w); c && c->isVisible() && !c->property("respondida").toBool())
            caixa = c;
    // Boxes live on the stack, so a new one may reuse an old one's address.
    if (!caixa)
        return;
    caixa->setProperty("respondida", true);

    CaixaVista v;
    v.titulo = caixa->windowTitle();
    v.texto = caixa->text();
    v.icone = caixa->icon();
    for (QAbstractButton *b : caixa->buttons())
        v.botoes << caixa->standardButton(b);
    if (caixa->defaultButton())
        v.padrao = caixa->standardButton(caixa->defaultButton());
    vistas << v;

    if (aoAbrir)
        aoAbrir(caixa);

    QMessageBox::StandardButton resposta = !m_respostas.isEmpty() ? m_respostas.takeFirst()
            : v.padrao != QMessageBox::NoButton                   ? v.padrao
                                                                  : v.botoes.value(0);
    if (QAbstractButton *b = caixa->button(resposta))
        QTest::mouseClick(b, Qt::LeftButton);
}
