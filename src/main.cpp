#include "Inicio.h"
#include "VersaoQt.h"

#include <QApplication>

#if defined(Q_OS_WIN)
#  include "CargaConfiavel.h"
#endif

int main(int argc, char *argv[])
{
#if defined(Q_OS_WIN)
    // Before Qt or Windows' own components load anything: this process runs
    // as administrator, and every DLL they load by a bare name would
    // otherwise be looked for in the current folder and on PATH too.
    CargaConfiavel::prepararProcesso();
#endif
    escalaComATela();
    QApplication aplicacao(argc, argv);
    return executaPrograma();
}
