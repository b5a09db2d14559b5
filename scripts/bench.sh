#!/usr/bin/env bash
# Builds the project optimised in build/ (or $ECF_BUILD) and runs the
# benchmarks on the stand-in printer, in a printer folder of their own.
# Arguments go to the benchmark program; --help lists them. A quick run:
#   scripts/bench.sh --ocioso 5
# Exit status: 0 every goal met, 2 some goal missed, 1 the run failed.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
build=${ECF_BUILD:-$raiz/build}
tipo=${ECF_TIPO:-RelWithDebInfo}

case "$tipo" in
    Release|RelWithDebInfo) ;;
    *) echo "bench.sh: ECF_TIPO=$tipo; as medidas só valem com Release ou RelWithDebInfo." >&2; exit 1 ;;
esac

# The sanitizers multiply every cost; such a build dir measures nothing useful.
recusaSanitizadores() {
    if [ -f "$build/CMakeCache.txt" ] && grep -q '^ECF_SANITIZADORES:BOOL=ON' "$build/CMakeCache.txt"; then
        echo "bench.sh: $build foi configurado com ECF_SANITIZADORES=ON; use outra pasta (ECF_BUILD)." >&2
        exit 1
    fi
}
recusaSanitizadores
echo "Compilando ($tipo) em $build..."
# Only the compiler's complaints, on stderr, when something fails.
ECF_BUILD="$build" ECF_TIPO="$tipo" "$raiz/scripts/compilar.sh" >/dev/null
recusaSanitizadores

pasta=$(mktemp -d "${TMPDIR:-/tmp}/ecf-bench.XXXXXX")
trap 'rm -rf "$pasta"' EXIT
export ECF_SIMULADOR_DIR="$pasta"
# The program's own way to the stand-in: the loader's search path.
export LD_LIBRARY_PATH="$build/simulador${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
"$build/bench/ecf-bench" "$@"
