#include "CargaConfiavel.h"

// The values are fixed by Windows; older SDK headers declare them only for
// newer targets.
#ifndef LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR
#  define LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR 0x00000100
#endif
#ifndef LOAD_LIBRARY_SEARCH_APPLICATION_DIR
#  define LOAD_LIBRARY_SEARCH_APPLICATION_DIR 0x00000200
#endif
#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#  define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif
#ifndef LOAD_LIBRARY_SEARCH_DEFAULT_DIRS
#  define LOAD_LIBRARY_SEARCH_DEFAULT_DIRS 0x00001000
#endif

namespace CargaConfiavel {

namespace {

bool preparado = false;
Busca escolhida = Busca::PorCaminhoCompleto;

using PFN_SetDefaultDllDirectories = BOOL(WINAPI *)(DWORD);

// Looked up, never imported: Windows 7 SP1 as shipped has no such function,
// and an .exe importing it would be refused before main() there.
PFN_SetDefaultDllDirectories setDefaultDllDirectories()
{
    const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    if (!kernel32)
        return nullptr;
    return reinterpret_cast<PFN_SetDefaultDllDirectories>(
            reinterpret_cast<void *>(GetProcAddress(kernel32, "SetDefaultDllDirectories")));
}

std::wstring pastaDoPrograma()
{
    std::wstring texto(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, &texto[0], DWORD(texto.size()));
        if (n == 0)
            return {};
        if (n < texto.size()) {
            texto.resize(n);
            break;
        }
        // Cut short: the longest path Windows has is 32767 characters.
        if (texto.size() > 32768)
            return {};
        texto.resize(texto.size() * 2);
    }
    const std::size_t barra = texto.find_last_of(L"\\/");
    if (barra == std::wstring::npos)
        return {};
    // "C:\" stays whole: "C:" alone would mean that drive's current folder.
    return texto.substr(0, barra == 2 && texto[1] == L':' ? barra + 1 : barra);
}

std::wstring pastaDoSistema()
{
    const UINT tamanho = GetSystemDirectoryW(nullptr, 0);
    if (tamanho == 0)
        return {};
    std::wstring texto(tamanho, L'\0');
    const UINT n = GetSystemDirectoryW(&texto[0], tamanho);
    if (n == 0 || n >= tamanho)
        return {};
    texto.resize(n);
    return texto;
}

std::wstring juntar(const std::wstring &pasta, const std::wstring &nome)
{
    if (!pasta.empty() && (pasta.back() == L'\\' || pasta.back() == L'/'))
        return pasta + nome;
    return pasta + L'\\' + nome;
}

// Some of the system's texts name the file as "%1" ("%1 is not a valid Win32
// application"), as Windows' own boxes fill in.
Tentativa falhou(const std::wstring &caminho, DWORD erro)
{
    std::wstring texto = mensagemDoSistema(erro);
    for (std::size_t i = texto.find(L"%1"); i != std::wstring::npos; i = texto.find(L"%1", i + caminho.size()))
        texto.replace(i, 2, caminho);
    return Tentativa{caminho, erro, texto};
}

} // namespace

Busca prepararProcesso(bool usarBuscaRestrita)
{
    if (preparado)
        return escolhida;
    preparado = true;
    // Since XP SP1 on every Windows: any folder set here takes the current
    // folder's place in the search of every bare-name load and of a
    // full-path DLL's dependencies. The program's own folder is searched
    // anyway, so naming it adds nothing; an empty name would do the same on
    // Windows, but Wine keeps the current folder then. On Windows 7 as
    // shipped this is all there is to narrow the search with.
    SetDllDirectoryW(pastaDoPrograma().c_str());
    // KB2533623 brings SetDefaultDllDirectories and the LOAD_LIBRARY_SEARCH_*
    // flags together, so the function being there is the test Microsoft
    // documents for both. With it, no later load in this process (Qt's,
    // Windows' own components', a DLL's dependencies) looks in PATH either.
    const PFN_SetDefaultDllDirectories restringir = usarBuscaRestrita ? setDefaultDllDirectories() : nullptr;
    if (restringir && restringir(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS))
        escolhida = Busca::Restrita;
    return escolhida;
}

std::vector<std::wstring> pastas()
{
    std::vector<std::wstring> r;
    for (std::wstring pasta : {pastaDoPrograma(), pastaDoSistema()})
        if (!pasta.empty())
            r.push_back(std::move(pasta));
    return r;
}

Resultado carregar(const std::wstring &nome)
{
    Resultado r;
    r.busca = prepararProcesso();
    // The DLL's own folder is one of the two trusted ones, since it came from
    // there; its dependencies get nothing else.
    const DWORD modo = r.busca == Busca::Restrita
            ? LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32
            : LOAD_WITH_ALTERED_SEARCH_PATH;
    for (const std::wstring &pasta : pastas()) {
        const std::wstring caminho = juntar(pasta, nome);
        const DWORD atributos = GetFileAttributesW(caminho.c_str());
        if (atributos != INVALID_FILE_ATTRIBUTES && (atributos & FILE_ATTRIBUTE_DIRECTORY)) {
            r.falhas.push_back(falhou(caminho, ERROR_FILE_NOT_FOUND));
            continue;
        }
        if (atributos == INVALID_FILE_ATTRIBUTES) {
            const DWORD erro = GetLastError();
            if (erro == ERROR_FILE_NOT_FOUND || erro == ERROR_PATH_NOT_FOUND) {
                r.falhas.push_back(falhou(caminho, erro));
                continue;
            }
            // Anything else (access denied, say): the file may well be
            // there, and the loader's own error says more.
        }
        // The program shows its own box; without this, some Windows versions
        // show theirs for a damaged file first.
        DWORD modoAntes = 0;
        const BOOL trocouModo = SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &modoAntes);
        const HMODULE modulo = LoadLibraryExW(caminho.c_str(), nullptr, modo);
        const DWORD erro = GetLastError();
        if (trocouModo)
            SetThreadErrorMode(modoAntes, nullptr);
        if (modulo) {
            r.modulo = modulo;
            r.caminho = caminho;
            return r;
        }
        r.falhas.push_back(falhou(caminho, erro));
        break;
    }
    return r;
}

std::wstring mensagemDoSistema(unsigned long erro)
{
    wchar_t *texto = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                           | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, erro, 0, reinterpret_cast<wchar_t *>(&texto), 0, nullptr);
    std::wstring r;
    if (n > 0 && texto)
        r.assign(texto, n);
    if (texto)
        LocalFree(texto);
    while (!r.empty() && (r.back() == L'\n' || r.back() == L'\r' || r.back() == L' '))
        r.pop_back();
    if (r.empty())
        r = L"erro " + std::to_wstring(erro);
    return r;
}

} // namespace CargaConfiavel
