#!/usr/bin/env bash
# Builds everything and runs every test, on Qt 6; ECF_QT=5 scripts/testar.sh
# does the same on Qt 5.15, in build-qt5/.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
. "$raiz/scripts/qt.sh"
"$raiz/scripts/compilar.sh" "$@"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
