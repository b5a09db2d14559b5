// Saves both pages of the window, connected to whatever printer library the
// loader finds, as PNG files: a way to look at the window without a desktop.
#include "FioImpressora.h"
#include "Inicio.h"
#include "uPrincipal.h"
#include "VersaoQt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    escalaComATela();
    QApplication aplicacao(argc, argv);
    const QString pasta = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("capturas");
    if (!QDir().mkpath(pasta) || !carregaBibliotecaImpressora())
        return 1;

    TFrmPrincipal janela;
    janela.show();
    janela.findChild<QAbstractButton *>(QStringLiteral("bAtivar"))->click();

    auto *paginas = janela.findChild<QTabWidget *>(QStringLiteral("PGPrincipal"));
    auto *timer = janela.findChild<QTimer *>(QStringLiteral("Timer1"));
    const auto salva = [&](int pagina, const char *nome) {
        paginas->setCurrentIndex(pagina);
        QMetaObject::invokeMethod(timer, "timeout");
        // The tick's clock read answers later, from the printer thread: the
        // picture waits for its line.
        InterfaceEpson::aguardaSegundoPlano();
        while (InterfaceEpson::respostasPendentes() > 0)
            QApplication::processEvents();
        QApplication::processEvents();
        const QString arquivo = QDir(pasta).filePath(QString::fromLatin1(nome));
        if (!janela.grab().save(arquivo))
            return false;
        std::printf("%s\n", qPrintable(arquivo));
        return true;
    };
    const bool ok = salva(0, "principal.png") && salva(1, "reducao-z.png");
    paginas->setCurrentIndex(0);
    janela.close();
    return ok ? 0 : 1;
}
