#include "game/profile/game_manager_all.h"

#include "platform/core/log.h"
#include "platform/core/world.h"

namespace sk {

GameManagerAll* GameManagerAll::instan = nullptr;

const std::vector<std::string>& GameManagerAll::Nicknames() {
  // Two entries occur twice ("xenolord", "DuskHawk"): 115 distinct handles.
  static const std::vector<std::string> list = {
      "LynxByte", "Nova_X", "RavenMax", "xenolord", "sablebear", "Viper21", "Comet99",
      "DuskWolf", "QuillWolf", "Blaze21", "jinxbear", "Storm_YT", "Rogue99", "zeromax",
      "echo_yt", "NitroCat", "SableQt", "DuskHawk", "DriftKid", "Drift_X", "YetiCat",
      "TangoJr", "Echo99", "TurboQt", "wispbear", "EchoQt", "Lynx777", "FableCat", "Ultra_X",
      "HexCat", "EchoWolf", "KarmaZz", "NeonFox", "NeonKid", "WispWolf", "JinxByte",
      "Quill_GG", "wisp_x", "Quill21", "GhostBear", "xenolord", "Hex_TV", "NeonOne",
      "onyxbyte", "Pixel_Pro", "ShadowCat", "RogueAce", "PixelBear", "Grim_YT", "Ghost_TV",
      "GrimZz", "NovaHawk", "Bolt_GG", "Quill99", "quillwolf", "nitrohawk", "mangoninja",
      "shadow_yt", "EchoLord", "PixelZz", "NeonNinja", "Storm99", "UltraCat", "viperbyte",
      "MangoBoi", "turborex", "yetimax", "ZestFox", "EmberRex", "TurboMax", "Zest21",
      "MangoZz", "Zero_Pro", "OnyxLord", "neonboi", "FrostAce", "Zero_TV", "NeonHawk",
      "neonmax", "Raven_Pro", "MangoLord", "GrimFox", "neonzz", "Storm_GG", "ZeroCat",
      "SableZz", "QuillHawk", "viperboi", "ghostfox", "ultrazz", "DuskHawk", "NeonByte",
      "RavenRex", "zerolord", "NitroJr", "Dusk777", "rustbyte", "YetiBear", "XenoByte",
      "yetirex", "tangoqt", "ShadowQt", "RogueByte", "storm21", "YetiRex", "raven21",
      "zeroace", "FrostQt", "EchoHawk", "XenoNinja", "HexHawk", "VoltRex", "YetiAce",
      "zerohawk", "EchoOne", "stormqt", "OrbitByte"};
  return list;
}

void GameManagerAll::OnCreate() {
  matchTime = {0, 0};
  if (testArena) {
    maxCoinPerMatch = 200;
    user.character_use = 5;
    matchTime = {150, 300};
  }
  names = Nicknames();
  // The newest copy wins, with fresh state.
  if (instan && instan != this) world().Destroy(&instan->object());
  instan = this;
  world().KeepAcrossScenes(&object());
}

void GameManagerAll::OnBegin() { timeAddDiamond = -5; }

void GameManagerAll::OnDestroyed() {
  if (instan == this) instan = nullptr;
}

std::string GameManagerAll::GetARandomName() {
  if (names.empty()) return "";
  return names[size_t(world().random().Range(0, int(names.size())))];
}

std::string GameManagerAll::TakeARandomName() {
  if (names.empty()) return "";
  size_t i = size_t(world().random().Range(0, int(names.size())));
  std::string n = names[i];
  names.erase(names.begin() + long(i));
  return n;
}

void GameManagerAll::SetCharacterLastUse(int id) {
  user.character_use = id;
  // Stored on the backend as "character_use" and "helmet_last" by the profile service once a
  // backend client is attached; without one the record alone changes.
  LogInfo("hero " + std::to_string(id) + " chosen; no backend attached, kept in the record only");
}

}  // namespace sk

namespace sk {

void GameManagerAll::AddCoinForMatch(int coinNumber) {
  LogInfo("match award of " + std::to_string(coinNumber) +
          " coins not credited: no backend attached to this game state");
}

}  // namespace sk
