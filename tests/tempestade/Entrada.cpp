/*
 * Finds what is on screen and turns a step's choice into input events for it. The searches for
 * controls, message boxes and the wait box's button all start from janelasVisiveis(), so their
 * results follow its window order. A widget found this way goes to clica(), while tecla() takes a
 * window. Both only queue events through Qt's window system interface, so their effect shows once
 * an event loop has run, and pointers from an earlier search may be stale by then.
 */
#include "Entrada.h"

#include "CaixaAguarde.h"
#include "uPrincipal.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <algorithm>

namespace Tempestade {

namespace {

// Qt reports Shift+Tab as Key_Backtab with Shift still set, hence the pairs here. Keys that type
// nothing carry an empty text.
const QList<Tecla> kTeclasDoPasso = {
    {Qt::Key_Tab, Qt::NoModifier, "\t", "Tab"},
    {Qt::Key_Backtab, Qt::ShiftModifier, "", "Shift+Tab"},
    {Qt::Key_Return, Qt::NoModifier, "\r", "Enter"},
    {Qt::Key_Escape, Qt::NoModifier, "\x1b", "Esc"},
    {Qt::Key_Space, Qt::NoModifier, " ", "Espaço"},
    {Qt::Key_Up, Qt::NoModifier, "", "seta para cima"},
    {Qt::Key_Down, Qt::NoModifier, "", "seta para baixo"},
    {Qt::Key_Left, Qt::NoModifier, "", "seta para a esquerda"},
    {Qt::Key_Right, Qt::NoModifier, "", "seta para a direita"},
    {Qt::Key_I, Qt::AltModifier, "i", "Alt+I"},
    {Qt::Key_S, Qt::AltModifier, "s", "Alt+S"},
    {Qt::Key_N, Qt::AltModifier, "n", "Alt+N"},
    {Qt::Key_A, Qt::AltModifier, "a", "Alt+A"},
    {Qt::Key_S, Qt::NoModifier, "s", "s"},
    {Qt::Key_Tab, Qt::ControlModifier, "", "Ctrl+Tab"},
    {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, "", "Ctrl+Shift+Tab"},
};

} // namespace

const QList<Tecla> &teclas()
{
    return kTeclasDoPasso;
}

QString nome(const QWidget *w)
{
    // An unnamed QPushButton reading OK comes out as QPushButton "OK".
    QString n = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    if (auto *b = qobject_cast<const QAbstractButton *>(w))
        n += QStringLiteral(" \"%1\"").arg(b->text());
    return n;
}

QList<QWidget *> janelasVisiveis()
{
    QList<QWidget *> janelas;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible())
            janelas << w;
    std::sort(janelas.begin(), janelas.end(), [](QWidget *x, QWidget *y) {
        // A window without the property counts as 0, so it sorts after the main window's -1 and
        // before those numbered from 1.
        const auto chave = [](QWidget *w) { return w == FrmPrincipal ? -1 : w->property("tempestadeOrdem").toInt(); };
        return chave(x) < chave(y);
    });
    return janelas;
}

QList<QWidget *> controles(bool soHabilitados)
{
    QList<QWidget *> lista;
    for (QWidget *janela : janelasVisiveis())
        for (QWidget *w : janela->findChildren<QWidget *>()) {
            // findChildren() also descends into child dialogs. Their controls are skipped here and
            // listed under their own window, so none appears twice.
            if (w->window() != janela || !w->isVisible() || (soHabilitados && !w->isEnabled()))
                continue;
            if (qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w)
                || qobject_cast<QAbstractSpinBox *>(w) || qobject_cast<QTabBar *>(w)
                || qobject_cast<QAbstractItemView *>(w))
                lista << w;
        }
    return lista;
}

QList<QMessageBox *> caixasVisiveis()
{
    QList<QMessageBox *> caixas;
    for (QWidget *w : janelasVisiveis())
        if (auto *c = qobject_cast<QMessageBox *>(w))
            caixas << c;
    return caixas;
}

QPushButton *sairAgoraVisivel()
{
    // A wait box can be up with its button hidden; that one is passed over, and the result may be
    // null.
    for (QWidget *w : janelasVisiveis())
        if (auto *c = qobject_cast<CaixaAguarde *>(w))
            if (auto *b = c->findChild<QPushButton *>(QStringLiteral("btSairAgora")); b && b->isVisible())
                return b;
    return nullptr;
}

void clica(QWidget *w, const QPoint &ponto)
{
    QWidget *janela = w->window();
    QWindow *jw = janela->windowHandle();
    // A widget never shown has no native window yet, and the click is dropped.
    if (!jw)
        return;
    // Events go to the top-level window, so the point is moved into its coordinates: (5, 5) on a
    // button at (10, 20) becomes (15, 25).
    const QPointF local = w->mapTo(janela, ponto);
    const QPointF global = w->mapToGlobal(ponto);
    QWindowSystemInterface::handleMouseEvent(jw, local, global, Qt::LeftButton, Qt::LeftButton,
                                             QEvent::MouseButtonPress);
    // The buttons argument is the state after the event: none held, with the left one as the
    // button that changed.
    QWindowSystemInterface::handleMouseEvent(jw, local, global, Qt::NoButton, Qt::LeftButton,
                                             QEvent::MouseButtonRelease);
}

void tecla(QWindow *jw, const Tecla &t)
{
    const QString texto = QString::fromUtf8(t.texto);
    QWindowSystemInterface::handleKeyEvent(jw, QEvent::KeyPress, t.tecla, t.modificadores, texto);
    QWindowSystemInterface::handleKeyEvent(jw, QEvent::KeyRelease, t.tecla, t.modificadores, texto);
}

} // namespace Tempestade
