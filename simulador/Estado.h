// What the simulated printer remembers between calls and between runs, and its
// text form on disk.
#pragma once

#include "DataHora.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace simulador {

// One Z reduction as the fiscal memory keeps it. Values are in centavos.
struct RegistroMF {
    int crz = 0;              // reduction counter, 1, 2, 3... in the order written
    int coo = 0;              // the Z report's own document number
    Instante movimento = 0;   // midnight of the fiscal day the reduction closed
    Instante emissao = 0;     // when the reduction was printed
    int64_t gt = 0;           // grand total after the reduction
    int64_t vendaBruta = 0;
    int64_t cancelamentos = 0;
    int64_t naoFiscal = 0;
    int64_t cancelamentosNaoFiscal = 0;
};

struct TotaisDia {
    int64_t vendaBruta = 0;
    int64_t cancelamentos = 0;
    int64_t naoFiscal = 0;
    int64_t cancelamentosNaoFiscal = 0;
};

enum class Documento { Nenhum, Cupom, Comprovante };

struct EstadoImpressora {
    std::string serieEcf;
    std::string serieMfd;
    std::string modelo;
    std::string versao;

    int porta = 0;               // reported port: 0 USB, 1-9 COMn
    // Seconds east of UTC of the zone the printer was set up in, as that zone
    // stood then. Absent only in a state file from before the printer kept a
    // zone of its own: such a clock reads in the reader's zone, as it always
    // did, until the next port opening fixes the opener's zone into the file.
    std::optional<int64_t> fuso;
    // Printer clock minus the wall clock of that zone (UTC + fuso), seconds;
    // without a fuso, minus the reader's local clock.
    int64_t deslocamento = 0;
    bool horarioVerao = false;
    bool semPapel = false;       // refuses every call
    int atrasoMs = 0;            // artificial delay before each call

    int64_t gt = 0;              // centavos; only ever grows
    int coo = 0;                 // last document number printed
    int cro = 1;                 // operation restarts (always 1 here)

    std::optional<Instante> aberturaJornada;  // set while the fiscal day is open
    TotaisDia dia;

    Documento documento = Documento::Nenhum;  // coupon or receipt left open
    int cooDocumento = 0;
    int64_t valorDocumento = 0;

    // Bytes of the paper roll that belong to committed operations.
    uint64_t tamanhoBobina = 0;

    // Append-only: the CRZ is its size, the last Z its last record.
    std::vector<RegistroMF> memoriaFiscal;
};

// A printer fresh from the factory, set up now in the computer's zone: day
// closed, nothing in its fiscal memory.
EstadoImpressora estadoDeFabrica();

// The printer's clock at the instant `utc`: the same for every process,
// whatever its TZ, once the state has a fuso.
Instante relogioImpressora(const EstadoImpressora &e, Instante utc);
// The printer's clock minus the computer's local clock, at the instant `utc`.
int64_t diferencaDoComputador(const EstadoImpressora &e, Instante utc);

// The fiscal-day state code the printer reports at the instant `agora` of its
// own clock: 0 Z done and waiting for the next day, 1 day closed, 100 day
// open, 110 day open past its date (Z pending).
int codigoJornada(const EstadoImpressora &e, Instante agora);

// The state file: a first line "SIMULADOR-ECF ESTADO 2", then one "chave=valor"
// line per field in a fixed order (serie_ecf ... bobina_bytes), then one
// "mf=CRZ COO AAAAMMDD AAAAMMDDhhmmss GT vendaBruta cancelamentos naoFiscal
// cancelamentosNaoFiscal" line per reduction, and last "crc32=XXXXXXXX", the
// CRC-32 of every byte before it. interpretar() accepts only a text that
// serializar() could have produced; anything else is damage.
//
// Format 1, written before the printer kept its zone, is the same without the
// "fuso_horario" line, and its deslocamento_relogio counts from the reader's
// local clock. It reads as a state without a fuso, and serializar() writes
// such a state in format 1 again, so that reading and writing never change
// what a file means; the port opening converts it (Impressora::abrir()).
std::string serializar(const EstadoImpressora &e);
bool interpretar(const std::string &texto, EstadoImpressora &e);

// Whether a text can be one of the printer's: single bytes of ISO 8859-1,
// printable ASCII or the accented letters and signs from 0xA0 up (which the
// Windows code page 1252 has at the same bytes), `minimo` to `maximo` of them.
// The state file keeps the printer's texts in these bytes as they are.
bool textoDaImpressora(const std::string &texto, size_t minimo, size_t maximo);

// Limits the state file and the tool agree on.
constexpr int64_t kDeslocamentoMaximo = 50LL * 366 * kSegundosPorDia;
constexpr int64_t kFusoMaximo = 25 * 3600 - 1;  // POSIX TZ offsets reach 24:59:59
constexpr int kAtrasoMaximoMs = 60000;
constexpr int64_t kGTMaximo = 999999999999999999LL;  // 18 digits
constexpr int kCRZMaximo = 9999;
constexpr int kCOOMaximo = 999999;

} // namespace simulador
