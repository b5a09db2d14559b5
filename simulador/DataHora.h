// The printer's clock and calendar.
//
// A fiscal printer keeps a plain calendar clock: no time zone, no automatic
// summer time; it only moves when it is told to (its offset, a Z reduction's
// adjustment, the summer-time choice). Instants are therefore counted as
// seconds on that calendar from 01/01/1970 00:00:00, so arithmetic on them never
// goes through the host's time-zone rules.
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
