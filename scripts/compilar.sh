#!/usr/bin/env bash
# Configures and builds the whole project in build/ (or $ECF_BUILD), on Qt 6;
# with ECF_QT=5, on Qt 5.15 in build-qt5/.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
. "$raiz/scripts/qt.sh"
"$raiz/scripts/dependencias.sh"
cmake -S "$raiz" -B "$build" -DCMAKE_BUILD_TYPE=${ECF_TIPO:-RelWithDebInfo} -DECF_QT="$ecf_qt" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
