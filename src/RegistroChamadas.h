// The log of the printer's calls: what support asks for first when a command
// failed and the window said nothing. One file a day in the user's state
// folder (on Windows, the machine's), one line an entry, each line appended
// with a single write so that two copies of the program never mix their
// lines.
//
// Nothing here may ever stop a command, or a way out. The window's and the
// printer's threads only hand a finished line over; a writer thread of the
// log's own opens and writes the files. A disk that stalls (a network
// profile, a USB stick gone to sleep, an antivirus holding the file) holds
// that thread alone. A bounded queue keeps a stall from eating the memory:
// what does not fit is dropped and counted, and once writing works again one
// line says how many were lost. A full disk or a file that cannot be written
// is said once on standard error.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>

namespace RegistroChamadas {

// Linux: $XDG_STATE_HOME/manutencao-ecf (~/.local/state/manutencao-ecf when
// unset or relative). Windows: %ProgramData%\ManutencaoECF, the machine's:
// the program runs elevated, and a printer belongs to the machine, not to
// the profile of whoever typed the administrator's password.
QString pasta();
// The file a line written at `quando` goes into: AAAA-MM-DD.log.
QString arquivo(const QDate &quando);

// The program's first line (its version, the system, the word size); the
// files of more than 30 days ago are removed by the writer before it.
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

// A call handed to the library, `descricao` being its name and arguments:
// once it has been out for 5 s, one line says so, since a call that never
// returns would otherwise leave no trace at all. A background read gets that
// line once per stretch of silence. The printer has one thread, so one call
// is out at a time.
void comecaChamada(const QString &descricao, bool deFundo);
// The call is back. True when it was named while out: its line then follows,
// whatever its kind.
bool terminaChamada();

// The way out that does not wait for the printer: names the call still out
// and how long it has been out (or else `espera`, what the program was
// waiting for), then "fim sem esperar pela impressora", and gives the writer
// a quarter of a second to put them on disk.
void fimSemEsperar(int status, const QString &espera = {});

// Waits until every line handed over so far is written, or given up on, but
// at most `ms`. False when the disk still holds the writer then.
bool esvazia(int ms);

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
// Writes what is queued, then forgets a failure to write, the lines lost and
// the last background outcome, as at the program's start.
void reinicia();
// How many lines the queue holds at most.
constexpr int kLinhasNaFila = 2000;
} // namespace detalhe

} // namespace RegistroChamadas
