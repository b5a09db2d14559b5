#include "Inicio.h"
#include "VersaoQt.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    escalaComATela();
    QApplication aplicacao(argc, argv);
    return executaPrograma();
}
