#!/usr/bin/env bash
# Does this machine run 32-bit x86 programs? Exit status 0 if it does, 1 if it
# does not; on 1, the reason goes to standard output, in one line.
#
# Some machines of this kind have a kernel built without 32-bit x86 support,
# and there every i386 program fails with "Exec format error", 32-bit Wine
# included (its loader is itself an i386 program). Nothing short of running
# one tells: the files and packages are the same either way. So this builds a
# tiny static program for i686 and runs it.
#
# ECF_SEM_32_BITS=1 answers "no" on any machine, so that the scripts' path
# for such machines can be tried where 32-bit programs do run.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)

if [ "${ECF_SEM_32_BITS:-0}" = 1 ]; then
    echo "ECF_SEM_32_BITS=1: tratando esta máquina como uma que não roda programas de 32 bits"
    exit 1
fi

case "$(uname -m)" in
    i?86) exit 0 ;;          # this very shell is a 32-bit program
    x86_64) ;;
    *) echo "processador $(uname -m): programas x86 de 32 bits não rodam aqui"; exit 1 ;;
esac

# The C library for i686 is only recommended by the compiler, and the
# packages go in without recommendations: without it there is no crt1.o.
"$raiz/scripts/dependencias.sh" gcc-i686-linux-gnu libc6-dev-i386-cross >&2

rascunho=$(mktemp -d)
trap 'rm -rf "$rascunho"' EXIT
# 42 rather than 0, so that a wrapper or an emulator that returns success for
# a program it never ran is not taken for a yes.
printf 'int main(void) { return 42; }\n' >"$rascunho/sonda.c"
if ! i686-linux-gnu-gcc -static -o "$rascunho/sonda" "$rascunho/sonda.c" 2>"$rascunho/erro"; then
    echo "FALHA: i686-linux-gnu-gcc não compilou a sonda de 32 bits:" >&2
    cat "$rascunho/erro" >&2
    exit 2
fi
status=0
"$rascunho/sonda" 2>"$rascunho/erro" || status=$?
[ "$status" -eq 42 ] && exit 0
echo "o núcleo não executa programas x86 de 32 bits ($(head -n 1 "$rascunho/erro" | sed 's/^.*: //'))"
exit 1
