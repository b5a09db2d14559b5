// How the storm reaches the windows: as the window system delivers input
// (queued, then dispatched by whichever event loop runs next, through the
// application's filters), and what it finds on screen to deliver it to.
#pragma once

#include <QList>
#include <QPoint>
#include <QString>
#include <qnamespace.h>

class QMessageBox;
class QPushButton;
class QWidget;
class QWindow;

namespace Tempestade {

struct Tecla {
    int tecla;
    Qt::KeyboardModifiers modificadores;
    const char *texto;
    const char *nome;
};

// The keys a key step draws from.
const QList<Tecla> &teclas();

// The object name, and a button's text.
QString nome(const QWidget *w);
// The windows up, the main one first, then the others in the order of their
// "tempestadeOrdem" property (the session numbers them as they come up):
// QApplication lists them in no fixed order.
QList<QWidget *> janelasVisiveis();
// What a user can click or press on them: buttons, fields, tabs, a
// calendar's days.
QList<QWidget *> controles(bool soHabilitados);
QList<QMessageBox *> caixasVisiveis();
QPushButton *sairAgoraVisivel();

void clica(QWidget *w, const QPoint &ponto);
void tecla(QWindow *janela, const Tecla &t);

} // namespace Tempestade
