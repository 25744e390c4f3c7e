#!/usr/bin/env bash
# Our frame against established open-source games' renderers drawing comparable scenes through
# the same software GL, side by side in one run: the same Xvfb at 1280 x 720, Mesa's llvmpipe
# with two threads, every program pinned to the same two cores, run one after the other in
# rounds whose order alternates (the machine's speed drifts), and the ratio of our frame time
# to each peer's printed per round and over all.
#
#   ours: bench/render/run.sh's seeded match at a quality level (60 s of battle drawn, the
#         game stepping 1/60 s a frame);
#   opengl1, opengl2: OpenArena 0.8.8 (Debian's openarena) playing its own demo
#         demo088-test1 as a timedemo (every frame drawn as fast as it can, no game logic),
#         with each frame's time logged, by its classic opengl1 renderer or Debian's default
#         opengl2 one;
#   redeclipse: Red Eclipse 1.6 (Debian's redeclipse), a deathmatch of ten bots on the map
#         "bath" watched in spectator view, at its default settings;
#   supertuxkart: SuperTuxKart 1.4 (Debian's supertuxkart), its profile mode (a race of ten
#         karts driven by the computer on "lighthouse") with its heavier effects switched off.
# The last two log no frame times: a small library preloaded into them (built here) times each
# frame at its buffer swap, and the frames of their loading are left out. Every peer missing is
# installed from Debian here; the game's own set-up never needs them.
#
#   bench/render/peers.sh [build dir (default build/release)] [cores (default 0,1)]
#   ROUNDS=N (default 2) PEERS="opengl1 opengl2 redeclipse supertuxkart" (default
#   "opengl1 redeclipse supertuxkart") QUALITY=2
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
cores=${2:-0,1}
rounds=${ROUNDS:-2}
peers=${PEERS:-opengl1 redeclipse supertuxkart}
quality=${QUALITY:-2}
bin=$build/apps/skirmish/skirmish
[[ -x $bin ]] || { echo "peers.sh: no client at $bin (build it first)" >&2; exit 2; }
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "peers.sh: ROUNDS must be a positive whole number" >&2; exit 2; }
packages=()
for p in $peers; do
  case $p in
    opengl1 | opengl2) [[ -x /usr/games/openarena ]] || packages+=(openarena) ;;
    redeclipse) [[ -x /usr/games/redeclipse ]] || packages+=(redeclipse) ;;
    supertuxkart) [[ -x /usr/games/supertuxkart ]] || packages+=(supertuxkart) ;;
    *) echo "peers.sh: PEERS takes opengl1, opengl2, redeclipse and supertuxkart, not '$p'" >&2; exit 2 ;;
  esac
done
if ((${#packages[@]})); then
  # The peers come from Debian for the benchmark only; the game's own set-up never needs them.
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    $(printf '%s\n' "${packages[@]}" | sort -u) >/dev/null
fi
oa=/usr/games/openarena
me=peers.sh
source bench/render/display.sh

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

# The frame timer for the peers that log no frame times: each swap's time since the one before.
cc -O2 -shared -fPIC -o "$out/swaptime.so" bench/render/swaptime.c -ldl
# Runs a peer with the timer for at most `limit` seconds; keeps the frames of its last `keep`
# seconds (the loading and the first seconds of play left out).
timed() {  # name limit keep command...
  local name=$1 limit=$2 keep=$3
  shift 3
  local home=$out/home-${name%-*}  # kept between rounds: caches made once
  mkdir -p "$home"
  HOME=$home DISPLAY=$display LP_NUM_THREADS=2 SWAP_LOG=$out/$name.swaps LD_PRELOAD=$out/swaptime.so \
    timeout -k 10 "$limit" taskset -c "$cores" "$@" >"$out/$name.log" 2>&1 || true
  [[ -s $out/$name.swaps ]] || { echo "peers.sh: $name drew no frames; see its output:" >&2; tail -5 "$out/$name.log" >&2; exit 1; }
  python3 - "$out/$name.swaps" "$keep" >"$out/$name.ms" <<'PY'
import sys
ms = [float(x) for x in open(sys.argv[1]) if x.strip()]
keep, total, kept = float(sys.argv[2]) * 1000, 0.0, []
for x in reversed(ms):
    total += x
    if total > keep:
        break
    kept.append(x)
print("\n".join(f"{x:.3f}" for x in reversed(kept)))
PY
  # A run cut off by its limit still loading has only its loading's few slow frames.
  (($(wc -l <"$out/$name.ms") >= 50)) || echo "peers.sh: $name drew under 50 frames in its last $keep s (cut off while loading?)" >&2
}
eclipse() {  # name
  # Ten bots from the start; the player watches from 20 s, the game quits at 80 s.
  timed "$1" 100 55 /usr/games/redeclipse -df0 -dw1280 -dh720 -g \
    -x"botlimit 10; botoffset 10; sleep 80000 [quit]; deathmatch bath; sleep 20000 [spectate 1]"
}
kart() {  # name
  # Loading takes minutes on two software cores (the first time longest: it caches its
  # textures); the race 40 s.
  timed "$1" 600 35 /usr/games/supertuxkart --no-start-screen --numkarts=10 --track=lighthouse --profile-time=40 \
    --screensize=1280x720 --windowed --disable-glow --disable-bloom --disable-light-shaft --disable-dynamic-lights \
    --disable-dof --disable-particles --disable-motion-blur --disable-mlaa --disable-ssao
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
    case $who in
      ours) ours "$name" ;;
      redeclipse) eclipse "$name" ;;
      supertuxkart) kart "$name" ;;
      *) arena "$name" "$who" ;;
    esac
    names+=("$name")
  done
done

python3 - "$out" "$rounds" "$quality" $peers <<'PY'
import sys
out, rounds, quality, peers = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
def stats(name):
    ms = sorted(float(x) for x in open(f"{out}/{name}.ms") if x.strip())
    return ms[len(ms) // 2], ms[min(len(ms) - 1, int(len(ms) * 0.99))], len(ms)
names = {"opengl1": "OpenArena opengl1", "opengl2": "OpenArena opengl2", "redeclipse": "Red Eclipse",
         "supertuxkart": "SuperTuxKart"}
print(f"{'run':<24} {'frames':>7} {'median ms':>10} {'p99 ms':>8}")
table = {}
for r in range(1, rounds + 1):
    for who in ["ours"] + peers:
        s = stats(f"{who}-{r}")
        table[(who, r)] = s
        label = f"Skirmish q{quality}" if who == "ours" else names[who]
        print(f"{label + ' #' + str(r):<24} {s[2]:>7} {s[0]:>10.1f} {s[1]:>8.1f}")
print()
print("ratio: our frame time / the peer's (under 0.5 meets 'twice as cheap')")
for p in peers:
    med = [table[("ours", r)][0] / table[(p, r)][0] for r in range(1, rounds + 1)]
    p99 = [table[("ours", r)][1] / table[(p, r)][1] for r in range(1, rounds + 1)]
    print(f"  {names[p]}: median {min(med):.2f}-{max(med):.2f}, 99th percentile {min(p99):.2f}-{max(p99):.2f}"
          f" over {rounds} round(s)")
# Evenness: the 1st-percentile frame rate against the median's (at least 0.75 is the goal).
for r in range(1, rounds + 1):
    s = table[("ours", r)]
    print(f"  Skirmish #{r}: 1st-percentile fps / median fps = {s[0] / s[1]:.2f}")
PY
