#include "BloqueioEntrada.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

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
    if (m_instalado)
        QCoreApplication::instance()->removeEventFilter(this);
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
    if (eEntradaDoUsuario(evento->type()))
        return true;
    return QObject::eventFilter(objeto, evento);
}
