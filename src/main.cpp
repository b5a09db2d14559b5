#include "Inicio.h"
#include "VersaoQt.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

#if defined(Q_OS_WIN)
#  include "CargaConfiavel.h"
#else
namespace {
QtMessageHandler g_anterior = nullptr;

// With no screen to open a window on, Qt ends the process with an abort and
// a message in English. The user reads instead what the program needs, and
// the process ends with the status of any other start-up it cannot make.
void semJanela(QtMsgType tipo, const QMessageLogContext &contexto, const QString &texto)
{
    if (tipo != QtFatalMsg) {
        if (g_anterior)
            g_anterior(tipo, contexto, texto);
        return;
    }
    std::fprintf(stderr,
                 "ManutencaoEpson: não foi possível abrir a janela. O programa precisa de uma sessão gráfica "
                 "(DISPLAY ou WAYLAND_DISPLAY) ou de uma plataforma do Qt escolhida em QT_QPA_PLATFORM ou com "
                 "-platform. Abra-o de dentro da área de trabalho.\n(Qt: %s)\n",
                 qPrintable(texto));
    std::_Exit(1);
}
} // namespace
#endif

int main(int argc, char *argv[])
{
#if defined(Q_OS_WIN)
    // Before Qt or Windows' own components load anything: this process runs
    // as administrator, and every DLL they load by a bare name would
    // otherwise be looked for in the current folder and on PATH too.
    CargaConfiavel::prepararProcesso();
#else
    g_anterior = qInstallMessageHandler(semJanela);
#endif
    escalaComATela();
    QApplication aplicacao(argc, argv);
#if !defined(Q_OS_WIN)
    qInstallMessageHandler(g_anterior);
#endif
    return executaPrograma();
}
