#!/usr/bin/env bash
# The storm test for longer, under AddressSanitizer, UndefinedBehaviorSanitizer
# and LeakSanitizer, in the sanitizer build (build-san/, or $ECF_BUILD):
#   scripts/tempestade.sh [SEGUNDOS]     default 600; no limit on sessions
# ECF_TEMPESTADE_SEMENTE repeats a run, ECF_TEMPESTADE_PROCESSOS sets how many
# sessions run at once (6), ECF_TEMPESTADE_SESSOES caps their number. A
# failure prints its session's seed and steps; tst_tempestade --sessao SEED
# runs that session alone.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
build=${ECF_BUILD:-$raiz/build-san}
segundos=${1:-600}

"$raiz/scripts/dependencias.sh"
cmake -S "$raiz" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DECF_QT=6 -DECF_SANITIZADORES=ON >/dev/null
cmake --build "$build" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-4}" --target tst_tempestade falso_timedate1

. "$raiz/scripts/sanitizadores.sh"
export QT_QPA_PLATFORM=offscreen
# The sessions' log of the printer's calls goes into the build, as the suite's.
export XDG_STATE_HOME="$build/tests/estado"
export ECF_TEMPESTADE_SEGUNDOS=$segundos
export ECF_TEMPESTADE_SESSOES=${ECF_TEMPESTADE_SESSOES:-1000000}
export ECF_TEMPESTADE_FOLGA_MS=${ECF_TEMPESTADE_FOLGA_MS:-3000}
exec "$build/tests/tst_tempestade"
