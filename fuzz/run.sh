#!/usr/bin/env bash
# Builds the libFuzzer target with ASan and UBSan and runs it:
#   fuzz/run.sh SECONDS
# The corpus grows in build-fuzz/corpus from the seeds and sample scores; a
# finding is written to build-fuzz/findings and makes this script fail. Copy
# it into fuzz/regressions so that ctest replays it from then on.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
scripts/setup.sh fuzz
CXX=clang++ CC=clang cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMUSIC_BUILD_FUZZER=ON \
    -DMUSIC_BUILD_TESTS=OFF -DMUSIC_BUILD_DEMO=OFF -DMUSIC_BUILD_TOOLS=OFF \
    -DMUSIC_WITH_FLUIDSYNTH=OFF -DMUSIC_WITH_RTMIDI=OFF -DMUSIC_SANITIZE=address,undefined >/dev/null
cmake --build build-fuzz --target score_fuzzer -j"$(nproc)" >/dev/null
mkdir -p build-fuzz/corpus build-fuzz/findings
cp -n fuzz/seeds/* scores/*.txt build-fuzz/corpus/ 2>/dev/null || true
build-fuzz/fuzz/score_fuzzer build-fuzz/corpus -max_total_time="$seconds" -max_len=4096 \
    -artifact_prefix=build-fuzz/findings/ -print_final_stats=1 2>&1 | tee build-fuzz/fuzz.log | grep -E "^#[0-9]+ *(DONE|pulse)|stat::number_of_executed_units|ERROR|SUMMARY" || true
grep -q "stat::number_of_executed_units" build-fuzz/fuzz.log
