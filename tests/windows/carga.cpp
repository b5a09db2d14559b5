// Run by scripts/windows.sh under wine, when wine is there: the 32-bit
// InterfaceEpson.dll loads by its plain file name and yields all thirteen
// entry points under their undecorated names, through the very types the
// program calls them by; then a few harmless calls go through those types.
//
//   carga.exe <folder of InterfaceEpson.dll>
//
// Set ECF_SIMULADOR_DIR to a scratch folder first: the stand-in keeps its
// memory there.

#include "EpsonFuncoes.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

using namespace InterfaceEpson;

namespace {

struct Tabela {
#define EPSON_PONTEIRO(nome) PFN_##nome nome;
    EPSON_FUNCOES(EPSON_PONTEIRO)
#undef EPSON_PONTEIRO
};

int falhas = 0;

template <typename T>
void resolver(HMODULE dll, T &ponteiro, const char *nome)
{
    ponteiro = reinterpret_cast<T>(reinterpret_cast<void *>(GetProcAddress(dll, nome)));
    if (!ponteiro) {
        std::fprintf(stderr, "FALHA: %s ausente (GetProcAddress: erro %lu)\n", nome, GetLastError());
        ++falhas;
    }
}

// A buffer as the program hands it over: N blanks and a NUL.
std::string brancos(int n)
{
    return std::string(static_cast<size_t>(n), ' ');
}

void conferir(const char *chamada, int32_t obtido, int32_t esperado)
{
    std::printf("%s = %ld\n", chamada, static_cast<long>(obtido));
    if (obtido != esperado) {
        std::fprintf(stderr, "FALHA: %s devolveu %ld, esperado %ld\n", chamada, static_cast<long>(obtido),
                     static_cast<long>(esperado));
        ++falhas;
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "uso: carga.exe <pasta de InterfaceEpson.dll>\n");
        return 2;
    }
    // Only that folder, never the current one or PATH: this must be the DLL
    // just built.
    const std::string caminho = std::string(argv[1]) + "\\InterfaceEpson.dll";
    HMODULE dll = LoadLibraryExA(caminho.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!dll) {
        std::fprintf(stderr, "FALHA: LoadLibrary(%s): erro %lu\n", caminho.c_str(), GetLastError());
        return 1;
    }

    Tabela t{};
#define EPSON_RESOLVE(nome) resolver(dll, t.nome, "EPSON_" #nome);
    EPSON_FUNCOES(EPSON_RESOLVE)
#undef EPSON_RESOLVE
    if (falhas) {
        FreeLibrary(dll);
        return 1;
    }

    // Reads, which change nothing on the printer, and one of them many times:
    // a convention mismatch leaves the stack pointer off by the argument bytes
    // on every call, which soon brings this program down rather than passing.
    std::string velocidade = brancos(kTamVelocidade), porta = brancos(kTamPorta);
    conferir("EPSON_Serial_Abrir_PortaAD", t.Serial_Abrir_PortaAD(&velocidade[0], &porta[0]), 0);
    std::string dataHora = brancos(kTamDataHora), gt = brancos(kTamGT);
    for (int i = 0; i < 1000; ++i) {
        const int32_t r = t.Obter_Hora_Relogio(&dataHora[0]);
        if (r != 0) {
            conferir("EPSON_Obter_Hora_Relogio", r, 0);
            break;
        }
    }
    std::printf("hora: [%s]\n", dataHora.c_str());
    conferir("EPSON_Obter_GT", t.Obter_GT(&gt[0]), 0);
    conferir("EPSON_Serial_Fechar_Porta", t.Serial_Fechar_Porta(), 0);

    FreeLibrary(dll);
    if (falhas)
        return 1;
    std::printf("OK: as 13 entradas resolvidas, e chamadas pelos tipos do programa\n");
    return 0;
}
