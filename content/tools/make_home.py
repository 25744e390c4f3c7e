#!/usr/bin/env python3
"""Writes scenes/home.json: the home scene. The game state, the advert object, sign-in, the home
screen and the shop, the hero on show, and every screen of the home as widgets on the 1280 x 720
canvas (origin bottom-left).

Touches go to the topmost widget, and the last object made lies on top: the canvas lists the
screens from the bottom up, and every dialog that must take all touches while it shows has a
full-screen backdrop (a button without wiring) as its own widget.
Run from anywhere: python3 content/tools/make_home.py"""
import json, os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "scenes", "home.json")

# The arena's hero order: a card's id is the hero id that "character_use" and the arena use.
HEROES = ["Heavy", "Soldier", "Sniper", "Robot", "Demoman", "Medic", "Engineer", "Scout", "Pyro", "Spy"]

def label(name, center, text="", size=(200, 40), font=24, active=True):
    return {"name": name, "active": active,
            "components": [{"type": "Label", "text": text, "center": list(center), "size": list(size), "fontSize": font}]}

def image(name, center, size=(64, 64), sprite=None, active=True):
    c = {"type": "Image", "center": list(center), "size": list(size), "touchable": False}
    if sprite:
        c["sprite"] = sprite
    return {"name": name, "active": active, "components": [c]}

def button(name, center, size, wire, text=None, font=24, children=None, active=True):
    o = {"name": name, "active": active,
         "components": [{"type": "Button", "center": list(center), "size": list(size), "onClick": [wire] if wire else []}]}
    kids = []
    if text is not None:
        kids.append(label("Text", center, text, (size[0] - 20, min(size[1], 40)), font))
    kids += children or []
    if kids:
        o["children"] = kids
    return o

# How a screen's backdrop looks: a dialog's card, or a dimming of everything behind it.
PANEL = [0.07, 0.09, 0.13, 0.94]
DIM = [0.02, 0.03, 0.05, 0.72]

def panel(name, children, active=False, backdrop=None, look=None):
    """A screen. `backdrop` (centre, size) makes it take every touch in that rectangle; the
    client draws it as a card (or, full-screen, a dimming) unless `look` gives its colour."""
    o = {"name": name, "active": active, "children": children}
    if backdrop:
        full = backdrop == FULL
        o["components"] = [{"type": "Button", "center": list(backdrop[0]), "size": list(backdrop[1])},
                           {"type": "Image", "center": list(backdrop[0]), "size": list(backdrop[1]),
                            "color": look or (DIM if full else PANEL), "touchable": False}]
    return o

FULL = ((640, 360), (1280, 720))
H = "#HomeManager:"
S = "#ShopManager:"

def card(i, hero):
    x = 200 + (i % 5) * 220
    y = 470 if i < 5 else 230
    p = f"#Canvas/ClassesPanel/Card{i}"
    return {
        "name": f"Card{i}",
        "components": [
            {"type": "Button", "center": [x, y], "size": [200, 220], "onClick": [f"{p}:Select"]},
            {"type": "HeroShop", "id": i, "nameHero": hero, "level": "1",
             "txtName": f"{p}/Name", "txtCoin": f"{p}/Coin", "txtDiamond": f"{p}/Diamond",
             "lockPanel": f"{p}/Lock", "sale": f"{p}/Sale", "heroPrefap": f"@heroes/{hero}", "avt": f"{p}/Avt"}],
        "children": [
            label("Name", (x, y - 90), hero, (180, 30)),
            label("Coin", (x - 50, y - 60), "free", (80, 24), 18),
            label("Diamond", (x + 50, y - 60), "", (80, 24), 18),
            image("Avt", (x, y + 20), (150, 150), f"Sprites/heroes/{hero}_0"),
            image("Lock", (x, y), (200, 220), "Sprites/ui/lock", active=False),
            label("Sale", (x + 70, y + 95), "Sale", (60, 24), 18, active=False)]}

def picker_button(i, hero):
    x = 200 + (i % 5) * 220
    y = 470 if i < 5 else 250
    return button(f"Hero{i}", (x, y), (190, 190), f"#Canvas/SelectHeroFirstTimePanel:_Select:{i}", None, children=[
        image("Frame", (x, y), (200, 200), "Sprites/ui/frame"),
        image("Avt", (x, y + 10), (150, 150), f"Sprites/heroes/{hero}_0"),
        label("Name", (x, y - 80), hero, (180, 30), 20)])

def canvas():
    top = panel("TopPanel", [
        label("txtName", (160, 680), "", (260, 40)),
        image("CoinIcon", (830, 680), (36, 36), "Sprites/ui/coin"),
        label("txtCoin", (900, 680), "0", (140, 40)),
        image("DiamondIcon", (1030, 680), (36, 36), "Sprites/ui/diamond"),
        label("txtDiamond", (1100, 680), "0", (140, 40)),
        # The rewarded-video offer; the shop shows it once a hero is on show.
        button("CoinBtn", (1175, 680), (44, 44), H + "_GetMoreCoin", "+", active=False),
        button("SettingBtn", (1240, 680), (60, 60), H + "_OpenSetting", "Set", 18),
        button("MoreClass", (80, 590), (110, 110), S + "OpenClassesPanel", None, children=[
            image("Avt", (80, 600), (96, 96)), label("Text", (80, 530), "Heroes", (110, 30), 20)]),
        # Diagnostics; the home screen shows it only under the advert object's test switch.
        label("txtLog", (640, 640), "", (700, 30), 16)])
    bottom = panel("BottomPanel", [
        label("txtSpeed", (1100, 300), "", (220, 32), 20),
        label("txtHealth", (1100, 260), "", (220, 32), 20),
        label("txtDamage", (1100, 220), "", (220, 32), 20),
        button("ShopBtn", (160, 70), (200, 80), S + "_OpenShop", "Shop", 28),
        button("BattleBtn", (1100, 70), (260, 80), H + "_SelectMode", "Battle", 32)])
    classes = panel("ClassesPanel", [card(i, h) for i, h in enumerate(HEROES)] + [
        label("Title", (640, 680), "Choose a hero", (400, 50), 32),
        button("SelectBtn", (1100, 60), (220, 70), S + "_Select", "Select"),
        button("HomeBtn", (180, 60), (220, 70), H + "_Home", "Back")], backdrop=FULL)
    shop = panel("ShopPanel", [
        label("Title", (860, 630), "Shop", (300, 50), 32),
        {"name": "Content"},
        button("CloseShopBtn", (1200, 630), (80, 50), S + "_CloseShop", "X")],
        backdrop=((860, 380), (800, 540)))
    buy = panel("BuyPanel", [
        button("CoinGroup", (760, 150), (200, 64), S + "BuyWithCoin", None,
               children=[label("txtBuyCoin", (780, 150), "", (140, 40)), image("Icon", (690, 150), (32, 32), "Sprites/ui/coin")]),
        button("DiamondGroup", (980, 150), (200, 64), S + "BuyWithDiamond", None,
               children=[label("txtBuyDiamond", (1000, 150), "", (140, 40)),
                         image("Icon", (910, 150), (32, 32), "Sprites/ui/diamond")])])
    modes = panel("GameModesPanel", [
        button("CompetitiveBtn", (1100, 260), (300, 80), H + "_BattleCompetitive", "Competitive", 26),
        button("CaptureTheFlagBtn", (1100, 170), (300, 80), H + "_BattleCaptureTheFlag", "Capture The Flag", 26)],
        backdrop=((1100, 215), (320, 190)))
    matching = panel("MatchingPanel", [
        label("Title", (640, 520), "Finding players...", (500, 50), 32),
        label("txtGameMode", (640, 460), "", (400, 50), 30),
        label("txtTimeMatching", (640, 400), "0", (200, 50), 30),
        button("BtnCancel", (640, 280), (220, 60), H + "_CancelBattle", "Cancel")], backdrop=FULL)
    setting = panel("SettingPanel", [
        label("Title", (640, 600), "Graphics quality", (400, 50), 30),
        {"name": "Quality", "components": [{"type": "Slider", "center": [640, 540], "size": [400, 30],
                                             "minValue": 0, "maxValue": 2, "wholeNumbers": True, "value": 2}]},
        label("Low", (440, 505), "Low", (100, 30), 18), label("High", (840, 505), "High", (100, 30), 18),
        label("MusicVolumeLabel", (640, 460), "Music volume", (400, 30), 20),
        {"name": "MusicVolume", "components": [{"type": "Slider", "center": [640, 428], "size": [400, 30],
                                                 "minValue": 0, "maxValue": 1, "value": 1}]},
        label("EffectsVolumeLabel", (640, 385), "Effects volume", (400, 30), 20),
        {"name": "EffectsVolume", "components": [{"type": "Slider", "center": [640, 353], "size": [400, 30],
                                                   "minValue": 0, "maxValue": 1, "value": 1}]},
        button("DifficultySwitch", (640, 285), (260, 56), "#Canvas/SettingPanel:_NextDifficulty", "Bots: Normal", 24),
        button("Apply", (560, 200), (180, 60), H + "_SetGraphic", "Apply"),
        button("Cancel", (740, 200), (180, 60), H + "_CancelSetting", "Cancel")], backdrop=FULL)
    # The volumes and the bots' level, shared with the match's settings (game/profile/play_settings.h).
    setting["components"].append({"type": "PlaySettings", "musicSlider": "#Canvas/SettingPanel/MusicVolume",
                                  "effectsSlider": "#Canvas/SettingPanel/EffectsVolume",
                                  "txtDifficulty": "#Canvas/SettingPanel/DifficultySwitch/Text"})
    hide = panel("HidePanel", [], backdrop=FULL)
    confirm = panel("ConfirmPanel", [
        label("txtConfirmTitle", (640, 470), "", (800, 50), 28),
        image("imgConfirmAvt", (640, 370), (128, 128)),
        button("BtnOk", (540, 250), (180, 60), S + "_ConfirmBuy", "OK"),
        button("BtnCancel", (740, 250), (180, 60), S + "_CancelConfirm", "Cancel")],
        backdrop=((640, 360), (860, 380)))
    not_enough = panel("NotEnoughPanel", [
        label("Message", (640, 450), "Not enough currency", (600, 50), 30),
        button("GetMore", (640, 340), (360, 64), H + "_GetMoreCoin", "Watch a video", 26),
        button("BtnCancel", (640, 250), (220, 60), S + "_CancelNotEnough", "Cancel")],
        backdrop=((640, 360), (700, 340)))
    watch = panel("ConfirmWatchPanel", [
        label("txtConfirmWatch", (640, 440), "", (800, 50), 28),
        button("Yes", (540, 320), (180, 60), H + "_YesWatchAds", "Yes"),
        button("No", (740, 320), (180, 60), H + "_NoWatchAds", "No")], backdrop=FULL)
    limit = panel("LimitAdsPanel", [
        label("Message", (640, 420), "No video right now, try again later", (800, 50), 28),
        button("BtnOk", (640, 320), (200, 60), H + "_OKLimitAds", "OK")], backdrop=FULL)
    complete = panel("CompletePanel", [
        image("imgComplete", (640, 520), (128, 128), "Sprites/ui/complete"),
        label("txtCompleteTitle", (640, 420), "", (600, 50), 30),
        button("BtnOk", (640, 300), (220, 60), H + "_OkComplete", "OK")], backdrop=FULL)
    your_cards = panel("YourCardPanel", [
        button("BtnClose", (1180, 640), (80, 60), S + "_CancelShowYourCards", "X")], backdrop=FULL)
    not_buy_yet = panel("NotBuyYetPanel", [label("Message", (640, 400), "Not bought yet", (400, 40))])
    select = panel("SelectPanel", [])
    P = "#Canvas/SelectHeroFirstTimePanel"
    picker = {"name": "SelectHeroFirstTimePanel", "active": False,
              "components": [{"type": "Button", "center": [640, 360], "size": [1280, 720]},
                             {"type": "Image", "center": [640, 360], "size": [1280, 720], "color": DIM,
                              "touchable": False},
                             {"type": "SelectHeroFirstTime",
                              "boderSelect": [f"{P}/Hero{i}/Frame" for i in range(len(HEROES))],
                              "heroShops": [f"#Canvas/ClassesPanel/Card{i}" for i in range(len(HEROES))],
                              "txtName": f"{P}/txtName", "txtSpeed": f"{P}/txtSpeed",
                              "txtHealth": f"{P}/txtHealth", "txtDamage": f"{P}/txtDamage"}],
              "children": [label("Title", (640, 670), "Pick your first hero", (600, 50), 32)] +
                          [picker_button(i, h) for i, h in enumerate(HEROES)] + [
                  label("txtName", (640, 110), "", (300, 40), 28),
                  label("txtSpeed", (300, 60), "", (200, 30), 18), label("txtHealth", (500, 60), "", (200, 30), 18),
                  label("txtDamage", (700, 60), "", (200, 30), 18),
                  button("BtnOk", (1100, 80), (200, 70), f"{P}:_OK", "OK")]}
    login = panel("LoginPanel", [
        label("Title", (640, 500), "Choose your name", (500, 50), 32),
        {"name": "InputName", "components": [{"type": "TextInput", "center": [640, 400], "size": [420, 60],
                                               "characterLimit": 24}]},
        button("BtnCreate", (640, 300), (220, 60), "#LoginManager:_CreateUser", "Create"),
        label("txtNotifical", (640, 230), "", (600, 40), 22),
        panel("LoginHidePanel", [label("Wait", (640, 360), "Please wait...", (300, 50), 28)], backdrop=FULL)],
        backdrop=FULL)
    no_internet = panel("NoInternetPanel", [
        label("Message", (640, 420), "No connection", (500, 50), 32),
        button("BtnRetry", (640, 320), (220, 60), "#LoginManager:_Retry", "Retry")], backdrop=FULL)
    begin = panel("BeginPanel", [label("Loading", (640, 360), "Loading...", (300, 60), 36)], active=True,
                  backdrop=FULL, look=[0.05, 0.06, 0.09, 1])
    # Bottom to top.
    return {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
        begin, top, bottom, shop, buy, classes, modes, matching, setting, hide, confirm, not_enough, watch,
        limit, complete, your_cards, not_buy_yet, select, picker, login, no_internet]}

def scene():
    C = "#Canvas/"
    objs = [
        {"name": "GameManagerAll", "components": [{"type": "GameManagerAll", "testArena": False}]},
        {"name": "AdsManager", "components": [{"type": "AdsManager", "isTargetPlayeStore": True, "isTestAd": False}]},
        {"name": "LoginManager", "components": [{
            "type": "LoginManager", "username": C + "LoginPanel/InputName", "loginPanel": C + "LoginPanel",
            "loginHidePanel": C + "LoginPanel/LoginHidePanel", "txtNotifical": C + "LoginPanel/txtNotifical",
            "noInternetPanel": C + "NoInternetPanel", "topPanel": C + "TopPanel", "bottomPanel": C + "BottomPanel",
            "selectHeroFirstTime": C + "SelectHeroFirstTimePanel", "isBuild": True, "diviceID": "DEV01"}]},
        {"name": "HomeManager", "components": [
            {"type": "HomeManager", "heroPos": "#HeroPos", "openShopHeroPos": "#OpenShopHeroPos",
             "txtSpeed": C + "BottomPanel/txtSpeed", "txtHealth": C + "BottomPanel/txtHealth",
             "txtDamage": C + "BottomPanel/txtDamage", "txtName": C + "TopPanel/txtName",
             "txtCoin": C + "TopPanel/txtCoin", "txtDiamond": C + "TopPanel/txtDiamond",
             "settingPanel": C + "SettingPanel", "beginPanel": C + "BeginPanel", "completePanel": C + "CompletePanel",
             "matchingPanel": C + "MatchingPanel", "confirmWatchPanel": C + "ConfirmWatchPanel",
             "limitAdsPanel": C + "LimitAdsPanel", "gameModes": C + "GameModesPanel",
             "settingSlider": C + "SettingPanel/Quality", "txtCompleteTitle": C + "CompletePanel/txtCompleteTitle",
             "txtTimeMatching": C + "MatchingPanel/txtTimeMatching",
             "txtConfirmWatch": C + "ConfirmWatchPanel/txtConfirmWatch",
             "txtGameMode": C + "MatchingPanel/txtGameMode", "txtLog": C + "TopPanel/txtLog",
             "imgComplete": C + "CompletePanel/imgComplete", "audioSource": "#HomeManager",
             "characterIntros": ["Audio/voice/hello"], "rewardSound": "Audio/ui/reward",
             "purchaseSound": "Audio/ui/purchase", "speedMoveHeroPos": 4, "speedRotateHero": 90,
             "gameModesName": ["Competitive", "Capture The Flag"]},
            {"type": "AudioSource", "clip": "Audio/jingle"}]},
        # The home screen's own music, looping under everything (the music volume setting).
        {"name": "HomeMusic", "components": [
            {"type": "AudioSource", "clip": "Audio/music_home", "loop": True, "playOnBegin": True, "volume": 1}]},
        {"name": "ShopManager", "components": [{
            "type": "ShopManager", "heroShops": [f"{C}ClassesPanel/Card{i}" for i in range(len(HEROES))],
            "heroPos": "#HeroPos", "txtBuyCoin": C + "BuyPanel/CoinGroup/txtBuyCoin",
            "txtBuyDiamond": C + "BuyPanel/DiamondGroup/txtBuyDiamond", "buyPanel": C + "BuyPanel",
            "selectPanel": C + "SelectPanel", "confirmPanel": C + "ConfirmPanel", "notEnoughPanel": C + "NotEnoughPanel",
            "yourCardPanel": C + "YourCardPanel", "txtConfirmTitle": C + "ConfirmPanel/txtConfirmTitle",
            "imgConfirmAvt": C + "ConfirmPanel/imgConfirmAvt", "coinBtn": C + "TopPanel/CoinBtn",
            "hidePanel": C + "HidePanel", "classesPanel": C + "ClassesPanel", "notBuyYetPanel": C + "NotBuyYetPanel",
            "moreClassAvt": C + "TopPanel/MoreClass/Avt", "shopContent": C + "ShopPanel/Content",
            "itemControllerPrefap": "@ui/ItemEntry", "shopPanel": C + "ShopPanel", "ConffetiEffect": "@effects/Confetti",
            "entryFirst": [590, 500], "entrySpacing": [180, -215], "entryColumns": 4}]},
        {"name": "HeroPos", "position": [0, 0, 0], "rotation": [0, 180, 0], "children": [
            {"name": "Stand", "position": [0, -0.05, 0],
             "components": [{"type": "MeshVisual", "shape": "cylinder", "size": [1.6, 0.1, 1.6], "color": [0.3, 0.3, 0.35]}]}]},
        {"name": "OpenShopHeroPos", "position": [-1.5, 0, 0], "rotation": [0, 150, 0]},
        {"name": "HomeCamera", "position": [0, 1.6, -4], "components": [{"type": "CameraView"}]},
        canvas()]
    return {"objects": objs}

if __name__ == "__main__":
    with open(OUT, "w") as f:
        json.dump(scene(), f, indent=1)
        f.write("\n")
    print("wrote", os.path.relpath(OUT))
