#!/usr/bin/env bash
# The Windows installer of one word size, from a folder laid out as it is
# installed (scripts/windows.sh makes it, entrega/):
#
#   scripts/msi.sh PASTA BITS VERSAO SAIDA.msi
#
# Every file under PASTA goes into the program's folder, subfolders and all:
# that folder is the one list of what ships, for the .msi as for the .zip.
# What is not a file (the shortcuts, the upgrade rules, the names) is in
# instalacao/windows/manutencao-ecf.wxs. Needs wixl (Debian's package wixl).
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 4 ] || { echo "uso: $0 PASTA BITS VERSAO SAIDA.msi" >&2; exit 2; }
pasta=$(cd "$1" && pwd)
bits=$2 versao=$3 saida=$4
case $bits in
    32) arq=x86 win64=no ;;
    64) arq=x64 win64=yes ;;
    *) echo "msi.sh: BITS '$bits' não é 32 nem 64" >&2; exit 2 ;;
esac
# Windows Installer reads three fields, each at most 65535 (255 for the first
# two).
if ! [[ $versao =~ ^([0-9]+)\.([0-9]+)\.([0-9]+)$ ]] ||
   [ "${BASH_REMATCH[1]}" -gt 255 ] || [ "${BASH_REMATCH[2]}" -gt 255 ] || [ "${BASH_REMATCH[3]}" -ge 65535 ]; then
    echo "msi.sh: versão '$versao' não cabe no Windows Installer (a.b.c, a e b até 255, c até 65534)" >&2
    exit 2
fi
seguinte=${BASH_REMATCH[1]}.${BASH_REMATCH[2]}.$((BASH_REMATCH[3] + 1))

# wixl takes sources only by relative paths: it works in a folder of its own,
# with the files and the icon reached from there.
trabalho=$(mktemp -d)
trap 'rm -rf "$trabalho"' EXIT
ln -s "$pasta" "$trabalho/arquivos"
cp "$raiz/res/ManutencaoEpson.ico" "$trabalho/"
(cd "$trabalho" && find -L arquivos -type f | LC_ALL=C sort |
    wixl-heat -p arquivos/ --component-group Arquivos --var var.Entrega --directory-ref INSTALLDIR --win64 \
        >arquivos.wxs)
cp "$raiz/instalacao/windows/manutencao-ecf.wxs" "$trabalho/"
tamanho=$(du -skL "$pasta" | cut -f1)
(cd "$trabalho" && wixl -a "$arq" -D Bits="$bits" -D Win64="$win64" -D Versao="$versao" -D VersaoSeguinte="$seguinte" \
    -D Entrega=arquivos -D Icone=ManutencaoEpson.ico -D Tamanho="$tamanho" -o programa.msi manutencao-ecf.wxs arquivos.wxs)
mv "$trabalho/programa.msi" "$saida"
