// Compiled, never run, by scripts/windows.sh with the 32-bit MinGW compiler:
// the function-pointer types the program loads the printer library through
// must carry the library's own calling convention. A mismatch still links and
// loads, and then corrupts the stack on the first call.

#include "EpsonFuncoes.h"

#include <cstdint>
#include <type_traits>

#if !defined(_WIN32) || defined(_WIN64)
#  error "Compile this file for 32-bit Windows (i686-w64-mingw32-g++)."
#endif

using namespace InterfaceEpson;

// Without these the checks below would prove nothing: the compiler must tell
// the conventions apart in the type itself, and plain pointers must be cdecl.
static_assert(!std::is_same_v<int32_t(__stdcall *)(), int32_t(__cdecl *)()>);
static_assert(!std::is_same_v<int32_t(__stdcall *)(int32_t), int32_t(__cdecl *)(int32_t)>);
static_assert(std::is_same_v<int32_t (*)(int32_t), int32_t(__cdecl *)(int32_t)>);

static_assert(std::is_same_v<void(EPSON_STDCALL *)(), void(__stdcall *)()>,
              "EPSON_STDCALL must be __stdcall on 32-bit Windows");

// Four bytes on the stack per argument: what the library's decorated names
// (name@N) count.
static_assert(sizeof(char *) == 4 && sizeof(int32_t *) == 4 && sizeof(int32_t) == 4);

// Spelled out here, not through the macro, so that a change to either side
// shows; a function of EPSON_FUNCOES without its line here stops the build.
namespace Esperado {
using Serial_Abrir_PortaAD = int32_t(__stdcall *)(char *, char *);
using Serial_Fechar_Porta = int32_t(__stdcall *)();
using Obter_Dados_Impressora = int32_t(__stdcall *)(char *);
using Obter_GT = int32_t(__stdcall *)(char *);
using Obter_Hora_Relogio = int32_t(__stdcall *)(char *);
using Obter_Dados_Jornada = int32_t(__stdcall *)(char *);
using RelatorioFiscal_LeituraX = int32_t(__stdcall *)();
using Fiscal_Cancelar_CupomEX = int32_t(__stdcall *)();
using NaoFiscal_Cancelar_ComprovanteEX = int32_t(__stdcall *)();
using RelatorioFiscal_Abrir_Jornada = int32_t(__stdcall *)();
using RelatorioFiscal_Leitura_MF = int32_t(__stdcall *)(char *, char *, int32_t, char *, char *, int32_t *, int32_t);
using RelatorioFiscal_RZ = int32_t(__stdcall *)(char *, char *, int32_t, char *);
using RelatorioFiscal_RZEX = int32_t(__stdcall *)(int32_t);
} // namespace Esperado

#define EPSON_CONFERE(nome) static_assert(std::is_same_v<PFN_##nome, Esperado::nome>, "PFN_" #nome);
EPSON_FUNCOES(EPSON_CONFERE)
#undef EPSON_CONFERE
