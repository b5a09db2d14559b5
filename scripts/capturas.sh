#!/usr/bin/env bash
# Saves the window, its LMF panel and its boxes as PNG files, connected to the
# stand-in, into capturas/ (or the folder given). The commands they show are
# given to a stand-in printer of their own, in a folder thrown away after:
# the training printer's state stays as it was. The guide's pictures are
# made the same way by the build (target guia).
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
. "$raiz/scripts/qt.sh"
"$raiz/scripts/compilar.sh"
export LD_LIBRARY_PATH="$build/simulador${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
estado=$(mktemp -d)
trap 'rm -rf "$estado"' EXIT
export ECF_SIMULADOR_DIR=$estado/simulador XDG_STATE_HOME=$estado
# A screen at 100 %: Qt 5's offscreen screen says 100 DPI, and the pictures
# would come out a twenty-fifth larger than under Qt 6.
export QT_QPA_PLATFORM=offscreen QT_FONT_DPI=${QT_FONT_DPI:-96}
pasta=${1:-$raiz/capturas}
"$build/ferramentas/capturar-telas" "$pasta"
"$build/ferramentas/capturar-telas" --biblioteca "$pasta"
"$build/ferramentas/capturar-telas" --executa "$pasta"
"$build/simulador/simulador-ecf" atraso 1200 >/dev/null
"$build/ferramentas/capturar-telas" --aguarde "$pasta"
