#!/usr/bin/env bash
# Builds the program, the stand-in printer and its tool (simulador-ecf), and
# nothing else (no tests, benchmarks or 32-bit stand-in), then starts the
# program on the stand-in. scripts/compilar.sh builds the whole tree.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
# With no graphical session Qt aborts with a message in English; say so in
# words the user reads, before a build that would be for nothing. A platform
# chosen in QT_QPA_PLATFORM (offscreen, vnc...) is the caller's business.
if [ -z "${QT_QPA_PLATFORM:-}" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "executar.sh: o programa abre uma janela e precisa de uma sessão gráfica," \
         "mas DISPLAY e WAYLAND_DISPLAY estão vazios. Rode-o de dentro da área de" \
         "trabalho (ou escolha a plataforma do Qt em QT_QPA_PLATFORM)." >&2
    exit 1
fi
. "$raiz/scripts/qt.sh"
"$raiz/scripts/dependencias.sh"
cmake -S "$raiz" -B "$build" -DCMAKE_BUILD_TYPE=${ECF_TIPO:-RelWithDebInfo} -DECF_QT="$ecf_qt" >/dev/null
cmake --build "$build" -j"$(nproc)" --target ManutencaoEpson InterfaceEpson simulador-ecf
# The program finds its printer library through the loader's search path;
# putting the stand-in's folder first makes it the one used.
export LD_LIBRARY_PATH="$build/simulador${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
exec "$build/src/ManutencaoEpson" "$@"
