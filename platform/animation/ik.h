// Inverse-kinematics goals of an animator, and the reach arithmetic that makes them visible.
//
// There is no skeleton data in the game, so nothing here solves joint chains. A goal says where
// a hand (or the gaze) should go and how strongly; the helpers below turn a goal plus the pose
// the animation would have had into the pose that is drawn or tested.
#pragma once

#include <cstdint>

#include "platform/core/math.h"

namespace sk::anim {

enum class Hand : std::uint8_t { Left, Right };

struct HandGoal {
  Vec3 position;
  Quat rotation;
  float positionWeight = 0.0f;  // 0 = the animated hand, 1 = the goal; kept within 0..1
  float rotationWeight = 0.0f;
};

struct GazeGoal {
  Vec3 position;        // world point to look at
  float weight = 0.0f;  // 0..1
};

// Where the hand ends up: the animated hand moved towards the goal by its position weight, then
// pulled back inside the arm's reach (a sphere of `armLength` metres around `shoulder`).
Vec3 ReachableHandPosition(const HandGoal& goal, Vec3 shoulder, float armLength, Vec3 animatedHand);

// The animated hand rotation turned towards the goal's rotation by its rotation weight.
Quat HandRotation(const HandGoal& goal, Quat animatedRotation);

// Unit look direction from `eye`: the animated forward turned towards the gaze point by its weight.
Vec3 GazeDirection(const GazeGoal& gaze, Vec3 eye, Vec3 animatedForward);

}  // namespace sk::anim
