#!/usr/bin/env bash
# Saves screenshots of both pages, connected to the stand-in, into capturas/
# (or the folder given).
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
. "$raiz/scripts/qt.sh"
"$raiz/scripts/compilar.sh"
export LD_LIBRARY_PATH="$build/simulador${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
# A screen at 100 %: Qt 5's offscreen screen says 100 DPI, and the pictures
# would come out a twenty-fifth larger than under Qt 6.
QT_QPA_PLATFORM=offscreen QT_FONT_DPI=${QT_FONT_DPI:-96} "$build/ferramentas/capturar-telas" "${1:-$raiz/capturas}"
