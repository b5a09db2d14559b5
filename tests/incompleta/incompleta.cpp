// A printer library that lacks one entry point, as an old or wrong version
// would: the program must refuse to start on it.
#include "EpsonFuncoes.h"

#if defined(_WIN32)
#  define EXPORTA extern "C" __declspec(dllexport)
#else
// Default visibility keeps these symbols exported even in a build that hides symbols by default,
// and extern "C" leaves their names free of C++ mangling, so a lookup by plain name can find them.
#  define EXPORTA extern "C" __attribute__((visibility("default")))
#endif

// A result of 1 is not an opened port: Ordem in Impressora.cpp expects the start-up reads only
// after 0. The buffers are left untouched.
EXPORTA int32_t EPSON_STDCALL EPSON_Serial_Abrir_PortaAD(char *, char *) { return 1; }
EXPORTA int32_t EPSON_STDCALL EPSON_Serial_Fechar_Porta() { return 0; }
EXPORTA int32_t EPSON_STDCALL EPSON_Obter_Dados_Impressora(char *) { return 1; }
EXPORTA int32_t EPSON_STDCALL EPSON_Obter_GT(char *) { return 1; }
EXPORTA int32_t EPSON_STDCALL EPSON_Obter_Hora_Relogio(char *) { return 1; }
EXPORTA int32_t EPSON_STDCALL EPSON_Obter_Dados_Jornada(char *) { return 1; }
EXPORTA int32_t EPSON_STDCALL EPSON_RelatorioFiscal_LeituraX() { return 1; }
EXPORTA int32_t EPSON_STDCALL EPSON_Fiscal_Cancelar_CupomEX() { return 1; }
EXPORTA int32_t EPSON_STDCALL EPSON_NaoFiscal_Cancelar_ComprovanteEX() { return 1; }
EXPORTA int32_t EPSON_STDCALL EPSON_RelatorioFiscal_Abrir_Jornada() { return 1; }
EXPORTA int32_t EPSON_STDCALL EPSON_RelatorioFiscal_Leitura_MF(char *, char *, int32_t, char *, char *, int32_t *, int32_t) { return 1; }
// RelatorioFiscal_RZEX, which Ordem also knows, has no definition here.
EXPORTA int32_t EPSON_STDCALL EPSON_RelatorioFiscal_RZ(char *, char *, int32_t, char *) { return 1; }
