#include "Inicio.h"

#include "CaixaAguarde.h"
#include "Conversoes.h"
#include "InterfaceEpson.h"
#include "RegistroChamadas.h"
#include "uPrincipal.h"
#include "VersaoQt.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>

namespace {

// The program's last line. The log's writer gets a second for what is still
// queued; a disk that holds it longer does not hold the process.
int termina(int status)
{
    RegistroChamadas::fim(status);
    if (!RegistroChamadas::esvazia(1000)) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

} // namespace

bool carregaBibliotecaImpressora(QWidget *pai)
{
    const InterfaceEpson::ResultadoCarga carga = InterfaceEpson::carregar();
    if (carga.ok) {
        RegistroChamadas::anota(QStringLiteral("biblioteca da impressora: ") + QDir::toNativeSeparators(carga.caminho));
        return true;
    }
    const QString mensagem = InterfaceEpson::mensagemFalhaCarga(carga);
    RegistroChamadas::anota(QStringLiteral("biblioteca da impressora não carregada: ") + mensagem);
    mostraFalhaBiblioteca(mensagem, pai);
    return false;
}

void mostraFalhaBiblioteca(const QString &mensagem, QWidget *pai)
{
    QMessageBox caixa(QMessageBox::Critical, tituloAplicacao(), mensagem, QMessageBox::Ok, pai);
    caixa.setTextFormat(Qt::PlainText);
    caixa.exec();
}

void traduzTextosDoQt()
{
    // The whole window speaks Portuguese; the boxes' buttons ("Sim", "Não")
    // should too, whatever language the desktop is set to.
    static QTranslator traducao;
    if (traducao.load(QStringLiteral("qtbase_pt_BR"), pastaTraducoesQt()))
        QCoreApplication::installTranslator(&traducao);
}

int executaJanela()
{
    TFrmPrincipal janela;
    FrmPrincipal = &janela;
    janela.show();
    const int status = QApplication::exec();
    // An exit() (Qt 5's quit() is one) ends the loop with the window still
    // up: it closes now, and lets go of its port, as after any close.
    if (janela.isVisible())
        janela.close();
    FrmPrincipal = nullptr;
    // The port's close, and any read still out, have until 5 s after the
    // window went. A printer that keeps them longer does not keep the
    // process: the system releases the port when it ends.
    if (!InterfaceEpson::aguardaFimDasChamadas())
        Aguarde::encerraAgora(status);
    return termina(status);
}

int executaPrograma()
{
    RegistroChamadas::inicio();
    traduzTextosDoQt();
    if (!carregaBibliotecaImpressora())
        return termina(1);
    return executaJanela();
}
