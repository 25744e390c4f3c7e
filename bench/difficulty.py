#!/usr/bin/env python3
"""Bot difficulty: how hard the enemy bots press the player at each level.

    bench/difficulty.py [--matches 50] [--jobs 4] [--sim PATH] [--mode competitive] [--markdown]

Plays the same seeded headless matches (seeds 1..N, the player's hero going round all ten, the
autopilot flying it) at Easy, Normal and Hard (`skirmish-sim --difficulty`), and reads each
trace back: the enemy bots' hits on the player per minute it was alive in the battle (from the battle's start
to the match's end, less the time it lay dead: a player cannot be hit while it waits to respawn,
so per minute of battle a level that kills it sooner would seem to hit it less), the same per
minute of battle, the damage per minute, and the player's deaths and kills.

A hit is one damage event of an enemy (a fighter of the other team, or its turret) on the player.
The flame and the beam deal damage on every physics step they overlap (under 5 damage a step,
where every shot and blow deals 8 or more); their steps within one tenth of a second (the trace's
resolution) count as one hit, so a Pyro is not worth fifty shots a second. The enemy base's damage (killer 15) is not a bot's and is left out.

Goal: hits per minute alive at Easy at most half of Normal's, at Hard at least 1.3 times Normal's.
Exit status 0 when both hold, 1 otherwise.
"""
import argparse
import concurrent.futures
import json
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LEVELS = ["easy", "normal", "hard"]
HEROES = 10
BASE_KILLER = 15
# A flame's or a beam's step deals its damage / 15 (1.2 and 0.67); every shot and blow deals 8 or more.
STEP_DAMAGE = 5


def run_match(sim, mode, level, seed, workdir):
    trace = os.path.join(workdir, f"{level}-{seed}.jsonl")
    cmd = [sim, "--mode", mode, "--seed", str(seed), "--hero", str(seed % HEROES), "--autopilot", "--json",
           "--difficulty", level, "--trace", trace, "--nav-cache", os.path.join(workdir, "nav")]
    p = subprocess.run(cmd, capture_output=True, text=True, timeout=600)
    if p.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)}: status {p.returncode}: {p.stderr.strip()[-300:]}")
    summary = json.loads(p.stdout.strip().splitlines()[-1])
    player = next(f for f in summary["fighters"] if not f["bot"])
    pid, pteam = player["id"], player["team"]
    start = end = None
    hits, damage, seen = 0, 0.0, set()
    dead_since, dead = None, 0.0
    named = None
    for line in open(trace):
        e = json.loads(line)
        kind = e["event"]
        if kind == "difficulty":
            named = e["level"]
        elif kind == "bot" and e["reason"] == "battle started" and start is None:
            start = e["t"]
        elif kind == "end":
            end = e["t"]
        elif kind == "death" and e["victim"] == pid and start is not None and end is None:
            dead_since = e["t"]
        elif kind == "respawn" and e["id"] == pid and dead_since is not None:
            dead += e["t"] - dead_since
            dead_since = None
        elif kind == "damage" and e["victim"] == pid:
            a = e["attacker"]
            if a == BASE_KILLER or a < 0 or a // 5 == pteam:
                continue
            damage += e["amount"]
            if e["amount"] >= STEP_DAMAGE:
                hits += 1
                continue
            key = (a, e["t"])
            if key not in seen:
                seen.add(key)
                hits += 1
    os.remove(trace)
    if dead_since is not None and end is not None:
        dead += end - dead_since
    if start is None or end is None or end <= start:
        raise RuntimeError(f"{level} seed {seed}: no battle in the trace")
    return {"level": level, "seed": seed, "named": named, "summary_level": summary.get("difficulty"),
            "minutes": (end - start) / 60.0, "alive": (end - start - dead) / 60.0, "hits": hits, "damage": damage, "deaths": player["deaths"],
            "kills": player["kills"]}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--matches", type=int, default=50)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--sim", default=os.path.join(ROOT, "build/release/apps/skirmish-sim/skirmish-sim"))
    ap.add_argument("--mode", default="competitive", choices=["competitive", "ctf"])
    ap.add_argument("--markdown", action="store_true", help="also print a table for bench/README.md")
    a = ap.parse_args()
    workdir = tempfile.mkdtemp(prefix="skirmish-difficulty.")
    # One match first, so the navigation mesh cache is written once, not by every job at once.
    first = run_match(a.sim, a.mode, "normal", 1, workdir)
    jobs = [(lv, s) for lv in LEVELS for s in range(1, a.matches + 1) if (lv, s) != ("normal", 1)]
    results = [first]
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        for r in pool.map(lambda j: run_match(a.sim, a.mode, j[0], j[1], workdir), jobs):
            results.append(r)
    rows = {}
    for lv in LEVELS:
        rs = [r for r in results if r["level"] == lv]
        wrong = [r["seed"] for r in rs if r["named"] != lv.capitalize() or r["summary_level"] != lv.capitalize()]
        if wrong:
            print(f"{lv}: the trace or summary names another level in seeds {wrong}", file=sys.stderr)
            return 1
        minutes = sum(r["minutes"] for r in rs)
        alive = sum(r["alive"] for r in rs)
        rows[lv] = {"matches": len(rs), "minutes": minutes, "alive": alive,
                    "hits_pm": sum(r["hits"] for r in rs) / alive,
                    "hits_battle_pm": sum(r["hits"] for r in rs) / minutes,
                    "damage_pm": sum(r["damage"] for r in rs) / minutes,
                    "deaths": sum(r["deaths"] for r in rs) / len(rs), "kills": sum(r["kills"] for r in rs) / len(rs)}
    n = rows["normal"]["hits_pm"]
    for lv in LEVELS:
        r = rows[lv]
        print(f"{lv:6s} {r['matches']} matches, {r['minutes']:.1f} battle minutes, {r['alive']:.1f} alive: "
              f"{r['hits_pm']:.2f} hits/min alive ({r['hits_pm'] / n:.2f} x Normal), "
              f"{r['hits_battle_pm']:.2f} hits/min of battle, {r['damage_pm']:.0f} damage/min, "
              f"player deaths {r['deaths']:.2f} and kills {r['kills']:.2f} a match")
    easy_ok = rows["easy"]["hits_pm"] <= 0.5 * n
    hard_ok = rows["hard"]["hits_pm"] >= 1.3 * n
    print(f"Easy <= 0.5 x Normal: {'yes' if easy_ok else 'NO'}; Hard >= 1.3 x Normal: {'yes' if hard_ok else 'NO'}")
    if a.markdown:
        print("\n| level | matches | battle min | player alive min | hits on the player /min alive | x Normal "
              "| hits /min of battle | damage /min | player deaths | player kills |")
        print("|---|---|---|---|---|---|---|---|---|---|")
        for lv in LEVELS:
            r = rows[lv]
            print(f"| {lv.capitalize()} | {r['matches']} | {r['minutes']:.1f} | {r['alive']:.1f} | {r['hits_pm']:.2f} | "
                  f"{r['hits_pm'] / n:.2f} | {r['hits_battle_pm']:.2f} | {r['damage_pm']:.0f} | {r['deaths']:.2f} "
                  f"| {r['kills']:.2f} |")
    return 0 if easy_ok and hard_ok else 1


if __name__ == "__main__":
    sys.exit(main())
