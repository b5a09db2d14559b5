#include "Armazenamento.h"

#include <algorithm>
#include <cstdlib>

#ifdef _WIN32
#  include <windows.h>
#else
#  include <cerrno>
#  include <csignal>
#  include <cstdio>
#  include <fcntl.h>
#  include <sys/file.h>
#  include <sys/stat.h>
#  include <time.h>
#  include <unistd.h>
#endif

namespace simulador::armazenamento {

namespace {

const char *kNomePasta = "simulador-ecf";

#ifdef _WIN32
constexpr char kSeparador = '\\';

std::wstring largo(const std::string &utf8)
{
    if (utf8.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &w[0], n);
    return w;
}

std::string estreito(const wchar_t *w)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return {};
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, &s[0], n, nullptr, nullptr);
    s.resize(static_cast<size_t>(n - 1));
    return s;
}

std::string variavel(const wchar_t *nome)
{
    const wchar_t *v = _wgetenv(nome);
    return v ? estreito(v) : std::string();
}

class Arquivo {
public:
    explicit Arquivo(HANDLE h) : h_(h) {}
    ~Arquivo() { fechar(); }
    bool valido() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE h() const { return h_; }
    bool fechar()
    {
        const bool ok = !valido() || CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE h_;
};

bool escreverTudo(HANDLE h, const std::string &texto)
{
    size_t feito = 0;
    while (feito < texto.size()) {
        DWORD escrito = 0;
        const DWORD parte = static_cast<DWORD>(std::min<size_t>(texto.size() - feito, 1u << 20));
        if (!WriteFile(h, texto.data() + feito, parte, &escrito, nullptr) || escrito == 0)
            return false;
        feito += escrito;
    }
    return true;
}
#else
constexpr char kSeparador = '/';

std::string variavel(const char *nome)
{
    const char *v = std::getenv(nome);
    return v ? std::string(v) : std::string();
}

class Arquivo {
public:
    explicit Arquivo(int fd) : fd_(fd) {}
    ~Arquivo() { fechar(); }
    bool valido() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    bool fechar()
    {
        const bool ok = fd_ < 0 || close(fd_) == 0;
        fd_ = -1;
        return ok;
    }

private:
    int fd_;
};

bool escreverTudo(int fd, const std::string &texto)
{
    size_t feito = 0;
    while (feito < texto.size()) {
        const ssize_t n = write(fd, texto.data() + feito, texto.size() - feito);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        feito += static_cast<size_t>(n);
    }
    return true;
}

// Test hook of the stand-in, for the durability test: with
// ECF_SIMULADOR_PARADA_DE_TESTE=K the process kills itself with SIGKILL, as a
// kill -9 would stop it, at the K-th of these points that it reaches in its
// life, after naming the point on stderr. The variable is a number and
// nothing else; any other text leaves the hook off. Always true, so that it
// sits inside the chains of steps below.
bool pontoDeTeste(const char *ponto)
{
    static const long alvo = [] {
        const char *v = std::getenv("ECF_SIMULADOR_PARADA_DE_TESTE");
        if (!v || *v < '1' || *v > '9')
            return 0L;
        char *fim = nullptr;
        const long n = std::strtol(v, &fim, 10);
        return *fim == '\0' ? n : 0L;
    }();
    static long alcancados = 0;
    if (alvo <= 0 || ++alcancados != alvo)
        return true;
    std::fprintf(stderr, "simulador-ecf: parada de teste no ponto %ld: %s\n", alvo, ponto);
    raise(SIGKILL);
    return true;
}

// The rename itself is only durable once the folder's entry is on disk.
bool sincronizarPasta(const std::string &arquivo)
{
    const size_t barra = arquivo.rfind('/');
    const std::string pasta = barra == std::string::npos ? "." : barra == 0 ? "/" : arquivo.substr(0, barra);
    Arquivo d(open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return d.valido() && fsync(d.fd()) == 0;
}
#endif

} // namespace

bool pastaDoEstado(std::string &pasta)
{
#ifdef _WIN32
    pasta = variavel(L"ECF_SIMULADOR_DIR");
    if (!pasta.empty())
        return true;
    const std::string local = variavel(L"LOCALAPPDATA");
    if (local.empty())
        return false;
    pasta = caminho(local, kNomePasta);
    return true;
#else
    pasta = variavel(kVariavelPasta);
    if (!pasta.empty())
        return true;
    const std::string xdg = variavel("XDG_STATE_HOME");
    if (!xdg.empty() && xdg[0] == '/') {
        pasta = caminho(xdg, kNomePasta);
        return true;
    }
    const std::string casa = variavel("HOME");
    if (casa.empty())
        return false;
    pasta = caminho(casa + "/.local/state", kNomePasta);
    return true;
#endif
}

std::string caminho(const std::string &pasta, const char *arquivo)
{
    if (!pasta.empty() && (pasta.back() == '/' || pasta.back() == kSeparador))
        return pasta + arquivo;
    return pasta + kSeparador + arquivo;
}

bool criarPasta(const std::string &pasta)
{
    if (pasta.empty())
        return false;
    // Each prefix that ends before a separator, then the whole path.
    for (size_t i = 1; i <= pasta.size(); ++i) {
        if (i < pasta.size() && pasta[i] != '/' && pasta[i] != kSeparador)
            continue;
        const std::string parte = pasta.substr(0, i);
#ifdef _WIN32
        if (parte.back() == ':')
            continue;  // a drive such as C:
        const std::wstring w = largo(parte);
        if (!CreateDirectoryW(w.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
#else
        if (mkdir(parte.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
#endif
    }
#ifdef _WIN32
    const DWORD atributos = GetFileAttributesW(largo(pasta).c_str());
    return atributos != INVALID_FILE_ATTRIBUTES && (atributos & FILE_ATTRIBUTE_DIRECTORY);
#else
    struct stat st;
    return stat(pasta.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
#endif
}

#ifndef _WIN32
namespace {

Identidade identidadeDe(const struct stat &st)
{
    Identidade id;
    id.valida = true;
    id.dispositivo = static_cast<uint64_t>(st.st_dev);
    id.inode = static_cast<uint64_t>(st.st_ino);
    id.bytes = static_cast<uint64_t>(st.st_size);
    id.modificacaoNs = int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    id.mudancaNs = int64_t(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    return id;
}

} // namespace
#endif

bool mesmaVersao(const Identidade &a, const Identidade &b)
{
    return a.valida && b.valida && a.dispositivo == b.dispositivo && a.inode == b.inode && a.bytes == b.bytes
            && a.modificacaoNs == b.modificacaoNs && a.mudancaNs == b.mudancaNs;
}

Identidade identidade(const std::string &caminho)
{
#ifdef _WIN32
    (void)caminho;
    return {};
#else
    struct stat st;
    if (stat(caminho.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return identidadeDe(st);
#endif
}

bool assentada(const Identidade &id)
{
#ifdef _WIN32
    (void)id;
    return false;
#else
    constexpr int64_t kMargemNs = 2'000'000'000;
    timespec agora;
    if (!id.valida || clock_gettime(CLOCK_REALTIME, &agora) != 0)
        return false;
    const int64_t agoraNs = int64_t(agora.tv_sec) * 1'000'000'000 + agora.tv_nsec;
    return std::max(id.modificacaoNs, id.mudancaNs) < agoraNs - kMargemNs;
#endif
}

Leitura lerArquivo(const std::string &caminho, std::string &conteudo, Identidade *id)
{
    conteudo.clear();
    if (id)
        *id = {};
#ifdef _WIN32
    Arquivo f(CreateFileW(largo(caminho).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f.valido()) {
        const DWORD erro = GetLastError();
        return erro == ERROR_FILE_NOT_FOUND || erro == ERROR_PATH_NOT_FOUND ? Leitura::Ausente : Leitura::Falha;
    }
    char bloco[65536];
    for (;;) {
        DWORD lido = 0;
        if (!ReadFile(f.h(), bloco, sizeof bloco, &lido, nullptr))
            return Leitura::Falha;
        if (lido == 0)
            return Leitura::Ok;
        conteudo.append(bloco, lido);
    }
#else
    Arquivo f(open(caminho.c_str(), O_RDONLY | O_CLOEXEC));
    if (!f.valido())
        return errno == ENOENT ? Leitura::Ausente : Leitura::Falha;
    struct stat st;
    if (fstat(f.fd(), &st) != 0 || !S_ISREG(st.st_mode))
        return Leitura::Falha;
    if (id)
        *id = identidadeDe(st);
    char bloco[65536];
    for (;;) {
        const ssize_t n = read(f.fd(), bloco, sizeof bloco);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Leitura::Falha;
        if (n == 0)
            return Leitura::Ok;
        conteudo.append(bloco, static_cast<size_t>(n));
    }
#endif
}

bool gravarAtomico(const std::string &caminho, const std::string &conteudo)
{
    // One fixed temporary name is enough: only the holder of the port lock
    // writes, and a leftover from a crash is simply overwritten.
    const std::string temporario = caminho + ".tmp";
#ifdef _WIN32
    const std::wstring wTemp = largo(temporario);
    Arquivo f(CreateFileW(wTemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    const bool escrito = f.valido() && escreverTudo(f.h(), conteudo) && FlushFileBuffers(f.h());
    if (!f.fechar() || !escrito
        || !MoveFileExW(wTemp.c_str(), largo(caminho).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(wTemp.c_str());
        return false;
    }
    return true;
#else
    Arquivo f(open(temporario.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    const bool escrito = f.valido() && escreverTudo(f.fd(), conteudo) && pontoDeTeste("temporário escrito")
            && fsync(f.fd()) == 0;
    if (!f.fechar() || !escrito || !pontoDeTeste("temporário no disco")
        || rename(temporario.c_str(), caminho.c_str()) != 0) {
        unlink(temporario.c_str());
        return false;
    }
    return pontoDeTeste("estado renomeado") && sincronizarPasta(caminho) && pontoDeTeste("pasta no disco");
#endif
}

bool acrescentar(const std::string &caminho, const std::string &texto)
{
#ifdef _WIN32
    Arquivo f(CreateFileW(largo(caminho).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
    const bool ok = f.valido() && escreverTudo(f.h(), texto) && FlushFileBuffers(f.h());
    return f.fechar() && ok;
#else
    Arquivo f(open(caminho.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    const bool ok = f.valido() && escreverTudo(f.fd(), texto) && pontoDeTeste("bobina escrita")
            && fsync(f.fd()) == 0 && pontoDeTeste("bobina no disco");
    return f.fechar() && ok;
#endif
}

bool tamanho(const std::string &caminho, uint64_t &bytes)
{
    bytes = 0;
#ifdef _WIN32
    WIN32_FILE_ATTRIBUTE_DATA dados;
    if (!GetFileAttributesExW(largo(caminho).c_str(), GetFileExInfoStandard, &dados)) {
        const DWORD erro = GetLastError();
        return erro == ERROR_FILE_NOT_FOUND || erro == ERROR_PATH_NOT_FOUND;
    }
    bytes = (static_cast<uint64_t>(dados.nFileSizeHigh) << 32) | dados.nFileSizeLow;
    return true;
#else
    struct stat st;
    if (stat(caminho.c_str(), &st) != 0)
        return errno == ENOENT;
    bytes = static_cast<uint64_t>(st.st_size);
    return true;
#endif
}

bool truncar(const std::string &caminho, uint64_t bytes)
{
    uint64_t atual;
    if (!tamanho(caminho, atual))
        return false;
    if (atual <= bytes)
        return true;
#ifdef _WIN32
    Arquivo f(CreateFileW(largo(caminho).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER posicao;
    posicao.QuadPart = static_cast<LONGLONG>(bytes);
    const bool ok = f.valido() && SetFilePointerEx(f.h(), posicao, nullptr, FILE_BEGIN) && SetEndOfFile(f.h())
            && FlushFileBuffers(f.h());
    return f.fechar() && ok;
#else
    Arquivo f(open(caminho.c_str(), O_WRONLY | O_CLOEXEC));
    const bool ok = f.valido() && ftruncate(f.fd(), static_cast<off_t>(bytes)) == 0 && pontoDeTeste("bobina cortada")
            && fsync(f.fd()) == 0;
    return f.fechar() && ok;
#endif
}

Trava::~Trava()
{
    liberar();
}

Trava::Resultado Trava::obter(const std::string &caminho, bool criar)
{
    liberar();
#ifdef _WIN32
    // No sharing at all: a second opener gets a sharing violation until this
    // handle is closed, by us or by the system when the process ends.
    HANDLE h = CreateFileW(largo(caminho).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           criar ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION ? Resultado::Ocupada : Resultado::Falha;
    handle_ = h;
    return Resultado::Obtida;
#else
    // Close-on-exec, so that a program started by the holder (a test running
    // the tool, say) does not inherit the lock.
    const int fd = open(caminho.c_str(), O_RDWR | O_CLOEXEC | (criar ? O_CREAT : 0), 0600);
    if (fd < 0)
        return Resultado::Falha;
    int r;
    do
        r = flock(fd, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        const bool ocupada = errno == EWOULDBLOCK;
        close(fd);
        return ocupada ? Resultado::Ocupada : Resultado::Falha;
    }
    fd_ = fd;
    return Resultado::Obtida;
#endif
}

void Trava::liberar()
{
#ifdef _WIN32
    if (handle_) {
        CloseHandle(static_cast<HANDLE>(handle_));
        handle_ = nullptr;
    }
#else
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
#endif
}

} // namespace simulador::armazenamento
