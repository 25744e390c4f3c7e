// The briefcase of one team in Capture The Flag: it waits on its stand at home, an enemy who
// walks up to it carries it (the briefcase follows the carrier), it falls where its carrier
// dies, and it goes home by itself when it has lain on the ground too long (or when it is
// delivered to the enemy's base).
#pragma once

#include "platform/core/content.h"

namespace sk {

class Character;

class ValiController : public Component {
 public:
  // 0 at home, 1 carried, 2 dropped on the ground.
  static constexpr int kHome = 0, kCarried = 1, kDropped = 2;
  // Metres between the briefcase and a fighter's position within which the fighter takes it.
  static constexpr float kReach = 3.5f;
  // Metres above the ground a dropped briefcase rests at; how far down the drop looks for it.
  static constexpr float kRestHeight = 0.28f;
  static constexpr float kDropRay = 10.0f;

  int state = kHome;
  int team = 0;                 // whose briefcase: the other team tries to take it
  Ref<Character> hoilder;       // the fighter that picked it up last; kept after delivery or drop
  float timeBack = 35;          // s on the ground before it returns home
  float timeCount = 0;          // s on the ground since the last drop
  ObjRef visual;                // the model on the stand or on the ground; hidden while carried
  int layerMask = 1;            // the ground the drop ray looks for
  Vec3 defaultLocalPos;         // its place at home; taken from the scene when left at zero

  static void Describe(Fields<ValiController>& f);
  void OnBegin() override;
  void OnStep() override;
  void OnLateFrame() override;
  void OnTriggerStay(ColliderComponent& other) override;
  static void DescribeMethods(Methods& m);

  void Drop();
  void BackToHome();

 private:
  Routine GroundTimer();
  void Follow();
  // False when the briefcase is not (or no longer) carried; drops it from a carrier that is
  // dead, gone or no longer holding it.
  bool CheckCarrier();
  void Report(int by, const char* why);
  void ShowVisual(bool on);
  RoutineId groundTimer_ = 0;
  ObjRef homeParent_;  // where it sits at home when the arena names no base for it
};

}  // namespace sk
