#!/usr/bin/env bash
# Wall time of one whole main_iod run (process start to exit) on the shipped
# 40-observation azimuth/elevation sample: the median of RUNS runs (default
# 21), after one untimed run that warms the file cache.
# Usage: bash scripts/bench_main_iod.sh [build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build}
runs=${RUNS:-21}
binary="$root/$build/bin/main_iod"
[[ -x "$binary" ]] || { echo "bench: $binary not built"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$root/KALDO" "$work/KALDO"
cp files/input/sample_ah.txt "$work/"
cd "$work"
"$binary" 116.0 40.0 50.0 AH sample_ah.txt > /dev/null
TIMEFORMAT=%3R
times=()
for ((i = 0; i < runs; i++)); do
  seconds=$( { time "$binary" 116.0 40.0 50.0 AH sample_ah.txt > /dev/null; } 2>&1 )
  times+=("$seconds")
done
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p")
echo "main_iod on 40 observations: median wall time ${median} s over $runs runs"
