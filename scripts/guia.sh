#!/usr/bin/env bash
# The technician's guide, with its pictures, made by the build for this
# machine (build/, or $ECF_BUILD; ECF_QT as in scripts/qt.sh) and copied to
# the folder given:
#
#   scripts/guia.sh PASTA
#
# The Windows program ships it beside the .exe; a cross build cannot run the
# tool that takes the window's pictures.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 1 ] || { echo "uso: $0 PASTA" >&2; exit 2; }
. "$raiz/scripts/qt.sh"
"$raiz/scripts/dependencias.sh"
cmake -S "$raiz" -B "$build" -DCMAKE_BUILD_TYPE=${ECF_TIPO:-RelWithDebInfo} -DECF_QT="$ecf_qt" >/dev/null
cmake --build "$build" -j"$(nproc)" --target guia >/dev/null
rm -rf "$1"
mkdir -p "$(dirname "$1")"
cp -r "$build/share/doc/manutencao-ecf/guia" "$1"
