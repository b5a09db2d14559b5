// The thirteen entry points of the printer maker's fiscal library, as C
// function-pointer types and as one list of names. Kept free of Qt so that the
// stand-in printer (and a MinGW cross build of it) can check its exports
// against the very same types and list.
#pragma once

#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#  define EPSON_STDCALL __stdcall
#else
// stdcall only exists on 32-bit Windows; elsewhere there is one convention.
#  define EPSON_STDCALL
#endif

namespace InterfaceEpson {

// Output buffers are caller-owned texts of exactly N blanks plus a NUL; the
// library overwrites them in place. Every function returns 0 on success.
using PFN_Serial_Abrir_PortaAD = int32_t(EPSON_STDCALL *)(char *pszVelocidade, char *pszPorta);
using PFN_Serial_Fechar_Porta = int32_t(EPSON_STDCALL *)();
using PFN_Obter_Dados_Impressora = int32_t(EPSON_STDCALL *)(char *pszDados);
using PFN_Obter_GT = int32_t(EPSON_STDCALL *)(char *pszGT);
using PFN_Obter_Hora_Relogio = int32_t(EPSON_STDCALL *)(char *pszDataHora);
using PFN_Obter_Dados_Jornada = int32_t(EPSON_STDCALL *)(char *pszDados);
using PFN_RelatorioFiscal_LeituraX = int32_t(EPSON_STDCALL *)();
using PFN_Fiscal_Cancelar_CupomEX = int32_t(EPSON_STDCALL *)();
using PFN_NaoFiscal_Cancelar_ComprovanteEX = int32_t(EPSON_STDCALL *)();
using PFN_RelatorioFiscal_Abrir_Jornada = int32_t(EPSON_STDCALL *)();
using PFN_RelatorioFiscal_Leitura_MF = int32_t(EPSON_STDCALL *)(char *pszDataIni, char *pszDataFim,
                                                                int32_t iTipo, char *pszDados,
                                                                char *pszArquivo, int32_t *piTamBuff,
                                                                int32_t iTamMax);
using PFN_RelatorioFiscal_RZ = int32_t(EPSON_STDCALL *)(char *pszData, char *pszHora,
                                                        int32_t iHorarioVerao, char *pszCRZ);
using PFN_RelatorioFiscal_RZEX = int32_t(EPSON_STDCALL *)(int32_t iHorarioVerao);

// The one list of the thirteen: X(name) for each, the library's export being
// EPSON_name and its type PFN_name. The binding's table and its loading, the
// scripted fake and the stand-in's checks are all written from it, so an
// entry added here must be provided everywhere or the build stops. The order
// is the one the loader reports missing functions in.
#define EPSON_FUNCOES(X)                  \
    X(Serial_Abrir_PortaAD)               \
    X(Serial_Fechar_Porta)                \
    X(Obter_Dados_Impressora)             \
    X(Obter_GT)                           \
    X(Obter_Hora_Relogio)                 \
    X(Obter_Dados_Jornada)                \
    X(RelatorioFiscal_LeituraX)           \
    X(Fiscal_Cancelar_CupomEX)            \
    X(NaoFiscal_Cancelar_ComprovanteEX)   \
    X(RelatorioFiscal_Abrir_Jornada)      \
    X(RelatorioFiscal_Leitura_MF)         \
    X(RelatorioFiscal_RZ)                 \
    X(RelatorioFiscal_RZEX)

// Output buffer widths the program hands over.
constexpr int kTamVelocidade = 6;
constexpr int kTamPorta = 1;
constexpr int kTamDadosImpressora = 110;
constexpr int kTamGT = 20;
constexpr int kTamDataHora = 20;
constexpr int kTamDadosJornada = 70;
constexpr int kTamCRZ = 5;

} // namespace InterfaceEpson
