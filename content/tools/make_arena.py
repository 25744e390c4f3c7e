#!/usr/bin/env python3
"""Writes scenes/arena_competitive.json: the Competitive arena's geometry, spawn areas, HUD
and match objects. The arena is symmetric about x = 0; team 0's base is in the west (-x).
Run from anywhere: python3 content/tools/make_arena.py"""
import json, os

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

def box(name, pos, size, color=(0.55, 0.55, 0.6), layer=0, trigger=False, tag=""):
    o = {"name": name, "position": list(pos), "layer": layer,
         "components": [{"type": "BoxVolume", "size": list(size), "isTrigger": trigger}]}
    if not trigger:
        o["components"].append({"type": "MeshVisual", "shape": "box", "size": list(size), "color": list(color)})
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

def base(team, sx):
    side = "West" if team == 0 else "East"
    yaw = 90 if team == 0 else 270
    spawn = {"name": f"SpawnTeam{team}", "position": [sx * 38, 0.1, 0], "rotation": [0, yaw, 0],
             "children": [{"name": f"Wait{i}", "position": [(i - 2) * 1.6, 0, -1.5 if i % 2 else 1.0]}
                          for i in range(5)]}
    # The door sits on the gate layer: the navigation mesh is made of layer 0 only, so it runs
    # through the closed gate and the bots walk out once the door is gone.
    # The "Home" volume fills the base behind the gate; its team is the gate's.
    gate = {"name": f"Gate{team}", "position": [sx * 31, 0, 0],
            "components": [{"type": "HomeConrtoller", "team": team, "door": f"#Bases/Gate{team}/Door"}],
            "children": [{"name": "Door", "position": [0, 2, 0], "layer": LAYER_GATE,
                          "components": [{"type": "BoxVolume", "size": [1, 4, 9]},
                                         {"type": "MeshVisual", "shape": "box", "size": [1, 4, 9],
                                          "color": [0.8, 0.3, 0.2] if team == 0 else [0.2, 0.4, 0.9]}]},
                         # Inside the base walls without touching them or the floor: a trigger
                         # overlapping static geometry would be tested against it every step.
                         {"name": "Home", "tag": "Home", "position": [sx * 7, 1.6, 0],
                          "components": [{"type": "BoxVolume", "isTrigger": True, "size": [12.8, 3, 16.8]}]}]}
    return [spawn, gate]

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
            "position": [sx * 42, 0, BOT_Z[i]], "rotation": [0, 90 if team == 0 else 270, 0],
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

def label(name, center, text="", size=(200, 40), active=True):
    return {"name": name, "active": active,
            "components": [{"type": "Label", "center": list(center), "size": list(size), "text": text}]}

def image(name, center, size=(64, 64), children=None, active=True):
    o = {"name": name, "active": active, "components": [{"type": "Image", "center": list(center), "size": list(size)}]}
    if children:
        o["children"] = children
    return o

def loading_panel():
    """The loading screen over the arena as it opens: the bar fills at its irregular pace, then
    the panel (the bar's parent) goes and the arena starts. Last in the HUD, so it lies on top
    and takes every touch while it shows."""
    return {"name": "LoadingPanel", "components": [
        {"type": "Button", "center": [640, 360], "size": [1280, 720]},
        {"type": "LoadBarController", "fill": "#HUD/LoadingPanel/Fill"}],
        "children": [label("Title", (640, 420), "Loading...", (400, 60)),
                     image("Back", (640, 320), (800, 30)),
                     {"name": "Fill", "components": [
                         {"type": "Image", "center": [640, 320], "size": [800, 30], "fillAmount": 0,
                          "touchable": False}]}]}

def hud():
    slots = []
    for i in range(10):
        x = 300 + i * 68 + (40 if i >= 5 else 0)
        slots.append(image(f"Avatar{i}", (x, 690), (60, 60), [
            {"name": "Cover", "active": False, "children": [label(f"txtTimeLeftPlayers{i}", (x, 690), "", (60, 30))]}]))
    classes = [image(f"Class{i}", (300 + i * 68 + (40 if i >= 5 else 0), 650), (28, 28)) for i in range(10)]
    rows = []
    for i in range(10):
        y = 560 - i * 40 - (20 if i >= 5 else 0)
        rows += [label(f"Name{i}", (420, y)), label(f"Kills{i}", (620, y), "0", (80, 40)),
                 label(f"Damage{i}", (720, y), "0", (100, 40)), label(f"Deaths{i}", (840, y), "0", (80, 40))]
    board = {"name": "endGamePanel", "active": False,
             "components": [{"type": "Image", "center": [640, 360], "size": [900, 600]}],
             "children": rows + [
                 image("playerResult0", (640, 500), (860, 200)), image("playerResult1", (640, 280), (860, 200)),
                 label("txtTeamScore0", (1000, 500), "0"), label("txtTeamScore1", (1000, 280), "0"),
                 label("txtHint", (640, 90), "", (800, 40)),
                 image("avtInEndGamePanel", (220, 360), (160, 200))]}
    P = lambda n: "#HUD/" + n
    gui = {
        "type": "GUIController", "isMobile": True,
        "txtTime": P("txtTime"), "moveJoystick": P("Joystick"), "endGamePanel": P("endGamePanel"),
        "goHomeButton": P("goHomeButton"), "settingPanel": P("settingPanel"), "tutorialPanel": P("tutorialPanel"),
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
        "roateCharacter": P("LookArea"), "m_UIhealth": P("HealthPanel"), "musicStatus": P("settingPanel/musicStatus")}
    children = slots + classes + [
        label("txtTime", (640, 620), "", (240, 50)),
        label("txtKilled", (640, 420), "", (500, 40)),
        label("txtTimeRespawn", (640, 380), "", (400, 40)),
        label("txtResult", (640, 600), "", (400, 60), active=False),
        {"name": "LookArea", "components": [{"type": "RoateCharacterDrag", "center": [960, 360], "size": [640, 720]}]},
        {"name": "Joystick", "components": [{"type": "Joystick", "center": [180, 180], "size": [260, 260]}]},
        {"name": "FireButton", "components": [
            {"type": "FireButtonController", "center": [1120, 200], "size": [150, 150], "gUIController": "#HUD"}]},
        {"name": "JumpButton", "components": [
            {"type": "Button", "center": [1180, 360], "size": [90, 90], "onClick": ["#HUD:Jump"]}]},
        {"name": "FreeCamera", "components": [
            {"type": "FreeCameraButton", "center": [1180, 480], "size": [90, 90], "cameraController": "#CameraRig",
             "rotationSpeed": 0.4}]},
        {"name": "CancelTPSButton", "components": [
            {"type": "Button", "center": [1060, 480], "size": [90, 90], "onClick": ["#HUD:CancelTPS"]}]},
        {"name": "UltimateGroup", "children": [{"name": "UltimateButton", "active": False, "components": [
            {"type": "Button", "center": [1000, 320], "size": [96, 96], "onClick": ["#HUD:_Roll"]}], "children": [
            image("ultimateIcon", (1000, 320), (96, 96)),
            {"name": "hideUltimateButton", "active": False, "components": [
                {"type": "Image", "center": [1000, 320], "size": [96, 96], "touchable": True}],
             "children": [label("txtTimeUltimate", (1000, 320), "", (96, 96))]}]}]},
        {"name": "DanceOpen", "components": [
            {"type": "Button", "center": [80, 620], "size": [80, 80], "onClick": ["#HUD:_OpenDancePanel"]}]},
        {"name": "dancePanel", "active": False, "children": [{"name": "List"}]},
        {"name": "blockPanel", "active": False, "components": [{"type": "Image", "center": [640, 360], "size": [1280, 720]}]},
        {"name": "SettingsOpen", "components": [
            {"type": "Button", "center": [1220, 680], "size": [60, 60], "onClick": ["#HUD:_OpenSetting"]}]},
        {"name": "settingPanel", "active": False, "components": [{"type": "Image", "center": [640, 360], "size": [600, 400]}],
         "children": [
             {"name": "Quality", "components": [{"type": "Slider", "center": [640, 450], "size": [400, 30],
                                                  "minValue": 0, "maxValue": 2, "wholeNumbers": True}]},
             {"name": "Drag", "components": [{"type": "Slider", "center": [640, 390], "size": [400, 30],
                                               "minValue": 0.05, "maxValue": 1.0, "value": 0.25}]},
             label("musicStatus", (700, 330), "ON", (100, 40)),
             {"name": "MusicSwitch", "components": [
                 {"type": "Button", "center": [580, 330], "size": [100, 40], "onClick": ["#HUD:SwichMusicState"]}]},
             {"name": "Apply", "components": [
                 {"type": "Button", "center": [560, 220], "size": [140, 50], "onClick": ["#HUD:_SetGraphic"]}]},
             {"name": "Cancel", "components": [
                 {"type": "Button", "center": [720, 220], "size": [140, 50], "onClick": ["#HUD:_CancelSetting"]}]}]},
        {"name": "tutorialPanel", "active": False},
        {"name": "HealthPanel", "components": [
            {"type": "UIOnHealthController", "fillHealth": "#HUD/HealthPanel/Fill",
             "effectDownHealth": "#HUD/HealthPanel/Down", "effectUpHealth": "#HUD/HealthPanel/Up"}],
         "children": [image("Down", (200, 40), (300, 24)), image("Up", (200, 40), (300, 24)),
                      image("Fill", (200, 40), (300, 24))]},
        image("avt", (60, 40), (80, 80)),
        board,
        {"name": "coinPanel", "active": False, "components": [{"type": "Image", "center": [640, 360], "size": [500, 300]}],
         "children": [label("txtCoin", (640, 380), "0", (200, 60)),
                      {"name": "Collect", "components": [
                          {"type": "Button", "center": [640, 260], "size": [200, 60], "onClick": ["#Match:_GetCoin"]}]}]},
        {"name": "goHomeButton", "active": False, "components": [
            {"type": "Button", "center": [640, 120], "size": [240, 70], "onClick": ["#Arena:_GoHome"]}]},
        loading_panel(),
    ]
    return {"name": "HUD", "components": [gui], "children": children}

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
         "cameraC": "#CameraRig/Rest/Camera", "layerMask": 1}],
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
         "maxTimeRespawn": 10, "timeWaitBattle": 30, "audioListener": "#Listener", "gameMode": 0,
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
