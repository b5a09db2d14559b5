// One storm session, in a process of its own: the program's own window from
// its start to its end, driven by the steps of one seed, with every invariant
// checked after each step and again as the session ends. It prints, one a
// line, each step it takes and each event the runner needs ("passo", "fechou",
// "oculta", "sair-agora", "fim", "violacao"), with the machine's monotonic
// milliseconds, so that the runner can time the process's end.
#pragma once

#include <QString>

#include <cstdint>

namespace Tempestade {

// `registroRelogio`: the log of the fake clock service this process's system
// bus leads to, and `controleRelogio` the file that tells it how to answer.
// `folgaMs`: how late an event may come on a loaded machine. Returns the
// process's exit status; a broken invariant ends it at once with status 3.
int executaSessao(uint64_t semente, const QString &registroRelogio, const QString &controleRelogio, int folgaMs);

} // namespace Tempestade
