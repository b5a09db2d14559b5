// Where and how the simulated printer keeps its memory on disk: the folder,
// whole-file atomic replacement, the paper roll's appends and the port lock.
// Paths are UTF-8.
//
// Test hook: on POSIX systems ECF_SIMULADOR_PARADA_DE_TESTE=K makes the process
// kill itself at the K-th point of its disk writes (see pontoDeTeste() in
// Armazenamento.cpp). Only the durability test sets it.
#pragma once

#include <cstdint>
#include <string>

namespace simulador::armazenamento {

constexpr const char *kVariavelPasta = "ECF_SIMULADOR_DIR";
constexpr const char *kArquivoEstado = "estado.txt";
constexpr const char *kArquivoBobina = "bobina.txt";
constexpr const char *kArquivoTrava = "porta.trava";

// ECF_SIMULADOR_DIR when set and not empty; otherwise
// $XDG_STATE_HOME/simulador-ecf, ~/.local/state/simulador-ecf, or on Windows
// %LOCALAPPDATA%\simulador-ecf. False when none of them can be had.
bool pastaDoEstado(std::string &pasta);

// Creates the folder and any missing parents.
bool criarPasta(const std::string &pasta);

std::string caminho(const std::string &pasta, const char *arquivo);

// What tells one version of a file from another without reading it: the file
// itself, its size and its modification and change times. Never valid on
// Windows, where every read goes to the file.
struct Identidade {
    bool valida = false;
    uint64_t dispositivo = 0;
    uint64_t inode = 0;
    uint64_t bytes = 0;
    int64_t modificacaoNs = 0;
    int64_t mudancaNs = 0;
};
// Equal only when both are valid and every field matches.
bool mesmaVersao(const Identidade &a, const Identidade &b);

// The file's identity now; not valid when it is gone or cannot be told.
Identidade identidade(const std::string &caminho);

// Whether any later change to the file must show in its identity: its times
// are older than any a change made from now on can get, by more than the
// coarsest file-system timestamp (FAT's two seconds). A file changed twice
// within one timestamp tick, with its size kept, would otherwise look the same.
bool assentada(const Identidade &id);

enum class Leitura { Ok, Ausente, Falha };
// With `id`, also the identity of the very file that was read, taken before
// reading it.
Leitura lerArquivo(const std::string &caminho, std::string &conteudo, Identidade *id = nullptr);

// Replaces the file's content as one step: written to a temporary file in the
// same folder, flushed to disk, then renamed over the old one. A crash leaves
// the old content or the new, never a mix.
bool gravarAtomico(const std::string &caminho, const std::string &conteudo);

// Appends and flushes to disk.
bool acrescentar(const std::string &caminho, const std::string &texto);

// Size in bytes; 0 for a missing file. False when it cannot be told.
bool tamanho(const std::string &caminho, uint64_t &bytes);

// Cuts the file back to `bytes` when it is longer.
bool truncar(const std::string &caminho, uint64_t bytes);

// Exclusive, non-blocking lock on a file, held until liberar() or
// destruction. The operating system drops it when the process dies.
class Trava {
public:
    enum class Resultado { Obtida, Ocupada, Falha };

    Trava() = default;
    ~Trava();
    Trava(const Trava &) = delete;
    Trava &operator=(const Trava &) = delete;

    // Without `criar`, a missing lock file is a Falha (nobody holds it).
    Resultado obter(const std::string &caminho, bool criar = true);
    void liberar();

private:
#ifdef _WIN32
    void *handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

} // namespace simulador::armazenamento
