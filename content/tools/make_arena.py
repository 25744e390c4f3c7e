#!/usr/bin/env python3
"""Writes scenes/arena_competitive.json: the Competitive arena's geometry, spawn areas, HUD
and match objects. The arena is symmetric about x = 0; team 0's base is in the west (-x).
Run from anywhere: python3 content/tools/make_arena.py"""
import json, os, math

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "scenes", "arena_competitive.json")

HEROES = ["Heavy", "Soldier", "Sniper", "Robot", "Demoman", "Medic", "Engineer", "Scout", "Pyro", "Spy"]

# Physics layers: 0 world geometry (the navigation mesh is made of it), 1 base gates, 2 shots,
# damage volumes and the bot roots' presence spheres (nothing on it touches anything else on it),
# 8 fighters' bodies, 9 hit volumes, 12 pickups.
LAYER_GATE, LAYER_BOT_ROOT, LAYER_FIGHTER, LAYER_PICKUP = 1, 2, 8, 12

# The patrol path: points in the quarter x >= 0, z >= 0, mirrored into the other three. They
# cover the field between the bases and the corridors beside them, and stay out of both bases
# (whose "Home" volumes would hurt an intruder every step).
PATROL_QUARTER = [(8, 5), (8, 15), (18, 5), (18, 15), (27, 6), (27, 15), (12, 26), (27, 26), (38, 20)]
PATROL_AXES = [(0, 5), (0, 15), (0, 26), (20, 0)]

# Where medkits appear (and appear again a while after they are taken).
MEDKIT_SPOTS = [(0, 20), (0, -20), (-21, 0), (21, 0)]
MEDKIT_RESPAWN = 20  # seconds

# Bot roots: five per team in the back of its base, facing the gate.
BOT_Z = [-6, -3, 0, 3, 6]
BOT_X = 44
# The player starts in front of them with 7.5 m of open base to the gate. A bot that does not
# stand still before the battle walks from its root to the waiting point nearest it, the one
# straight ahead: each keeps to its own lane 3 m from the next, and stops 2 m short of the
# point, 3 m behind the player.
SPAWN_X = 39
WAIT_X = 41

# How the client draws each piece of the arena (content/render/materials.json), by name.
MATERIALS = [("Floor", "ground"), ("Wall", "wall"), ("BaseWest", "base"), ("BaseEast", "base_blue"),
             ("RoomWest", "base"), ("RoomEast", "base_blue"), ("YardCrate", "crate"), ("YardWest", "base"),
             ("YardEast", "base_blue"), ("Divider", "wall"), ("Cover", "cover"), ("Crate", "crate"),
             ("Ledge", "ledge")]

def material_of(name):
    return next((m for prefix, m in MATERIALS if name.startswith(prefix)), "cover")

def box(name, pos, size, color=(0.55, 0.55, 0.6), layer=0, trigger=False, tag=""):
    o = {"name": name, "position": list(pos), "layer": layer,
         "components": [{"type": "BoxVolume", "size": list(size), "isTrigger": trigger}]}
    if not trigger:
        o["components"].append({"type": "MeshVisual", "shape": "box", "size": list(size), "color": list(color),
                                "materials": [material_of(name)]})
    if tag:
        o["tag"] = tag
    return o

def geometry():
    g = []
    g.append(box("Floor", (0, -0.5, 0), (92, 1, 62), (0.35, 0.4, 0.35)))
    g.append(box("WallNorth", (0, 4, 31), (92, 8, 1)))
    g.append(box("WallSouth", (0, 4, -31), (92, 8, 1)))
    g.append(box("WallWest", (-46, 4, 0), (1, 8, 62)))
    g.append(box("WallEast", (46, 4, 0), (1, 8, 62)))
    for side, sx in (("West", -1), ("East", 1)):
        # Base walls: a U open towards the middle, closed by the gate until the battle starts.
        g.append(box(f"Base{side}North", (sx * 38, 2, 9), (14, 4, 1)))
        g.append(box(f"Base{side}South", (sx * 38, 2, -9), (14, 4, 1)))
        g.append(box(f"Base{side}FrontN", (sx * 31, 2, 6.5), (1, 4, 4)))
        g.append(box(f"Base{side}FrontS", (sx * 31, 2, -6.5), (1, 4, 4)))
        # Lane dividers with a gap in the middle.
        for zs in (1, -1):
            g.append(box(f"Divider{side}{'N' if zs > 0 else 'S'}", (sx * 14, 1.25, zs * 10), (16, 2.5, 1)))
            g.append(box(f"Cover{side}Lane{'N' if zs > 0 else 'S'}", (sx * 9, 0.75, zs * 20), (3, 1.5, 2)))
            g.append(box(f"Cover{side}Flank{'N' if zs > 0 else 'S'}", (sx * 24, 1, zs * 16), (2, 2, 5)))
            g.append(box(f"Crate{side}{'N' if zs > 0 else 'S'}", (sx * 27, 0.6, zs * 4), (1.2, 1.2, 1.2), (0.6, 0.45, 0.3)))
        g.append(box(f"Cover{side}Mid", (sx * 12, 0.75, 0), (2, 1.5, 4)))
        # A raised platform with a ramp, for height and a jump down.
        g.append(box(f"Ledge{side}", (sx * 20, 0.6, 24), (6, 1.2, 6), (0.5, 0.5, 0.45)))
    g.append(box("CoverCentre", (0, 1, 0), (3, 2, 3)))
    return g

def spawn_area(team, pos, yaw, waits):
    """The player's spawn with its waiting points given in world x, z: the points are children,
    so they are stored in the spawn's own frame."""
    c, s = math.cos(math.radians(yaw)), math.sin(math.radians(yaw))
    local = [((x - pos[0]) * c - (z - pos[2]) * s, (x - pos[0]) * s + (z - pos[2]) * c) for x, z in waits]
    return {"name": f"SpawnTeam{team}", "position": list(pos), "rotation": [0, yaw, 0],
            "children": [{"name": f"Wait{i}", "position": [round(lx, 3), 0, round(lz, 3)]}
                         for i, (lx, lz) in enumerate(local)]}

def base(team, sx):
    side = "West" if team == 0 else "East"
    yaw = 90 if team == 0 else 270
    spawn = spawn_area(team, (sx * SPAWN_X, 0.1, 0), yaw, [(sx * WAIT_X, z) for z in BOT_Z])
    # The door sits on the gate layer: the navigation mesh is made of layer 0 only, so it runs
    # through the closed gate and the bots walk out once the door is gone.
    # The "Home" volume fills the base behind the gate; its team is the gate's.
    gate = {"name": f"Gate{team}", "position": [sx * 31, 0, 0],
            "components": [{"type": "HomeConrtoller", "team": team, "door": f"#Bases/Gate{team}/Door"}],
            "children": [{"name": "Door", "position": [0, 2, 0], "layer": LAYER_GATE,
                          "components": [{"type": "BoxVolume", "size": [1, 4, 9]},
                                         {"type": "MeshVisual", "shape": "box", "size": [1, 4, 9],
                                          "color": [0.8, 0.3, 0.2] if team == 0 else [0.2, 0.4, 0.9],
                                          "materials": ["gate" if team == 0 else "gate_blue"]}]},
                         # Inside the base walls without touching them or the floor: a trigger
                         # overlapping static geometry would be tested against it every step.
                         {"name": "Home", "tag": "Home", "position": [sx * 7, 1.6, 0],
                          "components": [{"type": "BoxVolume", "isTrigger": True, "size": [12.8, 3, 16.8]}]}]}
    # The base's floor in the team's colours: drawn only, nothing collides with it.
    pad = {"name": f"Pad{team}", "position": [sx * 38.5, 0.01, 0],
           "components": [{"type": "MeshVisual", "shape": "box", "size": [14, 0.02, 17],
                           "materials": ["pad" if team == 0 else "pad_blue"]}]}
    return [spawn, gate, pad]

def patrol_points():
    pts = []
    for x, z in PATROL_QUARTER:
        pts += [(x, z), (-x, z), (x, -z), (-x, -z)]
    for x, z in PATROL_AXES:
        pts += [(x, z), (-x, -z)] if x == 0 or z == 0 else []
    return pts

def patrol_path():
    return {"name": "PatrolPath", "tag": "PatrolPath",
            "children": [{"name": f"P{i:02d}", "position": [x, 0, z]} for i, (x, z) in enumerate(patrol_points())]}

def medkit_spots():
    return [{"name": f"MedkitSpot{i}", "position": [x, 0, z],
             "components": [{"type": "MedkitSpot", "medkitTemplate": "@pickups/Medkit",
                             "respawnSeconds": MEDKIT_RESPAWN}]}
            for i, (x, z) in enumerate(MEDKIT_SPOTS)]

def bot_root(team, sx, i):
    path = f"#Bots/Team{team}/Bot{i}"
    return {"name": f"Bot{i}", "active": False, "layer": LAYER_BOT_ROOT,
            "position": [sx * BOT_X, 0, BOT_Z[i]], "rotation": [0, 90 if team == 0 else 270, 0],
            "components": [
                {"type": "AIController", "agent": path, "sphereCollider": path, "botMoment": path, "isRobot": False},
                # Speed and stopping distance come from the hero; the radius stays under the
                # mesh's 0.4 m so the agents keep clear of walls.
                {"type": "NavAgent", "radius": 0.35, "height": 1.8, "acceleration": 12, "angularSpeed": 540},
                # A presence volume: a trigger on the layer of shots (which ignore each other),
                # so it neither stops shots nor blocks anybody.
                # Above the head, clear of the fighter's own body and hit volume: it touches
                # nothing while the fighter stands, so it costs the physics step next to nothing.
                {"type": "SphereVolume", "isTrigger": True, "radius": 0.3, "center": [0, 2.6, 0]},
                {"type": "BotMovement", "enabled": False, "AIController": path, "isBot": True},
                {"type": "FieldOfView", "viewRadius": 30, "viewAngle": 130,
                 "targetMask": 1 << LAYER_FIGHTER, "obstacleMask": 1 | (1 << LAYER_GATE)}]}

def bot_team(team, sx):
    return {"name": f"Team{team}", "children": [bot_root(team, sx, i) for i in range(5)]}

def label(name, center, text="", size=(200, 40), active=True, font=24, color=None):
    l = {"type": "Label", "center": list(center), "size": list(size), "text": text, "fontSize": font}
    if color:
        l["color"] = list(color)
    return {"name": name, "active": active, "components": [l]}

def image(name, center, size=(64, 64), children=None, active=True, color=None, sprite=None, touchable=True):
    img = {"type": "Image", "center": list(center), "size": list(size)}
    if color:
        img["color"] = list(color)
    if sprite:
        img["sprite"] = sprite
    if not touchable:
        img["touchable"] = False
    o = {"name": name, "active": active, "components": [img]}
    if children:
        o["children"] = children
    return o

def face(center, size, icon, color=(1, 1, 1, 0.95)):
    """The picture on a control: an image on the control's own object, after its widget, so
    it moves with the control and never takes its touches."""
    return {"type": "Image", "center": list(center), "size": list(size), "sprite": "Sprites/ui/" + icon,
            "color": list(color), "touchable": False}

# The ones whose weapon fires from a clip (make_heroes.py: Soldier, Demoman, Scout): their rounds
# and reload are shown beside the fire button.
CLIP_HEROES = [1, 4, 7]
RED_EDGE = (0.95, 0.08, 0.05, 0.6)
LOW_HEALTH = (0.8, 0.02, 0.02, 0.2)  # pulsed by the game between 0.06 and 0.22


def feedback():
    """The hit markers on the crosshair, the red edges a hit lights on the side it came from, the
    low-health warning, the health as a number beside the bar and a clip hero's rounds."""
    P = lambda p: "#HUD/Feedback/" + p
    return {"name": "Feedback", "components": [
        {"type": "HitFeedback", "hitMarker": P("HitMarker"), "killMarker": P("KillMarker"),
         "damageEdges": [P("DamageEdgeFront"), P("DamageEdgeRight"), P("DamageEdgeBack"), P("DamageEdgeLeft")],
         "lowHealth": P("LowHealth"), "txtHealth": P("txtHealth"), "txtAmmo": P("txtAmmo"),
         "clipHeroes": CLIP_HEROES, "audioSource": "#HUD/Feedback", "hitSound": "Audio/ui/hit",
         "killSound": "Audio/ui/kill", "hurtSound": "Audio/ui/hurt", "deathSound": "Audio/ui/death",
         "pickupSound": "Audio/ui/pickup", "buildSound": "Audio/ui/build", "txtAnnounce": P("txtAnnounce"),
         "announceSeconds": 3, "takenSound": "Audio/ui/alarm", "captureSound": "Audio/ui/capture",
         "briefcaseSound": "Audio/ui/pickup",
         "markerSeconds": 0.25, "killMarkerSeconds": 0.6, "edgeSeconds": 1.0, "lowHealthFraction": 0.3,
         "edgeAlpha": RED_EDGE[3]},
        {"type": "AudioSource"}], "children": [
        # A frame round the view rather than a veil over it: the fight in the middle stays clear,
        # and the sides and top are where the eye's corner catches the pulse.
        {"name": "LowHealth", "active": False, "components": [], "children": [
            image("LowHealthTop", (640, 45), (1280, 90), color=LOW_HEALTH, touchable=False),
            image("LowHealthBottom", (640, 675), (1280, 90), color=LOW_HEALTH, touchable=False),
            image("LowHealthLeft", (45, 360), (90, 540), color=LOW_HEALTH, touchable=False),
            image("LowHealthRight", (1235, 360), (90, 540), color=LOW_HEALTH, touchable=False),
            label("txtLowHealth", (640, 250), "LOW HEALTH", (400, 40), font=28, color=(1, 0.35, 0.3, 1))]},
        image("DamageEdgeFront", (640, 692), (1280, 56), color=RED_EDGE, touchable=False, active=False),
        image("DamageEdgeRight", (1252, 360), (56, 720), color=RED_EDGE, touchable=False, active=False),
        image("DamageEdgeBack", (640, 28), (1280, 56), color=RED_EDGE, touchable=False, active=False),
        image("DamageEdgeLeft", (28, 360), (56, 720), color=RED_EDGE, touchable=False, active=False),
        image("HitMarker", (640, 360), (46, 46), sprite="Sprites/ui/hitmarker", color=(1, 1, 1, 1),
              touchable=False, active=False),
        image("KillMarker", (640, 360), (70, 70), sprite="Sprites/ui/hitmarker", color=(1, 0.2, 0.15, 1),
              touchable=False, active=False),
        label("txtHealth", (440, 40), "", (90, 36), font=28),
        label("txtAmmo", (1120, 90), "", (220, 40), font=28, color=(1, 0.95, 0.8, 1)),
        label("txtAnnounce", (640, 560), "", (700, 48), font=36)]}


def caption(center, text, size=(200, 40), font=24):
    return label("Caption", center, text, size, font=font)

PANEL = (0.07, 0.09, 0.13, 0.93)
BOARD_CARD = (0.07, 0.09, 0.13, 1)
GOLD = (1.0, 0.82, 0.25, 1)
DIM = (0.02, 0.03, 0.05, 0.8)

# The board's columns (canvas x) and rows: five rows a team, a gap between the teams.
BOARD_COLS = {"name": 325, "kills": 490, "damage": 585, "deaths": 680, "score": 830}
ROW_PITCH = 36

def board_row_y(i):
    return 462 - i * ROW_PITCH - (16 if i >= 5 else 0)

def tutorial_panel():
    """The hints of an account's first match, over the middle of the screen during the countdown.
    Nothing in it but its OK button takes a touch (it lies outside the look area), so the controls
    and the look drag work while it shows; the battle start takes it away."""
    def line(name, y, text, font=20, color=None):
        o = label(name, (640, y), text, (760, 30), font=font, color=color)
        o["components"][0]["touchable"] = False
        return o
    return {"name": "tutorialPanel", "active": False,
            "components": [{"type": "Image", "center": [640, 478], "size": [800, 196], "color": [0, 0, 0, 0.6],
                            "touchable": False}],
            "children": [
                line("TutorialTitle", 555, "Your first match", 26, GOLD),
                line("TutorialMove", 520, "Move: the stick at the bottom left (keys W A S D)"),
                line("TutorialFire", 488, "Aim: drag across the right of the screen. Fire: hold the fire button"),
                line("txtTutorialGoal", 456, ""),
                {"name": "TutorialOk", "components": [
                    {"type": "Button", "center": [480, 408], "size": [140, 44], "onClick": ["#Arena:_OKTutorial"]}],
                 "children": [caption((480, 408), "OK", (130, 36), 24)]}]}

def loading_panel():
    """The loading screen over the arena as it opens: the bar fills at its irregular pace, then
    the panel (the bar's parent) goes and the arena starts. Last in the HUD, so it lies on top
    and takes every touch while it shows."""
    return {"name": "LoadingPanel", "components": [
        {"type": "Button", "center": [640, 360], "size": [1280, 720]},
        {"type": "LoadBarController", "fill": "#HUD/LoadingPanel/Fill"},
        {"type": "Image", "center": [640, 360], "size": [1280, 720], "color": [0.05, 0.06, 0.09, 1],
         "touchable": False}],
        "children": [label("Title", (640, 420), "Loading...", (400, 60), font=40),
                     image("Back", (640, 320), (800, 30), color=(0.2, 0.22, 0.27, 1), touchable=False),
                     {"name": "Fill", "components": [
                         {"type": "Image", "center": [640, 320], "size": [800, 30], "fillAmount": 0,
                          "color": list(GOLD), "touchable": False}]}]}

def hud():
    slots = []
    for i in range(10):
        x = 300 + i * 68 + (40 if i >= 5 else 0)
        slots.append(image(f"Avatar{i}", (x, 690), (60, 60), sprite="Sprites/ui/empty", children=[
            {"name": "Cover", "active": False,
             "components": [{"type": "Image", "center": [x, 690], "size": [60, 60], "color": [0, 0, 0, 0.65],
                             "touchable": False}],
             "children": [label(f"txtTimeLeftPlayers{i}", (x, 690), "", (60, 30), font=26)]}]))
    classes = [image(f"Class{i}", (300 + i * 68 + (40 if i >= 5 else 0), 650), (28, 28), sprite="Sprites/ui/none",
                     touchable=False) for i in range(10)]
    # The board: a front panel (the HUD hidden and untouched behind it), an opaque card on the
    # left, the portrait in its own column, then the rows; the result above the rows and the
    # coin award and the Home button beside the card on the right.
    head = (0.7, 0.75, 0.85, 1)
    rows = [label("HeadName", (BOARD_COLS["name"], 500), "Player", (210, 30), font=20, color=head),
            label("HeadKills", (BOARD_COLS["kills"], 500), "Kills", (80, 30), font=20, color=head),
            label("HeadDamage", (BOARD_COLS["damage"], 500), "Damage", (100, 30), font=20, color=head),
            label("HeadDeaths", (BOARD_COLS["deaths"], 500), "Deaths", (80, 30), font=20, color=head)]
    for i in range(10):
        y = board_row_y(i)
        rows += [label(f"Name{i}", (BOARD_COLS["name"], y), "", (210, 34), font=22),
                 label(f"Kills{i}", (BOARD_COLS["kills"], y), "0", (70, 34), font=22),
                 label(f"Damage{i}", (BOARD_COLS["damage"], y), "0", (100, 34), font=22),
                 label(f"Deaths{i}", (BOARD_COLS["deaths"], y), "0", (70, 34), font=22)]
    bar_x, bar_w = 555, 680
    team_y = [(board_row_y(0) + board_row_y(4)) / 2, (board_row_y(5) + board_row_y(9)) / 2]
    # The team bars and the player's row mark go first: what is made later is drawn on top, and
    # the rows must stay readable.
    board = {"name": "endGamePanel", "active": False,
             # Grouped round the card's centre: on a wider screen the rows stay on the card.
             "components": [{"type": "Backdrop", "color": [0.02, 0.03, 0.05, 0.7]},
                            {"type": "Group", "anchor": [470, 330]}],
             "children": [
                 image("Card", (470, 330), (860, 580), color=BOARD_CARD, touchable=False),
                 image("playerResult0", (bar_x, team_y[0]), (bar_w, 5 * ROW_PITCH), color=(0.85, 0.3, 0.25, 0.28),
                       touchable=False),
                 image("playerResult1", (bar_x, team_y[1]), (bar_w, 5 * ROW_PITCH), color=(0.25, 0.45, 0.9, 0.28),
                       touchable=False),
                 image("playerRowMark", (bar_x, board_row_y(0)), (bar_w, ROW_PITCH - 2), color=(1, 0.82, 0.25, 0.35),
                       touchable=False)] + rows + [
                 label("txtTeamScore0", (BOARD_COLS["score"], team_y[0] + 14), "0", (90, 60), font=44),
                 label("txtTeamScore1", (BOARD_COLS["score"], team_y[1] + 14), "0", (90, 60), font=44),
                 label("txtCaptures0", (BOARD_COLS["score"], team_y[0] - 32), "", (110, 26), font=16, color=GOLD,
                       active=False),
                 label("txtCaptures1", (BOARD_COLS["score"], team_y[1] - 32), "", (110, 26), font=16, color=GOLD,
                       active=False),
                 label("txtHint", (470, 66), "", (820, 30), font=18, color=(0.8, 0.85, 0.95, 1)),
                 label("txtBotLevel", (130, 300), "", (180, 28), font=18, color=(0.8, 0.85, 0.95, 1)),
                 image("avtInEndGamePanel", (130, 400), (120, 150), touchable=False)]}
    P = lambda n: "#HUD/" + n
    gui = {
        "type": "GUIController", "isMobile": True,
        # The player's team's bar on the board: a glow behind the rows, not a block over them.
        "plaerResultColor": [[1, 0.8, 0.2, 0.32], [1, 0.8, 0.2, 0.32]],
        "txtTime": P("txtTime"), "moveJoystick": P("Joystick"), "endGamePanel": P("endGamePanel"),
        "goHomeButton": P("goHomeButton"), "settingPanel": P("settingPanel"), "tutorialPanel": P("tutorialPanel"),
        "txtTutorialGoal": P("tutorialPanel/txtTutorialGoal"),
        "txtPlayerName": [P(f"endGamePanel/Name{i}") for i in range(10)],
        "txtKills": [P(f"endGamePanel/Kills{i}") for i in range(10)],
        "txtDamage": [P(f"endGamePanel/Damage{i}") for i in range(10)],
        "txtDeaths": [P(f"endGamePanel/Deaths{i}") for i in range(10)],
        "heroClasses": [P(f"Class{i}") for i in range(10)],
        "heroAvatasInMatch": [P(f"Avatar{i}") for i in range(10)],
        "settingSlider": P("settingPanel/Quality"), "dragSlider": P("settingPanel/Drag"),
        "txtTimeRespawn": P("txtTimeRespawn"), "txtKilled": P("txtKilled"),
        "txtTimeUltimate": P("UltimateGroup/UltimateButton/hideUltimateButton/txtTimeUltimate"),
        "hideUltimateButton": P("UltimateGroup/UltimateButton/hideUltimateButton"),
        "dancePanel": P("dancePanel"), "blockPanel": P("blockPanel"),
        "playerResult": [P("endGamePanel/playerResult0"), P("endGamePanel/playerResult1")],
        "ultimateIcon": P("UltimateGroup/UltimateButton/ultimateIcon"),
        "avtInEndGamePanel": P("endGamePanel/avtInEndGamePanel"), "avt": P("avt"),
        "txtTeamScore": [P("endGamePanel/txtTeamScore0"), P("endGamePanel/txtTeamScore1")],
        "txtResult": P("txtResult"), "txtHint": P("endGamePanel/txtHint"),
        "danceButtons": P("dancePanel/List"), "danceButtonPref": "@ui/DanceButton",
        "roateCharacter": P("LookArea"), "m_UIhealth": P("HealthPanel"), "musicStatus": P("settingPanel/musicStatus"),
        "playerRowMark": P("endGamePanel/playerRowMark"),
        "txtCaptures": [P("endGamePanel/txtCaptures0"), P("endGamePanel/txtCaptures1")],
        "txtNoDance": P("dancePanel/txtNoDance"), "danceFirst": [250, 590], "danceStep": [0, -70],
        "hitFeedback": P("Feedback"), "txtBotLevel": P("endGamePanel/txtBotLevel")}
    children = [
        {"name": "MatchBar", "components": [
            {"type": "Image", "center": [640, 690], "size": [760, 68], "color": [0, 0, 0, 0.35], "touchable": False}]},
    ] + slots + classes + [
        {"name": "ClockBack", "components": [
            {"type": "Image", "center": [640, 628], "size": [150, 44], "color": [0, 0, 0, 0.45], "touchable": False}]},
        label("txtTime", (640, 628), "", (150, 44), font=34),
        label("txtKilled", (640, 440), "", (560, 40), font=28, color=(1, 0.85, 0.4, 1)),
        label("txtTimeRespawn", (640, 390), "", (440, 44), font=32),
        {"name": "LookArea", "components": [{"type": "RoateCharacterDrag", "center": [960, 360], "size": [640, 720]}]},
        {"name": "Crosshair", "components": [face((640, 360), (36, 36), "crosshair")]},
        feedback(),
        {"name": "Joystick", "components": [{"type": "Joystick", "center": [180, 180], "size": [260, 260],
                                             "handle": "#HUD/Joystick/Handle"},
                                            face((180, 180), (230, 230), "ring", (1, 1, 1, 0.55))],
         "children": [{"name": "Handle", "components": [
             {"type": "Image", "center": [180, 180], "size": [100, 100], "sprite": "Sprites/ui/knob",
              "color": [1, 1, 1, 0.8], "touchable": False}]}]},
        {"name": "FireButton", "components": [
            {"type": "FireButtonController", "center": [1120, 200], "size": [150, 150], "gUIController": "#HUD"},
            face((1120, 200), (150, 150), "fire", (1, 0.95, 0.9, 1))]},
        {"name": "JumpButton", "components": [
            {"type": "Button", "center": [1200, 350], "size": [96, 96], "onClick": ["#HUD:Jump"]},
            face((1200, 350), (96, 96), "jump")]},
        {"name": "FreeCamera", "components": [
            {"type": "FreeCameraButton", "center": [1200, 470], "size": [84, 84], "cameraController": "#CameraRig",
             "rotationSpeed": 0.4},
            face((1200, 470), (84, 84), "camera")]},
        {"name": "CancelTPSButton", "components": [
            {"type": "Button", "center": [1090, 470], "size": [84, 84], "onClick": ["#HUD:CancelTPS"]},
            face((1090, 470), (84, 84), "view")]},
        {"name": "UltimateGroup", "children": [{"name": "UltimateButton", "active": False, "components": [
            {"type": "Button", "center": [1000, 300], "size": [104, 104], "onClick": ["#HUD:_Roll"]}], "children": [
            image("ultimateIcon", (1000, 300), (104, 104), touchable=False),
            {"name": "hideUltimateButton", "active": False, "components": [
                {"type": "Image", "center": [1000, 300], "size": [104, 104], "touchable": True,
                 "sprite": "Sprites/ui/cooldown", "color": [0, 0, 0, 0.6]}],
             "children": [label("txtTimeUltimate", (1000, 300), "", (96, 96), font=40)]}]}]},
        {"name": "DanceOpen", "components": [
            {"type": "Button", "center": [70, 590], "size": [80, 80], "onClick": ["#HUD:_OpenDancePanel"]},
            face((70, 590), (80, 80), "dance")]},
        # The owned dances in a column beside the button that opens them; a word when none is owned.
        {"name": "dancePanel", "active": False, "children": [
            {"name": "List"},
            {"name": "txtNoDance", "components": [
                {"type": "Image", "center": [290, 590], "size": [340, 46], "color": list(PANEL), "touchable": False},
                {"type": "Label", "center": [290, 590], "size": [320, 40], "text": "No dances yet: the shop has them",
                 "fontSize": 18}]}]},
        {"name": "blockPanel", "active": False, "components": [
            {"type": "Image", "center": [640, 360], "size": [1280, 720], "color": [0, 0, 0, 0.12]}]},
        {"name": "SettingsOpen", "components": [
            {"type": "Button", "center": [1230, 670], "size": [64, 64], "onClick": ["#HUD:_OpenSetting"]},
            face((1230, 670), (64, 64), "settings")]},
        tutorial_panel(),
        {"name": "HealthPanel", "components": [
            {"type": "UIOnHealthController", "fillHealth": "#HUD/HealthPanel/Fill",
             "effectDownHealth": "#HUD/HealthPanel/Down", "effectUpHealth": "#HUD/HealthPanel/Up"}],
         "children": [image("Back", (240, 40), (308, 30), color=(0, 0, 0, 0.55), touchable=False),
                      image("Down", (240, 40), (300, 22), color=(1, 0.9, 0.7, 0.9), touchable=False),
                      image("Up", (240, 40), (300, 22), color=(0.4, 1, 0.5, 1), touchable=False),
                      image("Fill", (240, 40), (300, 22), color=(0.3, 0.85, 0.35, 1), touchable=False)]},
        image("avt", (75, 430), (120, 150), touchable=False),
        # A front panel: above every control of the match, under the board that ends it.
        {"name": "settingPanel", "active": False,
         "components": [{"type": "Backdrop", "color": list(DIM)},
                        {"type": "PlaySettings", "musicSlider": "#HUD/settingPanel/MusicVolume",
                         "effectsSlider": "#HUD/settingPanel/EffectsVolume",
                         "txtDifficulty": "#HUD/settingPanel/DifficultySwitch/txtDifficulty"}],
         "children": [
             image("Card", (640, 370), (640, 620), color=BOARD_CARD, touchable=False),
             label("SettingsTitle", (640, 645), "Settings", (400, 50), font=36),
             label("QualityLabel", (640, 600), "Graphics quality", (400, 30), font=20, color=(0.75, 0.8, 0.9, 1)),
             {"name": "Quality", "components": [{"type": "Slider", "center": [640, 570], "size": [400, 30],
                                                  "minValue": 0, "maxValue": 2, "wholeNumbers": True}]},
             label("DragLabel", (640, 530), "Look speed", (400, 30), font=20, color=(0.75, 0.8, 0.9, 1)),
             {"name": "Drag", "components": [{"type": "Slider", "center": [640, 500], "size": [400, 30],
                                               "minValue": 0.05, "maxValue": 1.0, "value": 0.25}]},
             label("MusicVolumeLabel", (640, 460), "Music volume", (400, 30), font=20, color=(0.75, 0.8, 0.9, 1)),
             {"name": "MusicVolume", "components": [{"type": "Slider", "center": [640, 430], "size": [400, 30],
                                                      "minValue": 0, "maxValue": 1, "value": 1}]},
             label("EffectsVolumeLabel", (640, 390), "Effects volume", (400, 30), font=20,
                   color=(0.75, 0.8, 0.9, 1)),
             {"name": "EffectsVolume", "components": [{"type": "Slider", "center": [640, 360], "size": [400, 30],
                                                        "minValue": 0, "maxValue": 1, "value": 1}]},
             {"name": "MusicSwitch", "components": [
                 {"type": "Button", "center": [500, 290], "size": [140, 46], "onClick": ["#HUD:SwichMusicState"]}],
              "children": [caption((500, 290), "Music", (130, 40))]},
             label("musicStatus", (610, 290), "ON", (80, 40), font=26),
             {"name": "DifficultySwitch", "components": [
                 {"type": "Button", "center": [790, 290], "size": [220, 46],
                  "onClick": ["#HUD/settingPanel:_NextDifficulty"]}],
              "children": [label("txtDifficulty", (790, 290), "Bots: Normal", (210, 40), font=22)]},
             label("DifficultyHint", (790, 253), "from the next match", (220, 24), font=16, color=(0.75, 0.8, 0.9, 1)),
             {"name": "Apply", "components": [
                 {"type": "Button", "center": [555, 130], "size": [160, 56], "onClick": ["#HUD:_SetGraphic"]}],
              "children": [caption((555, 130), "Apply", (150, 44), 26)]},
             {"name": "Cancel", "components": [
                 {"type": "Button", "center": [725, 130], "size": [160, 56], "onClick": ["#HUD:_CancelSetting"]}],
              "children": [caption((725, 130), "Cancel", (150, 44), 26)]}]},
        board,
        # Over the arena below the match bar and the clock, then over the board's top strip.
        label("txtResult", (470, 570), "", (500, 64), active=False, font=56, color=GOLD),
        # Beside the board, never over it.
        {"name": "coinPanel", "active": False,
         "components": [{"type": "Image", "center": [1090, 420], "size": [340, 300], "color": list(BOARD_CARD)}],
         "children": [label("CoinTitle", (1090, 520), "Coins earned", (300, 40), font=28),
                      image("CoinIcon", (1020, 440), (60, 60), sprite="Sprites/ui/coin", touchable=False),
                      label("txtCoin", (1120, 440), "0", (160, 64), font=54, color=GOLD),
                      {"name": "Collect", "components": [
                          {"type": "Button", "center": [1090, 340], "size": [220, 64], "onClick": ["#Match:_GetCoin"]}],
                       "children": [caption((1090, 340), "Collect", (200, 50), 28)]}]},
        {"name": "goHomeButton", "active": False, "components": [
            {"type": "Button", "center": [1090, 130], "size": [260, 72], "onClick": ["#Arena:_GoHome"]}],
         "children": [caption((1090, 130), "Home", (240, 56), 30)]},
        loading_panel(),
    ]
    return {"name": "HUD", "components": [gui, {"type": "Canvas"}], "children": children}

def scene():
    objs = []
    objs.append({"name": "Geometry", "children": geometry()})
    objs.append({"name": "Bases", "children": base(0, -1) + base(1, 1)})
    objs.append(patrol_path())
    objs.append({"name": "Medkits", "children": medkit_spots()})
    objs.append({"name": "Bots", "children": [bot_team(0, -1), bot_team(1, 1)]})
    objs.append({"name": "MainCamera", "position": [0, 30, -30], "rotation": [45, 0, 0],
                 "components": [{"type": "CameraView"}]})
    # Rig root on the target; the rest point sits behind and above it, and the camera slides
    # forward from there along the rest point's forward axis when scenery hides the target.
    objs.append({"name": "CameraRig", "components": [
        {"type": "CameraController", "speed": 6, "cameraChild": "#CameraRig/Rest",
         "cameraC": "#CameraRig/Rest/Camera", "layerMask": 1,
         "fighterMask": 1 << LAYER_FIGHTER}],
        "children": [{"name": "Rest", "position": [0, 2.6, -4.5], "rotation": [8, 0, 0], "children": [
            # The lens is shaken, not the sliding camera, so the shake and the slide never fight.
            {"name": "Camera", "children": [{"name": "Lens", "components": [
                {"type": "CameraView"}, {"type": "StressReceiver", "cameraM": "#CameraRig/Rest/Camera/Lens"}]}]}]}]})
    objs.append({"name": "CamFPS", "components": [{"type": "CameraView", "fieldOfView": 70}]})
    objs.append({"name": "CamOverview", "active": False, "components": [{"type": "CameraView"}]})
    objs.append({"name": "Listener", "components": [{"type": "AudioListener"}]})
    objs.append({"name": "ClockAnimator", "components": [{"type": "Animator", "controller": "clock"}]})
    objs.append({"name": "Arena", "components": [
        {"type": "ArenaManager", "camera": "#MainCamera", "gUIController": "#HUD", "cameraController": "#CameraRig",
         "tranformTeams": ["#Bases/SpawnTeam0", "#Bases/SpawnTeam1"], "playerTeam": 0, "playerHero": 5,
         "timeAnimator": "#ClockAnimator", "audioSource": "#Arena",
         "audioClips": ["Audio/jingle", "Audio/countdown10", "Audio/countdown5", "Audio/battle_start"],
         "victory": "Audio/victory", "lose": "Audio/lose",
         "heroes": ["@heroes/" + h for h in HEROES],
         "homeConrtollers": ["#Bases/Gate0", "#Bases/Gate1"],
         # A 6 s base delay (rising to 26 s): with 10 s, a team that lost the first clash had no
         # one back before its fifth fell, and 4 % of matches ended in a rout within 30 s.
         "maxTimeRespawn": 6, "timeWaitBattle": 30, "audioListener": "#Listener",
         "camFPS": "#CamFPS", "camOverview": "#CamOverview"},
        {"type": "AudioSource", "clip": "Audio/music_arena", "loop": True},
        {"type": "TimeCounter"},
        # Hit volumes (9) answer only damage volumes, medkits and bases: never bodies (8) or each
        # other, which would cost a test per fighter every step for nothing.
        {"type": "SetPhysicsLayersMatrix", "alsoIgnored": [[8, 9], [9, 9]]}]})
    objs.append({"name": "Match", "components": [
        {"type": "MatchProperties"},
        {"type": "ArenaCompetitiveController",
         "aIControllersTeam0": [f"#Bots/Team0/Bot{i}" for i in range(5)],
         "aIControllersTeam1": [f"#Bots/Team1/Bot{i}" for i in range(5)]},
        {"type": "CoinEndGame", "txtCoin": "#HUD/coinPanel/txtCoin", "coinPanel": "#HUD/coinPanel"}]})
    objs.append(hud())
    return {"objects": objs}

if __name__ == "__main__":
    with open(OUT, "w") as f:
        json.dump(scene(), f, indent=1)
        f.write("\n")
    print("wrote", os.path.relpath(OUT))
