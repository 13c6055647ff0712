#!/usr/bin/env bash
# The observation simulation of the sample scenario (BM_ScenarioSimulation of
# bench/scenario_bench) in this build beside another build of the library,
# the two run in turn, round by round, so that both see the same machine
# load. Each round times each build for about a second (CPU time per
# simulation, milliseconds); printed: every round, then the medians of both,
# the median of the rounds' ratios (this build / the other) and their range.
# Usage: bash bench/compare_simulation.sh OTHER_ROOT [OTHER_BENCH] [build folder, default build]
#   OTHER_ROOT: the other build's source folder, with its reference data
#   (KALDO/files, files/input); its scenario_bench is OTHER_BENCH, by default
#   OTHER_ROOT/build-bench/bench/scenario_bench.
# ROUNDS (default 11) sets the rounds; CPU=n runs both on that processor only.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
other_root=$(cd "${1:?usage: bash bench/compare_simulation.sh OTHER_ROOT [OTHER_BENCH] [build]}" && pwd)
other=${2:-$other_root/build-bench/bench/scenario_bench}
this="$root/${3:-build}/bench/scenario_bench"
rounds=${ROUNDS:-11}
for binary in "$this" "$other"; do
  [[ -x "$binary" ]] || { echo "bench: $binary not built (-DASTRO_BENCH=ON)"; exit 1; }
done
pin=()
[[ -n "${CPU:-}" ]] && pin=(taskset -c "$CPU")

# CPU milliseconds of one simulation, run from the source folder given.
simulation_ms() {
  (cd "$1" && "${pin[@]}" "$2" --benchmark_filter=BM_ScenarioSimulation \
     --benchmark_min_time=1 --benchmark_format=csv 2> /dev/null) |
    awk -F, '/BM_ScenarioSimulation/ { print $4 }'
}

mine=()
theirs=()
ratios=()
for ((i = 1; i <= rounds; i++)); do
  a=$(simulation_ms "$root" "$this")
  b=$(simulation_ms "$other_root" "$other")
  r=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", a / b }')
  mine+=("$a")
  theirs+=("$b")
  ratios+=("$r")
  echo "round $i: this build $a ms, the other $b ms, ratio $r"
done
median() { printf '%s\n' "$@" | sort -g | sed -n "$(( (rounds + 1) / 2 ))p"; }
range() { printf '%s\n' "$@" | sort -g | sed -n '1p;$p' | paste -sd' ' | sed 's/ / to /'; }
echo "median: this build $(median "${mine[@]}") ms, the other $(median "${theirs[@]}") ms;" \
     "ratio of the rounds: median $(median "${ratios[@]}"), $(range "${ratios[@]}")"
