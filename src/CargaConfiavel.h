// Loading a DLL on Windows from trusted folders only: the program's own
// folder, then the system folder. The program runs as administrator, so a DLL
// of the right name left in the current folder or in a folder on PATH would
// otherwise run with those rights. Plain C++ and the Windows API, no Qt, so
// that a small MinGW test can use it as it is.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace CargaConfiavel {

// How the DLL's own dependencies are looked for.
enum class Busca {
    // LOAD_LIBRARY_SEARCH_*: the DLL's folder, the program's folder, the
    // system folder, nothing else (Windows 8 and later, Windows 7 with
    // KB2533623).
    Restrita,
    // The DLL by its full path with LOAD_WITH_ALTERED_SEARCH_PATH: its own
    // folder first, then the system folders; the current folder is dropped,
    // but PATH stays last (Windows 7 as shipped).
    PorCaminhoCompleto,
};

// Narrows the DLL search of the whole process, for every later load by a bare
// name (Qt's, Windows' own components'): where the system allows it, to the
// program's folder and the system folder; elsewhere it only drops the current
// folder. Call it first thing in main(), before any other thread exists. Only
// the first call acts, since Windows has no way back; later ones return what
// it chose. `usarBuscaRestrita` false behaves as on a Windows 7 without the
// update, for tests.
Busca prepararProcesso(bool usarBuscaRestrita = true);

// The folders a DLL is taken from, in order: the program's own, then the
// system folder (GetSystemDirectoryW; SysWOW64 for a 32-bit program on 64-bit
// Windows). No trailing backslash.
std::vector<std::wstring> pastas();

struct Tentativa {
    std::wstring caminho;    // the full path tried
    unsigned long erro = 0;  // GetLastError() of that attempt
    std::wstring mensagem;   // the system's text for `erro`, "%1" in it filled with the path
};

struct Resultado {
    HMODULE modulo = nullptr;        // null when nothing loaded
    std::wstring caminho;            // the file that loaded
    std::vector<Tentativa> falhas;   // the paths that did not, in the order tried
    Busca busca = Busca::Restrita;
};

// Loads `nome` (a bare file name) from the first of pastas() that has a file
// of that name. A file that is there but does not load ends the search, as
// Windows' own search ends at the first file it finds: the library a
// technician put beside the program is never silently replaced by another.
// Calls prepararProcesso() if nothing has yet.
Resultado carregar(const std::wstring &nome);

// FormatMessageW's text for a system error code, without the line break it
// ends with; "%1" in it stays as it is.
std::wstring mensagemDoSistema(unsigned long erro);

} // namespace CargaConfiavel
