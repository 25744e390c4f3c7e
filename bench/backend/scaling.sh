#!/usr/bin/env bash
# The backend under load on each deployment, side by side: one server on SQLite, then 1, 2 and 4
# server processes sharing one PostgreSQL (a durable throw-away cluster of this run: fsync and
# synchronous commit on, as SQLite's synchronous=FULL). Each run starts from an empty store; every
# balance is audited against its ledger and against the answers the clients saw.
#   bench/backend/scaling.sh [BUILD_DIR] [SECONDS] [CLIENTS]   (default build/release 20 200)
# On 15 cores or more every part runs on cores of its own, so that no deployment's figure is
# another part's leftover: the load generator on 2 (it needs less than one at 35 000 requests a
# second), PostgreSQL on 5, and each server process on 2 (the SQLite server on the same 2 as the
# first PostgreSQL-backed one). SCALING_PIN=0 turns that off.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
seconds=${2:-20}
clients=${3:-200}
server=$build/apps/skirmish-backend/skirmish-backend
load=$build/bench/backend/backend_load
for f in "$server" "$load"; do
  [[ -x $f ]] || { echo "scaling: $f is missing (cmake --build $build --target skirmish-backend backend_load)" >&2; exit 2; }
done

cpus=$(nproc)
if [[ ${SCALING_PIN:-1} != 0 && $cpus -ge 15 ]]; then
  load_cpus=0-1
  pg_cpus=2-6
  server_cpus=(7-8 9-10 11-12 13-14)
  echo "cores: load generator $load_cpus, PostgreSQL $pg_cpus, servers ${server_cpus[*]} (of $cpus)"
else
  load_cpus=""
  pg_cpus=""
  server_cpus=("" "" "" "")
  echo "cores: not pinned ($cpus cores)"
fi
# The words that put a command on the given cores (none when none are given). taskset runs the
# command in its own place, so a server started with them in the background is $! itself.
pin() {
  if [[ -n $1 ]]; then echo "taskset -c $1"; fi
}

work=$(mktemp -d /tmp/skirmish-scaling.XXXXXX)
chmod 755 "$work"  # the PostgreSQL server runs as its own user
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  scripts/postgres-scratch stop "$work/pg" || true
  rm -rf "$work"
}
trap cleanup EXIT
pg=$($(pin "$pg_cpus") scripts/postgres-scratch start "$work/pg" --durable)

# Starts one server with the given store flags; appends its URL to $urls.
start_server() {
  local out=$work/server-$RANDOM.out
  $(pin "${server_cpus[${#pids[@]}]}") "$server" --listen 127.0.0.1:0 --min-match-seconds 0 "$@" >"$out" 2>>"$work/servers.log" &
  pids+=($!)
  for _ in $(seq 200); do
    if grep -q '^listening ' "$out"; then
      urls+=${urls:+,}http://$(sed -n 's/^listening //p' "$out")
      return
    fi
    sleep 0.05
  done
  echo "scaling: a server did not start:" >&2
  cat "$work/servers.log" >&2
  exit 1
}
stop_servers() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  pids=()
}

summaries=()
run() {  # label, audit flags...
  local label=$1
  shift
  echo "== $label"
  $(pin "$load_cpus") "$load" --urls "$urls" --clients "${run_clients:-$clients}" --threads 2 \
    --seconds "${run_seconds:-$seconds}" --label "$label" "$@" |
    tee "$work/$label.txt"
  summaries+=("$(grep '^summary ' "$work/$label.txt") $(tail -1 "$work/$label.txt")")
  stop_servers
}

urls=""
start_server --db "$work/backend.sqlite"
run sqlite-1 --db "$work/backend.sqlite"

for n in 1 2 4; do
  psql "$pg" -qc "CREATE DATABASE bench_$n" >/dev/null
  store="${pg/dbname=postgres/dbname=bench_$n}"
  urls=""
  for _ in $(seq "$n"); do start_server --store "$store"; done
  run "postgres-$n" --store "$store"
done

# Once more on one SQLite server, with 500 connections that idle or trickle their headers (one
# byte every 2 s, reopened when the server's request deadline closes them) beside 4 ordinary
# clients, for longer than that deadline; a fresh client's /health and sign-in are timed on the
# side. Then the same beside the full load.
for c in 4 "$clients"; do
  urls=""
  rm -f "$work/backend.sqlite"*
  start_server --db "$work/backend.sqlite"
  run_clients=$c run_seconds=15 run "sqlite-1-slow500-clients$c" --db "$work/backend.sqlite" --slow 500
done

echo
echo "| deployment | req/s | p50 ms | p90 ms | p99 ms | p99.9 ms | max ms | checks |"
echo "|---|---|---|---|---|---|---|---|"
for s in "${summaries[@]}"; do
  read -r _ label rps p50 p90 p99 p999 mx checks <<<"$s"
  echo "| $label | $rps | $p50 | $p90 | $p99 | $p999 | $mx | ${checks,,} |"
  if [[ $label == sqlite-1 ]]; then sqlite_rps=$rps sqlite_p99=$p99; fi
  if [[ $label == postgres-4 ]]; then pg_rps=$rps pg_p99=$p99; fi
done
echo
awk -v a="$pg_rps" -v b="$sqlite_rps" -v p="$pg_p99" -v q="$sqlite_p99" \
  'BEGIN { printf "4 PostgreSQL servers / 1 SQLite server: %.2fx the requests, p99 %s against %s ms\n", a / b, p, q }'
