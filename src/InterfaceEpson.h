// Binding to the fiscal printer library: a table of entry points resolved
// all-or-nothing at start-up, and call-through wrappers under the library's own
// names so that call sites read as plain calls.
#pragma once

#include "EpsonFuncoes.h"
#include "FioImpressora.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace InterfaceEpson {

// One pointer per function of EPSON_FUNCOES, under the same name and in the
// same order.
struct Funcoes {
#define EPSON_PONTEIRO(nome) PFN_##nome nome = nullptr;
    EPSON_FUNCOES(EPSON_PONTEIRO)
#undef EPSON_PONTEIRO
};

// The table every wrapper calls through. Tests may fill it with their own
// functions instead of loading a library.
Funcoes &funcoes();

struct ResultadoCarga {
    bool ok = false;
    QString arquivo;          // the file name looked for
    QString caminho;          // where the file loaded was found
    QString erroCarga;        // loader's own text when the file itself failed; on
                              // Windows one line per path tried, with the system's text
    QStringList ausentes;     // entry points the file lacks
};

// The library's name as the platform loader looks for it
// (libInterfaceEpson.so, InterfaceEpson.dll).
QString nomeArquivoBiblioteca();

// Loads the library and resolves all thirteen entry points. The table is
// filled only when every one is present. On Linux the loader's standard
// search finds it; on Windows only the program's folder, then the system
// folder, are looked in (CargaConfiavel.h).
ResultadoCarga carregar();

// The Portuguese text shown to the user when carregar() fails.
QString mensagemFalhaCarga(const ResultadoCarga &r);

// Each wrapper reads the table on the caller's thread and makes the call on
// the printer thread (FioImpressora.h), so call sites still read as plain
// calls and return when the library is done. Every call goes into the log of
// the printer's calls (RegistroChamadas.h), handed over on the printer thread.
int32_t EPSON_Serial_Abrir_PortaAD(char *v, char *p);
int32_t EPSON_Serial_Fechar_Porta();
// The port close of the window's end, which nothing waits for: it is made
// once the printer is free, and `resposta` (if any) runs on the window's
// thread, unless `dono` is gone by then.
void EPSON_Serial_Fechar_Porta_SemEsperar(QObject *dono, std::function<void(int32_t)> resposta);
int32_t EPSON_Obter_Dados_Impressora(char *d);
int32_t EPSON_Obter_GT(char *gt);
int32_t EPSON_Obter_Hora_Relogio(char *dh);
// The clock read of a timer tick, which the window does not wait for. The
// buffer `dh` goes with the pending read; `resposta` gets the result and what
// the library wrote into it, on the window's thread, unless `dono` is gone.
// It is logged only when its outcome turns.
void EPSON_Obter_Hora_Relogio_SemEsperar(QByteArray dh, QObject *dono,
                                         std::function<void(int32_t, const QByteArray &)> resposta);
int32_t EPSON_Obter_Dados_Jornada(char *d);
int32_t EPSON_RelatorioFiscal_LeituraX();
int32_t EPSON_Fiscal_Cancelar_CupomEX();
int32_t EPSON_NaoFiscal_Cancelar_ComprovanteEX();
int32_t EPSON_RelatorioFiscal_Abrir_Jornada();
int32_t EPSON_RelatorioFiscal_Leitura_MF(char *ini, char *fim, int32_t tipo, char *dados, char *arquivo,
                                         int32_t *tamBuff, int32_t tamMax);
int32_t EPSON_RelatorioFiscal_RZ(char *data, char *hora, int32_t verao, char *crz);
int32_t EPSON_RelatorioFiscal_RZEX(int32_t verao);

} // namespace InterfaceEpson
