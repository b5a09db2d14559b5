// Start-up as the user waits for it: from the exec of the process to its
// window mapped and first drawn on a real X server, for the program and for a
// one-label Qt window, in pairs side by side; and the peak memory of each.
//
// The X server tells both moments itself: the root window reports every new
// top-level window and its mapping, and a Damage object on that window reports
// the first pixels drawn into it. Nothing is polled, and the measured process
// is not touched.
//
//   ecf-partida [--pares N] [--espera MS] PROGRAMA REFERENCIA
//
// DISPLAY names the server (scripts/bench.sh starts an Xvfb of its own).
// Exit status: 0 both goals met, 2 one missed, 1 the measuring failed.
#include "mediana.h"

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

extern char **environ;

namespace {

// Guards against regressions, not targets: the window does more than one
// label, and only a change well past what it costs today should fail.
constexpr double kRazaoMaxima = 1.5;
constexpr double kMemoriaMaximaKiB = 5 * 1024;
constexpr int kLimiteMs = 20'000;

double agoraNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

struct Medida {
    bool ok = false;
    double mapeadaNs = 0;  // exec to the window mapped
    double visivelNs = 0;  // exec to the first pixels in it
    double picoKiB = 0;    // the process's peak resident memory
    double cpuNs = 0;      // its processor time, all threads, to the end
};

class Servidor
{
public:
    bool abre()
    {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_)) {
            std::fprintf(stderr, "ecf-partida: sem servidor X em DISPLAY=%s\n", getenv("DISPLAY") ?: "");
            return false;
        }
        raiz_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const xcb_query_extension_reply_t *dano = xcb_get_extension_data(c_, &xcb_damage_id);
        if (!dano || !dano->present) {
            std::fprintf(stderr, "ecf-partida: o servidor X não tem a extensão DAMAGE\n");
            return false;
        }
        eventoDano_ = dano->first_event + XCB_DAMAGE_NOTIFY;
        // The extension refuses requests until its version has been asked.
        free(xcb_damage_query_version_reply(c_, xcb_damage_query_version(c_, 1, 1), nullptr));
        const uint32_t mascara = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, raiz_, XCB_CW_EVENT_MASK, &mascara);
        xcb_flush(c_);
        return true;
    }

    ~Servidor()
    {
        if (c_)
            xcb_disconnect(c_);
    }

    Medida mede(const std::string &programa, int esperaMs, const std::string &registro)
    {
        Medida m;
        descarta();
        posix_spawn_file_actions_t acoes;
        posix_spawn_file_actions_init(&acoes);
        posix_spawn_file_actions_addopen(&acoes, 1, registro.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&acoes, 1, 2);
        char *argv[] = {const_cast<char *>(programa.c_str()), nullptr};
        pid_t pid = -1;
        const double t0 = agoraNs();
        const int erro = posix_spawn(&pid, programa.c_str(), &acoes, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&acoes);
        if (erro != 0) {
            std::fprintf(stderr, "ecf-partida: %s não iniciou: %s\n", programa.c_str(), std::strerror(erro));
            return m;
        }

        std::set<xcb_window_t> criadas, mapeadas;
        double limite = t0 + kLimiteMs * 1e6;
        bool terminou = false;
        while (m.visivelNs == 0) {
            if (agoraNs() > limite) {
                std::fprintf(stderr, "ecf-partida: %s não mostrou a janela em %d s\n", programa.c_str(),
                             kLimiteMs / 1000);
                break;
            }
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                terminou = true;
                std::fprintf(stderr, "ecf-partida: %s terminou antes de mostrar a janela (veja %s)\n",
                             programa.c_str(), registro.c_str());
                break;
            }
            xcb_generic_event_t *e = proximo(50);
            if (!e)
                continue;
            const double t = agoraNs();
            const uint8_t tipo = e->response_type & 0x7f;
            if (tipo == XCB_CREATE_NOTIFY) {
                auto *criada = reinterpret_cast<xcb_create_notify_event_t *>(e);
                // Watched from birth: the first drawing may follow the
                // mapping closer than this side would hear of the mapping.
                if (criada->parent == raiz_ && !criada->override_redirect) {
                    xcb_damage_create(c_, xcb_generate_id(c_), criada->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                    xcb_flush(c_);
                    criadas.insert(criada->window);
                }
            } else if (tipo == XCB_MAP_NOTIFY) {
                auto *mapa = reinterpret_cast<xcb_map_notify_event_t *>(e);
                if (criadas.count(mapa->window)) {
                    mapeadas.insert(mapa->window);
                    if (m.mapeadaNs == 0)
                        m.mapeadaNs = t - t0;
                }
            } else if (tipo == eventoDano_) {
                auto *dano = reinterpret_cast<xcb_damage_notify_event_t *>(e);
                if (mapeadas.count(dano->drawable))
                    m.visivelNs = t - t0;
            }
            free(e);
        }

        // A moment of the program's own life after the window is up, so that
        // work it leaves for later counts in its peak memory too.
        if (m.visivelNs > 0) {
            limite = agoraNs() + esperaMs * 1e6;
            while (agoraNs() < limite)
                free(proximo(int((limite - agoraNs()) / 1e6) + 1));
        }
        if (terminou)
            return m;
        kill(pid, SIGTERM);
        rusage uso{};
        int status = 0;
        if (wait4(pid, &status, 0, &uso) != pid)
            return m;
        m.picoKiB = double(uso.ru_maxrss);
        const auto ns = [](const timeval &t) { return double(t.tv_sec) * 1e9 + double(t.tv_usec) * 1e3; };
        m.cpuNs = ns(uso.ru_utime) + ns(uso.ru_stime);
        m.ok = m.visivelNs > 0;
        return m;
    }

private:
    void descarta()
    {
        while (xcb_generic_event_t *e = xcb_poll_for_event(c_))
            free(e);
    }

    xcb_generic_event_t *proximo(int ms)
    {
        if (xcb_generic_event_t *e = xcb_poll_for_event(c_))
            return e;
        pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
        if (poll(&p, 1, std::max(ms, 0)) <= 0)
            return nullptr;
        return xcb_poll_for_event(c_);
    }

    xcb_connection_t *c_ = nullptr;
    xcb_window_t raiz_ = 0;
    uint8_t eventoDano_ = 0;
};

std::string numero(double v, int casas)
{
    char texto[64];
    std::snprintf(texto, sizeof texto, "%.*f", casas, v);
    std::string s = texto;
    std::replace(s.begin(), s.end(), '.', ',');
    return s;
}

// Padded to `largura` characters, not bytes: the texts are UTF-8.
std::string coluna(const std::string &texto, size_t largura)
{
    const size_t caracteres = size_t(std::count_if(texto.begin(), texto.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
    }));
    return texto + std::string(largura > caracteres ? largura - caracteres : 0, ' ');
}

void linha(const std::string &medida, const std::string &valor, const std::string &meta = {},
           const char *atingida = "")
{
    std::printf("%s | %s | %s | %s\n", coluna(medida, 64).c_str(), coluna(valor, 9).c_str(), coluna(meta, 8).c_str(),
                atingida);
}

void uso()
{
    std::fprintf(stderr, "uso: ecf-partida [--pares N] [--espera MS] PROGRAMA REFERENCIA\n");
}

} // namespace

int main(int argc, char *argv[])
{
    int pares = 11;
    int esperaMs = 1000;
    std::vector<std::string> programas;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--pares" || a == "--espera") && i + 1 < argc)
            (a == "--pares" ? pares : esperaMs) = std::atoi(argv[++i]);
        else if (a == "--help" || a == "-h")
            return uso(), 0;
        else
            programas.push_back(a);
    }
    if (programas.size() != 2 || pares < 1 || esperaMs < 0) {
        uso();
        return 1;
    }
    // Both on the real X11 platform, whatever the caller's.
    setenv("QT_QPA_PLATFORM", "xcb", 1);

    Servidor servidor;
    if (!servidor.abre())
        return 1;
    const char *tmp = getenv("TMPDIR");
    const std::string registro = std::string(tmp && *tmp ? tmp : "/tmp") + "/ecf-partida.log";

    std::printf("Partida sob X: %d pares (programa e referência, alternando quem vai primeiro)...\n", pares);
    std::fflush(stdout);
    std::vector<double> razoesCpu, razoes, razoesMapa, diferencas, programa, referencia, picoPrograma, picoReferencia;
    for (int i = 0; i < pares; ++i) {
        Medida m[2];
        for (int k = 0; k < 2; ++k) {
            const int qual = (i + k) % 2;
            m[qual] = servidor.mede(programas[qual], esperaMs, registro);
            if (!m[qual].ok)
                return 1;
        }
        razoes.push_back(m[0].visivelNs / m[1].visivelNs);
        razoesMapa.push_back(m[0].mapeadaNs / m[1].mapeadaNs);
        razoesCpu.push_back(m[0].cpuNs / m[1].cpuNs);
        diferencas.push_back(m[0].picoKiB - m[1].picoKiB);
        programa.push_back(m[0].visivelNs);
        referencia.push_back(m[1].visivelNs);
        picoPrograma.push_back(m[0].picoKiB);
        picoReferencia.push_back(m[1].picoKiB);
    }
    unlink(registro.c_str());

    const double razao = mediana(razoes);
    const double diferenca = mediana(diferencas);
    std::printf("\n");
    linha("Medida", "Valor", "Meta", "Atingida");
    linha(std::string(64, '-'), std::string(9, '-'), std::string(8, '-'), "--------");
    linha("Do exec à janela visível (programa / janela com um QLabel)", numero(razao, 2) + "x", "≤ 1,5x",
          razao <= kRazaoMaxima ? "sim" : "não");
    linha("  programa", numero(mediana(programa) / 1e6, 1) + " ms");
    linha("  janela com um QLabel", numero(mediana(referencia) / 1e6, 1) + " ms");
    linha("  só até a janela mapeada: programa / QLabel", numero(mediana(razoesMapa), 2) + "x");
    linha("  tempo de processador do processo inteiro: programa / QLabel", numero(mediana(razoesCpu), 2) + "x");
    linha("Pico de memória (programa - janela com um QLabel)", numero(diferenca / 1024, 1) + " MiB", "≤ 5 MiB",
          diferenca <= kMemoriaMaximaKiB ? "sim" : "não");
    linha("  programa", numero(mediana(picoPrograma) / 1024, 1) + " MiB");
    linha("  janela com um QLabel", numero(mediana(picoReferencia) / 1024, 1) + " MiB");
    std::printf("\nMedianas de %d pares; plataforma Qt xcb. As linhas recuadas explicam a de cima.\n", pares);
    return razao <= kRazaoMaxima && diferenca <= kMemoriaMaximaKiB ? 0 : 2;
}
