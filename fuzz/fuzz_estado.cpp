// The stand-in's state file, damaged or edited by hand, must be refused whole:
// never a crash, never a state half read. What is accepted must be exactly
// the text that the state it gave serializes to, and any one byte changed in
// it, or any part cut off, must be refused again.
//
// Input: the first byte's lowest bit chooses the mode, the rest is the text.
//   0  the text as it is, checksum line and all: the checksum's own guard;
//   1  the text as a body that this harness closes with its right checksum
//      line, so that the fields behind the checksum get reached.
#include "Estado.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace simulador;

namespace {

// CRC-32 (IEEE 802.3), table-driven: written apart from the reader's own
// bitwise loop, so that a slip in either shows.
uint32_t crc32(const std::string &dados)
{
    static const auto tabela = [] {
        struct { uint32_t v[256]; } t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t.v[n] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : dados)
        crc = tabela.v[(crc ^ c) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

std::string fechado(const std::string &corpo)
{
    char linha[32];
    std::snprintf(linha, sizeof linha, "crc32=%08X\n", static_cast<unsigned>(crc32(corpo)));
    return corpo + linha;
}

[[noreturn]] void falha(const char *regra, const std::string &texto)
{
    std::fprintf(stderr, "fuzz_estado: %s\n--- texto (%zu bytes) ---\n", regra, texto.size());
    std::fwrite(texto.data(), 1, texto.size(), stderr);
    std::fprintf(stderr, "\n---\n");
    std::abort();
}

// A state no file gives: a refusal must leave it exactly so.
EstadoImpressora sentinela()
{
    EstadoImpressora e;
    e.serieEcf = "SENTINELA-NAO-LIDA!!";
    e.serieMfd = "SENTINELA-NAO-LIDA!!";
    e.modelo = "?";
    e.versao = "?";
    e.fuso = 1;
    e.deslocamento = 1;
    e.coo = 7;
    e.aberturaJornada = 1;
    e.documento = Documento::Comprovante;
    e.tamanhoBobina = 3;
    e.dia.vendaBruta = 5;
    RegistroMF r;
    r.crz = 1;
    e.memoriaFiscal.push_back(r);
    return e;
}

// Fields from the first line to the last, of every kind: a reader that wrote
// as it went would have changed some of them. Serializing the whole state on
// every refusal would double the cost of a run.
bool intocado(const EstadoImpressora &e, const EstadoImpressora &antes)
{
    return e.serieEcf == antes.serieEcf && e.versao == antes.versao && e.fuso == antes.fuso
            && e.deslocamento == antes.deslocamento && e.coo == antes.coo
            && e.aberturaJornada == antes.aberturaJornada && e.dia.vendaBruta == antes.dia.vendaBruta
            && e.documento == antes.documento && e.tamanhoBobina == antes.tamanhoBobina
            && e.memoriaFiscal.size() == antes.memoriaFiscal.size()
            && e.memoriaFiscal.front().crz == antes.memoriaFiscal.front().crz;
}

bool aceito(const std::string &texto)
{
    EstadoImpressora e;
    return interpretar(texto, e);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *dados, size_t tamanho)
{
    if (tamanho == 0)
        return 0;
    const std::string resto(reinterpret_cast<const char *>(dados) + 1, tamanho - 1);
    const std::string texto = dados[0] & 1 ? fechado(resto) : resto;

    static const EstadoImpressora antes = sentinela();
    EstadoImpressora e = antes;
    if (!interpretar(texto, e)) {
        if (!intocado(e, antes))
            falha("recusado, mas o estado de destino mudou", texto);
        return 0;
    }

    // Accepted: exactly what serializar() writes for what was read.
    if (serializar(e) != texto)
        falha("aceito, mas não é o que o estado lido grava", texto);

    // A CRC-32 catches every change of one byte; the checksum line must be
    // the text's last, so no part cut off stands either.
    const uint8_t semente = dados[tamanho - 1];
    for (size_t k = 0; k < 4; ++k) {
        const size_t pos = (size_t(semente) * 2654435761u + k * 40503u) % texto.size();
        std::string mudado = texto;
        mudado[pos] = static_cast<char>(mudado[pos] ^ (1u << ((semente + k) % 8)));
        if (aceito(mudado))
            falha("aceito com um byte mudado", mudado);
        if (aceito(texto.substr(0, pos)))
            falha("aceito cortado", texto.substr(0, pos));
    }
    return 0;
}
