#!/usr/bin/env bash
# What including the public header costs a program: the lines one file that
# includes only it has after preprocessing, and the best of five compile
# times of that file. Usage: bench/header_cost.sh [HEADER] [COMPILER FLAGS...]
# (default: music.h with -std=c++20 -O2).
set -euo pipefail
cd "$(dirname "$0")/.."
header=${1:-music.h}
shift || true
flags=("$@")
[[ ${#flags[@]} -eq 0 ]] && flags=(-std=c++20 -O2)
compiler=${CXX:-g++}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '#include "%s"\nint main() {}\n' "$header" >"$work/includes_it.cpp"
lines=$("$compiler" "${flags[@]}" -Iinclude -E "$work/includes_it.cpp" | wc -l)
best=""
for _ in 1 2 3 4 5; do
    start=$(date +%s%N)
    "$compiler" "${flags[@]}" -Iinclude -c "$work/includes_it.cpp" -o "$work/includes_it.o"
    elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
    [[ -z $best || $elapsed -lt $best ]] && best=$elapsed
done
echo "$header (${flags[*]}): $lines lines after preprocessing, compiled in $best ms (best of 5)"
