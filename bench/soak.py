#!/usr/bin/env python3
"""Soak: plays many seeded headless matches in parallel and reads each one back.

    bench/soak.py [--matches 1000] [--jobs N] [--sim PATH] [--modes competitive,ctf] [--keep DIR]

Every match runs `skirmish-sim --autopilot --json --trace` with its own seed; the player's hero
goes round all ten heroes, and the matches are split evenly between the modes the simulator
knows (a mode it refuses is reported and skipped). For each match it reports:

  crash         the simulator died of a signal (the trace and stderr are kept)
  hang          it ran past --timeout seconds of wall-clock time
  exit          it exited with a status other than 0
  contradiction the summary disagrees with itself or with its trace:
                - an event (damage, death, respawn, a counted capture) after the end
                - a fighter's kills or deaths differ from the trace's deaths
                - a fighter's damage differs from the sum of its hits in the trace
                - a team score differs from the one the trace's kills, deaths and damage give
                - the result at the end differs from the summary's, or does not follow the
                  scores (by score) or the capturing team (capture)
                - a wipe-out with no team all dead at its end

Writes a summary to stdout (and a table row for bench/README.md with --markdown).
"""
import argparse
import collections
import concurrent.futures
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HEROES = 10


def run_match(sim, mode, seed, hero, workdir, timeout, extra):
    trace = os.path.join(workdir, f"{mode}-{seed}.jsonl")
    cmd = [sim, "--mode", mode, "--seed", str(seed), "--hero", str(hero), "--autopilot", "--json",
           "--trace", trace, "--nav-cache", os.path.join(workdir, "nav")] + extra
    start = time.monotonic()
    try:
        p = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return {"mode": mode, "seed": seed, "hero": hero, "kind": "hang", "why": f"over {timeout} s",
                "trace": trace, "seconds": time.monotonic() - start}
    r = {"mode": mode, "seed": seed, "hero": hero, "trace": trace, "seconds": time.monotonic() - start}
    if p.returncode < 0:
        r.update(kind="crash", why=f"signal {-p.returncode}: {p.stderr.strip()[-400:]}")
        return r
    if p.returncode != 0:
        r.update(kind="exit", why=f"status {p.returncode}: {p.stderr.strip()[-400:]}")
        return r
    try:
        summary = json.loads(p.stdout.strip().splitlines()[-1])
    except (ValueError, IndexError) as e:
        r.update(kind="contradiction", why=f"no JSON summary: {e}")
        return r
    problems, facts = check(summary, trace)
    r.update(kind="contradiction" if problems else "ok", why="; ".join(problems[:4]), facts=facts,
             summary={k: summary.get(k) for k in ("end", "result", "scores", "game_seconds", "player_team")})
    return r


def team_score(kills, deaths, damage, team):
    # As the game scores a team: kills + damage / 100 - deaths, never below zero, truncated.
    s = sum(kills[i] + 0.01 * damage[i] - deaths[i] for i in range(5 * team, 5 * team + 5))
    return max(s, 0.0)


def check(summary, trace_path):
    problems = []
    kills = [0] * 10
    deaths = [0] * 10
    damage = [0.0] * 10
    hits = [0] * 10
    dead = [False] * 10
    end = None
    after = collections.Counter()
    battle_start = None
    captures = []
    first_deaths = []
    with open(trace_path) as f:
        for line in f:
            e = json.loads(line)
            ev = e["event"]
            if ev == "label" and e.get("widget") == "txtTime" and battle_start is None and \
                    not e["text"].startswith("start"):
                battle_start = e["t"] - 1  # the first clock label comes a second into the battle
            if ev == "end":
                if end is None:
                    end = e
                continue
            if end is not None:
                # A delivery after the end is traced as an uncounted capture; only a counted one
                # would change the match.
                if ev in ("damage", "death", "respawn") or (ev == "capture" and e.get("counted", True)):
                    after[ev] += 1
                continue
            if ev == "damage":
                a = e["attacker"]
                if 0 <= a < 10:
                    damage[a] += e["amount"]
                    hits[a] += 1
            elif ev == "death":
                v, k = e["victim"], e["killer"]
                if 0 <= v < 10:
                    deaths[v] += 1
                    dead[v] = True
                    first_deaths.append((e["t"], v))
                if 0 <= k < 10:
                    kills[k] += 1
            elif ev == "respawn":
                if 0 <= e["id"] < 10:
                    dead[e["id"]] = False
            elif ev == "capture":
                if e.get("counted", True):
                    captures.append(e)
    facts = {"battle_start": battle_start, "end_t": end["t"] if end else None}
    if end is None:
        return ["no end event in the trace"], facts
    if after:
        problems.append("after the end: " + ", ".join(f"{n} {k}" for k, n in sorted(after.items())))
    fighters = summary.get("fighters", [])
    if len(fighters) != 10:
        problems.append(f"{len(fighters)} fighters in the summary")
    for f in fighters:
        i = f["id"]
        if f["kills"] != kills[i]:
            problems.append(f"fighter {i}: {f['kills']} kills, trace {kills[i]}")
        if f["deaths"] != deaths[i]:
            problems.append(f"fighter {i}: {f['deaths']} deaths, trace {deaths[i]}")
        # Trace hits are rounded to 0.01 each; the summary shows whole points, as the board.
        slack = 0.005 * hits[i] + 1e-3
        if not (math.floor(damage[i] - slack) <= f["damage"] <= math.floor(damage[i] + slack)):
            problems.append(f"fighter {i}: damage {f['damage']}, trace {damage[i]:.2f}")
    scores = summary.get("scores", [0, 0])
    for t in (0, 1):
        exact = team_score(kills, deaths, damage, t)
        slack = 0.01 * (0.005 * sum(hits[5 * t:5 * t + 5])) + 1e-4
        if not (math.floor(exact - slack) <= scores[t] <= math.floor(exact + slack)):
            problems.append(f"team {t}: score {scores[t]}, trace gives {exact:.3f}")
    result = summary.get("result", "")
    if end.get("result") != result:
        problems.append(f"result at the end \"{end.get('result')}\", summary \"{result}\"")
    pt = summary.get("player_team", 0)
    how = summary.get("end")
    if "captures" in summary:
        traced = [sum(1 for c in captures if c.get("team") == t) for t in (0, 1)]
        if list(summary["captures"]) != traced:
            problems.append(f"captures {summary['captures']}, trace {traced}")
    if how == "capture":
        if captures:
            won = captures[-1].get("team")
            want = "Victory" if won == pt else "Defeated"
            if won is not None and result != want:
                problems.append(f"capture by team {won}, result \"{result}\"")
            target = summary.get("play_to")
            if target is not None and won is not None and summary.get("captures", [0, 0])[won] < target:
                problems.append(f"the match ended on a capture before team {won} reached {target}")
        else:
            problems.append("a capture end with no capture in the trace")
    elif how in ("timeout", "wipeout"):
        mine, theirs = scores[pt], scores[1 - pt]
        want = "Victory" if mine > theirs else "Defeated" if mine < theirs else "Match Draw"
        if result != want:
            problems.append(f"scores {scores[0]}:{scores[1]} for team {pt}, result \"{result}\"")
        if how == "wipeout" and not any(all(dead[5 * t:5 * t + 5]) for t in (0, 1)):
            problems.append("wipe-out without a team all dead")
    else:
        problems.append(f"end \"{how}\"")
    if how == "wipeout" and battle_start is not None:
        facts["wipeout_after"] = end["t"] - battle_start
        loser = 0 if all(dead[0:5]) else 1
        facts["loser_kills"] = sum(kills[5 * loser:5 * loser + 5])
    return problems, facts


def modes_known(sim, workdir):
    known = []
    for mode in ("competitive", "ctf"):
        p = subprocess.run([sim, "--mode", mode, "--match-time", "0", "--json", "--nav-cache",
                            os.path.join(workdir, "nav")], capture_output=True, text=True, timeout=300)
        if p.returncode == 0:
            known.append(mode)
        else:
            print(f"soak: mode {mode} skipped: {p.stderr.strip().splitlines()[-1] if p.stderr.strip() else p.returncode}")
    return known


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--matches", type=int, default=1000)
    ap.add_argument("--first-seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    ap.add_argument("--sim", default=os.path.join(ROOT, "build/release/apps/skirmish-sim/skirmish-sim"))
    ap.add_argument("--modes", default="", help="comma-separated; default: every mode the simulator plays")
    ap.add_argument("--timeout", type=float, default=300, help="wall-clock seconds before a match counts as hung")
    ap.add_argument("--keep", default="", help="keep traces here (default: only those of failed matches)")
    ap.add_argument("--markdown", action="store_true", help="also print a table row for bench/README.md")
    ap.add_argument("extra", nargs="*", help="more skirmish-sim arguments (after --)")
    a = ap.parse_args()
    if not os.access(a.sim, os.X_OK):
        sys.exit(f"soak: no simulator at {a.sim} (build it: cmake --build build/release --target skirmish-sim)")
    workdir = a.keep or tempfile.mkdtemp(prefix="sk-soak-")
    os.makedirs(workdir, exist_ok=True)
    modes = a.modes.split(",") if a.modes else modes_known(a.sim, workdir)
    if not modes:
        sys.exit("soak: the simulator plays no mode")
    jobs = []
    for n in range(a.matches):
        mode = modes[n % len(modes)]
        seed = a.first_seed + n // len(modes)
        jobs.append((mode, seed, seed % HEROES))
    t0 = time.monotonic()
    results = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=a.jobs) as pool:
        futures = [pool.submit(run_match, a.sim, m, s, h, workdir, a.timeout, a.extra) for m, s, h in jobs]
        for i, fut in enumerate(concurrent.futures.as_completed(futures), 1):
            r = fut.result()
            results.append(r)
            if r["kind"] != "ok":
                print(f"soak: {r['kind']}: --mode {r['mode']} --seed {r['seed']} --hero {r['hero']}: {r['why']}")
            elif not a.keep:
                os.remove(r["trace"])
            if i % 100 == 0:
                print(f"soak: {i}/{len(jobs)} matches, {time.monotonic() - t0:.0f} s", file=sys.stderr)
    wall = time.monotonic() - t0
    kinds = collections.Counter(r["kind"] for r in results)
    per_mode = ", ".join(f"{m} {sum(r['mode'] == m for r in results)}" for m in modes)
    print(f"\nsoak: {len(results)} matches ({per_mode}), "
          f"{a.jobs} at a time, {wall:.0f} s wall-clock, {len(results) / wall:.1f} matches/s")
    for k in ("ok", "crash", "hang", "exit", "contradiction"):
        print(f"  {k:14s} {kinds.get(k, 0)}")
    for m in modes:
        ends = collections.Counter(r["summary"]["end"] for r in results if r["mode"] == m and "summary" in r)
        secs = sorted(r["seconds"] for r in results if r["mode"] == m)
        print(f"  {m}: ends {dict(ends)}; wall-clock per match median {secs[len(secs) // 2]:.2f} s, "
              f"longest {secs[-1]:.2f} s")
    early = [r for r in results if r.get("facts", {}).get("wipeout_after", 1e9) < 30]
    one_sided = [r for r in early if r["facts"].get("loser_kills", 9) <= 1]
    comp = sum(r["mode"] == "competitive" for r in results)
    if comp:
        print(f"  wipe-outs within 30 s of the battle start: {len(early)} of {comp} competitive matches "
              f"({100 * len(early) / comp:.1f} %), {len(one_sided)} of them one-sided (the losers killed 0 or 1)")
    bad = [r for r in results if r["kind"] != "ok"]
    if bad:
        print(f"  traces of the failed matches are in {workdir}")
    elif not a.keep:
        shutil.rmtree(workdir, ignore_errors=True)
    if a.markdown:
        print(f"\n| {len(results)} | {', '.join(modes)} | {a.jobs} | {wall:.0f} s | {kinds.get('crash', 0)} | "
              f"{kinds.get('hang', 0)} | {kinds.get('exit', 0)} | {kinds.get('contradiction', 0)} | "
              f"{len(early)} ({len(one_sided)} one-sided) |")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
