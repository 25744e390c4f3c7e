// The world: every scene object of the running game, the frame loop, time, the random
// generator, scenes and the services of the platform.
//
// One frame (Tick), in this order:
//   1. as many fixed steps as game time has accumulated (0.02 s each): OnStep callbacks,
//      routines waiting for a step, then each service's FixedStep (physics steps and reports
//      trigger and contact callbacks);
//   2. OnFrame callbacks;
//   3. routines waiting for a frame, for game seconds or for real seconds;
//   4. each service's Animate (state machines, animation events, the IK pass);
//   5. OnLateFrame callbacks;
//   6. end of frame: objects destroyed this frame go (handles to them test false from now
//      on), then a requested scene load happens.
// On-begin runs for new components at the start of phases 1 and 2. Game time advances by the
// frame time times the time scale; at time scale 0 no fixed step runs and game-time waits
// stand still, while real time and the clock go on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/content.h"
#include "platform/core/object.h"
#include "platform/core/random.h"
#include "platform/core/resources.h"
#include "platform/core/routine.h"

namespace sk {

struct TimeState {
  double time = 0;               // game seconds since the world began
  float deltaTime = 0;           // game seconds of this frame
  float unscaledDeltaTime = 0;   // real seconds of this frame
  float fixedDeltaTime = 0.02f;  // game seconds of one physics step
  float timeScale = 1;
  double fixedTime = 0;          // game time of the last physics step
  double realtime = 0;           // real seconds since the world began (from the clock)
  uint64_t frameCount = 0;
  uint64_t stepCount = 0;
  bool inFixedStep = false;
};

// A platform service the frame drives (physics, animation, navigation, audio, backend pump).
class Service {
 public:
  virtual ~Service() = default;
  virtual void FixedStep(float /*dt*/) {}
  virtual void BeforeFrame() {}  // start of a frame, before the fixed steps
  virtual void Animate(float /*dt*/) {}
  virtual void EndFrame() {}
  // Objects of the old scene are about to go (a scene load).
  virtual void SceneUnloading() {}
};

class World {
 public:
  World(Clock& clock, std::shared_ptr<Resources> resources, uint64_t seed = 1);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  const TimeState& time() const { return time_; }
  void SetTimeScale(float s) { time_.timeScale = s < 0 ? 0 : s; }
  Clock& clock() { return clock_; }
  Random& random() { return random_; }
  Resources& resources() { return *resources_; }
  // Target frame rate the game asks for; the client honours it, headless runs read it.
  int targetFrameRate = 60;
  // Graphics quality level the game asks for (0 lowest); the client draws at it.
  int qualityLevel = 2;

  // --- objects ---
  SceneObject* Create(std::string name, SceneObject* parent = nullptr);
  // Copies a template at a world position and rotation (under a parent, if any).
  SceneObject* Instantiate(const Template& t, Vec3 pos, Quat rot, SceneObject* parent = nullptr);
  // Copies a template under a parent, keeping the template's own local pose.
  SceneObject* Instantiate(const Template& t, SceneObject* parent);
  // Builds a compiled description (a scene's object or a template). nullptr and errors on a
  // content error; nothing of a failed copy stays in the world.
  SceneObject* Build(const ObjectDesc& desc, SceneObject* parent, std::vector<std::string>& errors,
                     const Vec3* pos = nullptr, const Quat* rot = nullptr);

  // Destroy at the end of this frame, or after `delay` seconds of game time.
  void Destroy(SceneObject* o, float delay = 0);
  void Destroy(Component* c);
  void KeepAcrossScenes(SceneObject* o);

  SceneObject* FindWithTag(std::string_view tag) const;
  void FindAllWithTag(std::string_view tag, std::vector<SceneObject*>& out) const;
  // A root-level object by name path ("Arena/Spawns").
  SceneObject* Find(std::string_view path) const;
  template <class T>
  T* FindComponent() const {
    for (auto* c : components_)
      if (c && c->IsActiveAndEnabled())
        if (auto* t = dynamic_cast<T*>(c)) return t;
    return nullptr;
  }
  template <class T>
  void FindAllComponents(std::vector<T*>& out) const {
    for (auto* c : components_)
      if (c && c->IsActiveAndEnabled())
        if (auto* t = dynamic_cast<T*>(c)) out.push_back(t);
  }
  const std::vector<std::unique_ptr<SceneObject>>& objects() const { return objects_; }

  // --- scenes ---
  // Loads the scene at the end of this frame.
  void LoadScene(int buildIndex) { pendingScene_ = buildIndex; }
  // Loads at once (start-up and tests). False with a message on a content error.
  bool LoadSceneNow(int buildIndex, std::string& error);
  int sceneIndex() const { return sceneIndex_; }
  // Game time at which the current scene was loaded.
  double sceneStartTime() const { return sceneStart_; }
  const std::string& lastLoadError() const { return lastLoadError_; }

  // --- services ---
  template <class T>
  T* service() const {
    size_t slot = ServiceSlot<T>();
    return slot < serviceSlots_.size() ? static_cast<T*>(serviceSlots_[slot]) : nullptr;
  }
  // A second service of the same type replaces the first.
  template <class T>
  T* AddService(std::unique_ptr<T> s) {
    T* raw = s.get();
    PutService(ServiceSlot<T>(), std::move(s));
    return raw;
  }

  // --- the frame ---
  void Tick(double frameSeconds);
  // Application pause and resume: OnPause to every active component.
  void SetPaused(bool paused);

  // --- routines (Component uses these) ---
  RoutineId StartRoutine(Component* owner, Routine r);
  void StopRoutine(Component* owner, RoutineId id);
  void StopAllRoutines(Component* owner);
  size_t routineCount() const;

  // Called by SceneObject and Component.
  void OnComponentAdded(Component* c);
  // A component that has not begun and may now be active and enabled.
  void QueueStart(Component* c);
  void OnObjectDeactivated(SceneObject* o);

 private:
  struct Task;
  struct BuildState;
  // Services are looked up very often (every collider, every step): each service type gets a
  // fixed index, the same in every world, into a plain table.
  static size_t NextServiceSlot();  // safe to call from any thread
  template <class T>
  static size_t ServiceSlot() {
    static const size_t slot = NextServiceSlot();
    return slot;
  }
  void PutService(size_t slot, std::unique_ptr<Service> s);
  template <auto Hook>
  void RunHook(std::vector<Component*>& list);
  bool BuildInactive(const ObjectDesc& desc, SceneObject* parent, BuildState& st);
  bool Complete(BuildState& st, std::vector<std::string>& errors);
  void RunStarts();
  void ResumeTasks(bool stepPhase);
  void Resume(Task& t);
  void EndOfFrame();
  void Compact();
  void NoteGone(SceneObject* o);
  void DropEndedTasks();
  void DestroyNow(SceneObject* o);
  void CollectDestroyed(SceneObject* o, std::vector<SceneObject*>& out);
  void MarkDestroyed(SceneObject* o, std::vector<SceneObject*>& all);
  void RunCreate(SceneObject* o);

  Clock& clock_;
  std::shared_ptr<Resources> resources_;
  Random random_;
  TimeState time_;
  double accumulator_ = 0;
  uint64_t serial_ = 0;
  std::vector<std::unique_ptr<SceneObject>> objects_;
  std::vector<Component*> components_;
  // Those of components_ whose class has step, frame or late work, in the same order.
  std::vector<Component*> stepHooks_;
  std::vector<Component*> frameHooks_;
  std::vector<Component*> lateHooks_;
  std::vector<Component*> pendingStart_;
  bool componentsDirty_ = false;
  uint64_t componentOrder_ = 0;  // Component::order_ of the last one added
  // Oldest object serial and component order destroyed since the last Compact.
  uint64_t firstGoneObject_ = UINT64_MAX;
  uint64_t firstGoneComponent_ = UINT64_MAX;
  std::vector<SceneObject*> pendingDestroy_;
  std::vector<Component*> pendingComponentDestroy_;
  struct Delayed { double at; ObjRef obj; };
  std::vector<Delayed> delayed_;
  std::vector<std::unique_ptr<Task>> tasks_;
  RoutineId nextRoutine_ = 1;
  bool tasksEnded_ = false;  // some task is dead and its frame not yet freed
  int pendingScene_ = -1;
  int sceneIndex_ = -1;
  double sceneStart_ = 0;
  std::string lastLoadError_;
  std::vector<std::unique_ptr<Service>> services_;  // in the order they were added
  std::vector<Service*> serviceSlots_;               // by ServiceSlot<T>()
  std::vector<Service*> serviceOrder_;
};

}  // namespace sk
