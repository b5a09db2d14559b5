#!/usr/bin/env bash
# Builds the fuzz target with clang in build-fuzz/ (or $ECF_BUILD_FUZZ) and
# feeds the window arbitrary printer answers for N seconds (first argument,
# default 60), starting from the seeds in fuzz/corpus/. A crash, a sanitizer
# report, a box the program does not have or a hang ends it with a non-zero
# status; the input that did it is left in build-fuzz/artefatos/.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
build=${ECF_BUILD_FUZZ:-$raiz/build-fuzz}
segundos=${1:-60}

"$raiz/scripts/dependencias.sh"
# clang and its sanitizer and libFuzzer runtimes, from Debian.
"$raiz/scripts/dependencias.sh" clang-14 libclang-rt-14-dev

cmake -S "$raiz" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
    -DECF_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target fuzz_respostas -j"$(nproc)"

# New inputs go into the build's own corpus, so a later run starts from them;
# the seeds kept with the sources are only read. The sanitizers' bookkeeping
# makes the process grow by some kilobytes a run, hence the memory limit above
# libFuzzer's 2 GB default, for runs of an hour or more.
mkdir -p "$build/corpus" "$build/artefatos"
exec "$build/fuzz/fuzz_respostas" "$build/corpus" "$raiz/fuzz/corpus" \
    -max_total_time="$segundos" -max_len=512 -timeout=30 -rss_limit_mb=6144 -print_final_stats=1 \
    -artifact_prefix="$build/artefatos/"
