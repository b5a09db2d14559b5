// Run by scripts/windows.sh under Wine: src/CargaConfiavel takes
// InterfaceEpson.dll only from this program's folder, then the system folder,
// and never from the current folder or a folder on PATH, where a plain
// LoadLibrary would have found it. The library's own dependencies are held to
// the same folders.
//
//   carga-confiavel.exe DLL DEPENDENCIAS RASCUNHO [--sem-kb2533623]
//
// DLL is the folder of the stand-in InterfaceEpson.dll, DEPENDENCIAS that of
// ecf-dependente.dll and ecf-dependencia.dll, RASCUNHO a scratch folder. This
// program copies them about, into its own folder and the system folder too,
// and takes them away again. --sem-kb2533623 makes the process behave as on a
// Windows 7 without that update: no SetDefaultDllDirectories, no
// LOAD_LIBRARY_SEARCH_* flags.

#include "CargaConfiavel.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

using CargaConfiavel::Busca;

namespace {

// Raised by falha() and read at the end of wmain, which turns a nonzero count into exit code 1.
int falhas = 0;

// Converts in two passes: the first call has no buffer and returns the byte count, the second
// fills a string of that size. The length is passed explicitly, so no terminator is counted.
std::string utf8(const std::wstring &w)
{
    // WideCharToMultiByte treats a length of zero as an error, so empty text has to be answered
    // before the call.
    if (w.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string r(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), &r[0], n, nullptr, nullptr);
    return r;
}

// Counts the failure and returns instead of stopping, so the rest of a case still runs, its
// cleanup included, and one run can report several failures.
void falha(const std::string &texto)
{
    std::fprintf(stderr, "FALHA: %s\n", texto.c_str());
    ++falhas;
}

// Ignores case, as Windows file names do, but normalises nothing else: a short name, a forward
// slash or a doubled separator makes two spellings of one path differ. An empty path, which is how
// cargaPeloNome reports a failed load, matches only another empty one.
bool mesmoCaminho(const std::wstring &a, const std::wstring &b)
{
    return _wcsicmp(a.c_str(), b.c_str()) == 0;
}

// Worked out here on their own, not through the unit under test.
std::wstring pastaDesteExe()
{
    wchar_t texto[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, texto, DWORD(sizeof texto / sizeof texto[0]));
    std::wstring r(texto, n);
    // Cuts before the last backslash, so C:\t\x.exe gives C:\t with no trailing separator, the
    // form juntar needs.
    return r.substr(0, r.find_last_of(L'\\'));
}

std::wstring pastaDoSistema()
{
    wchar_t texto[MAX_PATH * 4];
    const UINT n = GetSystemDirectoryW(texto, UINT(sizeof texto / sizeof texto[0]));
    return std::wstring(texto, n);
}

// A null handle gives the path of this executable, not an empty text, so a caller must test the
// handle before trusting the answer.
std::wstring nomeDoModulo(HMODULE m)
{
    wchar_t texto[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(m, texto, DWORD(sizeof texto / sizeof texto[0]));
    return std::wstring(texto, n);
}

// Adds the separator unconditionally, so pasta must come without one at its end.
std::wstring juntar(const std::wstring &pasta, const std::wstring &nome)
{
    return pasta + L'\\' + nome;
}

const std::wstring kBiblioteca = L"InterfaceEpson.dll";
const std::wstring kDependente = L"ecf-dependente.dll";
const std::wstring kDependencia = L"ecf-dependencia.dll";

// Every copy made, so that none is left behind, in the system folder least
// of all.
std::vector<std::wstring> copias;

// Replaces a file already at destino, since the last argument of CopyFileW is FALSE. Only a copy
// that succeeded enters copias, so tiraCopias does not try to delete a file that was never placed.
// A failure is already counted here, which lets callers ignore the result.
bool coloca(const std::wstring &origem, const std::wstring &destino)
{
    if (!CopyFileW(origem.c_str(), destino.c_str(), FALSE)) {
        falha("não foi possível copiar " + utf8(origem) + " para " + utf8(destino) + ": erro "
              + std::to_string(GetLastError()));
        return false;
    }
    copias.push_back(destino);
    return true;
}

bool colocaTexto(const std::wstring &destino, const char *texto)
{
    // CREATE_ALWAYS empties a file already there. The share mode of 0 keeps others from opening
    // the file while this handle lives, so it must be closed before the load under test; otherwise
    // the loader would meet a sharing error and not the bad contents.
    const HANDLE h = CreateFileW(destino.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                 nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        falha("não foi possível criar " + utf8(destino));
        return false;
    }
    DWORD escritos = 0;
    WriteFile(h, texto, DWORD(std::strlen(texto)), &escritos, nullptr);
    CloseHandle(h);
    copias.push_back(destino);
    return true;
}

// Must run after the libraries are freed, because Windows refuses to delete a DLL that is still
// mapped. A file already gone is not a failure.
void tiraCopias()
{
    for (const std::wstring &c : copias)
        if (!DeleteFileW(c.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
            falha("não foi possível apagar " + utf8(c) + ": erro " + std::to_string(GetLastError()));
    // The list is emptied even when a deletion failed, so the next case neither retries it nor
    // reports it again.
    copias.clear();
}

// What a plain LoadLibrary does with the bare name, as the program did
// before: the path of what it loaded, or empty.
std::wstring cargaPeloNome(const std::wstring &nome)
{
    const HMODULE m = LoadLibraryW(nome.c_str());
    if (!m)
        return {};
    // The path is read before FreeLibrary, after which the handle may no longer be valid. Freeing
    // matters as much: a DLL left loaded would answer the next load by the same bare name without
    // a new search of the folders.
    const std::wstring caminho = nomeDoModulo(m);
    FreeLibrary(m);
    return caminho;
}

// Bits, so that one case can fill several folders: Programa | Sistema is 12. DanificadaNoPrograma
// names the same folder as Programa but puts a text file there under the library's name.
enum Lugar : unsigned { PastaAtual = 1, Path = 2, Programa = 4, Sistema = 8, DanificadaNoPrograma = 16 };

// One arrangement of the folders and what carregar() must make of it. lugares may combine bits,
// while carregaDe holds a single one or 0, because Pastas::de resolves one place at a time.
struct Caso {
    const char *descricao;
    unsigned lugares;     // where InterfaceEpson.dll is put
    unsigned carregaDe;   // Programa, Sistema, or 0 for nowhere
    size_t tentativas;    // the failed attempts carregar() must report
};

// The attempts follow from the search order, program folder and then system folder. Absent from
// both gives 2 failures; present only in the system folder gives 1, the miss in the program's;
// present beside the program gives 0. A damaged file beside the program ends the search there,
// hence 1 even with a good copy in the system folder.
const Caso kCasos[] = {
    {"só na pasta atual", PastaAtual, 0, 2},
    {"só numa pasta do PATH", Path, 0, 2},
    {"na pasta atual e numa do PATH", PastaAtual | Path, 0, 2},
    {"ao lado do programa", Programa, Programa, 0},
    {"ao lado do programa, e também na pasta atual e no PATH", Programa | PastaAtual | Path, Programa, 0},
    {"só na pasta do sistema", Sistema, Sistema, 1},
    {"ao lado do programa e na pasta do sistema", Programa | Sistema, Programa, 0},
    // Windows' own search stops at the first file too: the diagnosis of the
    // program reads that one.
    {"danificada ao lado do programa, boa na pasta do sistema", DanificadaNoPrograma | Sistema, 0, 1},
};

struct Pastas {
    std::wstring programa, sistema, atual, path, biblioteca, dependencias;
    std::wstring de(unsigned lugar) const
    {
        // Takes exactly one bit. A combination such as Programa | Path matches no case and falls
        // through to the empty path, which is why confereCaso tests the bits one by one.
        switch (lugar) {
        case PastaAtual: return atual;
        case Path: return path;
        case Programa: case DanificadaNoPrograma: return programa;
        case Sistema: return sistema;
        }
        return {};
    }
};

// Runs one row of kCasos: fills the folders, calls carregar(), compares module, path and attempts
// with the row, then clears the folders. No check returns early, so the copies do not leak into
// the next case.
void confereCaso(const Caso &c, const Pastas &p)
{
    const std::string nome = c.descricao;
    for (unsigned lugar : {PastaAtual, Path, Programa, Sistema})
        if (c.lugares & lugar)
            coloca(juntar(p.biblioteca, kBiblioteca), juntar(p.de(lugar), kBiblioteca));
    if (c.lugares & DanificadaNoPrograma)
        colocaTexto(juntar(p.programa, kBiblioteca), "isto não é uma DLL\n");

    const CargaConfiavel::Resultado r = CargaConfiavel::carregar(kBiblioteca);
    const std::wstring esperado = c.carregaDe ? juntar(p.de(c.carregaDe), kBiblioteca) : std::wstring();
    std::printf("  %s: %s\n", nome.c_str(), r.modulo ? ("carregada de " + utf8(nomeDoModulo(r.modulo))).c_str()
                                                     : "não carregada");
    for (const CargaConfiavel::Tentativa &t : r.falhas)
        std::printf("      %s: erro %lu: %s\n", utf8(t.caminho).c_str(), t.erro, utf8(t.mensagem).c_str());

    if (c.carregaDe == 0 && r.modulo)
        falha(nome + ": carregada de " + utf8(nomeDoModulo(r.modulo)) + ", e não devia");
    if (c.carregaDe != 0 && !r.modulo)
        falha(nome + ": não carregada, esperada de " + utf8(esperado));
    if (r.modulo) {
        // Two answers are compared with the expected path: where Windows says the module came
        // from, and the path carregar() reports.
        if (!mesmoCaminho(nomeDoModulo(r.modulo), esperado) || !mesmoCaminho(r.caminho, esperado))
            falha(nome + ": carregada de " + utf8(nomeDoModulo(r.modulo)) + " (informado " + utf8(r.caminho)
                  + "), esperada de " + utf8(esperado));
        if (!GetProcAddress(r.modulo, "EPSON_Obter_GT"))
            falha(nome + ": EPSON_Obter_GT ausente na DLL carregada");
        // Releases the reference carregar() gave, before the check below and before tiraCopias:
        // while it is held, the module would still be found in the process and its file could not
        // be deleted.
        FreeLibrary(r.modulo);
    }
    // Nothing loaded it behind the unit's back either.
    if (GetModuleHandleW(kBiblioteca.c_str()))
        falha(nome + ": InterfaceEpson.dll ficou carregada no processo (de "
              + utf8(nomeDoModulo(GetModuleHandleW(kBiblioteca.c_str()))) + ")");

    // The attempts, each with the path tried and the system's words: first
    // the program's folder, then the system folder.
    if (r.falhas.size() != c.tentativas) {
        // A wrong count skips the checks of each attempt, since ordem has just two entries and a
        // third attempt would index past them.
        falha(nome + ": " + std::to_string(r.falhas.size()) + " tentativa(s) falha(s) informada(s), esperadas "
              + std::to_string(c.tentativas));
    } else {
        const std::wstring ordem[] = {p.programa, p.sistema};
        for (size_t i = 0; i < r.falhas.size(); ++i) {
            const CargaConfiavel::Tentativa &t = r.falhas[i];
            if (!mesmoCaminho(t.caminho, juntar(ordem[i], kBiblioteca)))
                falha(nome + ": tentativa " + std::to_string(i + 1) + " em " + utf8(t.caminho) + ", esperada em "
                      + utf8(juntar(ordem[i], kBiblioteca)));
            // Only the first attempt of a damaged case meets a file that exists; any other failed
            // attempt must be a plain absence, with ERROR_FILE_NOT_FOUND.
            const bool ausente = !((c.lugares & DanificadaNoPrograma) && i == 0);
            if (ausente && t.erro != ERROR_FILE_NOT_FOUND)
                falha(nome + ": erro " + std::to_string(t.erro) + " para um arquivo ausente, esperado "
                      + std::to_string(ERROR_FILE_NOT_FOUND));
            // The exact code for a damaged file is left open; it must only be an error, and not
            // the one that means the file is absent.
            if (!ausente && (t.erro == 0 || t.erro == ERROR_FILE_NOT_FOUND))
                falha(nome + ": erro " + std::to_string(t.erro) + " para um arquivo danificado");
            // A message that is empty or starts with "erro " counts as lacking the system's own
            // words.
            if (t.mensagem.empty() || t.mensagem.compare(0, 5, L"erro ") == 0)
                falha(nome + ": sem o texto do sistema para o erro " + std::to_string(t.erro));
        }
    }
    tiraCopias();
}

// Here the library itself is in place and only its dependency moves, so lugar is a single place
// and carrega says whether the whole load must succeed.
struct CasoDependencia {
    const char *descricao;
    unsigned lugar;       // where ecf-dependencia.dll is put
    bool carrega;
    bool soComBuscaRestrita;  // Windows 7 as shipped still looks in PATH
};

const CasoDependencia kDependencias[] = {
    {"dependência só na pasta atual", PastaAtual, false, false},
    {"dependência só numa pasta do PATH", Path, false, true},
    {"dependência ao lado da biblioteca", Programa, true, false},
};

// Expects ecf-dependente.dll to be beside the program already; wmain puts it there once, and this
// function places and removes only the dependency.
void confereDependencia(const CasoDependencia &c, const Pastas &p, Busca busca)
{
    const std::string nome = c.descricao;
    // Returns before anything is copied, so there is nothing to clean up on this path.
    if (c.soComBuscaRestrita && busca != Busca::Restrita) {
        std::printf("  %s: não verificado sem a atualização KB2533623 (o PATH continua na busca)\n", nome.c_str());
        return;
    }
    coloca(juntar(p.dependencias, kDependencia), juntar(p.de(c.lugar), kDependencia));
    const CargaConfiavel::Resultado r = CargaConfiavel::carregar(kDependente);
    // GetModuleHandleW adds no reference, so this handle is good only while the library that
    // brought the dependency in stays loaded. Its uses below all come before FreeLibrary.
    const HMODULE dependencia = GetModuleHandleW(kDependencia.c_str());
    std::printf("  %s: %s\n", nome.c_str(),
                r.modulo ? ("carregada, com " + utf8(nomeDoModulo(dependencia))).c_str() : "não carregada");
    for (const CargaConfiavel::Tentativa &t : r.falhas)
        std::printf("      %s: erro %lu: %s\n", utf8(t.caminho).c_str(), t.erro, utf8(t.mensagem).c_str());
    if (r.modulo && !c.carrega)
        falha(nome + ": ecf-dependente.dll carregada com " + utf8(nomeDoModulo(dependencia)) + ", e não devia");
    if (!r.modulo && c.carrega)
        falha(nome + ": ecf-dependente.dll não carregada");
    if (r.modulo) {
        using Funcao = int (*)();
        // The step through void * avoids the warning some compilers give for a direct cast between
        // unrelated function types.
        const auto f = reinterpret_cast<Funcao>(reinterpret_cast<void *>(GetProcAddress(r.modulo, "ecf_dependente")));
        if (!f || f() != 43)
            falha(nome + ": ecf_dependente não devolveu 43");
        if (!dependencia || !mesmoCaminho(nomeDoModulo(dependencia), juntar(p.de(c.lugar), kDependencia)))
            falha(nome + ": ecf-dependencia.dll não é a de " + utf8(p.de(c.lugar)));
        FreeLibrary(r.modulo);
    } else if (r.falhas.size() != 1 || !mesmoCaminho(r.falhas[0].caminho, juntar(p.programa, kDependente))) {
        // One attempt, not two: the library's file exists in the program's folder, so the search
        // must end there even though its dependency is what could not be found.
        falha(nome + ": esperada uma tentativa falha, em " + utf8(juntar(p.programa, kDependente)));
    }
    // Freeing the library must have released its dependency too. One left loaded would satisfy the
    // next case by name, wherever its file lay.
    if (GetModuleHandleW(kDependencia.c_str()))
        falha(nome + ": ecf-dependencia.dll ficou carregada no processo");
    tiraCopias();
}

// An existing folder is accepted, so the scratch folder can be reused between runs.
// CreateDirectoryW makes only the last level, so RASCUNHO itself must exist.
bool criaPasta(const std::wstring &pasta)
{
    if (CreateDirectoryW(pasta.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
        return true;
    falha("não foi possível criar a pasta " + utf8(pasta));
    return false;
}

} // namespace

// The order matters: the plain LoadLibrary check comes before prepararProcesso, whose effect
// covers the whole process, and the checks of the unit come after it. Exit code 2 means wrong
// arguments, 1 a failed setup or check, 0 success.
int wmain(int argc, wchar_t **argv)
{
    const bool semAtualizacao = argc == 5 && std::wcscmp(argv[4], L"--sem-kb2533623") == 0;
    if (argc != 4 && !semAtualizacao) {
        std::fprintf(stderr, "uso: carga-confiavel.exe DLL DEPENDENCIAS RASCUNHO [--sem-kb2533623]\n");
        return 2;
    }
    Pastas p;
    p.biblioteca = argv[1];
    p.dependencias = argv[2];
    p.programa = pastaDesteExe();
    p.sistema = pastaDoSistema();
    p.atual = juntar(argv[3], L"atual");
    p.path = juntar(argv[3], L"path");
    if (!criaPasta(p.atual) || !criaPasta(p.path))
        return 1;
    // Clears what an earlier run may have left beside the program, in particular an
    // ecf-dependente.dll it could not delete. A missing file is the usual case, so the results are
    // ignored.
    for (const std::wstring &n : {kBiblioteca, kDependente, kDependencia})
        DeleteFileW(juntar(p.programa, n).c_str());
    // A real library installed there would be taken for the one put there.
    if (GetFileAttributesW(juntar(p.sistema, kBiblioteca).c_str()) != INVALID_FILE_ATTRIBUTES) {
        // Stops here because going on would overwrite the installed library with coloca and then
        // delete it with tiraCopias.
        falha("já existe " + utf8(juntar(p.sistema, kBiblioteca)) + ": este teste precisa de um sistema sem ela");
        return 1;
    }
    // From here relative paths resolve against this folder, so DLL, DEPENDENCIAS and RASCUNHO,
    // which are used again below, should be given as absolute paths.
    SetCurrentDirectoryW(p.atual.c_str());
    wchar_t pathAntes[32767] = L"";
    GetEnvironmentVariableW(L"PATH", pathAntes, 32767);
    // The planted folder goes first, so it wins over a library of the same name elsewhere on PATH.
    SetEnvironmentVariableW(L"PATH", (p.path + L';' + pathAntes).c_str());

    std::printf("== antes: LoadLibrary pelo nome carrega a DLL plantada (o que este teste impede)\n");
    for (unsigned lugar : {PastaAtual, Path}) {
        const std::wstring plantada = juntar(p.de(lugar), kBiblioteca);
        coloca(juntar(p.biblioteca, kBiblioteca), plantada);
        const std::wstring carregada = cargaPeloNome(kBiblioteca);
        std::printf("  %s: %s\n", lugar == PastaAtual ? "pasta atual" : "PATH",
                    carregada.empty() ? "não carregada" : utf8(carregada).c_str());
        // This is the control: if an unprotected load did not pick the planted file, its absence
        // later would say nothing about the protection.
        if (!mesmoCaminho(carregada, plantada))
            falha("sem a proteção, LoadLibrary não carregou " + utf8(plantada) + ": o teste nada provaria aqui");
        tiraCopias();
    }

    const Busca busca = CargaConfiavel::prepararProcesso(!semAtualizacao);
    // Looked up at run time, independently of the unit, because a Windows 7 without the update has
    // no such export.
    const bool temFuncao = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories");
    std::printf("== busca: %s (SetDefaultDllDirectories %s no kernel32%s)\n",
                busca == Busca::Restrita ? "restrita (LOAD_LIBRARY_SEARCH_*)" : "pelo caminho completo",
                temFuncao ? "presente" : "ausente", semAtualizacao ? ", ignorada" : "");
    // Restrita is expected only when the function exists and the command line did not ask to
    // ignore it; any other combination must give PorCaminhoCompleto.
    if (busca != (temFuncao && !semAtualizacao ? Busca::Restrita : Busca::PorCaminhoCompleto))
        falha("busca escolhida não corresponde ao sistema");
    // Passes the opposite of the first call's argument on purpose: the choice made first must hold
    // for the life of the process.
    if (CargaConfiavel::prepararProcesso(semAtualizacao) != busca)
        falha("uma segunda chamada de prepararProcesso mudou a busca");

    const std::vector<std::wstring> pastas = CargaConfiavel::pastas();
    std::printf("== pastas:");
    for (const std::wstring &pasta : pastas)
        std::printf(" [%s]", utf8(pasta).c_str());
    std::printf("\n");
    if (pastas.size() != 2 || !mesmoCaminho(pastas[0], p.programa) || !mesmoCaminho(pastas[1], p.sistema))
        falha("as pastas não são a do programa (" + utf8(p.programa) + ") e a do sistema (" + utf8(p.sistema)
              + "), nesta ordem");

    std::printf("== InterfaceEpson.dll\n");
    for (const Caso &c : kCasos)
        confereCaso(c, p);

    std::printf("== as dependências da biblioteca\n");
    // Once for all the cases: Wine keeps the file of a DLL whose load failed
    // open, so it can be neither replaced nor deleted until this process ends.
    const std::wstring dependente = juntar(p.programa, kDependente);
    // Copied directly and not through coloca, since tiraCopias runs at the end of each case and
    // would try to delete the library between cases.
    if (CopyFileW(juntar(p.dependencias, kDependente).c_str(), dependente.c_str(), FALSE)) {
        for (const CasoDependencia &c : kDependencias)
            confereDependencia(c, p, busca);
        // A file still in use is only reported, not counted as a failure; the deletions at the
        // start of the next run take it away.
        if (!DeleteFileW(dependente.c_str()))
            std::printf("  (%s ainda em uso, erro %lu: a próxima execução o apaga ao começar)\n",
                        utf8(dependente).c_str(), GetLastError());
    } else {
        falha("não foi possível copiar " + utf8(kDependente) + " para " + utf8(p.programa));
    }

    // What the process-wide part gives every later load by a bare name.
    std::printf("== depois: LoadLibrary pelo nome\n");
    for (unsigned lugar : {PastaAtual, Path}) {
        // The current folder is checked in both modes, PATH only under the restricted search. With
        // --sem-kb2533623 the PATH result is printed but cannot fail the test.
        const bool conferido = lugar == PastaAtual || busca == Busca::Restrita;
        coloca(juntar(p.biblioteca, kBiblioteca), juntar(p.de(lugar), kBiblioteca));
        const std::wstring carregada = cargaPeloNome(kBiblioteca);
        std::printf("  %s: %s%s\n", lugar == PastaAtual ? "pasta atual" : "PATH",
                    carregada.empty() ? "não carregada" : utf8(carregada).c_str(),
                    conferido ? "" : " (não verificado sem a atualização KB2533623)");
        if (conferido && !carregada.empty())
            falha("depois de prepararProcesso, LoadLibrary pelo nome carregou " + utf8(carregada));
        tiraCopias();
    }

    SetEnvironmentVariableW(L"PATH", pathAntes);
    if (falhas) {
        std::fprintf(stderr, "%d verificação(ões) falharam\n", falhas);
        return 1;
    }
    std::printf("OK: InterfaceEpson.dll só da pasta do programa e da do sistema\n");
    return 0;
}
