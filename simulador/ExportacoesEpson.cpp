// The thirteen entry points of the printer library, as the stand-in printer
// answers them. Each is a thin call into the one printer of this process.
//
// Output buffers: the caller hands over N characters (blanks) and a NUL; only
// those N are written, and only when the call succeeds.

#include "EpsonFuncoes.h"
#include "Impressora.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>

#if defined(_WIN32)
#  define EPSON_EXPORTA __declspec(dllexport)
#else
#  define EPSON_EXPORTA __attribute__((visibility("default")))
#endif

using namespace simulador;

namespace {

Impressora &impressora()
{
    static Impressora ecf;
    return ecf;
}

std::string texto(const char *argumento)
{
    return argumento ? std::string(argumento) : std::string();
}

void escrever(char *destino, size_t largura, const std::string &texto)
{
    std::memcpy(destino, texto.data(), std::min(largura, texto.size()));
}

// A read into one caller buffer of `largura` characters.
int32_t ler(char *destino, size_t largura, int32_t (Impressora::*leitura)(std::string &))
{
    if (!destino)
        return ERRO_ARGUMENTO;
    std::string t;
    const int32_t r = (impressora().*leitura)(t);
    if (r == OK)
        escrever(destino, largura, t);
    return r;
}

} // namespace

extern "C" {

EPSON_EXPORTA int32_t EPSON_STDCALL EPSON_Serial_Abrir_PortaAD(char *pszVelocidade, char *pszPorta)
{
    if (!pszVelocidade || !pszPorta)
        return ERRO_ARGUMENTO;
    std::string velocidade, porta;
    const int32_t r = impressora().abrirPorta(velocidade, porta);
    if (r == OK) {
        escrever(pszVelocidade, InterfaceEpson::kTamVelocidade, velocidade);
        escrever(pszPorta, InterfaceEpson::kTamPorta, porta);
    }
    return r;
}

EPSON_EXPORTA int32_t EPSON_STDCALL EPSON_Serial_Fechar_Porta()
{
    return impressora().fecharPorta();
}

EPSON_EXPORTA int32_t EPSON_STDCALL EPSON_Obter_Dados_Impressora(char *pszDados)
{
    return ler(pszDados, InterfaceEpson::kTamDadosImpressora, &Impressora::dadosImpressora);
}

EPSON_EXPORTA int32_t EPSON_STDCALL EPSON_Obter_GT(char *pszGT)
{
    return ler(pszGT, InterfaceEpson::kTamGT, &Impressora::grandeTotal);
}

EPSON_EXPORTA int32_t EPSON_STDCALL EPSON_Obter_Hora_Relogio(char *pszDataHora)
{
    return ler(pszDataHora, InterfaceEpson::kTamDataHora, &Impressora::relogio);
}

EPSON_EXPORTA int32_t EPSON_STDCALL EPSON_Obter_Dados_Jornada(char *pszDados)
{
    return ler(pszDados, InterfaceEpson::kTamDadosJornada, &Impressora::dadosJornada);
}

EPSON_EXPORTA int32_t EPSON_STDCALL EPSON_RelatorioFiscal_LeituraX()
{
    return impressora().leituraX();
}

EPSON_EXPORTA int32_t EPSON_STDCALL EPSON_Fiscal_Cancelar_CupomEX()
{
    return impressora().cancelarCupom();
}

EPSON_EXPORTA int32_t EPSON_STDCALL EPSON_NaoFiscal_Cancelar_ComprovanteEX()
{
    return impressora().cancelarComprovante();
}

EPSON_EXPORTA int32_t EPSON_STDCALL EPSON_RelatorioFiscal_Abrir_Jornada()
{
    return impressora().abrirJornada();
}

// The reading goes to the paper only (type 5): pszDados, piTamBuff and
// iTamMax, which would carry it back in memory, are left untouched.
EPSON_EXPORTA int32_t EPSON_STDCALL EPSON_RelatorioFiscal_Leitura_MF(char *pszDataIni, char *pszDataFim,
                                                                     int32_t iTipo, char * /*pszDados*/,
                                                                     char *pszArquivo, int32_t * /*piTamBuff*/,
                                                                     int32_t /*iTamMax*/)
{
    return impressora().leituraMemoriaFiscal(texto(pszDataIni), texto(pszDataFim), iTipo, texto(pszArquivo));
}

EPSON_EXPORTA int32_t EPSON_STDCALL EPSON_RelatorioFiscal_RZ(char *pszData, char *pszHora, int32_t iHorarioVerao,
                                                             char *pszCRZ)
{
    if (!pszCRZ)
        return ERRO_ARGUMENTO;
    std::string crz;
    const int32_t r = impressora().reducaoZ(texto(pszData), texto(pszHora), iHorarioVerao, crz);
    if (r == OK)
        escrever(pszCRZ, InterfaceEpson::kTamCRZ, crz);
    return r;
}

EPSON_EXPORTA int32_t EPSON_STDCALL EPSON_RelatorioFiscal_RZEX(int32_t iHorarioVerao)
{
    std::string crz;
    return impressora().reducaoZ(std::string(), std::string(), iHorarioVerao, crz);
}

} // extern "C"

// One export for each function the program loads, of exactly the type it
// loads it as.
#define EPSON_CONFERE(nome)                                                            \
    static_assert(std::is_same_v<decltype(&EPSON_##nome), InterfaceEpson::PFN_##nome>, \
                  "EPSON_" #nome " não tem o tipo InterfaceEpson::PFN_" #nome);
EPSON_FUNCOES(EPSON_CONFERE)
#undef EPSON_CONFERE
