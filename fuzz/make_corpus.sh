#!/bin/bash
# Makes the seed corpus of every fuzz harness: one folder per harness under
# the given folder (default fuzz-corpus/), from the fuzzing build's own
# seed writer.
#   bash fuzz/make_corpus.sh [build folder (default build-fuzz)] [corpus folder]
set -euo pipefail
build=${1:-build-fuzz}
corpus=${2:-fuzz-corpus}
cmake --build "$build" --target fuzz_make_seeds
mkdir -p "$corpus"
ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 "$build/bin/fuzz_make_seeds" "$corpus"
ls "$corpus"
