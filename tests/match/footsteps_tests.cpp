// Footfalls heard from a seeded match: they come from fighters, a stride apart, while they run.
#include <gtest/gtest.h>

#include <map>

#include "game/heroes/character.h"
#include "platform/audio/step_sounds.h"
#include "platform/core/world.h"
#include "session/sim_session.h"

using namespace sk;

namespace {

// Steps a seeded match frame by frame, ties each footfall to a fighter by position and measures
// its distance from that fighter's previous one. The stride check works on totals, so a few odd
// distances are tolerated.
TEST(Footsteps, RunningFightersStepAStrideApart) {
  SimOptions o;
  o.contentDir = SK_CONTENT_DIR;
  o.seed = 4;
  o.autopilot = true;
  o.matchTime = 60;
  SimSession s(o);
  std::string err;
  ASSERT_TRUE(s.Start(err)) << err;
  StepSounds steps;
  std::vector<Footfall> falls;
  struct Last {
    Vec3 where;
    // Negative until the fighter's first footfall, which therefore has nothing to be measured
    // against.
    double t = -1;
  };
  std::map<const Character*, Last> last;
  int heard = 0, fromAFighter = 0, strides = 0, strideLike = 0;
  while (s.SceneTime() < 70) {
    s.Frame();
    falls.clear();
    steps.Collect(s.world(), falls);
    std::vector<Character*> fighters;
    s.world().FindAllComponents(fighters);
    for (const Footfall& f : falls) {
      ++heard;
      EXPECT_GE(f.loudness, 0.3f);
      EXPECT_LE(f.loudness, 1.0f);
      const Character* near = nullptr;
      for (const Character* c : fighters)
        if (Distance(c->object().position(), f.where) < 0.05f) near = c;
      // An unmatched footfall is already in heard, so skipping it here makes the later equality
      // check fail.
      if (!near) continue;
      ++fromAFighter;
      Last& l = last[near];
      // Two footfalls of one run, a fraction of a second apart, lie a stride apart.
      if (l.t >= 0 && s.SceneTime() - l.t < 0.6) {
        ++strides;
        float d = Distance(l.where, f.where);
        if (d > 0.3f && d < 3.0f) ++strideLike;
      }
      // Stored even after a long pause, so the next stride is measured from the newest footfall.
      l = {f.where, s.SceneTime()};
    }
  }
  EXPECT_GT(heard, 100) << "ten fighters running for half a minute";
  EXPECT_EQ(fromAFighter, heard) << "every footfall where a fighter is";
  ASSERT_GT(strides, 50);
  // Integer arithmetic rounds the bound down: 51 strides give 408 / 10 = 40, so at least 41 must
  // fit.
  EXPECT_GT(strideLike, strides * 8 / 10) << strideLike << " of " << strides;
}

}  // namespace
