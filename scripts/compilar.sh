#!/usr/bin/env bash
# Configures and builds the whole project in build/ (or $ECF_BUILD).
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
build=${ECF_BUILD:-$raiz/build}
"$raiz/scripts/dependencias.sh"
cmake -S "$raiz" -B "$build" -DCMAKE_BUILD_TYPE=${ECF_TIPO:-RelWithDebInfo} "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
