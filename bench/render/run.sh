#!/usr/bin/env bash
# Renders a recorded match in the window client under Xvfb with Mesa's software renderer
# (llvmpipe) on two cores, at each quality level, and prints fps (median and 1st percentile)
# and CPU per frame. The match is recorded by its seed: the game steps 1/60 s a frame whatever
# the drawing takes, so every run shows the same 60 seconds of battle.
#   bench/render/run.sh [build dir (default build/release)] [cores (default 0,1)]
#   RT=1: the client at real-time priority (needs root), so that the machine's other work cannot
#   take its two cores: taskset keeps ours on them, not the rest off them, and on a shared
#   machine the slowest frames are then other programs' time slices (see bench/README.md).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
cores=${2:-0,1}
bin=$build/apps/skirmish/skirmish
[[ -x $bin ]] || { echo "run.sh: no client at $bin (build it first)" >&2; exit 2; }
me=run.sh
source bench/render/display.sh
# The countdown and loading take the first 30 s of game time; 60 s of battle follow.
frames=$((60 * 90))
skip=$((60 * 30))
prio=()
[[ ${RT:-0} == 1 ]] && prio=(chrt -f 1)
printf "%-8s %10s %10s %12s %12s %9s\n" quality "fps p50" "fps p1" "draw ms p50" "CPU ms/frame" "p1 / p50"
for q in 0 1 2; do
  DISPLAY=$display LP_NUM_THREADS=2 "${prio[@]}" taskset -c "$cores" "$bin" --play competitive --seed 1 --autopilot \
    --match-time 150 --fixed-step --mute --data-dir "$out/data" --frames "$frames" --draw-from "$skip" --quality "$q" \
    --bench "$out/q$q.txt" >/dev/null 2>&1
  python3 - "$out/q$q.txt" "$skip" "$q" <<'PY'
import sys
path, skip, q = sys.argv[1], int(sys.argv[2]), sys.argv[3]
rows, cpu, frames = [], 0.0, 1
for line in open(path):
    if line.startswith("# cpu_seconds"):
        parts = line.split()
        cpu, frames = float(parts[2]), int(parts[4])
        continue
    if line.startswith("#"):
        continue  # the columns' names
    total, draw = map(float, line.split()[:2])
    rows.append((total, draw))
battle = rows  # the countdown was advanced without drawing
totals = sorted(t for t, _ in battle)
draws = sorted(d for _, d in battle)
med = totals[len(totals) // 2]
p99 = totals[int(len(totals) * 0.99)]
print(f"{q:<8} {1000 / med:10.1f} {1000 / p99:10.1f} {draws[len(draws) // 2]:12.2f} {1000 * cpu / frames:12.2f} {med / p99:9.2f}")
PY
done
