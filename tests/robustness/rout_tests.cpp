// The first clash of a Competitive match does not decide it by itself: with the arena's base
// respawn delay, fighters lost early are back before the last of their team falls. These seeds
// (short matches, the player's hero going round) ended in a wipe-out with a 10 s base delay.
#include <gtest/gtest.h>

#include "session/sim_session.h"

using namespace sk;

TEST(Rout, SeedsThatEndedInAnEarlyWipeOutNowReachTheClock) {
  for (uint64_t seed : {1u, 4u, 11u}) {
    SimOptions o;
    o.contentDir = SK_CONTENT_DIR;
    o.navCacheDir = "";
    o.seed = seed;
    o.hero = int(seed % 10);
    o.autopilot = true;
    o.matchTime = 40;
    SimSession s(o);
    std::string err;
    ASSERT_TRUE(s.Start(err)) << err;
    s.RunToEnd();
    EXPECT_EQ(s.Summary().end, "timeout") << "seed " << seed << " ended after " << s.Summary().gameSeconds << " s";
  }
}
