// Test helpers: parse a controller from text and record what an animator tells its receiver.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/animation/animator.h"

namespace sk::anim::test {

// Uses EXPECT because gtest's ASSERT macros need a function returning void. After a parse failure
// the caller still gets whatever asset the load holds.
inline std::shared_ptr<const ControllerAsset> MustParse(std::string_view json) {
  ControllerLoad load = ControllerAsset::Parse(json, "inline.json");
  EXPECT_TRUE(load) << load.error;
  return load.asset;
}

// The strings are copies, so a record stays readable after the callback has returned.
struct Recorded {
  std::string name;
  int layer;
  std::string state;
  float frameTime;
  int intArg;
  std::string stringArg;
};

class Recorder : public AnimationReceiver {
 public:
  void OnAnimationEvent(const AnimEvent& e) override {
    // Logged before the hook runs, so a hook that looks at the log or counts names already finds
    // the current event in it.
    log.push_back({std::string(e.name), e.layer, std::string(e.state), e.frameTime, e.intArg, std::string(e.stringArg)});
    if (onEvent) onEvent(e);
  }
  void OnInverseKinematics(Animator& a, int layer) override {
    ikLayers.push_back(layer);
    // The log size at this moment shows how many events came before the pass, which is how tests
    // check the order of the two kinds of callback.
    ikAfterEvents.push_back(log.size());
    if (onIK) onIK(a, layer);
  }
  int Count(std::string_view name) const {
    int n = 0;
    for (const Recorded& r : log) n += r.name == name;
    return n;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const Recorded& r : log) out.push_back(r.name);
    return out;
  }

  std::vector<Recorded> log;
  std::vector<int> ikLayers;
  std::vector<std::size_t> ikAfterEvents;  // events recorded when each IK callback ran
  std::function<void(const AnimEvent&)> onEvent;
  std::function<void(Animator&, int)> onIK;
};

}  // namespace sk::anim::test
