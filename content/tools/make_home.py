#!/usr/bin/env python3
"""Writes scenes/home.json: the home scene. The game state, the advert object, sign-in, the home
screen and the shop, the hero on show, and every screen of the home as widgets on the 1280 x 720
canvas (origin bottom-left).

Touches go to the topmost widget, and the last object made lies on top: the canvas lists the
screens from the bottom up. A dialog is a front panel: its `Backdrop` dims the canvas, and while
it shows, every screen listed before it is neither drawn nor touched (one panel in front at a
time). The shop and the mode choice are screens beside the home screen's own buttons.
Run from anywhere: python3 content/tools/make_home.py"""
import json, os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "scenes", "home.json")

# The arena's hero order: a card's id is the hero id that "character_use" and the arena use.
HEROES = ["Heavy", "Soldier", "Sniper", "Robot", "Demoman", "Medic", "Engineer", "Scout", "Pyro", "Spy"]
# What each hero fights with, as the first-start picker says it (by hero id; make_heroes.py's table).
WEAPONS = ["Rotary gun: spins up, then never stops firing",
           "Rifle: an 8-shot clip, steady at mid range",
           "Scoped rifle: one heavy shot a second from afar",
           "Twin guns: both barrels fire at once",
           "Grenade launcher: blasts that hit whole groups",
           "Healing beam: heals teammates, drains enemies",
           "Wrench: builds a turret that shoots for you",
           "Double barrel: the fastest runner, a quick clip",
           "Flamethrower: short range, sets enemies alight",
           "Knife: turns invisible, stabs from behind"]

def label(name, center, text="", size=(200, 40), font=24, active=True):
    return {"name": name, "active": active,
            "components": [{"type": "Label", "text": text, "center": list(center), "size": list(size), "fontSize": font}]}

def image(name, center, size=(64, 64), sprite=None, active=True, color=None):
    c = {"type": "Image", "center": list(center), "size": list(size), "touchable": False}
    if sprite:
        c["sprite"] = sprite
    if color:
        c["color"] = list(color)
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
PANEL = [0.07, 0.09, 0.13, 1]
DIM = [0.02, 0.03, 0.05, 0.84]
MUTED = [0.75, 0.8, 0.9, 1]
DIALOG = ((640, 380), (760, 380))

def panel(name, children, active=False, backdrop=None, look=None):
    """A screen beside others. `backdrop` (centre, size) makes it take every touch in that
    rectangle, drawn as a card unless `look` gives its colour."""
    o = {"name": name, "active": active, "children": children}
    if backdrop:
        o["components"] = [{"type": "Button", "center": list(backdrop[0]), "size": list(backdrop[1])},
                           {"type": "Image", "center": list(backdrop[0]), "size": list(backdrop[1]),
                            "color": look or PANEL, "touchable": False}]
    return o

def grouped(o, anchor):
    """Keeps a screen's widgets together round `anchor` on a screen wider or taller than the canvas."""
    o.setdefault("components", []).append({"type": "Group", "anchor": list(anchor)})
    return o

def front(name, children, card=None, active=False, look=None):
    """A front panel: the canvas dimmed (or, with `look`, filled) behind it, every screen before
    it hidden and untouched while it shows; `card` (centre, size) is the dialog's own card."""
    kids = [image("Card", card[0], card[1], color=PANEL)] if card else []
    return {"name": name, "active": active, "components": [{"type": "Backdrop", "color": look or DIM}],
            "children": kids + children}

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
        button("SettingBtn", (1240, 680), (60, 60), H + "_OpenSetting", None, children=[
            image("Icon", (1240, 680), (56, 56), "Sprites/ui/settings")]),
        button("MoreClass", (80, 590), (110, 110), S + "OpenClassesPanel", None, children=[
            image("Avt", (80, 600), (96, 96)), label("Text", (80, 530), "Heroes", (110, 30), 20)]),
        # Diagnostics; the home screen shows it only under the advert object's test switch.
        label("txtLog", (640, 640), "", (700, 30), 16)])
    bottom = panel("BottomPanel", [
        label("txtHeroName", (1100, 345), "", (240, 40), 30),
        label("txtSpeed", (1100, 300), "", (220, 32), 20),
        label("txtHealth", (1100, 260), "", (220, 32), 20),
        label("txtDamage", (1100, 220), "", (220, 32), 20),
        button("ShopBtn", (160, 70), (200, 80), S + "_OpenShop", "Shop", 28),
        button("BattleBtn", (1100, 70), (260, 80), H + "_SelectMode", "Battle", 32)])
    classes = front("ClassesPanel", [card(i, h) for i, h in enumerate(HEROES)] + [
        label("Title", (640, 680), "Choose a hero", (400, 50), 32),
        button("SelectBtn", (1100, 60), (220, 70), S + "_Select", "Select"),
        button("HomeBtn", (180, 60), (220, 70), H + "_Home", "Back")])
    SHOP_AT = (860, 375)
    shop = panel("ShopPanel", [
        label("Title", (860, 628), "Shop", (300, 40), 28),
        {"name": "Content"},
        button("CloseShopBtn", (1222, 624), (52, 48), S + "_CloseShop", "X")],
        backdrop=(SHOP_AT, (800, 550)))
    grouped(shop, SHOP_AT)
    buy = panel("BuyPanel", [
        button("CoinGroup", (760, 140), (200, 58), S + "BuyWithCoin", None,
               children=[label("txtBuyCoin", (780, 140), "", (140, 40)), image("Icon", (690, 140), (32, 32), "Sprites/ui/coin")]),
        button("DiamondGroup", (980, 140), (200, 58), S + "BuyWithDiamond", None,
               children=[label("txtBuyDiamond", (1000, 140), "", (140, 40)),
                         image("Icon", (910, 140), (32, 32), "Sprites/ui/diamond")])])
    grouped(buy, SHOP_AT)
    modes = panel("GameModesPanel", [
        button("CompetitiveBtn", (1100, 350), (300, 70), H + "_BattleCompetitive", "Competitive", 26),
        label("CompetitiveInfo", (1100, 300), "5 v 5: the most kills wins", (300, 26), 16),
        button("CaptureTheFlagBtn", (1100, 230), (300, 70), H + "_BattleCaptureTheFlag", "Capture The Flag", 26),
        label("CaptureTheFlagInfo", (1100, 180), "Bring their briefcase home 3 times", (300, 26), 16)],
        backdrop=((1100, 270), (330, 220)))
    grouped(modes, (1100, 270))
    matching = front("MatchingPanel", [
        label("Title", (640, 520), "Finding players...", (500, 50), 32),
        label("txtGameMode", (640, 460), "", (400, 50), 30),
        label("txtTimeMatching", (622, 400), "0", (60, 50), 30),
        label("Unit", (656, 400), "s", (30, 50), 30),
        button("BtnCancel", (640, 280), (220, 60), H + "_CancelBattle", "Cancel")], card=((640, 400), (620, 320)))
    setting = front("SettingPanel", [
        label("SettingsTitle", (640, 630), "Settings", (400, 50), 34),
        label("Title", (640, 590), "Graphics quality", (400, 36), 22),
        {"name": "Quality", "components": [{"type": "Slider", "center": [640, 560], "size": [400, 30],
                                             "minValue": 0, "maxValue": 2, "wholeNumbers": True, "value": 2}]},
        label("Low", (400, 560), "Low", (70, 30), 16), label("High", (880, 560), "High", (70, 30), 16),
        label("DragTitle", (640, 520), "Look speed", (400, 36), 22),
        {"name": "Drag", "components": [{"type": "Slider", "center": [640, 490], "size": [400, 30],
                                          "minValue": 0.05, "maxValue": 1.0, "value": 0.25}]},
        label("Slow", (400, 490), "Slow", (70, 30), 16), label("Fast", (880, 490), "Fast", (70, 30), 16),
        label("MusicVolumeLabel", (640, 450), "Music volume", (400, 30), 20),
        {"name": "MusicVolume", "components": [{"type": "Slider", "center": [640, 420], "size": [400, 30],
                                                 "minValue": 0, "maxValue": 1, "value": 1}]},
        label("EffectsVolumeLabel", (640, 380), "Effects volume", (400, 30), 20),
        {"name": "EffectsVolume", "components": [{"type": "Slider", "center": [640, 350], "size": [400, 30],
                                                   "minValue": 0, "maxValue": 1, "value": 1}]},
        button("DifficultySwitch", (640, 290), (260, 56), "#Canvas/SettingPanel:_NextDifficulty", "Bots: Normal", 24),
        button("Apply", (550, 205), (180, 60), H + "_SetGraphic", "Apply"),
        button("Cancel", (730, 205), (180, 60), H + "_CancelSetting", "Cancel")], card=((640, 405), (660, 540)))
    # The volumes and the bots' level, shared with the match's settings (game/profile/play_settings.h).
    setting["components"].append({"type": "PlaySettings", "musicSlider": "#Canvas/SettingPanel/MusicVolume",
                                  "effectsSlider": "#Canvas/SettingPanel/EffectsVolume",
                                  "txtDifficulty": "#Canvas/SettingPanel/DifficultySwitch/Text"})
    hide = front("HidePanel", [])
    confirm = front("ConfirmPanel", [
        label("txtConfirmTitle", (640, 470), "", (800, 50), 28),
        image("imgConfirmAvt", (640, 370), (128, 128)),
        button("BtnOk", (540, 250), (180, 60), S + "_ConfirmBuy", "OK"),
        button("BtnCancel", (740, 250), (180, 60), S + "_CancelConfirm", "Cancel")],
        card=((640, 360), (860, 380)))
    not_enough = front("NotEnoughPanel", [
        label("Message", (640, 450), "Not enough currency", (600, 50), 30),
        button("GetMore", (640, 340), (360, 64), H + "_GetMoreCoin", "Watch a video", 26),
        button("BtnCancel", (640, 250), (220, 60), S + "_CancelNotEnough", "Cancel")],
        card=((640, 360), (700, 340)))
    watch = front("ConfirmWatchPanel", [
        label("txtConfirmWatch", (640, 440), "", (800, 50), 28),
        button("Yes", (540, 320), (180, 60), H + "_YesWatchAds", "Yes"),
        button("No", (740, 320), (180, 60), H + "_NoWatchAds", "No")], card=DIALOG)
    limit = front("LimitAdsPanel", [
        label("Message", (640, 420), "No video right now, try again later", (800, 50), 28),
        button("BtnOk", (640, 320), (200, 60), H + "_OKLimitAds", "OK")], card=DIALOG)
    complete = front("CompletePanel", [
        image("imgComplete", (640, 520), (128, 128), "Sprites/ui/complete"),
        label("txtCompleteTitle", (640, 420), "", (600, 50), 30),
        button("BtnOk", (640, 300), (220, 60), H + "_OkComplete", "OK")], card=((640, 420), (640, 340)))
    your_cards = front("YourCardPanel", [
        button("BtnClose", (1180, 640), (80, 60), S + "_CancelShowYourCards", "X")])
    not_buy_yet = panel("NotBuyYetPanel", [label("Message", (640, 400), "Not bought yet", (400, 40))])
    select = panel("SelectPanel", [])
    P = "#Canvas/SelectHeroFirstTimePanel"
    picker = {"name": "SelectHeroFirstTimePanel", "active": False,
              "components": [{"type": "Backdrop", "color": DIM},
                             {"type": "SelectHeroFirstTime",
                              "boderSelect": [f"{P}/Hero{i}/Frame" for i in range(len(HEROES))],
                              "heroShops": [f"#Canvas/ClassesPanel/Card{i}" for i in range(len(HEROES))],
                              "txtName": f"{P}/txtName", "txtSpeed": f"{P}/txtSpeed",
                              "txtHealth": f"{P}/txtHealth", "txtDamage": f"{P}/txtDamage",
                              "weapons": WEAPONS, "txtWeapon": f"{P}/txtWeapon"}],
              "children": [label("Title", (640, 670), "Pick your first hero", (600, 50), 32)] +
                          [picker_button(i, h) for i, h in enumerate(HEROES)] + [
                  label("txtName", (560, 125), "", (300, 36), 28),
                  label("txtWeapon", (560, 88), "", (760, 30), 20),
                  label("txtSpeed", (360, 50), "", (200, 30), 18), label("txtHealth", (560, 50), "", (200, 30), 18),
                  label("txtDamage", (760, 50), "", (200, 30), 18),
                  button("BtnOk", (1100, 80), (200, 70), f"{P}:_OK", "OK")]}
    login = front("LoginPanel", [
        label("Title", (640, 500), "Choose your name", (500, 50), 32),
        {"name": "InputName", "components": [{"type": "TextInput", "center": [640, 400], "size": [420, 60],
                                               "characterLimit": 24, "prompt": "Choose your name"}]},
        button("BtnCreate", (640, 300), (220, 60), "#LoginManager:_CreateUser", "Create"),
        label("txtNotifical", (640, 230), "", (600, 40), 22),
        front("LoginHidePanel", [label("Wait", (640, 360), "Please wait...", (300, 50), 28)])],
        card=((640, 390), (700, 400)))
    no_internet = front("NoInternetPanel", [
        label("Message", (640, 420), "No connection", (500, 50), 32),
        button("BtnRetry", (640, 320), (220, 60), "#LoginManager:_Retry", "Retry")], card=DIALOG)
    begin = front("BeginPanel", [label("Loading", (640, 360), "Loading...", (300, 60), 36)], active=True,
                  look=[0.05, 0.06, 0.09, 1])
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
             "settingSlider": C + "SettingPanel/Quality", "dragSlider": C + "SettingPanel/Drag",
             "txtHeroName": C + "BottomPanel/txtHeroName", "txtCompleteTitle": C + "CompletePanel/txtCompleteTitle",
             "txtTimeMatching": C + "MatchingPanel/txtTimeMatching",
             "txtConfirmWatch": C + "ConfirmWatchPanel/txtConfirmWatch",
             "txtGameMode": C + "MatchingPanel/txtGameMode", "txtLog": C + "TopPanel/txtLog",
             "txtLimitAds": C + "LimitAdsPanel/Message",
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
            "entryFirst": [580, 495], "entrySpacing": [180, -215], "entryColumns": 4}]},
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
