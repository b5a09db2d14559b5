#include "DataHora.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#ifdef _WIN32
#  include <windows.h>
#else
#  include <time.h>
#endif

namespace simulador {

namespace {

int64_t divisaoInferior(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days from 01/01/1970 in the proleptic Gregorian calendar, and back
// (H. Hinnant's civil-date algorithms).
int64_t diasDesdeCivil(int64_t ano, int mes, int dia)
{
    ano -= mes <= 2;
    const int64_t era = divisaoInferior(ano, 400);
    const int64_t anoDaEra = ano - era * 400;
    const int64_t diaDoAno = (153 * (mes > 2 ? mes - 3 : mes + 9) + 2) / 5 + dia - 1;
    const int64_t diaDaEra = anoDaEra * 365 + anoDaEra / 4 - anoDaEra / 100 + diaDoAno;
    return era * 146097 + diaDaEra - 719468;
}

void civilDeDias(int64_t dias, int &ano, int &mes, int &dia)
{
    dias += 719468;
    const int64_t era = divisaoInferior(dias, 146097);
    const int64_t diaDaEra = dias - era * 146097;
    const int64_t anoDaEra = (diaDaEra - diaDaEra / 1460 + diaDaEra / 36524 - diaDaEra / 146096) / 365;
    const int64_t diaDoAno = diaDaEra - (365 * anoDaEra + anoDaEra / 4 - anoDaEra / 100);
    const int64_t mp = (5 * diaDoAno + 2) / 153;
    dia = static_cast<int>(diaDoAno - (153 * mp + 2) / 5 + 1);
    mes = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    ano = static_cast<int>(anoDaEra + era * 400 + (mes <= 2));
}

bool digitos(const std::string &texto, size_t inicio, size_t quantos, int &valor)
{
    valor = 0;
    for (size_t i = inicio; i < inicio + quantos; ++i) {
        const char c = texto[i];
        if (c < '0' || c > '9')
            return false;
        valor = valor * 10 + (c - '0');
    }
    return true;
}

std::string formatar(const char *formato, int a, int b, int c, int d = 0, int e = 0, int f = 0)
{
    char texto[64];
    std::snprintf(texto, sizeof texto, formato, a, b, c, d, e, f);
    return texto;
}

} // namespace

Instante instanteUTCAgora()
{
    return static_cast<Instante>(std::time(nullptr));
}

int64_t fusoLocal(Instante utc)
{
    const std::time_t t = static_cast<std::time_t>(utc);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    return paraInstante({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                         local.tm_hour, local.tm_min, local.tm_sec}) - utc;
}

Instante instanteLocalAgora()
{
    const Instante utc = instanteUTCAgora();
    return utc + fusoLocal(utc);
}

DataHora paraDataHora(Instante t)
{
    DataHora d;
    const int64_t dias = divisaoInferior(t, kSegundosPorDia);
    const int64_t resto = t - dias * kSegundosPorDia;
    civilDeDias(dias, d.ano, d.mes, d.dia);
    d.hora = static_cast<int>(resto / 3600);
    d.minuto = static_cast<int>(resto / 60 % 60);
    d.segundo = static_cast<int>(resto % 60);
    return d;
}

Instante paraInstante(const DataHora &d)
{
    return diasDesdeCivil(d.ano, d.mes, d.dia) * kSegundosPorDia
            + d.hora * 3600 + d.minuto * 60 + d.segundo;
}

bool dataValida(int ano, int mes, int dia)
{
    static const int diasNoMes[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (ano < 1 || mes < 1 || mes > 12 || dia < 1)
        return false;
    const bool bissexto = (ano % 4 == 0 && ano % 100 != 0) || ano % 400 == 0;
    return dia <= diasNoMes[mes - 1] + (mes == 2 && bissexto ? 1 : 0);
}

Instante inicioDoDia(Instante t)
{
    return divisaoInferior(t, kSegundosPorDia) * kSegundosPorDia;
}

std::string textoDDMMAAAAhhmmss(Instante t)
{
    const DataHora d = paraDataHora(t);
    return formatar("%02d%02d%04d%02d%02d%02d", d.dia, d.mes, d.ano, d.hora, d.minuto, d.segundo);
}

std::string textoAAAAMMDDhhmmss(Instante t)
{
    const DataHora d = paraDataHora(t);
    return formatar("%04d%02d%02d%02d%02d%02d", d.ano, d.mes, d.dia, d.hora, d.minuto, d.segundo);
}

std::string textoAAAAMMDD(Instante t)
{
    const DataHora d = paraDataHora(t);
    return formatar("%04d%02d%02d", d.ano, d.mes, d.dia);
}

std::string textoData(Instante t)
{
    const DataHora d = paraDataHora(t);
    return formatar("%02d/%02d/%04d", d.dia, d.mes, d.ano);
}

std::string textoHora(Instante t)
{
    const DataHora d = paraDataHora(t);
    return formatar("%02d:%02d:%02d", d.hora, d.minuto, d.segundo);
}

bool lerDDMMAAAA(const std::string &texto, Instante &meiaNoite)
{
    DataHora d;
    if (texto.size() != 8 || !digitos(texto, 0, 2, d.dia) || !digitos(texto, 2, 2, d.mes)
        || !digitos(texto, 4, 4, d.ano) || !dataValida(d.ano, d.mes, d.dia))
        return false;
    meiaNoite = paraInstante(d);
    return true;
}

bool lerAAAAMMDD(const std::string &texto, Instante &meiaNoite)
{
    DataHora d;
    if (texto.size() != 8 || !digitos(texto, 0, 4, d.ano) || !digitos(texto, 4, 2, d.mes)
        || !digitos(texto, 6, 2, d.dia) || !dataValida(d.ano, d.mes, d.dia))
        return false;
    meiaNoite = paraInstante(d);
    return true;
}

bool lerHHMMSS(const std::string &texto, int &segundosDoDia)
{
    int h, m, s;
    if (texto.size() != 6 || !digitos(texto, 0, 2, h) || !digitos(texto, 2, 2, m)
        || !digitos(texto, 4, 2, s) || h > 23 || m > 59 || s > 59)
        return false;
    segundosDoDia = h * 3600 + m * 60 + s;
    return true;
}

bool lerAAAAMMDDhhmmss(const std::string &texto, Instante &t)
{
    Instante dia;
    int segundos;
    if (texto.size() != 14 || !lerAAAAMMDD(texto.substr(0, 8), dia) || !lerHHMMSS(texto.substr(8), segundos))
        return false;
    t = dia + segundos;
    return true;
}

void dormir(int milissegundos)
{
    if (milissegundos <= 0)
        return;
#ifdef _WIN32
    Sleep(static_cast<DWORD>(milissegundos));
#else
    timespec espera{milissegundos / 1000, (milissegundos % 1000) * 1000000L};
    while (nanosleep(&espera, &espera) != 0 && errno == EINTR) {
    }
#endif
}

} // namespace simulador
