#!/bin/bash
# Game seconds per CPU second of our headless match beside OpenArena's dedicated server with
# ten bots, in the same run, on the same core, in turns, and the ratio of the two.
#
#   bench/match/vs_openarena.sh build/release/bench/match/match_bench [rounds] [core]
#
# Each round plays, for each mode, OpenArena (team deathmatch on oa_dm1 beside Competitive,
# capture the flag on oa_ctf2 beside Capture The Flag: five bots a team at skill 3, sv_fps 20,
# no network) for OA_SECONDS of wall time with its clock sped up OA_SPEED times by faketime,
# and then match_bench --seeds SEEDS of the same mode. OpenArena's figure is the game time its
# log advanced by, over the CPU time its process used, from the moment all ten bots had joined
# (bots join one a team every ten game seconds) to the end. Installs Debian's openarena-server
# and faketime when they are missing (root, network to the package archive).
set -euo pipefail
bench=${1:?usage: vs_openarena.sh MATCH_BENCH [rounds] [core]}
rounds=${2:-2}
core=${3:-3}
speed=${OA_SPEED:-20}
window=${OA_SECONDS:-30}
seeds=${SEEDS:-3}

if ! command -v faketime > /dev/null || [ ! -x /usr/games/openarena-server ]; then
  echo "vs_openarena.sh: installing openarena-server and faketime" >&2
  apt-get install -y --no-install-recommends openarena-server faketime > /dev/null
fi
tick=$(getconf CLK_TCK)
work=$(mktemp -d /tmp/vs-openarena.XXXXXX)
trap 'rm -rf "$work"' EXIT

cpu_seconds() {  # user + system time of a process, from /proc
  awk -v t="$tick" '{ print ($14 + $15) / t }' "/proc/$1/stat"
}
log_seconds() {  # the game time of the last line of a server log ("mm:ss ...")
  tail -n 1 "$1" | awk '{ split($1, a, ":"); print a[1] * 60 + a[2] }'
}

# OpenArena: prints game seconds per CPU second.
openarena() {
  local gametype=$1 map=$2 home="$work/home.$RANDOM"
  mkdir -p "$home"
  taskset -c "$core" faketime -f "+0 x$speed" /usr/games/openarena-server +set fs_homepath "$home" \
    +set dedicated 1 +set net_enabled 0 +set sv_fps 20 +set sv_maxclients 16 +set g_gametype "$gametype" \
    +set bot_enable 1 +set bot_minplayers 5 +set g_spSkill 3 +set timelimit 0 +set fraglimit 0 \
    +set capturelimit 0 +set g_log games.log +set g_logsync 1 +map "$map" > "$home/out.log" 2>&1 &
  local pid=$! log="$home/baseoa/games.log" waited=0
  # All ten bots in (each team fills to five).
  while [ "$(cat "$log" 2> /dev/null | grep -c ClientBegin)" -lt 10 ]; do
    sleep 0.2
    waited=$((waited + 1))
    if [ $waited -gt 600 ] || ! kill -0 $pid 2> /dev/null; then
      echo "vs_openarena.sh: OpenArena did not fill its teams, see $home/out.log" >&2
      kill $pid 2> /dev/null || true
      return 1
    fi
  done
  # faketime runs the server as its child: the server's own process is the one to measure.
  local server=$pid
  while [ "$(cat /proc/$server/comm)" != ioq3ded ]; do
    server=$(pgrep -P "$server" | head -n 1)
    [ -n "$server" ] || { echo "vs_openarena.sh: no ioq3ded process under $pid" >&2; kill $pid; return 1; }
  done
  local g0 c0 g1 c1
  g0=$(log_seconds "$log")
  c0=$(cpu_seconds $server)
  sleep "$window"
  g1=$(log_seconds "$log")
  c1=$(cpu_seconds $server)
  kill $server
  wait $pid 2> /dev/null || true
  awk -v g="$((g1 - g0))" -v c0="$c0" -v c1="$c1" 'BEGIN { if (c1 - c0 <= 0) print 0; else printf "%.0f\n", g / (c1 - c0) }'
}

# Ours: game seconds per CPU second over the seeds (match_bench's "all" line).
ours() {
  "$bench" --mode "$1" --seeds "$seeds" --core "$core" | awk '$1 == "all" { print $4 }'
}

printf "%-6s %-12s %22s %22s %8s\n" round mode "OpenArena game s/CPU s" "ours game s/CPU s" ratio
for r in $(seq 1 "$rounds"); do
  for mode in competitive ctf; do
    if [ $mode = competitive ]; then oa=$(openarena 3 oa_dm1); else oa=$(openarena 4 oa_ctf2); fi
    us=$(ours $mode)
    awk -v r="$r" -v m="$mode" -v oa="$oa" -v us="$us" \
      'BEGIN { printf "%-6s %-12s %22s %22s %7.1fx\n", r, m, oa, us, (oa > 0 ? us / oa : 0) }'
  done
done
