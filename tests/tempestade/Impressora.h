// The scripted printer as the storm changes it: slower, failing, hanging or
// writing garbage, each change taken up by the next call as it enters. Every
// call is also logged here with the result it gets, for the order check.
#pragma once

#include "Passos.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace Tempestade {

struct Chamada {
    QString funcao; // without the EPSON_ prefix
    int32_t resultado = 0;
};

// A fresh scripted printer in the binding's table, every call first waiting
// `atrasoMs`.
void instalaImpressora(int atrasoMs);
// Applies the change of step `p`; returns what it did, for the step's line.
QString mudaImpressora(const Passo &p);
// The calls that entered since the last time this was asked.
QList<Chamada> novasChamadas();
// All calls so far, and those of them that have returned.
int totalDeChamadas();
int totalDeChamadasTerminadas();
// Runs on the printer thread as each call enters, once it is logged.
void aoComecarChamada(std::function<void()> gancho);
// A call is hanging now, as a step told the printer to.
bool chamadaTravada();

// The order each command's calls reach the printer in: after an open port
// the identification, the clock, the GT and the fiscal day; after opening
// the fiscal day or a Z reduction, the fiscal day; a Z reduction with a clock
// adjustment right after its own clock read. A call that belongs to none, or
// comes in the middle of another command's, breaks it.
class Ordem
{
public:
    // What is wrong with `c` coming now, or an empty text.
    QString recebe(const Chamada &c, bool janelaFechada);
    // The calls the command in progress still owes the printer.
    QStringList devidas() const { return m_devidas; }
    // exit() cut the command short: it owes nothing more, and sends nothing
    // more.
    void abandona() { m_devidas.clear(); }

private:
    QStringList m_devidas;
    QString m_anterior;
};

} // namespace Tempestade
