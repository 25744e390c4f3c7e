#!/bin/bash
# Instructions per game second of whole matches, a figure that does not move with the machine's
# load. Runs one callgrind process per seed, side by side, and keeps their files. MATCH_ARGS
# passes more flags to every match (e.g. MATCH_ARGS="--mode ctf").
#   bench/match/count_instructions.sh build/release/bench/match/match_bench [seed...]
#   MATCH_ARGS="--mode ctf" bench/match/count_instructions.sh ...   # Capture The Flag
set -euo pipefail
bench=${1:?usage: count_instructions.sh MATCH_BENCH [seed...]}
shift
seeds=("$@")
[ ${#seeds[@]} -gt 0 ] || seeds=(1 2 3 4 5)
command -v valgrind > /dev/null || { echo "count_instructions.sh: valgrind is not installed" >&2; exit 1; }
out=$(mktemp -d /tmp/match-instructions.XXXXXX)
for s in "${seeds[@]}"; do
  valgrind --tool=callgrind --callgrind-out-file="$out/callgrind.$s" "$bench" --first-seed "$s" --seeds 1 --core -1 ${MATCH_ARGS:-} \
    > "$out/log.$s" 2>&1 &
done
wait
total=0
game=0
for s in "${seeds[@]}"; do
  ir=$(sed -n 's/.*I *refs: *\([0-9,]*\).*/\1/p' "$out/log.$s" | tr -d ,)
  g=$(awk '$1 == "all" { print $2 }' "$out/log.$s")
  if [ -z "$ir" ] || [ -z "$g" ]; then
    echo "seed $s: no figures, see $out/log.$s" >&2
    exit 1
  fi
  awk -v s="$s" -v ir="$ir" -v g="$g" 'BEGIN { printf "seed %s: %.3f G instructions, %.1f game s, %.2f M per game s\n", s, ir / 1e9, g, ir / g / 1e6 }'
  total=$((total + ir))
  game=$(awk -v a="$game" -v b="$g" 'BEGIN { print a + b }')
done
awk -v ir="$total" -v g="$game" -v d="$out" 'BEGIN { printf "all: %.3f G instructions over %.1f game s, %.2f M per game s (callgrind files in %s)\n", ir / 1e9, g, ir / g / 1e6, d }'
