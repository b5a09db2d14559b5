// The log of the printer's calls: what support asks for first when a command
// failed and the window said nothing. One file a day in the user's state
// folder, one line an entry, each line appended with a single write so that
// two copies of the program never mix their lines.
//
// Nothing here may ever stop a command: a folder that cannot be written, a
// full disk or a file another program holds turns the log off for the rest of
// the run, with one line on standard error.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>

namespace RegistroChamadas {

// Linux: $XDG_STATE_HOME/manutencao-ecf (~/.local/state/manutencao-ecf when
// unset). Windows: %LOCALAPPDATA%\ManutencaoECF.
QString pasta();
// The file a line written at `quando` goes into: AAAA-MM-DD.log.
QString arquivo(const QDate &quando);

// The program's first line (its version, the system, the word size), after
// removing the files of more than 30 days ago.
void inicio();
// The program's last line.
void fim(int status);

// A line of free text: the library's diagnosis, the clock's setting.
void anota(const QString &texto);

// One call: `argumentos` as they went in, `saidas` the buffers as the library
// left them (see buffer()), `ns` how long it took.
void chamada(const char *funcao, const QString &argumentos, int32_t resultado, qint64 ns,
             const QString &saidas = {});

// A clock read the window made on its own, once a second: written only when
// its outcome turns, the first failure after successes and the first success
// after failures, so that a window left open all day does not fill the disk.
// `saidas` is asked for only then.
void leituraDeFundo(const char *funcao, int32_t resultado, qint64 ns, const std::function<QString()> &saidas);

// `nome`="…" with the first `largura` bytes of `dados`, each NUL, control
// character, quote and backslash written as an escape (\0, \n, \x1b, \", \\),
// so that what the library left is seen exactly.
QString buffer(const char *nome, const char *dados, int largura);
// A text of the program's own (a path, a message) on one line: its control
// characters escaped as in buffer(), its backslashes and quotes kept.
QString escapa(const QString &texto);

namespace detalhe {
// The time every line is stamped with and filed under; an empty function
// restores the computer's clock. Returns the one it replaced.
using Relogio = std::function<QDateTime()>;
Relogio trocaRelogio(Relogio novo);
// Forgets a failure to write and the last background outcome, as at the
// program's start.
void reinicia();
} // namespace detalhe

} // namespace RegistroChamadas
