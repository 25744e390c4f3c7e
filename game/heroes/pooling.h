// A scene singleton that keeps reusable muzzle-flash objects. The first instance keeps its
// place; later ones stay unregistered.
#pragma once

#include <vector>

#include "platform/core/content.h"

namespace sk {

class Pooling : public Component {
 public:
  static Pooling* instan;
  TemplateRef yellowBulletMizzulePrf;
  TemplateRef demomanBulletPrf;
  TemplateRef explosivePrf;
  TemplateRef scoutBulletPrf;
  TemplateRef rocketPrf;
  int amountPool = 10;
  std::vector<ObjRef> yellowBulletMizzule;
  std::vector<ObjRef> demomanBullet;
  std::vector<ObjRef> explosive;
  std::vector<ObjRef> scountBullet;
  std::vector<ObjRef> rocket;

  static void Describe(Fields<Pooling>& f);
  void OnCreate() override;
  void OnBegin() override;
  void OnDestroyed() override;

  // The first idle object placed and switched on; a new one when all are in use (the pool
  // grows without bound).
  SceneObject* GetHeavyBullet(Vec3 pos, Quat rot);
  // Switches `o` off after `time` seconds, which returns it to the pool.
  void DestroyLate(SceneObject* o, float time);

 private:
  Routine OffAfter(ObjRef o, float time);
};

}  // namespace sk
