#!/usr/bin/env bash
# Builds the project optimised in build/ (or $ECF_BUILD) and runs the
# benchmarks on the stand-in printer, in a printer folder of their own.
# Arguments go to the benchmark program; --help lists them. A quick run:
#   scripts/bench.sh --ocioso 5
# The tick's and the start-up's goals, each against the least window of its
# kind measured beside it, are guards against regressions, not targets.
# Exit status: 0 every goal met, 2 some goal missed, 1 the run failed.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
. "$raiz/scripts/qt.sh"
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
# The log of the printer's calls goes there too, not into the user's own.
export XDG_STATE_HOME="$pasta"
# The program's own way to the stand-in: the loader's search path.
export LD_LIBRARY_PATH="$build/simulador${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
estado=0
"$build/bench/ecf-bench" "$@" || estado=$?
case " $* " in *" --help "*|*" -h "*) exit "$estado" ;; esac

# Start-up on a real X server, an Xvfb of its own, beside a one-label window.
echo
pid_x=
trap 'rm -rf "$pasta"; [ -z "$pid_x" ] || kill "$pid_x" 2>/dev/null || true' EXIT
exec 3>"$pasta/display"
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1024x768x24 >"$pasta/xvfb.log" 2>&1 &
pid_x=$!
exec 3>&-
for _ in $(seq 50); do [ -s "$pasta/display" ] && break; kill -0 "$pid_x" 2>/dev/null || break; sleep 0.2; done
if [ -s "$pasta/display" ]; then
    partida=0
    DISPLAY=:$(head -n1 "$pasta/display") XDG_RUNTIME_DIR="$pasta" TMPDIR="$pasta" \
        "$build/bench/ecf-partida" "$build/src/ManutencaoEpson" "$build/bench/ecf-rotulo" || partida=$?
    [ "$estado" = 1 ] || [ "$partida" = 0 ] || estado=$partida
else
    cat "$pasta/xvfb.log" >&2
    echo "bench.sh: o Xvfb não iniciou; a partida não foi medida." >&2
    estado=1
fi
exit "$estado"
