// A fighter: one hero on the battlefield, the player's or a bot's. Ties together the hero's
// controller, movement, statistics, health and markers; fixes team, player id and hero id.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/core/content.h"
#include "platform/core/visual.h"

namespace sk {

class CharacterControllerM;
class CharacterMovement;
class HealthController;
class UIOnHealthController;
class FighterHud;
class CharacterIK;
class ColliderComponent;
class Image;

class CharacterStat : public Component {
 public:
  uint16_t level = 1;
  float speed = 5;         // m/s
  float damage = 10;       // health removed by one shot or hit
  uint16_t maxHealth = 100;
  ObjRef helmetPos;        // where a helmet is attached
  static void Describe(Fields<CharacterStat>& f) {
    f("level", &CharacterStat::level)("speed", &CharacterStat::speed, Span{0, 50})(
        "damage", &CharacterStat::damage, Span{0, 10000})("maxHealth", &CharacterStat::maxHealth, Span{1, 10000})(
        "helmetPos", &CharacterStat::helmetPos);
  }
};

class Character;

// On every projectile, blast, flame, beam and melee volume: who deals the hit and how much.
class Damage : public Component {
 public:
  Ref<Character> character;
  float damage = 0;
  bool canFix = false;  // the Engineer's wrench: repairs turrets
  static void Describe(Fields<Damage>& f) {
    f("damage", &Damage::damage, Span{0, 10000})("canFix", &Damage::canFix);
  }
};

class Character : public Component {
 public:
  Ref<CharacterControllerM> characterController;
  Ref<CharacterMovement> characterMovement;
  Ref<CharacterStat> characterStat;
  Ref<HealthController> healthController;
  ObjRef indicator;
  bool death = false;
  std::vector<ObjRef> equipments;
  Ref<UIOnHealthController> UIOnHead;
  Ref<FighterHud> gUIController;  // the player's HUD; set only on the player's fighter
  ObjRef skin;
  Ref<MeshVisual> skinned;
  std::vector<std::string> blueTeamMats;
  uint16_t heroID = 0;
  uint16_t playerID = 0;
  int team = 0;
  int enemyTeam = 1;
  std::string characterName;
  std::string heroName;
  bool called = false;
  Ref<Image> cicleBottom;
  Ref<Image> imgOnMinimap;
  ObjRef targetLook;
  Ref<ColliderComponent> capsuleCollider;
  float distanceActtack = 10;  // metres bot brains keep to their target
  ObjRef takeDamage;
  std::array<const Sprite*, 2> heroAvatar{};
  std::array<const Sprite*, 2> ultimateIcon{};
  std::array<const Sprite*, 2> heroPic{};
  const Sprite* heroClass = nullptr;
  bool hasUltimate = false;
  std::vector<const AudioClip*> audioClips;
  Ref<AudioSourceComponent> audioSource;
  bool FPSMode = false;
  ObjRef camFPSPos;
  Ref<CharacterIK> characterIK;
  Ref<MeshVisual> FPSMesh;
  std::vector<std::string> handBlue;
  uint16_t damageType = 0;

  static void Describe(Fields<Character>& f);

  void OnCreate() override;
  void OnBegin() override;

  void SetTeam(int team);
  void SetInfor(const std::string& name);
  void PlayAudioRandom();
  void PlayAudioOnShot(int index);
  // Marks the head marker's locator as the player's own or a teammate's, and shows it.
  void SetTeamWithPlayer(bool isMine);
  bool isPlayer() const { return static_cast<bool>(gUIController); }
  static void DescribeMethods(Methods& m);

  // True once the fighter has taken a player id in an arena.
  bool registered = false;
};

}  // namespace sk
