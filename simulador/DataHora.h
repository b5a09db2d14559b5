// The printer's clock and calendar.
//
// A fiscal printer keeps a plain calendar clock: no time zone, no automatic
// summer time; it only moves when it is told to (its offset, a Z reduction's
// adjustment, the summer-time choice). Instants are therefore counted as
// seconds on that calendar from 01/01/1970 00:00:00, so arithmetic on them never
// goes through the host's time-zone rules.
//
// The printer has one wall clock, whoever reads it: it runs at UTC plus the
// fixed offset of the zone it was set up in, plus its own adjustments (see
// relogioImpressora() in Estado.h). The computer's zone enters only where the
// computer's own clock is meant: setting up a printer, and the tool's offset
// "from the computer's clock".
#pragma once

#include <cstdint>
#include <string>

namespace simulador {

using Instante = int64_t;

constexpr Instante kSegundosPorDia = 86400;

struct DataHora {
    int ano = 1970;
    int mes = 1;
    int dia = 1;
    int hora = 0;
    int minuto = 0;
    int segundo = 0;
};

// UTC now, as an instant of that calendar (the seconds of the Unix clock).
Instante instanteUTCAgora();

// How far the computer's local wall clock stands ahead of UTC at the instant
// `utc`, in seconds (negative west of Greenwich), under the process's TZ.
int64_t fusoLocal(Instante utc);

// The computer's local wall clock as an instant of that calendar.
Instante instanteLocalAgora();

DataHora paraDataHora(Instante t);
Instante paraInstante(const DataHora &d);
bool dataValida(int ano, int mes, int dia);

// Midnight of the day that holds t.
Instante inicioDoDia(Instante t);

// Layouts of the printer: DDMMYYYYhhmmss; of the state file: YYYYMMDDhhmmss
// and YYYYMMDD (they sort); of the paper: dd/mm/aaaa and hh:mm:ss.
std::string textoDDMMAAAAhhmmss(Instante t);
std::string textoAAAAMMDDhhmmss(Instante t);
std::string textoAAAAMMDD(Instante t);
std::string textoData(Instante t);
std::string textoHora(Instante t);

// Strict readers: exactly the digits of the layout and a real date or time.
bool lerDDMMAAAA(const std::string &texto, Instante &meiaNoite);
bool lerAAAAMMDD(const std::string &texto, Instante &meiaNoite);
bool lerAAAAMMDDhhmmss(const std::string &texto, Instante &t);
bool lerHHMMSS(const std::string &texto, int &segundosDoDia);

// Sleeps the calling thread (the per-operation delay of the training tool).
void dormir(int milissegundos);

} // namespace simulador
