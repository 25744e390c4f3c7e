#include "platform/core/world.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/core/log.h"

namespace sk {

struct World::Task {
  RoutineId id;
  Component* owner;
  Ref<Component> ownerRef;
  Routine::Handle h;
  WaitKind wait = WaitKind::None;
  double until = 0;
  uint64_t afterFrame = 0;  // resume only in a later frame than this
  uint64_t afterStep = 0;   // resume only at a later step than this
  bool running = false;
  bool dead = false;
};

World::World(Clock& clock, std::shared_ptr<Resources> resources, uint64_t seed)
    : clock_(clock), resources_(std::move(resources)), random_(seed) {
  time_.realtime = clock_.Realtime();
}

World::~World() {
  // Routines first: their frames may hold handles into objects.
  for (auto& t : tasks_)
    if (t->h) t->h.destroy();
  tasks_.clear();
  for (auto& o : objects_)
    for (auto& c : o->components_)
      if (c->created_ && !c->destroyed_) {
        c->destroyed_ = true;
        c->OnDestroyed();
      }
  objects_.clear();
  components_.clear();
  stepHooks_.clear();
  frameHooks_.clear();
  lateHooks_.clear();
  // Services go in reverse order of their creation: later ones may use earlier ones.
  for (auto it = services_.rbegin(); it != services_.rend(); ++it) it->reset();
}

size_t World::NextServiceSlot() {
  static std::atomic<size_t> next{0};
  return next++;
}

void World::PutService(size_t slot, std::unique_ptr<Service> s) {
  if (slot >= serviceSlots_.size()) serviceSlots_.resize(slot + 1, nullptr);
  if (Service* old = serviceSlots_[slot]) {
    // The frame must not go on calling the one replaced.
    serviceOrder_.erase(std::find(serviceOrder_.begin(), serviceOrder_.end(), old));
    services_.erase(std::find_if(services_.begin(), services_.end(),
                                 [old](auto& p) { return p.get() == old; }));
  }
  serviceSlots_[slot] = s.get();
  serviceOrder_.push_back(s.get());
  services_.push_back(std::move(s));
}

SceneObject* World::Create(std::string name, SceneObject* parent) {
  auto o = std::make_unique<SceneObject>(*this, std::move(name));
  o->serial_ = ++serial_;
  SceneObject* raw = o.get();
  objects_.push_back(std::move(o));
  if (parent) raw->SetParent(parent, false);
  return raw;
}

void World::OnComponentAdded(Component* c) {
  c->order_ = ++componentOrder_;
  components_.push_back(c);
  if (c->hooks_ & Component::kStepHook) stepHooks_.push_back(c);
  if (c->hooks_ & Component::kFrameHook) frameHooks_.push_back(c);
  if (c->hooks_ & Component::kLateHook) lateHooks_.push_back(c);
  QueueStart(c);
}

void World::RunCreate(SceneObject* o) {
  if (!o->activeInHierarchy()) return;
  for (size_t i = 0; i < o->components_.size(); ++i) {
    Component* c = o->components_[i].get();
    if (c->destroyed_ || c->created_) continue;
    c->created_ = true;
    c->OnCreate();
  }
  for (size_t i = 0; i < o->components_.size(); ++i) {
    Component* c = o->components_[i].get();
    if (c->enabled_ && !c->destroyed_ && o->activeInHierarchy() && !c->enabledNotified_) {
      c->enabledNotified_ = true;
      c->OnEnabled();
    }
  }
  // Children copied before the callbacks above; a callback may have added more.
  std::vector<SceneObject*> kids = o->children_;
  for (auto* ch : kids)
    if (!ch->destroyed_) RunCreate(ch);
}

struct ObjectBuilder {
static SceneObject* BuildTree(World& w, const ObjectDesc& d, SceneObject* parent,
                       std::vector<FieldReader::Pending>& pending, FieldReader& reader,
                       std::vector<SceneObject*>& made, std::vector<std::string>& errors) {
  SceneObject* o;
  if (d.instanceOf) {
    o = ObjectBuilder::BuildTree(w, d.instanceOf->root(), parent, pending, reader, made, errors);
    if (!o) return nullptr;
    // An instance's own values win over the template's.
    o->SetName(d.name);
    if (!d.tag.empty()) o->SetTag(d.tag);
    if (d.layer) o->SetLayer(d.layer);
  } else {
    o = w.Create(d.name, parent);
    made.push_back(o);
    o->SetTag(d.tag);
    o->SetLayer(d.layer);
  }
  o->SetLocalPosition(d.position);
  o->SetLocalRotation(d.rotation);
  o->SetLocalScale(d.scale);
  // Inactive from the start so no callback runs before the whole tree and its references
  // exist; the caller activates it.
  o->activeSelf_ = d.active;
  o->activeInHierarchy_ = false;
  for (auto& cd : d.components) {
    auto c = cd.type->make();
    Component* raw = o->AddComponent(std::move(c), false);
    raw->SetEnabled(cd.enabled);
    for (size_t i = 0; i < cd.fields.size(); ++i) {
      reader.SetWhere(cd.fieldWhere[i]);
      cd.fields[i].first->read(*raw, *cd.fields[i].second, reader);
    }
  }
  for (auto& p : reader.pending()) pending.push_back(std::move(p));
  reader.pending().clear();
  // Children of this description resolve their references against this object's subtree.
  for (auto& ch : d.children)
    if (!ObjectBuilder::BuildTree(w, *ch, o, pending, reader, made, errors)) return nullptr;
  (void)errors;
  return o;
}
};

struct World::BuildState {
  explicit BuildState(Resources& r) : reader(r, "") {}
  FieldReader reader;
  std::vector<FieldReader::Pending> pending;
  std::vector<std::pair<SceneObject*, size_t>> roots;  // root and its first pending entry
  std::vector<SceneObject*> made;
  std::vector<std::string> errors;
  std::string file;  // the scene or template file, for the wiring's errors
};

// "Canvas/Panel/Button": where an object is in its scene, for messages.
static std::string PathOf(const SceneObject& o) {
  std::string path = o.name();
  for (const SceneObject* p = o.parent(); p; p = p->parent()) path = p->name() + "/" + path;
  return path;
}

bool World::BuildInactive(const ObjectDesc& desc, SceneObject* parent, BuildState& st) {
  size_t firstPending = st.pending.size();
  if (st.file.empty()) st.file = desc.where.substr(0, desc.where.find(": "));
  // The reader is shared by every root of a scene: take only what this root added.
  size_t firstError = st.reader.errors().size();
  SceneObject* root = ObjectBuilder::BuildTree(*this, desc, parent, st.pending, st.reader, st.made, st.errors);
  for (size_t i = firstError; i < st.reader.errors().size(); ++i) st.errors.push_back(st.reader.errors()[i]);
  if (!root) return false;
  st.roots.push_back({root, firstPending});
  return true;
}

bool World::Complete(BuildState& st, std::vector<std::string>& errors) {
  for (size_t r = 0; r < st.roots.size() && st.errors.empty(); ++r) {
    SceneObject* root = st.roots[r].first;
    size_t end = r + 1 < st.roots.size() ? st.roots[r + 1].second : st.pending.size();
    for (size_t i = st.roots[r].second; i < end; ++i) {
      auto& p = st.pending[i];
      SceneObject* target = nullptr;
      if (p.path.rfind("/", 0) == 0) {
        target = Find(p.path.substr(1));  // from the top of the scene
      } else if (root->parent()) {
        target = root->Find(p.path);  // a copy under a parent: its own subtree only
      } else {
        // A scene root or a template copy: "." and paths below the root, then the scene.
        target = root->Find(p.path);
        if (!target) target = Find(p.path);
      }
      if (!target) {
        st.errors.push_back(p.where + ": reference \"#" + p.path + "\" names no object");
      } else if (!p.set(target)) {
        st.errors.push_back(p.where + ": object \"#" + p.path + "\" has no " + p.what);
      }
    }
  }
  // Every object is in place now: what the content wires by name (a click's method) must exist.
  if (st.errors.empty()) {
    std::vector<std::string> problems;
    for (SceneObject* o : st.made)
      for (auto& c : o->components_) {
        problems.clear();
        c->CheckWiring(problems);
        for (auto& p : problems) st.errors.push_back(st.file + ": object \"" + PathOf(*o) + "\": " + p);
      }
  }
  for (auto& e : st.errors) errors.push_back(e);
  if (!st.errors.empty()) {
    // Nothing of a failed copy stays: remove what was made, without callbacks.
    for (auto* o : st.made) {
      o->destroyed_ = true;
      o->life_.Kill();
      NoteGone(o);
      for (auto& c : o->components_) {
        c->destroyed_ = true;
        c->life_.Kill();
      }
    }
    for (auto* o : st.made)
      if (o->parent_ && !o->parent_->destroyed_) {
        auto& sib = o->parent_->children_;
        sib.erase(std::remove(sib.begin(), sib.end(), o), sib.end());
      }
    Compact();
    return false;
  }
  // Activate each tree top-down, then run on-creation and on-enable in tree order.
  std::function<void(SceneObject*, bool)> activate = [&](SceneObject* o, bool parentActive) {
    o->activeInHierarchy_ = parentActive && o->activeSelf_;
    for (auto* ch : o->children_) activate(ch, o->activeInHierarchy_);
  };
  for (auto& [root, _] : st.roots)
    activate(root, root->parent_ ? root->parent_->activeInHierarchy_ : true);
  for (auto& [root, _] : st.roots)
    if (!root->destroyed_) RunCreate(root);
  return true;
}

SceneObject* World::Build(const ObjectDesc& desc, SceneObject* parent,
                          std::vector<std::string>& errors, const Vec3* pos, const Quat* rot) {
  BuildState st(*resources_);
  if (!BuildInactive(desc, parent, st)) {
    Complete(st, errors);
    if (errors.empty()) errors.push_back(desc.where + ": could not build");
    return nullptr;
  }
  SceneObject* root = st.roots.front().first;
  if (pos) root->SetPosition(*pos);
  if (rot) root->SetRotation(*rot);
  if (!Complete(st, errors)) return nullptr;
  return root;
}

SceneObject* World::Instantiate(const Template& t, Vec3 pos, Quat rot, SceneObject* parent) {
  std::vector<std::string> errors;
  SceneObject* o = Build(t.root(), parent, errors, &pos, &rot);
  for (auto& e : errors) LogError(e);
  return o;
}

SceneObject* World::Instantiate(const Template& t, SceneObject* parent) {
  std::vector<std::string> errors;
  SceneObject* o = Build(t.root(), parent, errors);
  for (auto& e : errors) LogError(e);
  return o;
}

void World::Destroy(SceneObject* o, float delay) {
  if (!o || o->destroyed_) return;
  if (delay > 0) {
    delayed_.push_back({time_.time + delay, ObjRef(o)});
    return;
  }
  std::vector<SceneObject*> all;
  MarkDestroyed(o, all);
  pendingDestroy_.push_back(o);
}

void World::Destroy(Component* c) {
  if (!c || c->destroyed_) return;
  if (c->enabledNotified_) {
    c->enabledNotified_ = false;
    c->OnDisabled();
  }
  StopAllRoutines(c);
  pendingComponentDestroy_.push_back(c);
  c->destroyed_ = true;
  firstGoneComponent_ = std::min(firstGoneComponent_, c->order_);
}

void World::CollectDestroyed(SceneObject* o, std::vector<SceneObject*>& out) {
  out.push_back(o);
  for (auto* ch : o->children_) CollectDestroyed(ch, out);
}

void World::KeepAcrossScenes(SceneObject* o) {
  if (!o) return;
  o->Root()->surviveLoads_ = true;
}

SceneObject* World::FindWithTag(std::string_view tag) const {
  for (auto& o : objects_)
    if (!o->destroyed_ && o->activeInHierarchy() && o->tag() == tag) return o.get();
  return nullptr;
}

void World::FindAllWithTag(std::string_view tag, std::vector<SceneObject*>& out) const {
  for (auto& o : objects_)
    if (!o->destroyed_ && o->activeInHierarchy() && o->tag() == tag) out.push_back(o.get());
}

SceneObject* World::Find(std::string_view path) const {
  size_t slash = path.find('/');
  std::string_view first = path.substr(0, slash);
  for (auto& o : objects_) {
    if (o->parent_ || o->destroyed_ || o->name() != first) continue;
    if (slash == std::string_view::npos) return o.get();
    if (SceneObject* f = o->Find(path.substr(slash + 1))) return f;
  }
  return nullptr;
}

// --- routines ---

RoutineId World::StartRoutine(Component* owner, Routine r) {
  if (!owner || owner->destroyed_ || !owner->object().activeInHierarchy() ||
      owner->object().destroyed()) {
    return 0;  // an inactive owner cannot run routines; the body never starts
  }
  auto t = std::make_unique<Task>();
  t->id = nextRoutine_++;
  t->owner = owner;
  t->ownerRef = owner;
  t->h = r.Release();
  Task* raw = t.get();
  tasks_.push_back(std::move(t));
  RoutineId id = raw->id;
  Resume(*raw);
  return id;
}

void World::Resume(Task& t) {
  t.running = true;
  t.h.promise().wait = WaitKind::None;
  t.h.resume();
  t.running = false;
  if (t.h.done()) {
    t.dead = true;
    tasksEnded_ = true;
    return;
  }
  auto& p = t.h.promise();
  t.wait = p.wait;
  t.afterFrame = time_.frameCount;
  t.afterStep = time_.stepCount;
  if (p.wait == WaitKind::Seconds) t.until = time_.time + p.amount;
  if (p.wait == WaitKind::Realtime) t.until = time_.realtime + p.amount;
}

void World::StopRoutine(Component* owner, RoutineId id) {
  for (auto& t : tasks_)
    if (t->id == id && t->owner == owner) t->dead = tasksEnded_ = true;
}

void World::StopAllRoutines(Component* owner) {
  for (auto& t : tasks_)
    if (t->owner == owner) t->dead = tasksEnded_ = true;
}

size_t World::routineCount() const {
  size_t n = 0;
  for (auto& t : tasks_)
    if (!t->dead) ++n;
  return n;
}

void World::OnObjectDeactivated(SceneObject* o) {
  for (auto& c : o->components_) StopAllRoutines(c.get());
}

void World::ResumeTasks(bool stepPhase) {
  // Routines started while this phase runs wait for the next one: iterate a fixed count.
  size_t n = tasks_.size();
  const double eps = 1e-7;
  for (size_t i = 0; i < n; ++i) {
    Task& t = *tasks_[i];
    if (t.dead || t.running) continue;
    bool go = false;
    if (stepPhase) {
      go = t.wait == WaitKind::Step && time_.stepCount > t.afterStep;
    } else {
      switch (t.wait) {
        case WaitKind::Frame: go = time_.frameCount > t.afterFrame; break;
        case WaitKind::Seconds: go = time_.time + eps >= t.until; break;
        case WaitKind::Realtime: go = time_.realtime + eps >= t.until; break;
        case WaitKind::None: go = true; break;
        case WaitKind::Step: break;
      }
    }
    if (!go) continue;
    // An owner that went has stopped its routines already; this is the last guard before
    // running a body that may use it.
    if (!t.ownerRef) {
      t.dead = tasksEnded_ = true;
      continue;
    }
    Resume(t);
  }
  // Frames of finished or stopped routines are freed once nothing runs them.
  DropEndedTasks();
}

// --- the frame ---

void World::QueueStart(Component* c) {
  if (c->started_ || c->destroyed_ || c->queuedStart_) return;
  c->queuedStart_ = true;
  pendingStart_.push_back(c);
}

void World::RunStarts() {
  // Components of inactive objects leave the list; they come back when they become active and
  // enabled (QueueStart), so the list holds only what can start now.
  while (!pendingStart_.empty()) {
    std::vector<Component*> batch;
    batch.swap(pendingStart_);
    for (auto* c : batch) {
      c->queuedStart_ = false;
      if (c->destroyed_ || c->started_ || !c->IsActiveAndEnabled()) continue;
      c->started_ = true;
      c->OnBegin();
    }
  }
}

template <auto Hook>
void World::RunHook(std::vector<Component*>& list) {
  // Components added by a callback wait for the next round. The list only shrinks when a
  // failed copy is removed at once; the bound keeps that from reading past the end.
  size_t n = list.size();
  for (size_t i = 0; i < n && i < list.size(); ++i) {
    Component* c = list[i];
    if (c->started_ && c->IsActiveAndEnabled()) (c->*Hook)();
  }
}

void World::Tick(double frameSeconds) {
  clock_.AdvanceFrame(frameSeconds);
  double rt = clock_.Realtime();
  time_.unscaledDeltaTime = static_cast<float>(rt - time_.realtime);
  time_.realtime = rt;
  double dt = frameSeconds * time_.timeScale;
  time_.deltaTime = static_cast<float>(dt);
  time_.time += dt;

  for (auto* s : serviceOrder_) s->BeforeFrame();
  RunStarts();

  // 1. fixed steps
  accumulator_ += dt;
  const double fixed = time_.fixedDeltaTime;
  while (accumulator_ + 1e-9 >= fixed) {
    accumulator_ -= fixed;
    time_.fixedTime += fixed;
    ++time_.stepCount;
    time_.inFixedStep = true;
    RunHook<&Component::OnStep>(stepHooks_);
    ResumeTasks(true);
    for (auto* s : serviceOrder_) s->FixedStep(time_.fixedDeltaTime);
    time_.inFixedStep = false;
  }

  RunStarts();
  // 2. per-frame callbacks
  RunHook<&Component::OnFrame>(frameHooks_);
  // 3. routines
  ResumeTasks(false);
  // 4. animation
  for (auto* s : serviceOrder_) s->Animate(time_.deltaTime);
  // 5. late callbacks
  RunHook<&Component::OnLateFrame>(lateHooks_);
  // 6. end of frame
  EndOfFrame();
  ++time_.frameCount;
}

// The object and its subtree: marked destroyed, disabled and without routines.
void World::MarkDestroyed(SceneObject* o, std::vector<SceneObject*>& all) {
  CollectDestroyed(o, all);
  for (auto* x : all) {
    x->destroyed_ = true;
    for (auto& c : x->components_) {
      if (c->enabledNotified_) {
        c->enabledNotified_ = false;
        c->OnDisabled();
      }
      StopAllRoutines(c.get());
    }
  }
}

void World::DestroyNow(SceneObject* o) {
  std::vector<SceneObject*> all;
  MarkDestroyed(o, all);
  for (auto* x : all)
    for (auto& c : x->components_) {
      // Also the components of objects that never became active: the world's lists must let
      // go of them before they are freed.
      c->destroyed_ = true;
      if (c->created_ && !c->destroyedNotified_) {
        c->destroyedNotified_ = true;
        c->OnDestroyed();
      }
    }
  for (auto* x : all) {
    x->life_.Kill();
    for (auto& c : x->components_) c->life_.Kill();
    NoteGone(x);
  }
  if (o->parent_) {
    auto& sib = o->parent_->children_;
    sib.erase(std::remove(sib.begin(), sib.end(), o), sib.end());
    o->parent_ = nullptr;
    o->Invalidate(SceneObject::kWorldPos | SceneObject::kWorldRot,
                  SceneObject::kWorldPos | SceneObject::kWorldRot);
  }
  componentsDirty_ = true;
}

void World::NoteGone(SceneObject* o) {
  firstGoneObject_ = std::min(firstGoneObject_, o->serial_);
  for (auto& c : o->components_) firstGoneComponent_ = std::min(firstGoneComponent_, c->order_);
}

// Drops destroyed components and objects from the world's lists and frees the frames of
// routines that ended; nothing is resumed here.
void World::Compact() {
  // The lists are in creation order, and what goes is mostly young (shots, effects): only the
  // part from the oldest that went needs a look.
  const uint64_t firstComponent = firstGoneComponent_;
  auto gone = [](Component* c) { return c->destroyed_; };
  for (auto* list : {&components_, &stepHooks_, &frameHooks_, &lateHooks_}) {
    auto from = std::partition_point(list->begin(), list->end(),
                                     [firstComponent](Component* c) { return c->order_ < firstComponent; });
    list->erase(std::remove_if(from, list->end(), gone), list->end());
  }
  pendingStart_.erase(std::remove_if(pendingStart_.begin(), pendingStart_.end(), gone),
                      pendingStart_.end());
  // Only objects whose destruction has run are freed: one marked while this runs (a callback
  // destroying another object) is still to be taken apart.
  const uint64_t firstObject = firstGoneObject_;
  auto fromObj = std::partition_point(objects_.begin(), objects_.end(),
                                      [firstObject](auto& o) { return o->serial_ < firstObject; });
  objects_.erase(std::remove_if(fromObj, objects_.end(),
                                [](auto& o) { return o->destroyed_ && !o->lifeToken()->alive; }),
                 objects_.end());
  firstGoneComponent_ = firstGoneObject_ = UINT64_MAX;
  DropEndedTasks();
  componentsDirty_ = false;
}

void World::DropEndedTasks() {
  if (!tasksEnded_) return;
  bool stillRunning = false;
  tasks_.erase(std::remove_if(tasks_.begin(), tasks_.end(),
                              [&stillRunning](auto& t) {
                                if (!t->dead) return false;
                                if (t->running) {
                                  stillRunning = true;  // freed once it is back
                                  return false;
                                }
                                t->h.destroy();
                                return true;
                              }),
               tasks_.end());
  tasksEnded_ = stillRunning;
}

void World::EndOfFrame() {
  for (size_t i = 0; i < delayed_.size();) {
    if (!delayed_[i].obj) {
      delayed_.erase(delayed_.begin() + long(i));
    } else if (time_.time + 1e-7 >= delayed_[i].at) {
      SceneObject* o = delayed_[i].obj.get();
      delayed_.erase(delayed_.begin() + long(i));
      Destroy(o);
    } else {
      ++i;
    }
  }
  for (auto* s : serviceOrder_) s->EndFrame();

  // Destroying may destroy more (callbacks inside OnDestroyed): loop until quiet.
  while (!pendingDestroy_.empty() || !pendingComponentDestroy_.empty()) {
    std::vector<SceneObject*> objs;
    objs.swap(pendingDestroy_);
    for (auto* o : objs) DestroyNow(o);
    std::vector<Component*> comps;
    comps.swap(pendingComponentDestroy_);
    for (auto* c : comps) {
      if (c->created_ && !c->destroyedNotified_) {
        c->destroyedNotified_ = true;
        c->OnDestroyed();
      }
      c->life_.Kill();
      componentsDirty_ = true;
    }
    // A component whose object goes too is freed with it; the others are taken off their
    // objects once they are out of the world's lists.
    std::vector<Component*> alone;
    for (auto* c : comps)
      if (!c->object().destroyed()) alone.push_back(c);
    if (componentsDirty_) Compact();
    for (auto* c : alone) c->object().RemoveComponent(c);
  }

  if (pendingScene_ >= 0) {
    int idx = pendingScene_;
    pendingScene_ = -1;
    std::string err;
    if (!LoadSceneNow(idx, err)) {
      lastLoadError_ = err;
      LogError(err);
    }
  }
}

bool World::LoadSceneNow(int buildIndex, std::string& error) {
  std::string path;
  if (!resources_->ScenePath(buildIndex, path, error)) return false;
  auto keep = std::make_shared<Value>();
  if (!LoadJsonFile(resources_->contentDir() + "/" + path, *keep, error)) return false;
  std::vector<std::string> errors;
  std::vector<std::shared_ptr<ObjectDesc>> descs;
  const Value* objs = keep->Find("objects");
  if (!objs || !objs->IsArray()) {
    error = path + ": expected an object with an \"objects\" array";
    return false;
  }
  for (size_t i = 0; i < objs->AsArray().size(); ++i) {
    auto d = CompileObject(objs->AsArray()[i], path, "/objects/" + std::to_string(i), *resources_,
                           errors);
    if (d) {
      d->keepAlive = keep;
      descs.push_back(d);
    }
  }
  if (!errors.empty()) {
    error = errors.front();
    for (size_t i = 1; i < errors.size(); ++i) error += "\n" + errors[i];
    return false;
  }
  // The old scene goes, except objects kept across loads.
  for (auto* s : serviceOrder_) s->SceneUnloading();
  std::vector<SceneObject*> roots;
  for (auto& o : objects_)
    if (!o->parent_ && !o->surviveLoads_ && !o->destroyed_) roots.push_back(o.get());
  for (auto* r : roots) Destroy(r);
  {
    std::vector<SceneObject*> objs2;
    objs2.swap(pendingDestroy_);
    for (auto* o : objs2) DestroyNow(o);
    Compact();
  }
  sceneIndex_ = buildIndex;
  sceneStart_ = time_.time;
  // Build every root first (inactive), resolve references across the whole scene, then run
  // on-creation in file order.
  BuildState st(*resources_);
  for (auto& d : descs) BuildInactive(*d, nullptr, st);
  std::vector<std::string> errs;
  if (!Complete(st, errs)) {
    error = errs.empty() ? path + ": could not build" : errs.front();
    for (size_t i = 1; i < errs.size(); ++i) error += "\n" + errs[i];
    return false;
  }
  return true;
}

void World::SetPaused(bool paused) {
  size_t n = components_.size();
  for (size_t i = 0; i < n; ++i) {
    Component* c = components_[i];
    if (c && c->IsActiveAndEnabled()) c->OnPause(paused);
  }
}

}  // namespace sk
