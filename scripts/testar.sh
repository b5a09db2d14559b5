#!/usr/bin/env bash
# Builds everything and runs every test.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
build=${ECF_BUILD:-$raiz/build}
"$raiz/scripts/compilar.sh" "$@"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
