#pragma once

class QString;
class QWidget;

// Loads the fiscal printer library. When it, or any function in it, is
// missing, tells the user in an error box and returns false: the program
// cannot do anything useful without it.
bool carregaBibliotecaImpressora(QWidget *pai = nullptr);
// The box that says so.
void mostraFalhaBiblioteca(const QString &mensagem, QWidget *pai = nullptr);

// Loads Qt's own Brazilian Portuguese texts, when installed.
void traduzTextosDoQt();

// The main window and the event loop, with the library already in the
// binding's table; the process's exit status. The end never waits more than
// a few seconds for a printer that does not answer.
int executaJanela();

// The whole run after the application object exists: the library check, the
// main window, the event loop. Returns the process's exit status.
int executaPrograma();
