// An animation controller file: it parses into settings and then runs (parameters set, clips
// advanced, events raised), or it is refused with the path of the bad value.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "platform/animation/animator.h"
#include "platform/animation/controller_asset.h"

namespace {
struct Sink : sk::anim::AnimationReceiver {
  int events = 0;
  void OnAnimationEvent(const sk::anim::AnimEvent&) override { ++events; }
  void OnInverseKinematics(sk::anim::Animator&, int) override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto load = sk::anim::ControllerAsset::Parse(text, "fuzz.json");
  if (!load.asset) {
    FUZZ_CHECK(load.error.rfind("fuzz.json", 0) == 0);
    return 0;
  }
  sk::anim::Animator a(load.asset);
  Sink sink;
  a.SetReceiver(&sink);
  // Every parameter touched once, then a second and a half of frames.
  for (auto& p : load.asset->Parameters()) {
    a.SetBool(p.name, true);
    a.SetInteger(p.name, 3);
    a.SetFloat(p.name, 0.5f);
    a.SetTrigger(p.name);
  }
  for (size_t l = 0; l < load.asset->Layers().size(); ++l) a.SetLayerWeight(int(l), 0.5f);
  for (int i = 0; i < 90; ++i) a.Update(1.0f / 60);
  return 0;
}
