// Saves the window, its panel and its boxes as PNG files, connected to
// whatever printer library the loader finds: the technician's guide shows
// these, so its pictures are always today's window.
//
//   capturar-telas [PASTA]                 the pages, the LMF panel, the result boxes
//   capturar-telas --aguarde [PASTA]       the "Aguarde" box (a printer that takes its time)
//   capturar-telas --executa [PASTA]       the box before the computer's clock is set
//   capturar-telas --biblioteca [PASTA]    the start-up's boxes about the printer library
//
// The commands it gives really go to that printer: it is meant for the
// stand-in, in a state folder of its own.
#include "CaixaAguarde.h"
#include "DiagnosticoCarga.h"
#include "FioImpressora.h"
#include "Inicio.h"
#include "InterfaceEpson.h"
#include "uPrincipal.h"
#include "VersaoQt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateEdit>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

QString g_pasta;

bool salva(QWidget *w, const char *nome)
{
    QApplication::processEvents();
    const QString arquivo = QDir(g_pasta).filePath(QString::fromLatin1(nome));
    if (!w->grab().save(arquivo)) {
        std::fprintf(stderr, "capturar-telas: %s não foi salvo\n", qPrintable(arquivo));
        return false;
    }
    std::printf("%s\n", qPrintable(arquivo));
    return true;
}

template<typename T> T *controle(QWidget *janela, const char *nome)
{
    T *w = janela->findChild<T *>(QString::fromLatin1(nome));
    if (!w)
        qFatal("capturar-telas: controle %s não encontrado", nome);
    return w;
}

// Runs `acao`, which brings up one of the program's message boxes and waits
// for it; the box is saved as `nome` and answered with `resposta` (its
// default button when none is given).
bool salvaCaixa(const char *nome, const std::function<void()> &acao,
                QMessageBox::StandardButton resposta = QMessageBox::NoButton)
{
    bool salvou = false;
    bool vista = false;
    QTimer procura;
    procura.setInterval(20);
    QObject::connect(&procura, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *caixa = qobject_cast<QMessageBox *>(w);
            if (!caixa || !caixa->isVisible() || vista)
                continue;
            vista = true;
            salvou = salva(caixa, nome);
            QAbstractButton *botao = resposta != QMessageBox::NoButton ? caixa->button(resposta)
                                                                       : static_cast<QAbstractButton *>(caixa->defaultButton());
            if (!botao)
                botao = caixa->buttons().value(0);
            botao->click();
            return;
        }
    });
    procura.start();
    acao();
    if (!vista)
        std::fprintf(stderr, "capturar-telas: nenhuma caixa para %s\n", nome);
    return salvou;
}

void esperaRelogio(QWidget *janela)
{
    QMetaObject::invokeMethod(controle<QTimer>(janela, "Timer1"), "timeout");
    // The tick's clock read answers later, from the printer thread: the
    // picture waits for its line.
    InterfaceEpson::aguardaSegundoPlano();
    while (InterfaceEpson::respostasPendentes() > 0)
        QApplication::processEvents();
}

bool janelaEPaineis()
{
    TFrmPrincipal janela;
    janela.show();
    QApplication::processEvents();
    bool ok = salva(&janela, "inicio.png");
    auto *paginas = controle<QTabWidget>(&janela, "PGPrincipal");
    const auto clica = [&](const char *nome) { controle<QAbstractButton>(&janela, nome)->click(); };
    clica("bAtivar");
    esperaRelogio(&janela);
    ok = salva(&janela, "principal.png") && ok;

    // Two commands the stand-in answers with success and with failure as a
    // fresh printer would: the fiscal day opens once, and there is no coupon
    // to cancel.
    ok = salvaCaixa("caixa-sucesso.png", [&] { clica("btnAbreJornada"); }) && ok;
    ok = salvaCaixa("caixa-nao-executada.png", [&] { clica("BtCancelarCupom"); }) && ok;
    ok = salvaCaixa("pergunta-relogio.png", [&] { clica("Button1"); }, QMessageBox::No) && ok;

    clica("btLMFData");
    ok = salva(&janela, "lmf.png") && ok;
    // One day of the period proposed: the reading of a whole month would
    // print for long on a real printer, and is the same box.
    auto *final = controle<QDateEdit>(&janela, "dtFinal");
    final->setDate(controle<QDateEdit>(&janela, "dtInicial")->date());
    ok = salvaCaixa("caixa-lmf.png", [&] { clica("BitBtn2"); }) && ok;

    paginas->setCurrentIndex(1);
    esperaRelogio(&janela);
    ok = salva(&janela, "reducao-z.png") && ok;
    paginas->setCurrentIndex(0);
    janela.close();
    return ok;
}

// The box comes up by itself once a command has waited half a second: here
// the connection, whose port opening this printer takes its time over. The
// picture is taken when it has counted one second; then the window is asked
// to close, and the box says it will close when the printer answers. The
// tool then leaves without waiting, as "Sair agora" does.
[[noreturn]] void caixaAguarde()
{
    TFrmPrincipal janela;
    janela.show();
    QApplication::processEvents();
    int passo = 0;
    QTimer procura;
    procura.setInterval(50);
    QObject::connect(&procura, &QTimer::timeout, [&] {
        auto *caixa = janela.findChild<QDialog *>(QStringLiteral("CaixaAguarde"));
        if (!caixa || !caixa->isVisible())
            return;
        if (passo == 0 && caixa->findChild<QLabel *>(QStringLiteral("lbSegundos"))->text() == QLatin1String("1 segundo")) {
            passo = salva(caixa, "aguarde.png") ? 1 : 3;
            janela.close();
        } else if (passo == 1 && caixa->findChild<QLabel *>(QStringLiteral("lbFechamento"))->isVisible()) {
            passo = salva(caixa, "aguarde-fechando.png") ? 2 : 3;
        }
        if (passo >= 2)
            Aguarde::encerraAgora(passo == 2 ? 0 : 1);
    });
    procura.start();
    controle<QAbstractButton>(&janela, "bAtivar")->click();
    std::fprintf(stderr, "capturar-telas: a caixa \"Aguarde\" não apareceu (a impressora respondeu depressa?)\n");
    Aguarde::encerraAgora(1);
}

// "Sim" to the question, and the "Executa" box that comes before the
// computer's clock is set: saved, and the tool leaves there, as "Sair agora"
// does, so that the clock is never set. Any other box ends it too.
[[noreturn]] void caixaExecuta()
{
    TFrmPrincipal janela;
    janela.show();
    QApplication::processEvents();
    controle<QAbstractButton>(&janela, "bAtivar")->click();
    QTimer procura;
    procura.setInterval(20);
    QObject::connect(&procura, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *caixa = qobject_cast<QMessageBox *>(w);
            if (!caixa || !caixa->isVisible())
                continue;
            if (caixa->icon() == QMessageBox::Question && caixa->button(QMessageBox::Yes)) {
                caixa->button(QMessageBox::Yes)->click();
                return;
            }
            const bool ok = caixa->text() == QLatin1String("Executa") && salva(caixa, "caixa-executa.png");
            if (!ok)
                std::fprintf(stderr, "capturar-telas: caixa inesperada: %s\n", qPrintable(caixa->text()));
            Aguarde::encerraAgora(ok ? 0 : 1);
        }
    });
    procura.start();
    controle<QAbstractButton>(&janela, "Button1")->click();
    std::fprintf(stderr, "capturar-telas: a caixa \"Executa\" não apareceu\n");
    Aguarde::encerraAgora(1);
}

// Each text the start-up can give, in the box it gives it in. The folders are
// a Windows machine's, where most technicians meet them.
bool caixasBiblioteca()
{
    using namespace InterfaceEpson;
    const QString arquivo = QStringLiteral("InterfaceEpson.dll");
    const QString pastaPrograma = QStringLiteral("C:\\Program Files (x86)\\Manutenção de ECF");
    const QString caminho = pastaPrograma + QStringLiteral("\\") + arquivo;
    Binario programa;
    programa.formato = Binario::Formato::Pe;
    programa.bits = 32;
    programa.maquina = 0x014C;
    const auto diagnostico = [&](DiagnosticoCarga::Motivo motivo, int bits, unsigned maquina) {
        DiagnosticoCarga d;
        d.motivo = motivo;
        d.programa = programa;
        d.caminho = motivo == DiagnosticoCarga::Motivo::Ausente ? QString() : caminho;
        d.biblioteca.formato = Binario::Formato::Pe;
        d.biblioteca.bits = bits;
        d.biblioteca.maquina = maquina;
        d.pastas = QStringList{pastaPrograma, QStringLiteral("C:\\Windows\\SysWOW64")};
        return d;
    };
    using M = DiagnosticoCarga::Motivo;
    // The loader's own texts, as Windows gives them in Portuguese.
    const QString formato = QStringLiteral("%1 não é um aplicativo Win32 válido. (erro 193)").arg(caminho);
    const QString dependencia = QStringLiteral("%1: o sistema não pôde carregar uma DLL de que ela precisa (erro 126)")
            .arg(caminho);
    struct Caso { const char *nome; QString texto; };
    ResultadoCarga semFuncoes;
    semFuncoes.arquivo = arquivo;
    semFuncoes.ausentes = QStringList{QStringLiteral("EPSON_RelatorioFiscal_RZEX")};
    const Caso casos[] = {
        {"biblioteca-ausente.png", mensagem(arquivo, QString(), diagnostico(M::Ausente, 0, 0))},
        {"biblioteca-bits.png", mensagem(arquivo, formato, diagnostico(M::TamanhoDaPalavra, 64, 0x8664))},
        {"biblioteca-processador.png", mensagem(arquivo, formato, diagnostico(M::OutroProcessador, 64, 0xAA64))},
        {"biblioteca-danificada.png", mensagem(arquivo, formato, diagnostico(M::NaoEBiblioteca, 0, 0))},
        {"biblioteca-outro.png", mensagem(arquivo, dependencia, diagnostico(M::Outro, 32, 0x014C))},
        {"biblioteca-funcoes.png", mensagemFalhaCarga(semFuncoes)},
    };
    bool ok = true;
    for (const Caso &c : casos)
        ok = salvaCaixa(c.nome, [&] { mostraFalhaBiblioteca(c.texto); }) && ok;
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    escalaComATela();
    QApplication aplicacao(argc, argv);
    traduzTextosDoQt();
    QStringList argumentos = QCoreApplication::arguments().mid(1);
    const QString modo = !argumentos.isEmpty() && argumentos.first().startsWith(QLatin1String("--"))
            ? argumentos.takeFirst() : QString();
    g_pasta = argumentos.value(0, QStringLiteral("capturas"));
    if (!QDir().mkpath(g_pasta))
        return 1;
    if (modo == QLatin1String("--biblioteca"))
        return caixasBiblioteca() ? 0 : 1;
    if (!modo.isEmpty() && modo != QLatin1String("--aguarde") && modo != QLatin1String("--executa")) {
        std::fprintf(stderr, "capturar-telas: modo desconhecido %s\n", qPrintable(modo));
        return 2;
    }
    if (!carregaBibliotecaImpressora())
        return 1;
    if (modo == QLatin1String("--aguarde"))
        caixaAguarde();
    if (modo == QLatin1String("--executa"))
        caixaExecuta();
    const bool ok = janelaEPaineis();
    InterfaceEpson::aguardaFimDasChamadas();
    return ok ? 0 : 1;
}
