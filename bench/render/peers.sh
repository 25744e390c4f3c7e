#!/usr/bin/env bash
# Our frame against an established open-source game's renderer drawing a comparable scene
# through the same software GL, side by side in one run: the same Xvfb at 1280 x 720, Mesa's
# llvmpipe with two threads, every program pinned to the same two cores, run one after the
# other in rounds whose order alternates (the machine's speed drifts), and the ratio of our
# frame time to the peer's printed per round and over all.
#
#   ours: bench/render/run.sh's seeded match at a quality level (60 s of battle drawn, the
#         game stepping 1/60 s a frame);
#   OpenArena 0.8.8 (Debian's openarena, installed here if missing): its own demo
#         demo088-test1 as a timedemo (every frame drawn as fast as it can, no game logic),
#         with each frame's time logged, by its classic opengl1 renderer and, with PEERS, by
#         Debian's default opengl2 renderer too.
#
#   bench/render/peers.sh [build dir (default build/release)] [cores (default 0,1)]
#   ROUNDS=N (default 2) PEERS="opengl1 opengl2" (default opengl1) QUALITY=2
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
cores=${2:-0,1}
rounds=${ROUNDS:-2}
peers=${PEERS:-opengl1}
quality=${QUALITY:-2}
bin=$build/apps/skirmish/skirmish
[[ -x $bin ]] || { echo "peers.sh: no client at $bin (build it first)" >&2; exit 2; }
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "peers.sh: ROUNDS must be a positive whole number" >&2; exit 2; }
for p in $peers; do
  [[ $p == opengl1 || $p == opengl2 ]] || { echo "peers.sh: PEERS takes opengl1 and opengl2, not '$p'" >&2; exit 2; }
done
oa=/usr/games/openarena
if [[ ! -x $oa ]]; then
  # The peer comes from Debian for the benchmark only; the game's own set-up never needs it.
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends openarena >/dev/null
fi
out=$(mktemp -d)
xvfb=
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$out"' EXIT
Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 3>"$out/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [[ -s $out/display ]] && break; sleep 0.1; done
[[ -s $out/display ]] || { echo "peers.sh: Xvfb did not start" >&2; exit 1; }
display=:$(head -n1 "$out/display")

# Each run leaves one frame time (ms) a line in $out/NAME.ms.
ours() {  # name
  local frames=$((60 * 90)) skip=$((60 * 30))
  DISPLAY=$display LP_NUM_THREADS=2 taskset -c "$cores" "$bin" --play competitive --seed 1 --autopilot \
    --match-time 150 --fixed-step --mute --frames "$frames" --draw-from "$skip" --quality "$quality" \
    --width 1280 --height 720 --bench "$out/$1.raw" >/dev/null 2>&1
  grep -v '^#' "$out/$1.raw" | awk '{print $1}' >"$out/$1.ms"
}
arena() {  # name renderer
  local home=$out/home-$1
  mkdir -p "$home"
  HOME=$home DISPLAY=$display LP_NUM_THREADS=2 taskset -c "$cores" "$oa" +set r_mode -1 +set r_customwidth 1280 \
    +set r_customheight 720 +set r_fullscreen 0 +set cl_renderer "$2" +set s_initsound 0 +set com_hunkmegs 256 \
    +set timedemo 1 +set cl_timedemoLog timedemo.txt +set nextdemo quit +demo demo088-test1 >"$out/$1.log" 2>&1
  local log
  log=$(find "$home" -name timedemo.txt | head -n1)
  [[ -n $log ]] || { echo "peers.sh: OpenArena ($2) wrote no frame log; see its output:" >&2; tail -5 "$out/$1.log" >&2; exit 1; }
  grep -v '^#' "$log" >"$out/$1.ms"
}

names=()
for r in $(seq "$rounds"); do
  order=(ours $peers)
  if ((r % 2 == 0)); then  # every second round the other way round
    reversed=()
    for ((i = ${#order[@]} - 1; i >= 0; --i)); do reversed+=("${order[i]}"); done
    order=("${reversed[@]}")
  fi
  for who in "${order[@]}"; do
    name=$who-$r
    echo "round $r: $who" >&2
    if [[ $who == ours ]]; then ours "$name"; else arena "$name" "$who"; fi
    names+=("$name")
  done
done

python3 - "$out" "$rounds" "$quality" $peers <<'PY'
import sys
out, rounds, quality, peers = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
def stats(name):
    ms = sorted(float(x) for x in open(f"{out}/{name}.ms") if x.strip())
    return ms[len(ms) // 2], ms[min(len(ms) - 1, int(len(ms) * 0.99))], len(ms)
print(f"{'run':<20} {'frames':>7} {'median ms':>10} {'p99 ms':>8}")
table = {}
for r in range(1, rounds + 1):
    for who in ["ours"] + peers:
        s = stats(f"{who}-{r}")
        table[(who, r)] = s
        label = f"Skirmish q{quality}" if who == "ours" else f"OpenArena {who}"
        print(f"{label + ' #' + str(r):<20} {s[2]:>7} {s[0]:>10.1f} {s[1]:>8.1f}")
print()
print("ratio: our frame time / the peer's (under 0.5 meets 'twice as cheap')")
for p in peers:
    med = [table[("ours", r)][0] / table[(p, r)][0] for r in range(1, rounds + 1)]
    p99 = [table[("ours", r)][1] / table[(p, r)][1] for r in range(1, rounds + 1)]
    print(f"  OpenArena {p}: median {min(med):.2f}-{max(med):.2f}, 99th percentile {min(p99):.2f}-{max(p99):.2f}"
          f" over {rounds} round(s)")
# Evenness: the 1st-percentile frame rate against the median's (at least 0.75 is the goal).
for r in range(1, rounds + 1):
    s = table[("ours", r)]
    print(f"  Skirmish #{r}: 1st-percentile fps / median fps = {s[0] / s[1]:.2f}")
PY
