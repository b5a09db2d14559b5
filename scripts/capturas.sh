#!/usr/bin/env bash
# Saves screenshots of both pages, connected to the stand-in, into capturas/
# (or the folder given).
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
. "$raiz/scripts/qt.sh"
"$raiz/scripts/compilar.sh"
export LD_LIBRARY_PATH="$build/simulador${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
QT_QPA_PLATFORM=offscreen "$build/ferramentas/capturar-telas" "${1:-$raiz/capturas}"
