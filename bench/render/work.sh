#!/usr/bin/env bash
# Counts the work of a frame, not its time: run.sh's seeded match under Xvfb with llvmpipe at
# 1280 x 720, at each quality level, every drawn frame's passes counted by GL queries (the
# fragments the driver ran the fragment shader for, and those that passed the depth test),
# printed per window pixel: the mean over the battle's frames, and the most of any frame.
# The answers are waited for, so these runs are not timed.
#   bench/render/work.sh [build dir (default build/release)] [cores (default 0,1)]
#   SECONDS_DRAWN=N (default 20) of battle drawn
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
cores=${2:-0,1}
drawn=${SECONDS_DRAWN:-20}
[[ $drawn =~ ^[1-9][0-9]*$ ]] || { echo "work.sh: SECONDS_DRAWN must be a positive whole number" >&2; exit 2; }
bin=$build/apps/skirmish/skirmish
[[ -x $bin ]] || { echo "work.sh: no client at $bin (build it first)" >&2; exit 2; }
me=work.sh
source bench/render/display.sh
skip=$((60 * 30))
frames=$((skip + 60 * drawn))
for q in 0 1 2; do
  DISPLAY=$display LP_NUM_THREADS=2 taskset -c "$cores" "$bin" --play competitive --seed 1 --autopilot \
    --match-time 150 --fixed-step --mute --data-dir "$out/data" --frames "$frames" --draw-from "$skip" --quality "$q" \
    --width 1280 --height 720 --count-work "$out/q$q.work" >/dev/null 2>&1
done
python3 - "$out" <<'PY'
import sys
out = sys.argv[1]
print("fragments per window pixel, mean over the frames (most in one frame): shaded = the driver ran the")
print("fragment shader for them (in 4 x 4 blocks), passed = they passed the depth test")
for q in range(3):
    lines = open(f"{out}/q{q}.work").read().splitlines()
    w, h = (int(x.strip(";")) for x in lines[0].split()[2:4])
    pixels = w * h
    passes, frames = {}, 0
    for line in lines[1:]:
        t = line.split()[1:]
        frames += 1
        tot = [0, 0]
        for i in range(0, len(t), 3):
            name, shaded, passed = t[i], int(t[i + 1]), int(t[i + 2])
            p = passes.setdefault(name, [0, 0, 0, 0])
            p[0] += shaded; p[1] += passed
            p[2] = max(p[2], shaded); p[3] = max(p[3], passed)
            if name != "shadow":
                tot[0] += shaded; tot[1] += passed
        p = passes.setdefault("window (all but shadow)", [0, 0, 0, 0])
        p[0] += tot[0]; p[1] += tot[1]; p[2] = max(p[2], tot[0]); p[3] = max(p[3], tot[1])
    print(f"quality {q} ({frames} frames, {w} x {h})")
    print(f"  {'pass':<24} {'shaded':>14} {'passed':>14}")
    for name, (s, pa, ms, mp) in passes.items():
        print(f"  {name:<24} {s / frames / pixels:6.2f} ({ms / pixels:5.2f}) {pa / frames / pixels:6.2f} ({mp / pixels:5.2f})")
PY
