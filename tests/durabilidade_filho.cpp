// The durability test's child: a program that runs a known, endless sequence
// of state changes on the stand-in printer (one fiscal day after another) and
// tells on stdout what it has committed, so that the test can kill it at any
// moment and know what the printer must still remember.
//
//   durabilidade_filho DE ATE DESLOCAMENTO [--estados]
//
// Opens the port, runs steps DE to ATE-1 and ends. Step k works on day k / 10:
// DESLOCAMENTO is the printer clock's offset on day 0, each later day one day
// ahead. It prints "aberta CRC" once the port is open and "feito K CRC" after
// step K, followed by the new fiscal-memory record when the step was a Z; CRC
// is the state file's checksum line. --estados adds "estado HEX", the whole
// state file, after each of those lines. Exit: 0 all done, 2 the printer
// refused (the reason on stderr), 1 wrong use.
//
// Each line goes out in one write(), so a kill cuts the output only between
// lines or leaves the last one without its newline.

#include "Armazenamento.h"
#include "Impressora.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

using namespace simulador;

namespace {

constexpr int kPassosPorDia = 10;

bool numero(const char *texto, long long &valor)
{
    char *fim = nullptr;
    errno = 0;
    valor = std::strtoll(texto, &fim, 10);
    return *texto != '\0' && *fim == '\0' && errno == 0;
}

void escrever(const std::string &linha)
{
    size_t feito = 0;
    while (feito < linha.size()) {
        const ssize_t n = write(STDOUT_FILENO, linha.data() + feito, linha.size() - feito);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            std::_Exit(1);
        feito += static_cast<size_t>(n);
    }
}

std::string ultimaLinhaCom(const std::string &texto, const std::string &prefixo)
{
    size_t inicio = texto.rfind('\n' + prefixo);
    if (inicio == std::string::npos)
        return {};
    ++inicio;
    return texto.substr(inicio, texto.find('\n', inicio) - inicio);
}

std::string hex(const std::string &bytes)
{
    static const char digitos[] = "0123456789ABCDEF";
    std::string h;
    for (unsigned char c : bytes) {
        h += digitos[c >> 4];
        h += digitos[c & 0xF];
    }
    return h;
}

// What this step committed, as the state file now holds it.
void relatar(const std::string &inicio, bool reducao, bool estados)
{
    std::string pasta, texto;
    if (!armazenamento::pastaDoEstado(pasta)
        || armazenamento::lerArquivo(armazenamento::caminho(pasta, armazenamento::kArquivoEstado), texto)
                != armazenamento::Leitura::Ok) {
        std::fprintf(stderr, "durabilidade_filho: o estado gravado não pôde ser lido.\n");
        std::_Exit(2);
    }
    std::string linha = inicio + ' ' + ultimaLinhaCom(texto, "crc32=");
    if (reducao)
        linha += ' ' + ultimaLinhaCom(texto, "mf=");
    escrever(linha + '\n');
    if (estados)
        escrever("estado " + hex(texto) + '\n');
}

int32_t passo(Impressora &ecf, long long k, long long deslocamento)
{
    const long long dia = k / kPassosPorDia;
    std::string crz;
    switch (k % kPassosPorDia) {
    case 0: return ecf.definirDeslocamento(deslocamento + dia * kSegundosPorDia);
    case 1: return ecf.abrirJornada();
    case 2: return ecf.abrirCupom(1234);
    case 3: return ecf.cancelarCupom();
    case 4: return ecf.abrirComprovante(500);
    case 5: return ecf.cancelarComprovante();
    case 6: return ecf.leituraX();
    case 7: return ecf.abrirCupom(250);  // left open: the Z cancels it
    case 8: return ecf.reducaoZ(std::string(), std::string(), 2, crz);
    // A period with no reduction: a page the same size on every day.
    default: return ecf.leituraMemoriaFiscal("01012000", "31122000", kTipoLeituraMFImpressa, std::string());
    }
}

} // namespace

int main(int argc, char **argv)
{
    long long de, ate, deslocamento;
    const bool estados = argc == 5 && std::string(argv[4]) == "--estados";
    if ((argc != 4 && !estados) || !numero(argv[1], de) || !numero(argv[2], ate) || !numero(argv[3], deslocamento)
        || de < 0 || ate < de) {
        std::fprintf(stderr, "Uso: durabilidade_filho DE ATE DESLOCAMENTO [--estados]\n");
        return 1;
    }

    Impressora ecf;
    std::string velocidade, porta;
    if (const int32_t r = ecf.abrirPorta(velocidade, porta)) {
        std::fprintf(stderr, "durabilidade_filho: abertura da porta: %s (%d)\n", descricao(r), static_cast<int>(r));
        return 2;
    }
    relatar("aberta", false, estados);
    for (long long k = de; k < ate; ++k) {
        if (const int32_t r = passo(ecf, k, deslocamento)) {
            std::fprintf(stderr, "durabilidade_filho: passo %lld: %s (%d)\n", k, descricao(r), static_cast<int>(r));
            return 2;
        }
        relatar("feito " + std::to_string(k), k % kPassosPorDia == 8, estados);
    }
    return 0;
}
