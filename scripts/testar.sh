#!/usr/bin/env bash
# Builds everything and runs every test, on Qt 6; ECF_QT=5 scripts/testar.sh
# does the same on Qt 5.15, in build-qt5/.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
. "$raiz/scripts/qt.sh"
"$raiz/scripts/compilar.sh" "$@"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
# The storm's summary even when it passed: how many sessions it ran, and how
# often it reached each moment where this window's faults have lived.
sed -n '/^tempestade: [0-9]* sessões/,/^<end of output>/{/^<end of output>/d;p}' \
    "$build/Testing/Temporary/LastTest.log" 2>/dev/null || true
