#!/usr/bin/env bash
# Builds the program and starts it on the stand-in printer.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
. "$raiz/scripts/qt.sh"
"$raiz/scripts/compilar.sh"
# The program finds its printer library through the loader's search path;
# putting the stand-in's folder first makes it the one used.
export LD_LIBRARY_PATH="$build/simulador${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
exec "$build/src/ManutencaoEpson" "$@"
