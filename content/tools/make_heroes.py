#!/usr/bin/env python3
"""Writes the heroes and everything they fire, from the tuning table below:

  templates/heroes/<Hero>.json      the ten heroes, one body layout for all
  animation/<hero>.json             each hero's body controller (its attack clip is the bots' rate of fire)
  animation/fps_*.json, robot_gun.json, turret_gun.json
  templates/projectiles/, templates/effects/, templates/turret/Turret.json
  templates/Items/Helmets/<item id>.json   one per helmet the catalog sells

Body layout: root (Character, CharacterStat, CharacterMovement, Animator, CharacterIK, the hero's
controller, HealthController, CapsuleMover, a body CapsuleVolume that bots switch on, AudioSource)
with children GroundCheck, FPS (first-person rig: Animator, CamPos, Arms, weapon), TPS (third-person
body, its weapon, props and fire effects), HeadUI and TakeDamage (the hit volume, layer 9).
The body starts in third-person view; the arena switches the player's fighter to first person.

Run: python3 content/tools/make_heroes.py
"""
import copy, json, os

HERE = os.path.dirname(os.path.abspath(__file__))
CONTENT = os.path.join(HERE, "..")

# Physics layers: 0 world, 2 projectiles and damage volumes (never collide with each other),
# 8 fighters' bodies and turrets, 9 hit volumes. Ground is the world layer.
GROUND = 1
L_SHOT, L_BODY, L_HIT = 2, 8, 9


# The tuning table: every number the README's hero table lists comes from here.
#   speed m/s, health, damage per hit (flame and beam: per 15 physics steps of contact),
#   shot s between first-person shots, delay s from pressing fire to the first shot,
#   clip shots (0: none), reload s, ult s of cooldown in battle, reach m bots keep to targets,
#   clip: the body's attack clip (s) and its events (name, s) -- the bots' rate of fire.
HEROES = {
    "Heavy": dict(id=0, controller="HeavyController", speed=4.2, health=300, damage=9, shot=0.1, delay=0.25,
                  clip=0, reload=0, ult=10, reach=14, dtype=0, has_ult=False, pose="Sing",
                  attack=(0.6, [("_Shoot", 0.05), ("_Shoot", 0.2), ("_Shoot", 0.35), ("_Shoot", 0.5)]),
                  fps="fps_hold", shot_clip="Audio/shots/heavy", bullet="HeavyBullet",
                  intent="Slow and huge; spins up, then shreds whatever stays in front of its barrels."),
    "Soldier": dict(id=1, controller="SoldierController", speed=5.5, health=200, damage=20, shot=0.25, delay=0,
                    clip=8, reload=1.5, ult=10, reach=18, dtype=0, has_ult=False, pose="Sing",
                    attack=(0.6, [("_Shoot", 0.1)]), fps="fps_trigger", shot_clip="Audio/shots/soldier",
                    bullet="Bullet",
                    intent="The all-rounder: steady damage at mid range, a clip that rewards timing the reload."),
    "Sniper": dict(id=2, controller="SniperController", speed=5.2, health=125, damage=70, shot=1.2, delay=0,
                   clip=1, reload=0, ult=10, reach=30, dtype=0, has_ult=False, pose=None,
                   attack=(1.5, [("_Shoot", 0.5)]), fps="fps_trigger", shot_clip="Audio/shots/sniper",
                   bullet="SniperBullet",
                   intent="Fragile; one heavy shot a second from across the arena, never reloads."),
    "Robot": dict(id=3, controller="RobotController", speed=4.8, health=220, damage=12, shot=0.2, delay=0,
                  clip=0, reload=0, ult=10, reach=16, dtype=0, has_ult=False, pose=None,
                  attack=(1.0, []), fps="fps_trigger", shot_clip="Audio/shots/robot", bullet="Bullet",
                  guns=(0.5, [("_Shoot", 0.1)]),
                  intent="A walking pair of guns: sturdy and steady, both barrels firing at once."),
    "Demoman": dict(id=4, controller="DemomanController", speed=5.0, health=175, damage=55, shot=0.7, delay=0,
                    clip=4, reload=2.0, ult=10, reach=12, dtype=1, has_ult=False, pose=None,
                    attack=(1.4, [("_Shoot", 0.45)]), fps="fps_trigger", shot_clip="Audio/shots/demoman",
                    bullet=None,
                    intent="Area denial: lobbed grenades that burst on an enemy or after their fuse; hits groups."),
    "Medic": dict(id=5, controller="MedicController", speed=5.6, health=150, damage=10, shot=0, delay=0,
                  clip=0, reload=0, ult=10, reach=6, dtype=0, has_ult=False, pose=None,
                  attack=(1.0, [("_Shoot", 0.02)]), fps="fps_hold", shot_clip="Audio/beam", bullet=None,
                  intent="Keeps teammates alive with its beam (33 health a second) and still drains enemies."),
    "Engineer": dict(id=6, controller="EngineerController", speed=5.3, health=150, damage=35, shot=0.6, delay=0,
                     clip=0, reload=0, ult=20, reach=2.5, dtype=0, has_ult=True, pose="PlayGuitar",
                     attack=(0.9, [("_Shoot", 0.3), ("_OffKnife", 0.5)]), fps="fps_trigger",
                     shot_clip="Audio/wrench", bullet=None, swing=0.5,
                     intent="Holds ground: drops a turret frame, builds it in five wrench hits, the turret does the rest."),
    "Scout": dict(id=7, controller="ScoutController", speed=7.0, health=125, damage=12, shot=0.12, delay=0,
                  clip=12, reload=1.2, ult=10, reach=12, dtype=0, has_ult=False, pose="Rap",
                  attack=(0.45, [("_Shoot", 0.05), ("_Shoot", 0.25)]), fps="fps_trigger",
                  shot_clip="Audio/shots/scout", bullet="Bullet",
                  intent="The fastest: closes in, empties a quick clip, gets out before it is caught."),
    "Pyro": dict(id=8, controller="PyroController", speed=5.6, health=175, damage=18, shot=0, delay=0,
                 clip=0, reload=0, ult=10, reach=4.5, dtype=3, has_ult=False, pose=None,
                 attack=(1.0, [("_Shoot", 0.02)]), fps="fps_trigger", shot_clip="Audio/flame", bullet=None,
                 intent="Short range, 60 damage a second, sets every victim alight; deadly around corners."),
    "Spy": dict(id=9, controller="SpyController", speed=6.2, health=125, damage=70, shot=0.6, delay=0,
                clip=0, reload=0, ult=25, reach=2.0, dtype=0, has_ult=True, pose="Sing",
                attack=(0.9, [("_Shoot", 0.25), ("_OffKnife", 0.45)]), fps="fps_trigger",
                shot_clip="Audio/knife", bullet=None, invisible=10,
                intent="Turns invisible for ten seconds, walks past turrets and bases, stabs from behind."),
}

# Speeds stay at or below 30 m/s: 0.6 m per physics step, less than a fighter's body (0.8 m) or
# the arena's walls (1 m) are thick, so a shot cannot step over either between two steps.
PROJECTILES = {
    # name: speed m/s, life s, radius m
    "Bullet": (30, 2.0, 0.06),
    "HeavyBullet": (28, 1.5, 0.05),
    "SniperBullet": (30, 2.5, 0.05),
    "TurretBullet": (28, 1.5, 0.05),
}

TURRET = dict(health=150, damage=8, radius=14, turn=120, shot_clip=0.25, shot_event=0.05)

# What each hero holds, as models of content/render/figures.json.
WEAPON_MODEL = {"Heavy": "minigun", "Soldier": "rifle", "Sniper": "sniper_rifle", "Robot": "robot_gun",
                "Demoman": "grenade_launcher", "Medic": "medigun", "Engineer": "wrench", "Scout": "scattergun",
                "Pyro": "flamethrower", "Spy": "knife"}

# --------------------------------------------------------------------------- helpers

def write(rel, obj):
    path = os.path.join(CONTENT, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        json.dump(obj, f, indent=1)
        f.write("\n")

def mesh(shape, size, material=None, color=None):
    m = {"type": "MeshVisual", "shape": shape, "size": list(size)}
    if material:
        m["materials"] = [material]
    if color:
        m["color"] = list(color)
    return m

def obj(name, position=(0, 0, 0), components=(), children=(), **kw):
    o = {"name": name, "position": list(position)}
    o.update(kw)
    if components:
        o["components"] = list(components)
    if children:
        o["children"] = list(children)
    return o

def volume(name, position, size, tag, damage=True, active=False, enabled=True, layer=L_SHOT, look=None):
    comps = [{"type": "BoxVolume", "isTrigger": True, "size": list(size), "enabled": enabled}]
    if damage:
        comps.append({"type": "Damage"})
    # What the volume looks like while it is out (the flame's cone, the beam): a child turned
    # so that the shape's length runs along the volume, narrow end at the weapon.
    kids = [obj("Look", rotation=[-90, 0, 0], components=[mesh(*look)])] if look else []
    return obj(name, position, comps, kids, tag=tag, layer=layer, active=active)

def stream_look(name, reach, fps):
    """The Pyro's flame or the Medic's beam, filling its damage volume."""
    if name == "Pyro":
        return ("cone", (0.9 if fps else 1.1, reach, 0.9 if fps else 1.1), "flame")
    return ("cylinder", (0.1, reach, 0.1), "heal_beam")

def fires():
    # Fire effects on the body: hidden until a burning hit or a burning death.
    return [obj(f"Fire{i}", (0.15 * (i - 1), 0.6 + 0.4 * i, 0.1), [mesh("sphere", (0.35, 0.5, 0.35), "fire")],
                active=False) for i in range(3)]

# --------------------------------------------------------------------------- animation

def hero_controller(name, h):
    """The fighter controller with the hero's own attack clip."""
    with open(os.path.join(CONTENT, "animation", "fighter.json")) as f:
        c = json.load(f)
    c["description"] = (f"{name}'s body, made by tools/make_heroes.py from fighter.json: the attack clip "
                        f"is {h['attack'][0]} s with its events, the bots' rate of fire.")
    length, events = h["attack"]
    attack = next(l for l in c["layers"] if l["name"] == "Attack")
    shoot = next(s for s in attack["states"] if s["name"] == "Shoot")
    shoot["clip"]["length"] = length
    shoot["clip"]["events"] = [{"time": t, "name": n} for n, t in events]
    if not events:
        del shoot["clip"]["events"]
    # The controller also tells the body of each shot ("Fire"), as it tells the rig; the body
    # has no clip for it, but takes the parameter quietly.
    c["parameters"].append({"name": "Fire", "type": "bool" if h["fps"] == "fps_hold" else "trigger"})
    return c

def fps_controller(hold):
    """The first-person rig: "Fire" is a bool held with the button (Heavy, Medic) or a trigger per
    shot, "Random" picks one of two stabs. Every other parameter the movement sets is listed so
    that the rig's animator takes them quietly."""
    params = [{"name": n, "type": "float"} for n in ("V", "X", "Y", "AimH", "H")]
    params += [{"name": n, "type": "bool"} for n in ("Aim", "Shoot", "Jump")]
    params += [{"name": "Fire", "type": "bool" if hold else "trigger"}, {"name": "Random", "type": "int"},
               {"name": "Reload", "type": "trigger"}, {"name": "DeathType", "type": "int"},
               {"name": "Death", "type": "trigger"}, {"name": "Relive", "type": "trigger"}]
    if hold:
        fire_in = [{"from": "Idle", "to": "Fire", "conditions": [{"param": "Fire"}]},
                   {"from": "Fire", "to": "Idle", "conditions": [{"param": "Fire", "op": "false"}]}]
        fire_state = {"name": "Fire", "clip": {"name": "fire_loop", "length": 0.5, "loop": True}}
    else:
        fire_in = [{"from": "*", "to": "Fire", "conditions": [{"param": "Fire"}], "toSelf": True},
                   {"from": "Fire", "to": "Idle", "exitTime": True}]
        fire_state = {"name": "Fire", "clip": {"name": "fire", "length": 0.15}}
    return {
        "description": ("First-person rig, made by tools/make_heroes.py: arms and weapon only. "
                        + ("Fire is held." if hold else "Fire is one trigger per shot.")),
        "parameters": params,
        "layers": [{
            "name": "Arms", "weight": 1, "defaultState": "Idle",
            "states": [{"name": "Idle", "clip": {"name": "idle", "length": 2.0, "loop": True}}, fire_state,
                       {"name": "Reload", "clip": {"name": "reload", "length": 1.0}}],
            "transitions": [{"from": "*", "to": "Reload", "conditions": [{"param": "Reload"}]},
                            {"from": "Reload", "to": "Idle", "exitTime": True}] + fire_in}],
    }

def gun_controller(desc, length, events, end_events=(("_EndShoot", 0.0),)):
    """A gun that fires by its own clip while "Shoot" is on (the robot's guns, the turret).
    `end_events` mark the end of a burst, for a gun whose owner answers them."""
    return {
        "description": desc,
        "parameters": [{"name": "Shoot", "type": "bool"}, {"name": "Death", "type": "trigger"}],
        "layers": [{
            "name": "Gun", "weight": 1, "defaultState": "Idle",
            "states": [{"name": "Idle", "clip": {"name": "idle", "length": 1.0, "loop": True}},
                       {"name": "Fire", "clip": {"name": "fire", "length": length, "loop": True,
                                                 "events": [{"time": t, "name": n} for n, t in events]}},
                       {"name": "FireEnd", "clip": {"name": "fire_end", "length": 0.1,
                                                    "events": [{"time": t, "name": n} for n, t in end_events]}},
                       {"name": "Dead", "clip": {"name": "dead", "length": 1.0}}],
            "transitions": [{"from": "*", "to": "Dead", "conditions": [{"param": "Death"}]},
                            {"from": "Idle", "to": "Fire", "conditions": [{"param": "Shoot"}]},
                            {"from": "Fire", "to": "FireEnd", "conditions": [{"param": "Shoot", "op": "false"}]},
                            {"from": "FireEnd", "to": "Idle", "exitTime": True}]}],
    }

# --------------------------------------------------------------------------- heroes

def first_person_weapon(name, h):
    """Children of the FPS rig: the weapon, its muzzles and volumes."""
    # Held low and to the right, a little smaller than life, so the view stays open.
    gun = obj("Weapon", (0.2, -0.25, 0.6), [mesh("model:" + WEAPON_MODEL[name], (0.12, 0.14, 0.7), f"{name}_weapon")],
              scale=[0.7, 0.7, 0.7])
    kids = [obj("CamPos"), obj("Arms", (0.16, -0.3, 0.4), [mesh("figure:Arms", (0.3, 0.2, 0.5), "arms")],
                               scale=[0.75, 0.75, 0.75]), gun]
    muzzle_pitch = -8 if name == "Demoman" else 0
    if name == "Heavy":
        kids += [obj(f"Barrel{i}", (0.18 + 0.04 * i, -0.16 - 0.03 * (i % 2), 0.95)) for i in range(3)]
    elif name in ("Pyro", "Medic"):
        reach = 4.0 if name == "Pyro" else 7.0
        kids.append(volume("Flame" if name == "Pyro" else "Beam", (0.2, -0.2, 0.55 + reach / 2),
                           (0.8 if name == "Pyro" else 0.5, 0.8 if name == "Pyro" else 0.5, reach), "ThrowFire",
                           look=stream_look(name, reach, True)))
    elif name == "Spy":
        kids.append(volume("Knife", (0.2, -0.2, 0.9), (0.4, 0.6, 1.2), "Bullet"))
    elif name == "Engineer":
        # The wrench volume stays shown; its collider is what a swing switches on.
        kids.append(volume("Wrench", (0.2, -0.2, 0.95), (0.6, 0.8, 1.3), "Bullet", active=True, enabled=False))
    else:
        kids.append(obj("Muzzle", (0.22, -0.18, 0.95), rotation=[muzzle_pitch, 0, 0]))
    return kids

def third_person_body(name, h):
    """Children of the TPS body: head and hand points, weapon with muzzles or volumes, props, fires."""
    kids = [obj("Head", (0, 1.75, 0)), obj("LeftHandTarget", (-0.15, 1.25, 0.45))]
    gun_children = []
    muzzle_pitch = -8 if name == "Demoman" else 0
    if name == "Heavy":
        gun_children = [obj(f"Muzzle{i}", (0.04 * (i - 1), 0, 0.5)) for i in range(3)]
    elif name == "Robot":
        for i, x in enumerate((-0.45, 0.45)):
            # Each gun fires by its own clip; the relay hands its shots to the robot's controller.
            comps = [mesh("model:robot_gun", (0.2, 0.2, 0.8), "Robot_gun"), {"type": "Animator", "controller": "robot_gun"},
                     {"type": "BotGun", "robotController": "#.", "indexGun": i}]
            kids.append(obj(f"Gun{i}", (x, 1.3, 0.55), comps))
    elif name in ("Pyro", "Medic"):
        reach = 4.0 if name == "Pyro" else 7.0
        gun_children = [volume("Flame" if name == "Pyro" else "Beam", (0, 0, 0.3 + reach / 2),
                               (0.9 if name == "Pyro" else 0.5, 0.9 if name == "Pyro" else 0.5, reach), "ThrowFire",
                               look=stream_look(name, reach, False))]
    elif name == "Spy":
        gun_children = [volume("Knife", (0, 0, 0.5), (0.5, 0.8, 1.2), "Bullet")]
    elif name == "Engineer":
        gun_children = [volume("WrenchVolume", (0, 0, 0.6), (0.7, 0.9, 1.4), "Bullet")]
    else:
        gun_children = [obj("Muzzle0", (0, 0, 0.55), rotation=[muzzle_pitch, 0, 0])]
    if name != "Robot":
        kids.append(obj("Gun", (0.25, 1.3, 0.35), [mesh("model:" + WEAPON_MODEL[name], (0.12, 0.15, 0.7),
                                                        f"{name}_weapon")], gun_children))
    if h["pose"] in ("Sing", "Rap") and name != "Spy":
        kids.append(obj("Mic", (-0.12, 1.62, 0.22), [mesh("model:mic", (0.05, 0.25, 0.05), "mic")], active=False))
    if name == "Spy":
        kids += [obj("Violin", (-0.2, 1.4, 0.3), [mesh("model:violin", (0.2, 0.1, 0.6), "violin")], active=False),
                 obj("Pole", (0.3, 0.9, 0.3), [mesh("cylinder", (0.04, 1.8, 0.04), "pole")], active=False)]
    if name == "Engineer":
        kids += [obj("ToolBox", (-0.38, 0.5, 0.1), [mesh("model:toolbox", (0.45, 0.3, 0.25), "toolbox")]),
                 obj("Guitar", (0, 1.15, 0.3), [mesh("model:guitar", (0.35, 0.9, 0.1), "guitar")], active=False)]
    # The other team's briefcase on the carrier's back, by the briefcase's team; shown while
    # it is carried (Capture The Flag).
    kids += [obj(f"ValiVisual{t}", (0, 1.2, -0.3), [mesh("model:briefcase", (0.6, 0.45, 0.18), color=c)], active=False)
             for t, c in ((0, (0.85, 0.2, 0.15)), (1, (0.15, 0.3, 0.85)))]
    kids += fires()
    return kids

def controller_component(name, h):
    c = {"type": h["controller"], "timeWaitUltimate": h["ult"], "timeShot": h["shot"] or 0.1,
         "timeFireDelay": h["delay"], "clipBulletAmount": max(h["clip"], 1), "timeReload": h["reload"] or 1.0,
         "shootSound": h["shot_clip"], "weapon": "#TPS/Gun" if name != "Robot" else None,
         "valiVisuals": ["#TPS/ValiVisual0", "#TPS/ValiVisual1"]}
    if c["weapon"] is None:
        del c["weapon"]
    if name == "Heavy":
        c.update(bulletPrefap="@projectiles/HeavyBullet", shootPoints=[f"#TPS/Gun/Muzzle{i}" for i in range(3)],
                 shotPointsFPS=[f"#FPS/Barrel{i}" for i in range(3)], mic="#TPS/Mic", gun="#TPS/Gun")
    elif name in ("Soldier", "Scout"):
        c.update(bulletPrefap="@projectiles/" + h["bullet"], shootPoints=["#TPS/Gun/Muzzle0"],
                 shotPointFPS="#FPS/Muzzle", mic="#TPS/Mic", gun="#TPS/Gun")
    elif name == "Sniper":
        c.update(bulletPrefap="@projectiles/SniperBullet", shootPoints=["#TPS/Gun/Muzzle0"],
                 shotPointFPS="#FPS/Muzzle")
    elif name == "Robot":
        c.update(bulletPrefap="@projectiles/Bullet", shootPoints=["#TPS/Gun0", "#TPS/Gun1"],
                 shotPointFPS="#FPS/Muzzle")
    elif name == "Demoman":
        c.update(bulletPrefap="@projectiles/Grenade", shootPoints=["#TPS/Gun/Muzzle0"], shotPointFPS="#FPS/Muzzle")
    elif name == "Pyro":
        c.update(bulletPrefap="#TPS/Gun/Flame", bulletFPS="#FPS/Flame")
    elif name == "Medic":
        c.update(bulletPrefap="#TPS/Gun/Beam", bulletFPS="#FPS/Beam")
    elif name == "Spy":
        c.update(bulletPrefap="#TPS/Gun/Knife", knifeFPS="#FPS/Knife", FPSSkin="#FPS/Arms",
                 throwMaterials=["arms_invisible", "arms_invisible", "Spy_invisible"],
                 botThrowMaterial=["Spy_invisible_bot"], violon="#TPS/Violin", pole="#TPS/Pole",
                 timeUltimate=h["invisible"])
    elif name == "Engineer":
        c.update(bulletPrefap="#TPS/Gun/WrenchVolume", wrenchFPS="#FPS/Wrench", toolBox="#TPS/ToolBox",
                 toolBoxPrefap="@turret/Turret", toolBox0="#TPS/ToolBox", blueMat="toolbox_blue",
                 guitar="#TPS/Guitar", timeSwing=h["swing"])
    return c

def hero(name, h):
    sprites = lambda kind: [f"Sprites/{kind}/{name}_0", f"Sprites/{kind}/{name}_1"]
    return {
        "name": name, "tag": "Player", "layer": L_BODY,
        "components": [
            {"type": "Character", "heroID": h["id"], "heroName": name, "characterController": "#.",
             "characterMovement": "#.", "characterStat": "#.", "healthController": "#.",
             "skinned": "#TPS", "blueTeamMats": [f"{name}_blue"], "camFPSPos": "#FPS/CamPos",
             "FPSMesh": "#FPS/Arms", "handBlue": ["arms_blue"], "takeDamage": "#TakeDamage",
             "distanceActtack": h["reach"], "hasUltimate": h["has_ult"], "damageType": h["dtype"],
             "heroAvatar": sprites("heroes"), "ultimateIcon": sprites("ultimate"), "heroPic": sprites("portrait"),
             "audioClips": ["Audio/voice/hello", "Audio/voice/taunt", "Audio/voice/cheer"]},
            {"type": "CharacterStat", "speed": h["speed"], "damage": h["damage"], "maxHealth": h["health"],
             "helmetPos": "#TPS/Head"},
            {"type": "CharacterMovement", "FPS": "#FPS", "TPS": "#TPS", "groundCheck": "#GroundCheck",
             "TPSAnimatoe": "#.", "FPSAnimator": "#FPS", "characterController": "#.", "groundMask": GROUND,
             "jumpHeight": 1.6},
            {"type": "Animator", "controller": name.lower()},
            {"type": "CharacterIK", "left_Hand_IKtarget": "#TPS/LeftHandTarget"},
            controller_component(name, h),
            {"type": "HealthController", "HeadUI": "#HeadUI", "fires": [f"#TPS/Fire{i}" for i in range(3)]},
            {"type": "CapsuleMover", "radius": 0.4, "height": 1.8, "center": [0, 0.9, 0]},
            # The body collider of a fighter that no capsule mover walks (bots, practice targets).
            {"type": "CapsuleVolume", "enabled": False, "radius": 0.4, "height": 1.8, "center": [0, 0.9, 0]},
            {"type": "AudioSource"},
        ],
        "children": [
            obj("GroundCheck"),
            obj("FPS", (0, 1.6, 0), [{"type": "Animator", "controller": h["fps"]}],
                first_person_weapon(name, h), active=False),
            obj("TPS", (0, 0, 0), [mesh("figure:" + name, (0.8, 1.8, 0.8), name)], third_person_body(name, h)),
            obj("HeadUI", (0, 2.3, 0),
                [{"type": "Canvas", "worldSpace": True}, {"type": "UIOnHealthController", "character": "#.", "txtName": "#HeadUI/Name",
                  "fillHealth": "#HeadUI/Fill", "effectDownHealth": "#HeadUI/Down",
                  "effectUpHealth": "#HeadUI/Up", "uiLook": "#HeadUI", "local": "#HeadUI/Local",
                  "mineLocal": "Sprites/ui/locator_mine"}],
                [obj("Name", components=[{"type": "Label", "touchable": False}]),
                 obj("Down", components=[{"type": "Image", "touchable": False}]),
                 obj("Up", components=[{"type": "Image", "touchable": False, "fillAmount": 0}]),
                 obj("Fill", components=[{"type": "Image", "touchable": False}]),
                 obj("Local", components=[{"type": "Image", "touchable": False,
                                           "sprite": "Sprites/ui/locator_mate"}], active=False)]),
            obj("TakeDamage", (0, 0, 0),
                [{"type": "CapsuleVolume", "isTrigger": True, "radius": 0.45, "height": 1.9, "center": [0, 0.95, 0]},
                 {"type": "TakeDamage", "healthController": "#."}], layer=L_HIT, active=False),
        ],
    }

# --------------------------------------------------------------------------- what heroes fire

def projectile(name, speed, life, radius):
    return {"name": name, "tag": "Bullet", "layer": L_SHOT,
            "components": [
                {"type": "BulletController", "speed": speed, "timeLife": life, "muzzleTemplate": "@effects/Muzzle",
                 "hitTemplate": "@effects/Impact", "hitSFX": "Audio/impact", "timeVFX": 1, "timeTouchTakeDamage": 0.1},
                {"type": "Damage"},
                {"type": "SphereVolume", "radius": radius},
                {"type": "BodyComponent", "mass": 0.05, "useGravity": False, "continuous": True},
                mesh("sphere", (2 * radius, 2 * radius, 2 * radius), "tracer")]}

def grenade():
    return {"name": "Grenade", "tag": "Nade", "layer": L_SHOT,
            "components": [
                {"type": "BodyComponent", "mass": 1, "drag": 0.1, "angularDrag": 0.5},
                {"type": "CapsuleVolume", "radius": 0.12, "height": 0.36},
                {"type": "DemomanNadeController", "force": 800, "explosion": "#Explosion", "nade": "#Model",
                 "damageManager": "#Blast", "colliderDamage": "#Blast", "capsule": "#."}],
            "children": [
                obj("Model", components=[mesh("capsule", (0.24, 0.36, 0.24), "grenade")]),
                obj("Explosion", components=[mesh("sphere", (7, 7, 7), "explosion"),
                                             {"type": "AudioSource", "clip": "Audio/blast", "playOnBegin": True}],
                    active=False),
                obj("Blast", components=[{"type": "SphereVolume", "isTrigger": True, "radius": 3.5},
                                         {"type": "Damage"}], tag="Bullet", layer=L_SHOT, active=False)]}

def turret():
    t = TURRET
    # The build stages as models of content/render/figures.json (each at its stage's origin).
    look = {0: "model:turret_plate", 1: "model:turret_legs", 2: "model:turret_body", 3: "model:turret_neck",
            4: "model:turret_ring", 5: "box"}
    stage = lambda i, size, pos, kids=(): obj(f"Stage{i}", pos, [mesh(look[i], size, "turret")], kids,
                                              active=(i == 0))
    head = obj("Head", (0, 0.55, 0), [mesh("model:turret_head", (0.5, 0.35, 0.5), "turret")], [
        obj("Gun", (0, 0, 0.35), [mesh("model:turret_gun", (0.15, 0.15, 0.6), "turret_gun"),
                                  {"type": "Animator", "controller": "turret_gun"}],
            [obj("Muzzle", (0, 0, 0.75))])])
    return {"name": "Turret", "tag": "Turret", "layer": L_BODY,
            "components": [
                {"type": "TurretHealthController", "maxHealth": t["health"], "HeadUI": "#HeadUI",
                 "components": [f"#Stage{i}" for i in range(6)], "boxColliders": ["#Body"],
                 "mesh": "#Stage1", "mesh1": "#Stage2", "mesh2": "#Stage3", "blueTeam": "turret_blue",
                 "blue1": "turret_blue", "fires": ["#Fire0"]},
                {"type": "EngineerTurretController", "enabled": False, "topTurret": "#Stage5/Head",
                 "speedRotate": t["turn"], "sphereCollider": "#.", "gunAnimator": "#Stage5/Head/Gun",
                 "shootPoint": "#Stage5/Head/Gun/Muzzle", "bulletPrefap": "@projectiles/TurretBullet",
                 "damage": t["damage"], "audioSource": "#.", "shootSound": "Audio/shots/turret"},
                {"type": "SphereVolume", "isTrigger": True, "radius": t["radius"], "enabled": False},
                {"type": "AudioSource"}],
            "children": [
                stage(0, (0.8, 0.15, 0.8), (0, 0.05, 0)),
                stage(1, (0.6, 0.3, 0.6), (0, 0.15, 0)),
                stage(2, (0.5, 0.5, 0.5), (0, 0.35, 0)),
                stage(3, (0.3, 0.4, 0.3), (0, 0.6, 0)),
                stage(4, (0.45, 0.2, 0.45), (0, 0.8, 0)),
                stage(5, (0.1, 0.1, 0.1), (0, 0.3, 0), [head]),
                obj("Body", (0, 0.5, 0), [{"type": "BoxVolume", "size": [0.8, 1.0, 0.8]}], tag="Turret", layer=L_BODY),
                obj("TakeDamage", (0, 0.5, 0), [{"type": "BoxVolume", "isTrigger": True, "size": [0.9, 1.1, 0.9]},
                                                {"type": "TakeDamage", "healthController": "#."}], layer=L_HIT),
                obj("Fire0", (0, 0.9, 0), [mesh("sphere", (0.5, 0.6, 0.5), "fire")], active=False),
                obj("HeadUI", (0, 1.6, 0),
                    [{"type": "Canvas", "worldSpace": True},
                     {"type": "UIOnHealthController", "character": "#.", "fillHealth": "#HeadUI/Fill",
                      "effectDownHealth": "#HeadUI/Down", "effectUpHealth": "#HeadUI/Up", "uiLook": "#HeadUI"}],
                    [obj("Down", components=[{"type": "Image", "touchable": False, "fillAmount": 0}]),
                     obj("Up", components=[{"type": "Image", "touchable": False, "fillAmount": 0}]),
                     obj("Fill", components=[{"type": "Image", "touchable": False, "fillAmount": 0}])])]}

def helmets():
    """One helmet template per helmet item of the catalog."""
    path = os.path.join(CONTENT, "backend", "catalog.json")
    with open(path) as f:
        items = json.load(f)["items"]
    shapes = ["sphere", "box", "cylinder"]
    out = {}
    for n, item in enumerate(i for i in items if i["itemClass"] == "helmet"):
        out[item["itemId"]] = {"name": item["itemId"], "components": [
            mesh(shapes[n % 3], (0.42, 0.22, 0.42), item["itemId"])]}
    return out

def main():
    for name, h in HEROES.items():
        write(f"templates/heroes/{name}.json", hero(name, h))
        write(f"animation/{name.lower()}.json", hero_controller(name, h))
    write("animation/fps_trigger.json", fps_controller(False))
    write("animation/fps_hold.json", fps_controller(True))
    length, events = HEROES["Robot"]["guns"]
    write("animation/robot_gun.json", gun_controller(
        "One of the robot's guns, made by tools/make_heroes.py: fires by its own clip while Shoot is on.",
        length, events))
    write("animation/turret_gun.json", gun_controller(
        "The turret's gun, made by tools/make_heroes.py: its clip is the turret's rate of fire.",
        # The turret's controller stops firing by its own aim, so its burst has no end event.
        TURRET["shot_clip"], [("_Shoot", TURRET["shot_event"])], end_events=()))
    for name, (speed, life, radius) in PROJECTILES.items():
        write(f"templates/projectiles/{name}.json", projectile(name, speed, life, radius))
    write("templates/projectiles/Grenade.json", grenade())
    write("templates/effects/Muzzle.json", {"name": "Muzzle", "components": [mesh("sphere", (0.15, 0.15, 0.3), "muzzle_flash")]})
    write("templates/effects/Impact.json", {"name": "Impact", "components": [mesh("sphere", (0.2, 0.2, 0.05), "impact")]})
    write("templates/turret/Turret.json", turret())
    hs = helmets()
    for item_id, t in hs.items():
        write(f"templates/Items/Helmets/{item_id}.json", t)
    print("wrote", len(HEROES), "heroes,", len(PROJECTILES) + 1, "projectiles, the turret and", len(hs), "helmets")

def readme_table():
    """The hero table of content/README.md, from the same numbers (python3 make_heroes.py --table)."""
    rows = ["| id | Hero | speed m/s | health | damage | shot s | fire delay s | clip | reload s | ult cooldown s "
            "| reach m | attack clip (bots) | intent |",
            "|---|---|---|---|---|---|---|---|---|---|---|---|---|"]
    for name, h in sorted(HEROES.items(), key=lambda kv: kv[1]["id"]):
        length, events = h["attack"]
        if name == "Robot":
            glen, gev = h["guns"]
            clip = f"2 guns, each {glen} s: " + ", ".join(f"{n} {t}" for n, t in gev)
        else:
            clip = f"{length} s: " + ", ".join(f"{n} {t}" for n, t in events)
        per_step = name in ("Pyro", "Medic")
        dmg = f"{h['damage']} (/15 per step)" if per_step else str(h["damage"])
        shot = "held" if per_step else str(h["shot"])
        clip_n = "never empties" if name == "Sniper" else (str(h["clip"]) if h["clip"] else "none")
        reload = str(h["reload"]) if h["reload"] else "-"
        ult = str(h["ult"]) if h["has_ult"] else "pose only" if h["pose"] else "-"
        rows.append(f"| {h['id']} | {name} | {h['speed']} | {h['health']} | {dmg} | {shot} | {h['delay']} | {clip_n} "
                    f"| {reload} | {ult} | {h['reach']} | {clip} | {h['intent']} |")
    return "\n".join(rows)

if __name__ == "__main__":
    import sys
    if "--table" in sys.argv:
        print(readme_table())
    else:
        main()
