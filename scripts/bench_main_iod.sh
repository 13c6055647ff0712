#!/usr/bin/env bash
# Wall time of one whole main_iod run (process start to exit) on the shipped
# 40-observation azimuth/elevation sample, beside the same binary printing
# its usage text only: RUNS pairs (default 21) run alternately after one
# untimed run that warms the file cache; the medians and their ratio.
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
TIMEFORMAT=%4R
sample=()
usage=()
for ((i = 0; i < runs; i++)); do
  sample+=("$( { time "$binary" 116.0 40.0 50.0 AH sample_ah.txt > /dev/null; } 2>&1 )")
  usage+=("$( { time "$binary" > /dev/null || true; } 2>&1 )")
done
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( (runs + 1) / 2 ))p"; }
s=$(median "${sample[@]}")
u=$(median "${usage[@]}")
echo "main_iod on 40 observations: median wall time ${s} s; usage text only ${u} s;" \
     "ratio $(awk -v a="$s" -v b="$u" 'BEGIN { printf "%.2f", a / b }') over $runs pairs"
