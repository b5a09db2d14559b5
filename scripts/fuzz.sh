#!/usr/bin/env bash
# Builds the fuzz targets with clang in build-fuzz/ (or $ECF_BUILD_FUZZ) and
# runs them, each from its seeds in fuzz/:
#   scripts/fuzz.sh [SEGUNDOS]           all three share SEGUNDOS (default 90)
#                                        equally: respostas, estado, textos
#   scripts/fuzz.sh SEGUNDOS ALVO...     only those (respostas, estado, textos),
#                                        SEGUNDOS each
# A crash, a sanitizer report, a broken rule or a hang ends a target with a
# non-zero status, and the input that did it is left in build-fuzz/artefatos/;
# the others still run. The runs each target reached are summed up at the end.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
build=${ECF_BUILD_FUZZ:-$raiz/build-fuzz}
segundos=${1:-90}
shift || true
alvos=("$@")

"$raiz/scripts/dependencias.sh"
# clang and its sanitizer and libFuzzer runtimes, from Debian.
"$raiz/scripts/dependencias.sh" clang-14 libclang-rt-14-dev

declare -A tempo
if [ ${#alvos[@]} -eq 0 ]; then
    alvos=(respostas estado textos)
    parte=$((segundos / 3))
    tempo=([respostas]=$parte [estado]=$parte [textos]=$((segundos - 2 * parte)))
else
    for a in "${alvos[@]}"; do
        case "$a" in
            respostas|estado|textos) tempo[$a]=$segundos ;;
            *) echo "fuzz.sh: alvo desconhecido: $a (use respostas, estado ou textos)" >&2; exit 1 ;;
        esac
    done
fi

cmake -S "$raiz" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
    -DECF_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${alvos[@]/#/fuzz_}"

# Seeds kept with the sources, new inputs in the build's own folder (reused by
# the next run), the longest input, and the time one input may take.
declare -A sementes=([respostas]=corpus [estado]=corpus-estado [textos]=corpus-textos)
declare -A tamanho=([respostas]=512 [estado]=2048 [textos]=128)
declare -A limite=([respostas]=30 [estado]=10 [textos]=10)

mkdir -p "$build/artefatos"
# The window's target writes the log of the printer's calls, its escaping of
# whatever the fuzzer answers included; into the build, afresh each run.
export XDG_STATE_HOME="$build/estado"
rm -rf "$XDG_STATE_HOME"
resumo=()
status=0
for a in "${alvos[@]}"; do
    corpus="$build/${sementes[$a]}"
    mkdir -p "$corpus"
    log="$build/fuzz_$a.log"
    echo "== fuzz_$a, ${tempo[$a]} s"
    # The sanitizers' bookkeeping makes the window's target grow by some
    # kilobytes a run, hence the memory limit above libFuzzer's 2 GB default,
    # for runs of an hour or more.
    r=0
    "$build/fuzz/fuzz_$a" "$corpus" "$raiz/fuzz/${sementes[$a]}" \
        -max_total_time="${tempo[$a]}" -max_len="${tamanho[$a]}" -timeout="${limite[$a]}" \
        -rss_limit_mb=6144 -print_final_stats=1 -artifact_prefix="$build/artefatos/fuzz_$a-" \
        2>&1 | tee "$log" || r=$?
    execucoes=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    por_segundo=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    resumo+=("fuzz_$a: ${execucoes:-?} execuções em ${tempo[$a]} s (${por_segundo:-?}/s), saída $r")
    [ "$r" -eq 0 ] || status=1
done

echo "== resumo"
printf '%s\n' "${resumo[@]}"
exit $status
