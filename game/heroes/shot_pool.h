// Shots and their flashes are made many times a second and live a second or two. They come
// from this pool: a shot or flash that is done is switched off and kept, and the next one of
// the same template is the kept object switched on again, so a frame that fires makes nothing
// new once the pool holds as many as fly at once.
//
// Only the shots of a BulletController (and the flashes it shows) are pooled; anything else
// handed to Take is instantiated as usual and never kept. Release of an object the pool did
// not hand out destroys it, as before.
#pragma once

#include <unordered_map>
#include <vector>

#include "platform/core/world.h"

namespace sk {

class Template;

// A component on an object of its own at the scene's root, made on first use (a service could
// not be added while the frame runs the services), and gone with the scene.
class ShotPool : public Component {
 public:
  // The world's pool, made on first use.
  static ShotPool& Of(World& w);

  // A shot at pos, rot, as Instantiate would make it: its BulletController and Damage as the
  // template has them, its body at rest, at the scene's root.
  // `effect`: a flash or impact the caller releases through the pool, kept whatever it holds.
  SceneObject* Take(const Template& t, Vec3 pos, Quat rot, bool effect = false);
  // Switched off and kept (after `delay` seconds of game time); a later Release or Take of the
  // same object overrides a pending one.
  void Release(SceneObject* o, float delay = 0);

  void OnFrame() override;

 private:
  struct Kept {
    ObjRef object;
    const Template* tmpl = nullptr;
    uint32_t use = 0;  // bumped by each Take: a release scheduled for an earlier use is void
    bool out = false;  // handed out, not yet released
    float damage = 0;  // the template's Damage, restored on each Take
    bool canFix = false;
  };
  struct Due {
    const SceneObject* object;
    uint32_t use;
    double at;
  };
  Kept* Find(const SceneObject* o);
  void PutBack(Kept& k);

  std::unordered_map<const SceneObject*, Kept> kept_;
  std::unordered_map<const Template*, std::vector<const SceneObject*>> free_;
  std::unordered_map<const Template*, bool> poolable_;
  std::vector<Due> due_, dueScratch_;
};

}  // namespace sk
