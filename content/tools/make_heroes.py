#!/usr/bin/env python3
"""Writes templates/heroes/<Hero>.json for the ten heroes from the tuning table below, so
every hero shares one body layout: root (fighter, capsule), FPS rig with the camera point,
TPS body, head marker and hit volume. Run: python3 content/tools/make_heroes.py"""
import json, os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "templates", "heroes")

# id, name, speed m/s, damage per hit, max health, attack distance m, has ultimate, damage type
# Physics layers: 0 world, 8 fighters' bodies, 9 hit volumes. Ground is the world layer.
GROUND = 1

HEROES = [
    (0, "Heavy", 4.2, 9, 300, 14, False, 0),
    (1, "Soldier", 5.5, 22, 200, 18, False, 0),
    (2, "Sniper", 5.2, 60, 125, 30, False, 0),
    (3, "Robot", 4.8, 12, 220, 16, False, 0),
    (4, "Demoman", 5.0, 45, 175, 16, False, 1),
    (5, "Medic", 5.6, 60, 150, 9, False, 0),
    (6, "Engineer", 5.3, 30, 150, 3, True, 0),
    (7, "Scout", 7.0, 14, 125, 12, False, 0),
    (8, "Pyro", 5.6, 75, 175, 6, False, 3),
    (9, "Spy", 6.2, 80, 125, 2.5, True, 0),
]

def hero(hid, name, speed, damage, health, reach, ult, dtype):
    sprites = lambda kind: [f"Sprites/{kind}/{name}_0", f"Sprites/{kind}/{name}_1"]
    return {
        "name": name, "layer": 8,
        "components": [
            {"type": "Character", "heroID": hid, "heroName": name, "characterController": "#.",
             "characterMovement": "#.", "characterStat": "#.", "healthController": "#.",
             "skinned": "#TPS", "blueTeamMats": [f"{name}_blue"], "camFPSPos": "#FPS/CamPos",
             "FPSMesh": "#FPS/Arms", "handBlue": ["arms_blue"], "takeDamage": "#TakeDamage",
             "distanceActtack": reach, "hasUltimate": ult, "damageType": dtype,
             "heroAvatar": sprites("heroes"), "ultimateIcon": sprites("ultimate"), "heroPic": sprites("portrait"),
             "audioClips": ["Audio/voice/hello", "Audio/voice/taunt", "Audio/voice/cheer"]},
            {"type": "CharacterStat", "speed": speed, "damage": damage, "maxHealth": health, "helmetPos": "#TPS/Head"},
            {"type": "CharacterMovement", "FPS": "#FPS", "TPS": "#TPS", "groundCheck": "#GroundCheck",
             "TPSAnimatoe": "#.", "FPSAnimator": "#FPS", "characterController": "#.", "groundMask": GROUND,
             "jumpHeight": 1.6},
            {"type": "Animator", "controller": "fighter"},
            {"type": "CharacterIK", "left_Hand_IKtarget": "#TPS/LeftHandTarget"},
            {"type": "CharacterControllerM", "timeWaitUltimate": 12},
            {"type": "HealthController", "HeadUI": "#HeadUI"},
            {"type": "CapsuleMover", "radius": 0.4, "height": 1.8, "center": [0, 0.9, 0]},
            {"type": "AudioSource"},
        ],
        "children": [
            {"name": "GroundCheck", "position": [0, 0, 0]},
            {"name": "FPS", "position": [0, 1.6, 0], "components": [{"type": "Animator", "controller": "fighter"}],
             "children": [
                {"name": "CamPos"},
                {"name": "Arms", "position": [0.2, -0.25, 0.4],
                 "components": [{"type": "MeshVisual", "shape": "box", "size": [0.3, 0.2, 0.6], "materials": ["arms"]}]}]},
            {"name": "TPS", "active": False,
             "components": [{"type": "MeshVisual", "shape": "capsule", "size": [0.8, 1.8, 0.8], "materials": [name]}],
             "children": [{"name": "Head", "position": [0, 1.75, 0]},
                          {"name": "LeftHandTarget", "position": [-0.15, 1.25, 0.45]}]},
            {"name": "HeadUI", "position": [0, 2.3, 0],
             "components": [{"type": "UIOnHealthController", "character": "#.", "txtName": "#HeadUI/Name",
                             "fillHealth": "#HeadUI/Fill", "effectDownHealth": "#HeadUI/Down",
                             "effectUpHealth": "#HeadUI/Up", "uiLook": "#HeadUI"}],
             "children": [{"name": "Name", "components": [{"type": "Label", "touchable": False}]},
                          {"name": "Down", "components": [{"type": "Image", "touchable": False}]},
                          {"name": "Up", "components": [{"type": "Image", "touchable": False}]},
                          {"name": "Fill", "components": [{"type": "Image", "touchable": False}]}]},
            {"name": "TakeDamage", "active": False, "layer": 9,
             "components": [{"type": "CapsuleVolume", "isTrigger": True, "radius": 0.45, "height": 1.9,
                             "center": [0, 0.95, 0]}]},
        ],
    }

if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    for h in HEROES:
        with open(os.path.join(OUT, h[1] + ".json"), "w") as f:
            json.dump(hero(*h), f, indent=1)
            f.write("\n")
    print("wrote", len(HEROES), "heroes")
