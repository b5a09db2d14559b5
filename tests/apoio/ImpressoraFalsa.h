// A scripted printer put straight into the binding's function table: each
// function answers with what the test wrote into `roteiro` and logs its call.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QStringList>
#include <qnamespace.h>

#include <functional>

#include <cstdint>

namespace ImpressoraFalsa {

struct Roteiro {
    // What each output call writes, byte for byte, clipped to the buffer's
    // width. An empty text writes nothing, leaving the caller's blanks.
    QByteArray velocidade = "115200";
    QByteArray porta = "0";
    QByteArray dados;
    QByteArray gt = "000000001234567890";
    QByteArray dataHora = "16122026103000";
    QByteArray jornada;
    // The LMF call fills its two text arguments up to the size it is given,
    // as a library may.
    bool lmfEscreveAteOLimite = false;
    // Result per function name (EPSON_...); absent means 0.
    QHash<QString, int32_t> resultado;
};

Roteiro &roteiro();
// Every call in order: the function's name, then for the calls with
// arguments their values in parentheses.
QStringList &chamadas();
int conta(const QString &funcao);
// The functions that were called while the wait cursor was up.
QStringList &comCursorEspera();

// Called on the printer thread as each fake function is entered, before it
// does anything; a test may block here to hold the call in progress.
std::function<void(const QString &funcao)> &aoEntrar();
// The one thread every call so far has come from.
Qt::HANDLE fioDasChamadas();

// Fresh script and log, and the fake functions in the binding's table.
void instala();

QByteArray dadosImpressora(const QByteArray &serialEcf, const QByteArray &serialMfd, const QByteArray &modelo);
QByteArray dadosJornada(const QByteArray &ultimaZ, const QByteArray &codigo);

} // namespace ImpressoraFalsa
