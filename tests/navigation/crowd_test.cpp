#include "platform/navigation/crowd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>

#include "platform/navigation/navmesh.h"
#include "tests/navigation/arena_fixture.h"

namespace sk {
namespace {

using navtest::DistanceToWall;
using navtest::FixtureMesh;
using navtest::Horizontal;

constexpr float kDt = 0.02f;

// Steps the crowd for up to `seconds`; stops early when `done` says so. Returns the time used.
float Simulate(NavCrowd& crowd, float seconds, const std::function<bool()>& done = {},
          const std::function<void()>& eachStep = {}) {
  float t = 0;
  while (t < seconds) {
    crowd.Update(kDt);
    t += kDt;
    if (eachStep) eachStep();
    if (done && done()) break;
  }
  return t;
}

TEST(NavCrowdArrival, WalksThroughTheGapAndStandsAtItsStoppingDistance) {
  for (float stopping : {0.0f, 1.5f, 3.0f}) {
    SCOPED_TRACE(stopping);
    NavCrowd crowd(FixtureMesh());
    NavAgentParams params;
    params.stoppingDistance = stopping;
    const NavAgentId a = crowd.Add({-5, 0, 6}, params);
    const Vec3 goal{5, 0, -6};
    ASSERT_TRUE(crowd.SetDestination(a, goal));
    EXPECT_TRUE(crowd.HasDestination(a));

    float minWall = 1e9f, topSpeed = 0;
    bool crossed = false;
    const float t = Simulate(
        crowd, 20, [&] { return crowd.HasArrived(a); },
        [&] {
          const Vec3 p = crowd.Position(a);
          minWall = std::min(minWall, DistanceToWall(p));
          topSpeed = std::max(topSpeed, crowd.Velocity(a).Magnitude());
          crossed |= p.x > 0.5f;
        });
    ASSERT_TRUE(crowd.HasArrived(a)) << "still " << crowd.RemainingDistance(a) << " m to go after " << t << " s";
    EXPECT_TRUE(crossed);
    EXPECT_GT(minWall, 0.25f);  // centre stayed well clear of the wall faces
    EXPECT_LE(topSpeed, params.speed + 0.01f);

    // Let it come to rest, then it must stay put, short of the goal by no more than the
    // stopping distance, destination still held.
    Simulate(crowd, 1.5f);
    const Vec3 rest = crowd.Position(a);
    EXPECT_LT(crowd.Velocity(a).Magnitude(), 1e-3f);
    EXPECT_LE(crowd.RemainingDistance(a), stopping + 0.06f);
    EXPECT_GE(crowd.RemainingDistance(a), stopping - 0.15f);  // braked, did not run on towards the goal
    EXPECT_LE(Horizontal(rest, goal), stopping + 0.06f);
    EXPECT_TRUE(crowd.HasPath(a));
    EXPECT_LT(Horizontal(crowd.Destination(a), goal), 0.01f);
    Simulate(crowd, 2);
    EXPECT_LT(Horizontal(crowd.Position(a), rest), 1e-3f);
  }
}

// An agent walking a straight run alone rests through every other update and is advanced by
// two at the next: it must keep its pace (the time it rested is not lost, even when its owner
// repeats every step what it said already, as a bot's routine does), its speed (the doubled
// step is put back), and stop where it should; beside a companion it never rests.
TEST(NavCrowdArrival, AnAgentAloneKeepsItsPaceThroughTheUpdatesItRests) {
  for (int variant = 0; variant < 3; ++variant) {
    const bool companion = variant == 2, repeated = variant == 1;
    SCOPED_TRACE(variant);
    NavCrowd crowd(FixtureMesh());
    NavAgentParams params;
    const NavAgentId a = crowd.Add({-5, 0, -9}, params);
    const Vec3 goal{-5, 0, 9};
    NavAgentId b;
    if (companion) {
      b = crowd.Add({-2, 0, -9}, params);  // 3 m off: within reach, clear of its way
      ASSERT_TRUE(crowd.SetDestination(b, {-2, 0, 9}));
    }
    ASSERT_TRUE(crowd.SetDestination(a, goal));
    int rested = 0;
    float topSpeed = 0;
    const float t = Simulate(
        crowd, 20, [&] { return crowd.HasArrived(a); },
        [&] {
          if (repeated) crowd.SetStopped(a, false);
          rested += crowd.Unadvanced(a) > 0;
          topSpeed = std::max(topSpeed, crowd.Velocity(a).Magnitude());
        });
    ASSERT_TRUE(crowd.HasArrived(a));
    EXPECT_LE(topSpeed, params.speed + 0.01f);
    EXPECT_LT(Horizontal(crowd.Position(a), goal), 0.1f);
    if (companion) {
      EXPECT_EQ(rested, 0) << "rested with a neighbour beside it";
      continue;  // the avoidance of its neighbour slows it: no pace to check
    }
    EXPECT_GT(rested, 50) << "never rested on a straight run alone";
    // 18 m at 3.5 m/s, with speeding up and braking at 8 m/s² on top.
    const float least = 18.0f / params.speed + params.speed / params.acceleration;
    EXPECT_LT(t, least + 0.3f);
    EXPECT_GT(t, least - 0.3f);
  }
}

TEST(NavCrowdArrival, FollowsAMovingDestinationWithoutEndlessReplanning) {
  NavCrowd crowd(FixtureMesh());
  NavAgentParams params;
  params.stoppingDistance = 2.0f;
  const NavAgentId chaser = crowd.Add({-8, 0, -8}, params);
  // The quarry walks slower than the chaser along the left half, at 2 m/s.
  Vec3 quarry{-8, 0, 4};
  int pendingFrames = 0;
  for (int frame = 0; frame < 400; ++frame) {
    quarry.x = std::min(-1.0f, quarry.x + 2.0f * kDt);
    ASSERT_TRUE(crowd.SetDestination(chaser, quarry));
    // A small move of the destination slides the end of the path; it does not start a new
    // search, which on a big mesh would not finish before the next frame's move.
    pendingFrames += crowd.IsSearchingPath(chaser);
    crowd.Update(kDt);
  }
  EXPECT_LE(pendingFrames, 1);
  EXPECT_TRUE(crowd.HasArrived(chaser));
  EXPECT_LE(Horizontal(crowd.Position(chaser), quarry), params.stoppingDistance + 0.3f);
}

TEST(NavCrowdArrival, UnreachableDestinationEndsAtTheClosestPoint) {
  NavCrowd crowd(FixtureMesh());
  const NavAgentId a = crowd.Add({8, 0, -5});
  ASSERT_TRUE(crowd.SetDestination(a, {5, 1, 5}));  // top of the raised box
  Simulate(crowd, 15, [&] { return crowd.HasArrived(a); });
  ASSERT_TRUE(crowd.HasArrived(a));
  const Vec3 end = crowd.Destination(a);
  EXPECT_LT(end.y, 0.3f);  // the reachable end at the foot of the box, not its top
  EXPECT_LT(Horizontal(crowd.Position(a), end), 0.1f);
  // It stands there, even while the crowd re-plans the partial path now and then.
  const Vec3 rest = crowd.Position(a);
  Simulate(crowd, 3);
  EXPECT_LT(Horizontal(crowd.Position(a), rest), 0.05f);
}

TEST(NavCrowdAvoidance, TwoAgentsCrossingKeepApart) {
  NavCrowd crowd(FixtureMesh());
  NavAgentParams params;
  const NavAgentId a = crowd.Add({2, 0, -5}, params);
  const NavAgentId b = crowd.Add({9, 0, -5}, params);
  ASSERT_TRUE(crowd.SetDestination(a, {9, 0, -5}));
  ASSERT_TRUE(crowd.SetDestination(b, {2, 0, -5}));
  float closest = 1e9f;
  Simulate(
      crowd, 15, [&] { return crowd.HasArrived(a) && crowd.HasArrived(b); },
      [&] { closest = std::min(closest, Horizontal(crowd.Position(a), crowd.Position(b))); });
  EXPECT_TRUE(crowd.HasArrived(a));
  EXPECT_TRUE(crowd.HasArrived(b));
  EXPECT_GE(closest, 2 * params.radius * 0.9f);
}

TEST(NavCrowdAvoidance, TenAgentsSwapSidesThroughTheGap) {
  NavCrowd crowd(FixtureMesh());
  std::vector<NavAgentId> ids;
  std::vector<Vec3> goals;
  for (int i = 0; i < 5; ++i) {
    const float z = -4.0f + 2.0f * i;
    ids.push_back(crowd.Add({-8, 0, z}));
    goals.push_back({8, 0, z});
    ids.push_back(crowd.Add({8, 0, z}));
    goals.push_back({-8, 0, z});
  }
  for (size_t i = 0; i < ids.size(); ++i) ASSERT_TRUE(crowd.SetDestination(ids[i], goals[i]));

  float closest = 1e9f, minWall = 1e9f;
  auto allArrived = [&] {
    for (NavAgentId id : ids) {
      if (!crowd.HasArrived(id)) return false;
    }
    return true;
  };
  const float t = Simulate(crowd, 60, allArrived, [&] {
    for (size_t i = 0; i < ids.size(); ++i) {
      const Vec3 p = crowd.Position(ids[i]);
      minWall = std::min(minWall, DistanceToWall(p));
      for (size_t j = i + 1; j < ids.size(); ++j) closest = std::min(closest, Horizontal(p, crowd.Position(ids[j])));
    }
  });
  EXPECT_TRUE(allArrived()) << "after " << t << " s";
  EXPECT_GT(minWall, 0.2f);
  EXPECT_GE(closest, 0.8f * 0.8f);  // 80 % of two radii, even in the crush at the gap
}

TEST(NavCrowdAvoidance, SameCallsGiveTheSamePositions) {
  auto trace = [] {
    NavCrowd crowd(FixtureMesh());
    std::vector<NavAgentId> ids;
    for (int i = 0; i < 6; ++i) {
      ids.push_back(crowd.Add({-6.0f + (i % 2) * 12, 0, -3.0f + i}));
      crowd.SetDestination(ids.back(), {6.0f - (i % 2) * 12, 0, 3.0f - i});
    }
    std::vector<Vec3> out;
    Simulate(crowd, 8, {}, [&] {
      for (NavAgentId id : ids) out.push_back(crowd.Position(id));
    });
    return out;
  };
  EXPECT_EQ(trace(), trace());
}

TEST(NavCrowdControl, StoppedAgentStandsAndKeepsItsDestination) {
  NavCrowd crowd(FixtureMesh());
  const NavAgentId a = crowd.Add({-8, 0, -5});
  const Vec3 goal{-8, 0, 5};
  ASSERT_TRUE(crowd.SetDestination(a, goal));
  Simulate(crowd, 1);
  ASSERT_GT(crowd.Velocity(a).Magnitude(), 1.0f);

  crowd.SetStopped(a, true);
  EXPECT_TRUE(crowd.IsStopped(a));
  Simulate(crowd, 1);  // brakes within its acceleration, then stands
  const Vec3 halt = crowd.Position(a);
  EXPECT_EQ(crowd.Velocity(a).Magnitude(), 0.0f);
  Simulate(crowd, 1);
  EXPECT_EQ(crowd.Position(a), halt);
  EXPECT_TRUE(crowd.HasPath(a));
  EXPECT_LT(Horizontal(crowd.Destination(a), goal), 0.01f);
  EXPECT_FALSE(crowd.HasArrived(a));

  crowd.SetStopped(a, false);
  Simulate(crowd, 10, [&] { return crowd.HasArrived(a); });
  EXPECT_TRUE(crowd.HasArrived(a));
}

TEST(NavCrowdControl, ZeroSpeedAgentDoesNotMove) {
  NavCrowd crowd(FixtureMesh());
  const NavAgentId a = crowd.Add({-8, 0, -5});
  crowd.SetSpeed(a, 0);
  ASSERT_TRUE(crowd.SetDestination(a, {-8, 0, 5}));
  Simulate(crowd, 2);
  EXPECT_LT(Horizontal(crowd.Position(a), {-8, 0, -5}), 1e-3f);
  crowd.SetSpeed(a, 5);
  EXPECT_EQ(crowd.Speed(a), 5.0f);
  Simulate(crowd, 1);
  EXPECT_GT(Horizontal(crowd.Position(a), {-8, 0, -5}), 1.0f);
}

TEST(NavCrowdControl, DisabledAgentLeavesTheCrowdUntilEnabled) {
  NavCrowd crowd(FixtureMesh());
  const NavAgentId a = crowd.Add({-8, 0, -5});
  ASSERT_TRUE(crowd.SetDestination(a, {-8, 0, 5}));
  Simulate(crowd, 1);
  crowd.SetStopped(a, true);  // what a dying bot does before it switches its agent off
  crowd.SetEnabled(a, false);
  const Vec3 off = crowd.Position(a);
  EXPECT_FALSE(crowd.IsEnabled(a));
  EXPECT_FALSE(crowd.IsOnMesh(a));
  EXPECT_FALSE(crowd.HasDestination(a));
  EXPECT_FALSE(crowd.SetDestination(a, {-8, 0, 8}));

  // Another agent walks straight through the spot it holds.
  const NavAgentId b = crowd.Add({-8, 0, -8});
  ASSERT_TRUE(crowd.SetDestination(b, {-8, 0, 2}));
  float closest = 1e9f;
  Simulate(crowd, 6, {}, [&] { closest = std::min(closest, Horizontal(crowd.Position(b), off)); });
  EXPECT_EQ(crowd.Position(a), off);
  EXPECT_LT(closest, 0.1f);

  // Respawn: moved while off, then enabled where it was put, ready to walk.
  crowd.SetPosition(a, {-5, 0, 0});
  crowd.SetEnabled(a, true);
  EXPECT_TRUE(crowd.IsOnMesh(a));
  EXPECT_FALSE(crowd.IsStopped(a));
  EXPECT_FALSE(crowd.HasDestination(a));
  EXPECT_LT(Horizontal(crowd.Position(a), {-5, 0, 0}), 0.01f);
  EXPECT_LT(Horizontal(crowd.Destination(a), {-5, 0, 0}), 0.01f);  // nowhere to go: itself
  EXPECT_EQ(crowd.RemainingDistance(a), 0.0f);
  ASSERT_TRUE(crowd.SetDestination(a, {-5, 0, 6}));
  Simulate(crowd, 6, [&] { return crowd.HasArrived(a); });
  EXPECT_TRUE(crowd.HasArrived(a));
}

TEST(NavCrowdControl, TeleportKeepsTheDestination) {
  NavCrowd crowd(FixtureMesh());
  const NavAgentId a = crowd.Add({-8, 0, -8});
  const Vec3 goal{8, 0, 8};
  ASSERT_TRUE(crowd.SetDestination(a, goal));
  Simulate(crowd, 0.5f);

  ASSERT_TRUE(crowd.Teleport(a, {6, 1.2f, -6}));  // above the floor: lands on it
  EXPECT_LT(Horizontal(crowd.Position(a), {6, 0, -6}), 0.01f);
  EXPECT_NEAR(crowd.Position(a).y, 0.0f, 0.15f);
  EXPECT_EQ(crowd.Velocity(a).Magnitude(), 0.0f);
  EXPECT_TRUE(crowd.HasDestination(a));
  const float t = Simulate(crowd, 10, [&] { return crowd.HasArrived(a); });
  EXPECT_TRUE(crowd.HasArrived(a));
  EXPECT_LT(t, (Horizontal({6, 0, -6}, goal) / 3.5f) + 2.0f);  // straight there, not back via the gap

  const Vec3 before = crowd.Position(a);
  EXPECT_FALSE(crowd.Teleport(a, {40, 0, 40}));
  EXPECT_EQ(crowd.Position(a), before);
  ASSERT_TRUE(crowd.Teleport(a, {0, 0, 5}));  // into the wall: lands beside it
  EXPECT_GT(DistanceToWall(crowd.Position(a)), 0.3f);
  EXPECT_TRUE(crowd.IsOnMesh(a));
}

TEST(NavCrowdControl, OwnerPushesSlideAlongTheMesh) {
  NavCrowd crowd(FixtureMesh());
  const NavAgentId a = crowd.Add({-1.5f, 0, 5});
  const Vec3 goal{-1.5f, 0, -5};
  ASSERT_TRUE(crowd.SetDestination(a, goal));
  Simulate(crowd, 0.5f);

  // A short shove sideways is taken as it is.
  Vec3 p = crowd.Position(a);
  crowd.SetPosition(a, p + Vec3{0.3f, 0, 0});
  EXPECT_LT(Horizontal(crowd.Position(a), p + Vec3{0.3f, 0, 0}), 0.01f);

  // A shove into the wall stops at the mesh edge.
  p = crowd.Position(a);
  crowd.SetPosition(a, {0, p.y, p.z});
  EXPECT_GT(DistanceToWall(crowd.Position(a)), 0.3f);
  EXPECT_TRUE(crowd.IsOnMesh(a));
  EXPECT_FALSE(crowd.IsSearchingPath(a));  // the path survived the shove

  // A long move counts as a placement, off the mesh if nothing is near.
  crowd.SetPosition(a, {40, 0, 40});
  EXPECT_FALSE(crowd.IsOnMesh(a));
  EXPECT_EQ(crowd.Position(a), (Vec3{40, 0, 40}));
  Simulate(crowd, 0.5f);
  EXPECT_EQ(crowd.Position(a), (Vec3{40, 0, 40}));

  EXPECT_TRUE(crowd.HasDestination(a));
  EXPECT_FALSE(crowd.HasPath(a));
  crowd.SetPosition(a, {-1.5f, 0, 3});
  ASSERT_TRUE(crowd.IsOnMesh(a));
  Simulate(crowd, 10, [&] { return crowd.HasArrived(a); });
  EXPECT_TRUE(crowd.HasArrived(a));  // destination was kept throughout
  EXPECT_LT(Horizontal(crowd.Position(a), goal), 0.1f);
}

// The length left is kept between calls while the path stays as it was; every kind of change
// to the path must show in the next reading.
TEST(NavCrowdControl, RemainingDistanceFollowsEveryChangeOfThePath) {
  NavCrowd crowd(FixtureMesh());
  NavAgentParams params;
  params.stoppingDistance = 1.0f;
  const NavAgentId a = crowd.Add({-6, 0, 6}, params);
  ASSERT_TRUE(crowd.SetDestination(a, {8, 0, 8}));  // clear of the raised box
  Simulate(crowd, 0.2f);

  // Against a fresh search from where the agent stands; the crowd's own path may round the
  // wall's end a little differently. A placement searches anew, which takes a step.
  const auto expectMatchesASearch = [&](const char* after) {
    SCOPED_TRACE(after);
    if (crowd.IsSearchingPath(a)) crowd.Update(kDt);
    ASSERT_TRUE(crowd.HasPath(a));
    const NavPath fresh = FixtureMesh().FindPath(crowd.Position(a), crowd.Destination(a));
    ASSERT_EQ(fresh.status, NavPathStatus::kComplete);
    EXPECT_NEAR(crowd.RemainingDistance(a), fresh.Length(), 0.3f);
  };
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"walking on", [&] { Simulate(crowd, 0.5f); }},
      {"a shove", [&] { crowd.SetPosition(a, crowd.Position(a) + Vec3{0, 0, -0.8f}); }},
      {"the destination slid", [&] {
         crowd.SetDestination(a, {8, 0, 7.4f});
         EXPECT_FALSE(crowd.IsSearchingPath(a));  // slid along, not searched anew
       }},
      {"a teleport across the wall", [&] { crowd.Teleport(a, {3, 0, 8}); }},
      {"a new destination", [&] {
         crowd.SetDestination(a, {6, 0, -6});
         Simulate(crowd, 0.1f);
       }},
      {"a teleport back", [&] { crowd.Teleport(a, {-6, 0, -6}); }},
  };
  for (const auto& [what, change] : changes) {
    const float before = crowd.RemainingDistance(a);
    change();
    expectMatchesASearch(what);
    EXPECT_NE(crowd.RemainingDistance(a), before) << what;
  }

  // Standing at its stopping distance, arrival is read off the same kept length.
  Simulate(crowd, 20, [&] { return crowd.HasArrived(a); });
  ASSERT_TRUE(crowd.HasArrived(a));
  EXPECT_LE(crowd.RemainingDistance(a), params.stoppingDistance + 0.06f);
  crowd.Teleport(a, {-6, 0, 6});  // far from the goal again: walks on at the next step
  Simulate(crowd, 0.1f);
  EXPECT_FALSE(crowd.HasArrived(a));
  EXPECT_GT(crowd.RemainingDistance(a), 10.0f);
}

TEST(NavCrowdControl, AgentOffTheMeshAndStaleIds) {
  NavCrowd crowd(FixtureMesh());
  const NavAgentId lost = crowd.Add({50, 0, 50});
  EXPECT_TRUE(crowd.Contains(lost));
  EXPECT_FALSE(crowd.IsOnMesh(lost));
  EXPECT_FALSE(crowd.SetDestination(lost, {-5, 0, 0}));
  crowd.Update(kDt);
  EXPECT_EQ(crowd.Position(lost), (Vec3{50, 0, 50}));

  const NavAgentId a = crowd.Add({-5, 0, 0});
  EXPECT_FALSE(crowd.SetDestination(a, {50, 0, 50}));  // no mesh near the target
  crowd.Remove(a);
  EXPECT_FALSE(crowd.Contains(a));
  EXPECT_FALSE(crowd.SetDestination(a, {-5, 0, 3}));
  EXPECT_EQ(crowd.Position(a), Vec3{});
  const NavAgentId reused = crowd.Add({-5, 0, 0});
  EXPECT_EQ(reused.slot, a.slot);
  EXPECT_FALSE(crowd.Contains(a));  // the old id stays stale on a reused slot
  EXPECT_TRUE(crowd.Contains(reused));
  EXPECT_EQ(crowd.AgentCount(), 2);

  NavCrowdSettings small;
  small.maxAgents = 2;
  NavCrowd full(FixtureMesh(), small);
  EXPECT_TRUE(full.Add({-5, 0, 0}));
  EXPECT_TRUE(full.Add({-5, 0, 2}));
  EXPECT_FALSE(full.Add({-5, 0, 4}));
  NavAgentParams wide;
  wide.radius = 2.0f;
  EXPECT_THROW(crowd.Add({-5, 0, 0}, wide), std::invalid_argument);
}

}  // namespace
}  // namespace sk
