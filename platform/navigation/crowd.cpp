#include "platform/navigation/crowd.h"

#include <DetourCommon.h>
#include <DetourCrowd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "platform/navigation/navmesh.h"
#include "platform/navigation/navmesh_impl.h"

namespace sk {

using navdetail::F;
using navdetail::V;

namespace {

// Within this much of the stopping distance an agent counts as arrived; it walks on only
// when the distance grows past the larger margin, so a target that creeps away does not make
// it twitch every frame.
constexpr float kArriveSlack = 0.05f;  // m
constexpr float kResumeSlack = 0.25f;  // m
constexpr float kMaxStep = 0.1f;       // s, longest crowd step
constexpr float kMinAcceleration = 0.1f;
// A destination moved by less than this slides the end of the current path instead of
// searching anew; a chased enemy moves every frame, and a new search each frame would keep
// the path pending for ever.
constexpr float kNudgeDistance = 1.0f;  // m
// Owner moves longer than this are placements, not slides along the surface.
constexpr float kMaxSlide = 1.5f;  // m
// Two agents close in by at most this much during a crowd step (two top speeds of 3.5 m/s
// for 0.1 s, with room to spare).
constexpr float kSampleMargin = 1.0f;  // m
// The crowd's corridors hold at most this many polygons.
constexpr size_t kCorridorPolys = 256;

struct CrowdDeleter {
  void operator()(dtCrowd* c) const { dtFreeCrowd(c); }
};

// A corridor's state, bit for bit: where the agent is, where the path ends, its polygons.
struct CorridorCopy {
  bool valid = false;
  float pos[3];
  float target[3];
  std::vector<dtPolyRef> path;

  bool Same(const dtPathCorridor& c) const {
    const size_t n = size_t(c.getPathCount());
    return valid && path.size() == n && std::memcmp(pos, c.getPos(), sizeof pos) == 0 &&
           std::memcmp(target, c.getTarget(), sizeof target) == 0 &&
           std::memcmp(path.data(), c.getPath(), sizeof(dtPolyRef) * n) == 0;
  }
  void Take(const dtPathCorridor& c) {
    std::memcpy(pos, c.getPos(), sizeof pos);
    std::memcpy(target, c.getTarget(), sizeof target);
    if (path.capacity() == 0) path.reserve(kCorridorPolys);
    path.assign(c.getPath(), c.getPath() + c.getPathCount());
    valid = true;
  }
};

struct Record {
  bool used = false;
  uint32_t generation = 0;
  NavAgentParams params;
  bool enabled = true;
  bool stopped = false;
  bool hasDestination = false;
  bool arrived = false;
  Vec3 target;         // requested destination, snapped onto the mesh
  Vec3 position;       // while out of the crowd
  int idx = -1;        // crowd slot; -1 while disabled
  float applied = -1;  // top speed last handed to the crowd
  // The length of the path left is asked for several times a frame (braking before and after
  // the step, arrival after it, a destination slid by a chase) while the corridor mostly stays
  // as it was. It is a function of the corridor alone, so it is kept with it and reused while
  // the corridor is bit for bit the same.
  mutable CorridorCopy measured;
  mutable float measuredLength = 0;
  // Staggered updates: game time the crowd has not advanced this agent by yet (it rested
  // through the last update), and the time the last Update advanced it by.
  float owed = 0;
  float lastSpan = 0;
  bool mustAdvance = true;  // placed, pushed or stopped since its last update
};

bool Pending(const dtCrowdAgent* ag) {
  return ag->targetState == DT_CROWDAGENT_TARGET_REQUESTING ||
         ag->targetState == DT_CROWDAGENT_TARGET_WAITING_FOR_QUEUE ||
         ag->targetState == DT_CROWDAGENT_TARGET_WAITING_FOR_PATH;
}

float Finite(float v, float lo) { return std::isfinite(v) ? std::max(v, lo) : lo; }

}  // namespace

struct NavCrowd::Impl {
  const NavMesh& mesh;
  NavCrowdSettings settings;
  std::unique_ptr<dtCrowd, CrowdDeleter> crowd;
  std::unique_ptr<dtNavMeshQuery, navdetail::QueryDeleter> query;
  const dtQueryFilter* filter = nullptr;
  std::vector<Record> records;
  size_t updates = 0;  // crowd updates so far
  std::vector<bool> resting;  // Update's, kept for its buffer

  Impl(const NavMesh& m, const NavCrowdSettings& s) : mesh(m), settings(s) {}

  Record* Find(NavAgentId id) {
    if (id.slot >= records.size()) return nullptr;
    Record& r = records[id.slot];
    return r.used && r.generation == id.generation ? &r : nullptr;
  }
  const Record* Find(NavAgentId id) const { return const_cast<Impl*>(this)->Find(id); }

  dtCrowdAgent* Agent(const Record& r) const { return r.idx >= 0 ? crowd->getEditableAgent(r.idx) : nullptr; }
  dtCrowdAgent* Walking(const Record& r) const {
    dtCrowdAgent* ag = Agent(r);
    return ag && ag->active && ag->state == DT_CROWDAGENT_STATE_WALKING ? ag : nullptr;
  }

  dtCrowdAgentParams Params(const Record& r, float topSpeed) const {
    dtCrowdAgentParams p{};
    p.radius = r.params.radius;
    p.height = r.params.height;
    p.maxAcceleration = r.params.acceleration;
    p.maxSpeed = topSpeed;
    p.collisionQueryRange = r.params.radius * 12.0f;
    p.pathOptimizationRange = r.params.radius * 30.0f;
    // No separation: it pushes agents apart across the whole query range, so bots whose
    // destinations are a few metres apart balance each other short of them and never arrive.
    // Overlaps are still resolved, and avoidance steers around neighbours.
    p.separationWeight = 0.0f;
    p.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_OPTIMIZE_VIS |
                    DT_CROWD_OPTIMIZE_TOPO;
    p.obstacleAvoidanceType = 0;
    p.queryFilterType = 0;
    return p;
  }

  bool Snap(Vec3 p, dtPolyRef& ref, Vec3& out) const {
    ref = 0;
    const dtStatus st = query->findNearestPoly(F(p), F(settings.placementHalfExtents), filter, &ref, F(out));
    return dtStatusSucceed(st) && ref != 0;
  }

  // As Snap, asking first the polygon the point was last on: a chased enemy mostly is still
  // over it. A point right over a polygon within a climb of its surface is what the nearest
  // search would take too (floors are further apart than that), so the answer is the same.
  bool SnapNear(Vec3 p, dtPolyRef hint, dtPolyRef& ref, Vec3& out) const {
    const dtMeshTile* tile = nullptr;
    const dtPoly* poly = nullptr;
    if (hint && dtStatusSucceed(mesh.impl().nav->getTileAndPolyByRef(hint, &tile, &poly)) &&
        (poly->flags & filter->getIncludeFlags()) != 0 && (poly->flags & filter->getExcludeFlags()) == 0) {
      bool over = false;
      Vec3 closest;
      if (dtStatusSucceed(query->closestPointOnPoly(hint, F(p), F(closest), &over)) && over &&
          std::fabs(closest.y - p.y) <= tile->header->walkableClimb) {
        ref = hint;
        out = closest;
        return true;
      }
    }
    return Snap(p, ref, out);
  }

  // Length of the path left: from the agent through the corridor's corners to its end.
  float Remaining(const Record& r, const dtCrowdAgent* ag) const {
    const dtPathCorridor& c = ag->corridor;
    if (c.getPathCount() == 0) return 0.0f;
    if (!r.measured.Same(c)) {
      r.measuredLength = Measure(c);
      r.measured.Take(c);
    }
    return r.measuredLength;
  }

  float Measure(const dtPathCorridor& c) const {
    float pts[navdetail::kMaxCorners * 3];
    int n = 0;
    const dtStatus st = query->findStraightPath(c.getPos(), c.getTarget(), c.getPath(), c.getPathCount(), pts,
                                                nullptr, nullptr, &n, navdetail::kMaxCorners);
    if (dtStatusFailed(st) || n == 0) return dtVdist(c.getPos(), c.getTarget());
    float len = dtVdist(c.getPos(), pts);
    for (int i = 1; i < n; ++i) len += dtVdist(pts + 3 * (i - 1), pts + 3 * i);
    if (st & DT_BUFFER_TOO_SMALL) len += dtVdist(pts + 3 * (n - 1), c.getTarget());
    return len;
  }

  float TopSpeed(const Record& r, const dtCrowdAgent* ag) const {
    if (r.stopped || r.arrived) return 0.0f;
    const float speed = r.params.speed;
    if (!r.hasDestination || !ag || ag->targetState != DT_CROWDAGENT_TARGET_VALID || speed <= 0.0f) return speed;
    // Brake so as to come to rest at the stopping distance. The straight line is a lower bound
    // of the path, so far-off agents skip the path walk.
    const float a = r.params.acceleration;
    const float brake = speed * speed / (2.0f * a);
    const float sd = r.params.stoppingDistance;
    if (dtVdist(ag->npos, ag->corridor.getTarget()) - sd > brake + 1.0f) return speed;
    const float slack = Remaining(r, ag) - sd;
    if (slack >= brake) return speed;
    return std::sqrt(2.0f * a * std::max(slack, 0.0f));
  }

  void ApplySpeed(Record& r) {
    dtCrowdAgent* ag = Agent(r);
    if (!ag) return;
    const float top = TopSpeed(r, ag);
    if (top != r.applied) {
      const dtCrowdAgentParams p = Params(r, top);
      crowd->updateAgentParameters(r.idx, &p);
      r.applied = top;
    }
  }

  // Stands this step: no top speed now and none at the last step either, so that no stale
  // desired speed is left over.
  static bool Standing(const dtCrowdAgent* ag) { return ag->params.maxSpeed == 0.0f && ag->desiredSpeed == 0.0f; }

  // No other agent within its collision range, and none can come into it during a step: the
  // velocity sampling is there to get round one another, walls are the corridor's business.
  bool Alone(const dtCrowdAgent* ag) const {
    const float reach = ag->params.collisionQueryRange + kSampleMargin;
    for (const Record& o : records) {
      const dtCrowdAgent* other = o.used ? Agent(o) : nullptr;
      if (!other || other == ag || !other->active) continue;
      if (std::fabs(other->npos[1] - ag->npos[1]) >= (other->params.height + ag->params.height) * 0.5f) continue;
      if (dtVdist2DSqr(other->npos, ag->npos) <= reach * reach) return false;
    }
    return true;
  }

  // The velocity sampling, the crowd's dearest part, is skipped by an agent that stands (every
  // sample of a zero speed range is zero, whatever its neighbours do) or is alone; it takes its
  // desired velocity as it is.
  void ChooseAvoidance(const Record& r) {
    dtCrowdAgent* ag = Agent(r);
    if (!ag) return;
    if (Standing(ag) || Alone(ag)) {
      ag->params.updateFlags &= static_cast<unsigned char>(~DT_CROWD_OBSTACLE_AVOIDANCE);
    } else {
      ag->params.updateFlags |= DT_CROWD_OBSTACLE_AVOIDANCE;
    }
  }

  // The shortcut to the corner after next (a ray across the mesh, the crowd's second dearest
  // part) is looked for at every other update of an agent, half the agents at a time: a
  // shortcut found an update later costs a few centimetres of detour.
  void ChooseShortcut(const Record& r, size_t slot) const {
    dtCrowdAgent* ag = Agent(r);
    if (!ag) return;
    if ((slot + updates) % 2 == 0) {
      ag->params.updateFlags |= DT_CROWD_OPTIMIZE_VIS;
    } else {
      ag->params.updateFlags &= static_cast<unsigned char>(~DT_CROWD_OPTIMIZE_VIS);
    }
  }

  // An agent may rest through one update, and be advanced by both at the next, while it walks
  // its corridor alone: nobody within reach of its avoidance (see Alone), no path being
  // searched, no link to jump, and nothing done to it by its owner since its last update. The
  // crowd's work per agent (the next corners along its corridor, the surface walk, the
  // shortcut ray) is then spent half as often; what it would steer round is at least a
  // sample margin away, which nobody closes within two updates.
  bool MayRest(const Record& r, size_t slot, float h) const {
    const dtCrowdAgent* ag = Agent(r);
    if (!ag || !ag->active || r.mustAdvance || r.owed > 0) return false;
    // On the updates without the shortcut look (ChooseShortcut), so the one that advances it
    // by both has it.
    if ((slot + updates) % 2 == 0) return false;
    if (ag->state != DT_CROWDAGENT_STATE_WALKING || Pending(ag)) return false;
    if (ag->ncorners > 0 && (ag->cornerFlags[ag->ncorners - 1] & DT_STRAIGHTPATH_OFFMESH_CONNECTION)) return false;
    // Its object glides on along the last motion meanwhile: only where that motion holds, a
    // straight run with the next corner (a turn, or the end where it brakes) well ahead.
    if (ag->ncorners > 0 &&
        dtVdist2D(ag->npos, ag->cornerVerts) < 3.0f * ag->params.maxSpeed * h + 2.0f * ag->params.radius)
      return false;
    // ... at a steady speed: while it speeds up or brakes, its last motion falls behind.
    if (dtVdist2D(ag->vel, ag->dvel) > 0.05f * ag->params.maxSpeed + 0.01f) return false;
    return Alone(ag);
  }

  // An agent owed time is advanced by its update's step and what it owes in one: its
  // velocities, top speed and acceleration scaled for the update's shorter step (k the ratio
  // of the two: k times the speed for one step, k squared the acceleration), and put back.
  static void Scale(dtCrowdAgent* ag, float k) {
    dtVscale(ag->vel, ag->vel, k);
    dtVscale(ag->nvel, ag->nvel, k);
    dtVscale(ag->dvel, ag->dvel, k);
    ag->desiredSpeed *= k;
    ag->params.maxSpeed *= k;
    ag->params.maxAcceleration *= k * k;
  }

  void UpdateArrival(Record& r) {
    const dtCrowdAgent* ag = Walking(r);
    if (!r.hasDestination || !ag) {
      r.arrived = false;
      return;
    }
    const float sd = r.params.stoppingDistance;
    if (Pending(ag)) {
      // The crowd re-plans partial paths by itself every second; that is no reason to walk.
      if (r.arrived && !ag->targetReplan && dtVdist(ag->npos, F(r.target)) > sd + kResumeSlack) r.arrived = false;
      return;
    }
    if (ag->targetState != DT_CROWDAGENT_TARGET_VALID) {
      r.arrived = false;
      return;
    }
    // The straight line to the end is a lower bound of the path (as in TopSpeed): an agent
    // that far off is not there, and its path need not be walked.
    if (ag->corridor.getPathCount() > 0 && dtVdist(ag->npos, ag->corridor.getTarget()) - sd > kResumeSlack + 1.0f) {
      r.arrived = false;
      return;
    }
    const float rem = Remaining(r, ag);
    r.arrived = r.arrived ? rem <= sd + kResumeSlack : rem <= sd + kArriveSlack;
  }

  // Puts the agent into the crowd at p: on the mesh when it is near, else off it, standing.
  void Place(Record& r, Vec3 p) {
    r.mustAdvance = true;
    r.owed = 0;
    if (r.idx >= 0) crowd->removeAgent(r.idx);
    dtPolyRef ref = 0;
    Vec3 snapped;
    const Vec3 at = Snap(p, ref, snapped) ? snapped : p;
    r.arrived = false;
    r.applied = r.stopped ? 0.0f : r.params.speed;
    const dtCrowdAgentParams params = Params(r, r.applied);
    r.idx = crowd->addAgent(F(at), &params);
    // Slots are reserved for every record, so the crowd cannot be full here.
    if (r.idx < 0) throw std::logic_error("NavCrowd: crowd slot missing for an agent");
  }

  // Places the agent anew (teleport, long owner move). It keeps its destination, and walks on to
  // it from the new place if that is on the mesh; off the mesh it holds the destination until
  // it is moved back.
  void Replace(Record& r, Vec3 p) {
    const bool had = r.hasDestination;
    const Vec3 target = r.target;
    Place(r, p);
    r.hasDestination = false;
    if (had && Walking(r)) Request(r, target);
    r.hasDestination = had;
    r.target = target;
  }

  bool Request(Record& r, Vec3 target) {
    dtCrowdAgent* ag = Walking(r);
    if (!ag) return false;
    dtPolyRef ref = 0;
    Vec3 snapped;
    if (!SnapNear(target, r.hasDestination ? ag->targetRef : 0, ref, snapped)) return false;
    if (r.hasDestination && ag->targetState == DT_CROWDAGENT_TARGET_VALID &&
        ag->corridor.getLastPoly() == ag->targetRef &&
        dtVdist2D(F(snapped), ag->corridor.getTarget()) < kNudgeDistance &&
        ag->corridor.moveTargetPosition(F(snapped), query.get(), filter) &&
        dtVdist2DSqr(ag->corridor.getTarget(), F(snapped)) < 1e-4f) {
      // Keep the crowd's own record of the target in step, or it re-plans to the old one.
      ag->targetRef = ag->corridor.getLastPoly();
      dtVcopy(ag->targetPos, F(snapped));
      r.target = snapped;
      return true;
    }
    if (!crowd->requestMoveTarget(r.idx, ref, F(snapped))) return false;
    r.hasDestination = true;
    r.target = snapped;
    return true;
  }
};

NavCrowd::NavCrowd(const NavMesh& mesh, const NavCrowdSettings& s) : impl_(std::make_unique<Impl>(mesh, s)) {
  if (s.maxAgents < 1 || s.maxAgents > 1024) {
    throw std::invalid_argument("NavCrowd: maxAgents " + std::to_string(s.maxAgents) + " is outside 1 .. 1024");
  }
  if (!(s.maxAgentRadius > 0.0f && s.maxAgentRadius < 10.0f)) {
    throw std::invalid_argument("NavCrowd: maxAgentRadius must be between 0 and 10 m");
  }
  const Vec3 e = s.placementHalfExtents;
  if (!(e.x > 0 && e.y > 0 && e.z > 0)) {
    throw std::invalid_argument("NavCrowd: placementHalfExtents must be positive");
  }
  // The crowd snaps new agents with its own box, (2r, 1.5r, 2r) of maxAgentRadius; ours has
  // to contain it so that a point we could not snap is also off the mesh for the crowd.
  impl_->settings.placementHalfExtents = {std::max(e.x, 2 * s.maxAgentRadius), std::max(e.y, 1.5f * s.maxAgentRadius),
                                          std::max(e.z, 2 * s.maxAgentRadius)};

  dtNavMesh* nav = mesh.impl().nav.get();
  impl_->crowd.reset(dtAllocCrowd());
  impl_->query.reset(dtAllocNavMeshQuery());
  if (!impl_->crowd || !impl_->query || !impl_->crowd->init(s.maxAgents, s.maxAgentRadius, nav) ||
      dtStatusFailed(impl_->query->init(nav, 256))) {
    throw std::runtime_error("NavCrowd: cannot set up the crowd (out of memory?)");
  }
  dtQueryFilter* filter = impl_->crowd->getEditableFilter(0);
  filter->setIncludeFlags(navdetail::kPolyWalkable);
  filter->setExcludeFlags(0);
  filter->setAreaCost(navdetail::kAreaGround, 1.0f);
  impl_->filter = filter;

  // Velocity sampling: two rings of five directions, refined once (22 samples an agent). Agents
  // sample only with a neighbour in reach (ChooseAvoidance), and ten fighters rarely meet more
  // than one or two at a time; finer patterns cost twice as much and the matches play alike.
  dtObstacleAvoidanceParams oa = *impl_->crowd->getObstacleAvoidanceParams(0);
  oa.velBias = 0.5f;
  oa.adaptiveDivs = 5;
  oa.adaptiveRings = 2;
  oa.adaptiveDepth = 2;
  impl_->crowd->setObstacleAvoidanceParams(0, &oa);
  impl_->records.reserve(s.maxAgents);
}

NavCrowd::~NavCrowd() = default;

NavAgentId NavCrowd::Add(Vec3 position, const NavAgentParams& params) {
  if (!(params.radius > 0.0f && params.radius <= impl_->settings.maxAgentRadius)) {
    throw std::invalid_argument("NavCrowd::Add: radius " + std::to_string(params.radius) +
                                " must be above 0 and at most maxAgentRadius " +
                                std::to_string(impl_->settings.maxAgentRadius));
  }
  if (!(params.height > 0.0f && std::isfinite(params.height))) {
    throw std::invalid_argument("NavCrowd::Add: height must be positive");
  }
  if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z)) {
    throw std::invalid_argument("NavCrowd::Add: position is not finite");
  }
  auto& recs = impl_->records;
  size_t slot = 0;
  while (slot < recs.size() && recs[slot].used) ++slot;
  if (slot == recs.size()) {
    if (recs.size() >= static_cast<size_t>(impl_->settings.maxAgents)) return {};
    recs.emplace_back();
  }
  Record& r = recs[slot];
  const uint32_t generation = r.generation + 1;
  r = Record{};
  r.used = true;
  r.generation = generation;
  r.params = params;
  r.params.speed = Finite(params.speed, 0.0f);
  r.params.acceleration = Finite(params.acceleration, kMinAcceleration);
  r.params.stoppingDistance = Finite(params.stoppingDistance, 0.0f);
  r.position = position;
  impl_->Place(r, position);
  return {static_cast<uint32_t>(slot), generation};
}

void NavCrowd::Remove(NavAgentId id) {
  Record* r = impl_->Find(id);
  if (!r) return;
  if (r->idx >= 0) impl_->crowd->removeAgent(r->idx);
  r->idx = -1;
  r->used = false;
}

bool NavCrowd::Contains(NavAgentId id) const { return impl_->Find(id) != nullptr; }

int NavCrowd::AgentCount() const {
  int n = 0;
  for (const Record& r : impl_->records) n += r.used;
  return n;
}

bool NavCrowd::SetDestination(NavAgentId id, Vec3 target) {
  Record* r = impl_->Find(id);
  if (!r || !r->enabled) return false;
  if (!std::isfinite(target.x) || !std::isfinite(target.y) || !std::isfinite(target.z)) return false;
  if (!impl_->Request(*r, target)) return false;
  // A fresh search may not be done before the next update; until then the straight line
  // decides, in UpdateArrival.
  impl_->UpdateArrival(*r);
  impl_->ApplySpeed(*r);
  return true;
}

void NavCrowd::ClearDestination(NavAgentId id) {
  Record* r = impl_->Find(id);
  if (!r || !r->hasDestination) return;
  if (r->idx >= 0) impl_->crowd->resetMoveTarget(r->idx);
  r->hasDestination = false;
  r->arrived = false;
  impl_->ApplySpeed(*r);
}

bool NavCrowd::HasDestination(NavAgentId id) const {
  const Record* r = impl_->Find(id);
  return r && r->hasDestination;
}

Vec3 NavCrowd::Destination(NavAgentId id) const {
  const Record* r = impl_->Find(id);
  if (!r) return {};
  if (!r->hasDestination) return Position(id);
  const dtCrowdAgent* ag = impl_->Agent(*r);
  if (ag && ag->targetState == DT_CROWDAGENT_TARGET_VALID && ag->corridor.getLastPoly() != ag->targetRef) {
    return V(ag->corridor.getTarget());  // partial path: where it will actually end up
  }
  return r->target;
}

void NavCrowd::SetStopped(NavAgentId id, bool stopped) {
  Record* r = impl_->Find(id);
  if (!r) return;
  if (r->stopped != stopped) {
    r->mustAdvance = true;
    r->owed = 0;  // it stops, or walks on from where it stands: the time it rested is let go
  }
  r->stopped = stopped;
  impl_->ApplySpeed(*r);
}

bool NavCrowd::IsStopped(NavAgentId id) const {
  const Record* r = impl_->Find(id);
  return r && r->stopped;
}

void NavCrowd::SetSpeed(NavAgentId id, float v) {
  Record* r = impl_->Find(id);
  if (!r) return;
  r->params.speed = Finite(v, 0.0f);
  impl_->ApplySpeed(*r);
}

float NavCrowd::Speed(NavAgentId id) const {
  const Record* r = impl_->Find(id);
  return r ? r->params.speed : 0.0f;
}

void NavCrowd::SetAcceleration(NavAgentId id, float a) {
  Record* r = impl_->Find(id);
  if (!r) return;
  r->params.acceleration = Finite(a, kMinAcceleration);
  r->applied = -1;  // acceleration lives in the same crowd parameters as the speed
  impl_->ApplySpeed(*r);
}

void NavCrowd::SetStoppingDistance(NavAgentId id, float d) {
  Record* r = impl_->Find(id);
  if (!r) return;
  r->params.stoppingDistance = Finite(d, 0.0f);
  impl_->UpdateArrival(*r);
  impl_->ApplySpeed(*r);
}

float NavCrowd::StoppingDistance(NavAgentId id) const {
  const Record* r = impl_->Find(id);
  return r ? r->params.stoppingDistance : 0.0f;
}

void NavCrowd::SetEnabled(NavAgentId id, bool enabled) {
  Record* r = impl_->Find(id);
  if (!r || r->enabled == enabled) return;
  r->mustAdvance = true;
  r->owed = 0;  // its object was placed, or it stands: the time it rested through is let go
  r->enabled = enabled;
  r->hasDestination = false;
  r->arrived = false;
  if (!enabled) {
    if (const dtCrowdAgent* ag = impl_->Agent(*r)) r->position = V(ag->npos);
    impl_->crowd->removeAgent(r->idx);
    r->idx = -1;
  } else {
    // A respawned bot is stopped and disabled at death and only enabled again; it has to
    // walk when given its next destination.
    r->stopped = false;
    impl_->Place(*r, r->position);
  }
}

bool NavCrowd::IsEnabled(NavAgentId id) const {
  const Record* r = impl_->Find(id);
  return r && r->enabled;
}

bool NavCrowd::Teleport(NavAgentId id, Vec3 position) {
  Record* r = impl_->Find(id);
  if (!r) return false;
  r->mustAdvance = true;
  r->owed = 0;  // its object was placed, or it stands: the time it rested through is let go
  dtPolyRef ref = 0;
  Vec3 snapped;
  if (!impl_->Snap(position, ref, snapped)) return false;
  if (!r->enabled) {
    r->position = snapped;
    return true;
  }
  impl_->Replace(*r, snapped);
  return true;
}

void NavCrowd::SetPosition(NavAgentId id, Vec3 position) {
  Record* r = impl_->Find(id);
  if (!r) return;
  r->mustAdvance = true;
  r->owed = 0;  // its object was placed, or it stands: the time it rested through is let go
  if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z)) return;
  if (!r->enabled) {
    r->position = position;
    return;
  }
  dtCrowdAgent* ag = impl_->Walking(*r);
  if (ag && V(ag->npos) == position) return;
  if (ag && dtVdist2D(ag->npos, F(position)) <= kMaxSlide &&
      std::fabs(ag->npos[1] - position.y) <= r->params.height * 0.5f &&
      ag->corridor.movePosition(F(position), impl_->query.get(), impl_->filter)) {
    dtVcopy(ag->npos, ag->corridor.getPos());
    return;
  }
  impl_->Replace(*r, position);
}

Vec3 NavCrowd::Position(NavAgentId id) const {
  const Record* r = impl_->Find(id);
  if (!r) return {};
  const dtCrowdAgent* ag = impl_->Agent(*r);
  return ag ? V(ag->npos) : r->position;
}

Vec3 NavCrowd::Velocity(NavAgentId id) const {
  const Record* r = impl_->Find(id);
  const dtCrowdAgent* ag = r ? impl_->Agent(*r) : nullptr;
  return ag ? V(ag->vel) : Vec3{};
}

Vec3 NavCrowd::DesiredVelocity(NavAgentId id) const {
  const Record* r = impl_->Find(id);
  const dtCrowdAgent* ag = r ? impl_->Agent(*r) : nullptr;
  return ag ? V(ag->dvel) : Vec3{};
}

float NavCrowd::RemainingDistance(NavAgentId id) const {
  const Record* r = impl_->Find(id);
  if (!r || !r->hasDestination) return 0.0f;
  const dtCrowdAgent* ag = impl_->Walking(*r);
  if (!ag || ag->targetState != DT_CROWDAGENT_TARGET_VALID) return std::numeric_limits<float>::infinity();
  return impl_->Remaining(*r, ag);
}

bool NavCrowd::HasPath(NavAgentId id) const {
  const Record* r = impl_->Find(id);
  const dtCrowdAgent* ag = r && r->hasDestination ? impl_->Walking(*r) : nullptr;
  return ag && (ag->targetState == DT_CROWDAGENT_TARGET_VALID || (Pending(ag) && ag->targetReplan));
}

bool NavCrowd::IsSearchingPath(NavAgentId id) const {
  const Record* r = impl_->Find(id);
  const dtCrowdAgent* ag = r && r->hasDestination ? impl_->Walking(*r) : nullptr;
  return ag && Pending(ag);
}

bool NavCrowd::HasArrived(NavAgentId id) const {
  const Record* r = impl_->Find(id);
  return r && r->arrived;
}

bool NavCrowd::IsOnMesh(NavAgentId id) const {
  const Record* r = impl_->Find(id);
  return r && r->enabled && impl_->Walking(*r) != nullptr;
}

std::vector<Vec3> NavCrowd::PathCorners(NavAgentId id) const {
  std::vector<Vec3> out;
  const Record* r = impl_->Find(id);
  const dtCrowdAgent* ag = r && r->hasDestination ? impl_->Walking(*r) : nullptr;
  if (!ag || ag->corridor.getPathCount() == 0) return out;
  const dtPathCorridor& c = ag->corridor;
  float pts[navdetail::kMaxCorners * 3];
  int n = 0;
  out.push_back(V(c.getPos()));
  if (dtStatusFailed(impl_->query->findStraightPath(c.getPos(), c.getTarget(), c.getPath(), c.getPathCount(), pts,
                                                    nullptr, nullptr, &n, navdetail::kMaxCorners))) {
    return out;
  }
  for (int i = 1; i < n; ++i) out.push_back(V(pts + 3 * i));
  return out;
}

float NavCrowd::Unadvanced(NavAgentId id) const {
  const Record* r = impl_->Find(id);
  return r ? r->owed : 0.0f;
}

float NavCrowd::LastAdvance(NavAgentId id) const {
  const Record* r = impl_->Find(id);
  return r ? r->lastSpan : 0.0f;
}

void NavCrowd::Update(float dt) {
  if (!(dt > 0.0f) || !std::isfinite(dt)) return;
  const int steps = static_cast<int>(std::ceil(dt / kMaxStep));
  const float h = dt / static_cast<float>(steps);
  std::vector<bool>& resting = impl_->resting;
  for (Record& r : impl_->records) r.lastSpan = 0;  // what this update advances each agent by
  for (int s = 0; s < steps; ++s) {
    for (size_t i = 0; i < impl_->records.size(); ++i) {
      Record& r = impl_->records[i];
      if (!r.used) continue;
      impl_->ApplySpeed(r);
      impl_->ChooseAvoidance(r);
      impl_->ChooseShortcut(r, i);
    }
    // Who rests through this update, and who is advanced by more than its step (decided after
    // every agent's flags are set, before any moves).
    // Only an update of one step rests anyone: the object's glide and the motion measured at
    // the next update take the whole update for one advance.
    resting.assign(impl_->records.size(), false);
    for (size_t i = 0; i < impl_->records.size() && steps == 1; ++i)
      resting[i] = impl_->records[i].used && impl_->MayRest(impl_->records[i], i, h);
    for (size_t i = 0; i < impl_->records.size(); ++i) {
      Record& r = impl_->records[i];
      if (!r.used) continue;
      dtCrowdAgent* ag = impl_->Agent(r);
      if (resting[i]) {
        ag->active = false;
        r.owed = h;
      } else if (r.owed > 0 && ag && ag->active) {
        Impl::Scale(ag, (h + r.owed) / h);
      }
    }
    impl_->crowd->update(h, nullptr);
    ++impl_->updates;
    for (Record& r : impl_->records) {
      if (!r.used) continue;
      dtCrowdAgent* ag = impl_->Agent(r);
      r.mustAdvance = false;
      if (ag && !ag->active && r.owed > 0 && r.idx >= 0 && r.enabled) {
        ag->active = true;  // rested
        continue;
      }
      if (r.owed > 0 && ag) Impl::Scale(ag, h / (h + r.owed));
      r.lastSpan += h + r.owed;
      r.owed = 0;
    }
    for (Record& r : impl_->records) {
      if (r.used) impl_->UpdateArrival(r);
    }
  }
  for (Record& r : impl_->records) {
    if (r.used) impl_->ApplySpeed(r);
  }
}

}  // namespace sk
