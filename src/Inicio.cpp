#include "Inicio.h"

#include "Conversoes.h"
#include "InterfaceEpson.h"
#include "uPrincipal.h"

#include <QApplication>
#include <QMessageBox>

bool carregaBibliotecaImpressora(QWidget *pai)
{
    const InterfaceEpson::ResultadoCarga carga = InterfaceEpson::carregar();
    if (carga.ok)
        return true;
    QMessageBox caixa(QMessageBox::Critical, tituloAplicacao(), InterfaceEpson::mensagemFalhaCarga(carga),
                      QMessageBox::Ok, pai);
    caixa.exec();
    return false;
}

int executaPrograma()
{
    if (!carregaBibliotecaImpressora())
        return 1;
    TFrmPrincipal janela;
    FrmPrincipal = &janela;
    janela.show();
    const int status = QApplication::exec();
    FrmPrincipal = nullptr;
    return status;
}
