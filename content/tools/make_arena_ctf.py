#!/usr/bin/env python3
"""Writes scenes/arena_ctf.json: the Capture The Flag arena (build index 2). Each base is a
spawn room behind a gate and a yard in front of it with the team's briefcase on its stand, the
delivery volume around the stand and the intruder volume over the yard; three entries lead from
the yard into a field of three lanes. The arena is symmetric about x = 0; team 0's base is in
the west (-x). Shares its pieces (boxes, bot roots, HUD) with make_arena.py.
Run from anywhere: python3 content/tools/make_arena_ctf.py"""
import json, math, os, sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_arena as comp  # noqa: E402
from make_arena import box, label, image, HEROES, LAYER_GATE, LAYER_BOT_ROOT, LAYER_FIGHTER  # noqa: E402

OUT = os.path.join(HERE, "..", "scenes", "arena_ctf.json")

# Captures that win the match. See content/README.md for why.
PLAY_TO = 3
# Seconds a dropped briefcase lies on the ground before it goes home.
TIME_BACK = 35

# Physics layers of Capture The Flag's volumes, each meeting only what it looks for: the
# briefcases the fighters' bodies (8, the pick-up) and the delivery volumes; the delivery volumes
# the briefcases only; the intruder volumes the bodies only. Every other pair would be tested at
# every physics step for nothing (a briefcase at home inside the intruder volume, the crates in
# the yards, the floor under a carried briefcase, shots and hit volumes crossing a yard).
LAYER_BRIEFCASE, LAYER_DELIVERY, LAYER_INTRUDER = 13, 14, 15
MEETS = {LAYER_BRIEFCASE: {LAYER_FIGHTER, LAYER_DELIVERY}, LAYER_DELIVERY: {LAYER_BRIEFCASE},
         LAYER_INTRUDER: {LAYER_FIGHTER}}

# Team 0 red, team 1 blue, a little lighter than the figures' so they read on the dark bar.
TEAM_HUD_COLOURS = [(1.0, 0.45, 0.38, 1), (0.45, 0.66, 1.0, 1)]


def ignored_layer_pairs():
    pairs = set()
    for layer, meets in MEETS.items():
        for other in range(32):
            if other not in meets:
                pairs.add(tuple(sorted((layer, other))))
    return [list(p) for p in sorted(pairs)]

# Base layout (team 0, west; team 1 mirrors x). The spawn room is x from 40 to 45 behind the
# gate at x = 40; the yard is x from 30 to 40, z within 12; the briefcase stands at x = 35.
BASE_BACK, BASE_GATE, BASE_FRONT, BASE_HALF_Z = 45, 40, 30, 12
STAND_X = 35

# The patrol path: points in the quarter x >= 0, z >= 0, mirrored. The field between the
# bases, none inside a base.
PATROL_QUARTER = [(7, 5), (7, 16), (16, 4), (16, 16), (25, 4), (25, 10), (12, 25), (24, 25), (27, 18)]
PATROL_AXES = [(0, 5), (0, 16), (0, 25)]

MEDKIT_SPOTS = [(0, 20), (0, -20), (-22, 0), (22, 0)]
MEDKIT_RESPAWN = 20  # seconds

# The room is 5 m deep: facing the gate from anywhere in it, the player would look at the door
# from a stride away. The player starts in a back corner looking along the room at the gate
# (8.9 m of open floor to the door); the bots wait along the back wall, 6 m and more from the
# player and off its line of sight, and those who walk before the battle keep to their own
# lanes towards the gate (see make_arena.py).
BOT_X, BOT_Z = 44.5, [-3, 0, 3, 6, 9]
SPAWN_X, SPAWN_Z = 44.5, -9
SPAWN_YAW = round(math.degrees(math.atan2(SPAWN_X - BASE_GATE, -SPAWN_Z)), 1)
WAIT_X = 41.5

def geometry():
    g = [box("Floor", (0, -0.5, 0), (92, 1, 62), (0.35, 0.4, 0.35)),
         box("WallNorth", (0, 4, 31), (92, 8, 1)), box("WallSouth", (0, 4, -31), (92, 8, 1)),
         box("WallWest", (-46, 4, 0), (1, 8, 62)), box("WallEast", (46, 4, 0), (1, 8, 62))]
    depth = BASE_BACK - BASE_FRONT
    for side, sx in (("West", -1), ("East", 1)):
        cx = sx * (BASE_BACK + BASE_FRONT) / 2
        g.append(box(f"Base{side}North", (cx, 2, BASE_HALF_Z), (depth, 4, 1)))
        g.append(box(f"Base{side}South", (cx, 2, -BASE_HALF_Z), (depth, 4, 1)))
        # The spawn room's front wall with the gate's 9 m gap in the middle.
        for zs, n in ((1, "N"), (-1, "S")):
            g.append(box(f"Room{side}{n}", (sx * BASE_GATE, 2, zs * 8.25), (1, 4, 7.5)))
            # The yard's front: a 6 m entry in the middle and a 5 m one at each side.
            g.append(box(f"Yard{side}{n}", (sx * BASE_FRONT, 2, zs * 5), (1, 4, 4)))
            # Something to hide behind in the yard, on the way from the side entries.
            g.append(box(f"YardCrate{side}{n}", (sx * 33, 0.6, zs * 8), (1.2, 1.2, 1.2), (0.6, 0.45, 0.3)))
        # Lanes: dividers with a gap in the middle, low cover and flank walls, as in the
        # competitive arena, so a carrier has three ways home and can be cut off on each.
        for zs, n in ((1, "N"), (-1, "S")):
            g.append(box(f"Divider{side}{n}", (sx * 14, 1.25, zs * 10), (16, 2.5, 1)))
            g.append(box(f"Cover{side}Lane{n}", (sx * 9, 0.75, zs * 20), (3, 1.5, 2)))
            g.append(box(f"Cover{side}Flank{n}", (sx * 24, 1, zs * 17), (2, 2, 5)))
            g.append(box(f"Crate{side}{n}", (sx * 26, 0.6, zs * 3), (1.2, 1.2, 1.2), (0.6, 0.45, 0.3)))
        g.append(box(f"Cover{side}Mid", (sx * 12, 0.75, 0), (2, 1.5, 4)))
        g.append(box(f"Ledge{side}", (sx * 20, 0.6, 24), (6, 1.2, 6), (0.5, 0.5, 0.45)))
    g.append(box("CoverCentre", (0, 1, 0), (3, 2, 3)))
    return g

def base(team, sx):
    yaw = 90 if team == 0 else 270
    room_x = (BASE_BACK + BASE_GATE) / 2
    spawn = comp.spawn_area(team, (sx * SPAWN_X, 0.1, SPAWN_Z), SPAWN_YAW if team == 0 else 360 - SPAWN_YAW,
                            [(sx * WAIT_X, z) for z in BOT_Z])
    gate = {"name": f"Gate{team}", "position": [sx * BASE_GATE, 0, 0],
            "components": [{"type": "HomeConrtoller", "team": team, "door": f"#Bases/Gate{team}/Door",
                            "music": f"#Bases/Gate{team}/Music"}],
            "children": [{"name": "Door", "position": [0, 2, 0], "layer": LAYER_GATE,
                          "components": [{"type": "BoxVolume", "size": [1, 4, 9]},
                                         {"type": "MeshVisual", "shape": "box", "size": [1, 4, 9],
                                          "color": [0.8, 0.3, 0.2] if team == 0 else [0.2, 0.4, 0.9],
                                          "materials": ["gate" if team == 0 else "gate_blue"]}]},
                         # The base's drums before the battle; the gate silences them as it opens.
                         {"name": "Music", "components": [
                             {"type": "AudioSource", "clip": "Audio/jingle", "loop": True, "playOnBegin": True,
                              "volume": 0.4}]},
                         # The spawn room only: it hurts intruders every physics step, so the
                         # yard with the briefcase is left open to raids. Clear of walls and floor.
                         {"name": "Home", "tag": "Home", "position": [sx * (room_x - BASE_GATE), 1.6, 0],
                          "components": [{"type": "BoxVolume", "isTrigger": True,
                                          "size": [BASE_BACK - BASE_GATE - 1.2, 3, 2 * BASE_HALF_Z - 1.2]}]}]}
    yard_cx = (BASE_GATE + BASE_FRONT) / 2 - STAND_X
    yard = {"name": f"Yard{team}", "position": [sx * STAND_X, 0, 0], "children": [
        # The intruder volume over the whole yard (its object sits on the stand: the carriers
        # of the other briefcase walk to it).
        {"name": "Intruders", "layer": LAYER_INTRUDER,
         "components": [{"type": "BoxVolume", "isTrigger": True, "center": [sx * yard_cx, 1.6, 0],
                         "size": [BASE_GATE - BASE_FRONT - 1.2, 3, 2 * BASE_HALF_Z - 1.2]},
                        {"type": "HomeCTFController", "team": team,
                         "boxCollider": f"#Bases/Yard{team}/Intruders"}]},
        {"name": "Delivery", "layer": LAYER_DELIVERY,
         "components": [{"type": "BoxVolume", "isTrigger": True, "center": [0, 1.35, 0], "size": [4, 2.5, 4]},
                        {"type": "CTFCheckWin", "team": team}]},
        {"name": "Stand", "components": [{"type": "MeshVisual", "shape": "cylinder", "size": [1.2, 0.05, 1.2],
                                          "color": [0.9, 0.85, 0.3], "materials": ["stand"]}]},
        {"name": f"Vali{team}", "tag": "Vali", "layer": LAYER_BRIEFCASE, "position": [0, 0.28, 0],
         "components": [{"type": "SphereVolume", "isTrigger": True, "radius": 1.2, "center": [0, 1.0, 0]},
                        {"type": "ValiController", "team": team, "timeBack": TIME_BACK,
                         "visual": f"#Bases/Yard{team}/Vali{team}/Model", "layerMask": 1}],
         "children": [{"name": "Model", "position": [0, 0.25, 0], "components": [
             {"type": "MeshVisual", "shape": "model:briefcase", "size": [0.6, 0.45, 0.18],
              "color": [0.85, 0.2, 0.15] if team == 0 else [0.15, 0.3, 0.85],
              "materials": ["briefcase" if team == 0 else "briefcase_blue"]}]}]}]}
    return [spawn, gate, yard]

def patrol_points():
    pts = []
    for x, z in PATROL_QUARTER:
        pts += [(x, z), (-x, z), (x, -z), (-x, -z)]
    for x, z in PATROL_AXES:
        pts += [(x, z), (-x, -z)]
    return pts

def bot_root(team, sx, i):
    path = f"#Bots/Team{team}/Bot{i}"
    o = comp.bot_root(team, sx, i)
    o["position"] = [sx * BOT_X, 0, BOT_Z[i]]
    comps = o["components"]
    comps[0] = {"type": "AICTFController", "agent": path, "sphereCollider": path, "botMoment": path, "isRobot": False}
    for c in comps:
        if c["type"] == "BotMovement":
            c.pop("AIController")
            c["aICTFController"] = path
    return o

def bot_team(team, sx):
    return {"name": f"Team{team}", "children": [bot_root(team, sx, i) for i in range(5)]}

def hud():
    h = comp.hud()
    # The loading bar hands over by itself only in the Competitive arena; here the screen closes
    # after a while instead, once the bar has had the time to fill.
    for c in h["children"]:
        if c["name"] == "LoadingPanel":
            c["components"].append({"type": "LoadingScreenTimeout", "seconds": 2.5})
    # Capture The Flag's own pieces at the top: each briefcase's state icon, its team's capture
    # counter and an arrow that points towards it.
    # Each in its team's colour (the HUD's bars' and the bases' bands), beside the clock rather
    # than under it.
    pieces = []
    for t, x in ((0, 500), (1, 780)):
        colour = TEAM_HUD_COLOURS[t]
        pieces += [
            image(f"ValiState{t}", (x, 560), (56, 56), color=colour),
            label(f"txtCaptureTeam{t}", (x, 516), "0", (70, 38), font=30, color=colour),
            # A compass needle above the icon: it turns towards that briefcase.
            {"name": f"DirecVali{t}", "components": [
                {"type": "Image", "center": [x, 612], "size": [52, 52], "touchable": False,
                 "sprite": f"Sprites/ui/arrow_vali_{t}", "color": list(colour)}]}]
    # A pointer at the screen's edge for a briefcase out of view (game/match/briefcase_pointer.h).
    pieces.append({"name": "BriefcasePointers", "components": [
        {"type": "BriefcasePointer", "valies": ["#Bases/Yard0/Vali0", "#Bases/Yard1/Vali1"],
         "pointers": ["#HUD/BriefcasePointers/Pointer0", "#HUD/BriefcasePointers/Pointer1"],
         "margin": 48, "aboveGround": 1}],
        "children": [image(f"Pointer{t}", (640, 360), (52, 52), color=TEAM_HUD_COLOURS[t], sprite="Sprites/ui/vali_home",
                           touchable=False, active=False) for t in (0, 1)]})
    # With the match's controls: under the panels that open over them (dances, settings, the end
    # board and its coins) and under the loading panel, which has to stay the topmost.
    kids = h["children"]
    at = next((i for i, c in enumerate(kids) if c["name"] in ("dancePanel", "LoadingPanel")), len(kids))
    h["children"] = kids[:at] + pieces + kids[at:]
    return h

def scene():
    s = comp.scene()
    objs = s["objects"]
    by_name = {o["name"]: o for o in objs}
    by_name["Geometry"]["children"] = geometry()
    by_name["Bases"]["children"] = base(0, -1) + base(1, 1)
    by_name["PatrolPath"]["children"] = [{"name": f"P{i:02d}", "position": [x, 0, z]}
                                         for i, (x, z) in enumerate(patrol_points())]
    by_name["Medkits"]["children"] = [
        {"name": f"MedkitSpot{i}", "position": [x, 0, z],
         "components": [{"type": "MedkitSpot", "medkitTemplate": "@pickups/Medkit", "respawnSeconds": MEDKIT_RESPAWN}]}
        for i, (x, z) in enumerate(MEDKIT_SPOTS)]
    by_name["Bots"]["children"] = [bot_team(0, -1), bot_team(1, 1)]
    for c in by_name["Arena"]["components"]:
        if c["type"] == "SetPhysicsLayersMatrix":
            c["alsoIgnored"] += ignored_layer_pairs()
    match = by_name["Match"]["components"]
    match[1] = {"type": "ArenaCTFController",
                "direcValies": ["#HUD/DirecVali0", "#HUD/DirecVali1"],
                "aIControllersTeam0": [f"#Bots/Team0/Bot{i}" for i in range(5)],
                "aIControllersTeam1": [f"#Bots/Team1/Bot{i}" for i in range(5)],
                "homes": ["#Bases/Yard0/Intruders", "#Bases/Yard1/Intruders"],
                "valies": ["#Bases/Yard0/Vali0", "#Bases/Yard1/Vali1"],
                "valiStates": ["#HUD/ValiState0", "#HUD/ValiState1"],
                "statesSprite": ["Sprites/ui/vali_home", "Sprites/ui/vali_carried", "Sprites/ui/vali_dropped"],
                "txtCaptureTeam": ["#HUD/txtCaptureTeam0", "#HUD/txtCaptureTeam1"],
                "playTo": PLAY_TO}
    idx = [i for i, o in enumerate(objs) if o["name"] == "HUD"][0]
    objs[idx] = hud()
    return s

if __name__ == "__main__":
    with open(OUT, "w") as f:
        json.dump(scene(), f, indent=1)
        f.write("\n")
    print("wrote", os.path.relpath(OUT))
