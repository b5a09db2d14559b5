/*
 * Swallows user input for the whole application while a BloqueioEntrada object lives. The filter
 * on the application object sorts events by type, then looks up the target's top-level window
 * among the permitted ones. esperaResposta() puts such a block around a local event loop, so that
 * only its dialog can be answered.
 */
#include "BloqueioEntrada.h"

#include "CaixaAguarde.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QThread>
#include <QWindow>

BloqueioEntrada::BloqueioEntrada()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        // The application's own filter: it sees input at the window, before
        // any widget gives focus or reacts.
        app->installEventFilter(this);
        m_instalado = true;
    }
}

BloqueioEntrada::~BloqueioEntrada()
{
    // False when construction found no application or ran on another thread; there is then no
    // filter to remove.
    if (m_instalado)
        QCoreApplication::instance()->removeEventFilter(this);
}

void BloqueioEntrada::permite(QWidget *janela)
{
    m_permitidas << QPointer<QWidget>(janela);
}

bool BloqueioEntrada::permitido(QObject *objeto) const
{
    if (m_permitidas.isEmpty())
        return false;
    // Input reaches the platform window first, then the widget under it.
    QWidget *janela = nullptr;
    if (auto *w = qobject_cast<QWidget *>(objeto))
        janela = w->window();
    else if (auto *qw = qobject_cast<QWindow *>(objeto))
        for (QWidget *topo : QApplication::topLevelWidgets())
            if (topo->windowHandle() == qw)
                janela = topo;
    // The null test matters: a destroyed window leaves a null entry, which would equal the null
    // `janela` of a target matched to no window and let its input through.
    for (const QPointer<QWidget> &p : m_permitidas)
        if (p && p == janela)
            return true;
    return false;
}

namespace {

bool eEntradaDoUsuario(int tipoDeEvento)
{
    switch (tipoDeEvento) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

} // namespace

bool BloqueioEntrada::eventFilter(QObject *objeto, QEvent *evento)
{
    // True ends delivery here. Paint, timer and close events are not in the list, so they go on as
    // usual.
    if (eEntradaDoUsuario(evento->type()) && !permitido(objeto))
        return true;
    return QObject::eventFilter(objeto, evento);
}

int esperaResposta(QDialog &caixa)
{
    BloqueioEntrada bloqueio;
    bloqueio.permite(&caixa);
    caixa.setWindowModality(Qt::NonModal);
    QEventLoop laco;
    QObject::connect(&caixa, &QDialog::finished, &laco, &QEventLoop::quit);
    caixa.show();
    caixa.activateWindow();
    entregaQuitPendente();
    laco.exec();
    // Accepting or rejecting hides the dialog before finished() is emitted, so a box still visible
    // here was not answered.
    if (caixa.isVisible()) {
        // Only an exit() ends the loop with the box unanswered.
        caixa.hide();
        caixa.setResult(QDialog::Rejected);
        Aguarde::esperaInterrompida();
    }
    return caixa.result();
}

void entregaQuitPendente()
{
    QCoreApplication *app = QCoreApplication::instance();
    // Only Quit events posted to the application are delivered now; others stay queued for the
    // loop.
    if (app && QThread::currentThread() == app->thread())
        QCoreApplication::sendPostedEvents(app, QEvent::Quit);
}
