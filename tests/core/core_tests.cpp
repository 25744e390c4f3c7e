#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/content.h"
#include "platform/core/world.h"
#include "platform/ui/ui.h"

using namespace sk;

namespace {

// Global because the Probes of a scene are made by the loader, where a test cannot hand them a log
// of its own. SetUp empties it.
std::vector<std::string> g_log;

// Has text, a number and several kinds of reference for the loader to fill, and logs its lifecycle
// callbacks, so one type serves both the content tests and the lifetime tests.
struct Probe : Component {
  std::string label;
  ObjRef target;
  ObjRef peer;
  TemplateRef tmpl;
  int count = 0;
  const Sprite* sprite = nullptr;
  const AudioClip* clip = nullptr;
  // Ties the keys in the content files to the members. A key that is not listed is refused as an
  // unknown field, as the "nope" case below shows, so a new member that content should set must be
  // added here.
  static void Describe(Fields<Probe>& f) {
    f("label", &Probe::label)("target", &Probe::target)("peer", &Probe::peer)("tmpl", &Probe::tmpl)(
        "count", &Probe::count)("sprite", &Probe::sprite)("clip", &Probe::clip);
  }
  // The label is read at the time of the call. The loader fills it before OnCreate, hence
  // "keeper:create"; a Probe made with Add gets its label afterwards, so whatever it logs during
  // Add has an empty one.
  void Say(const std::string& what) { g_log.push_back(label + ":" + what); }
  void OnCreate() override { Say("create"); }
  void OnEnabled() override { Say("enable"); }
  void OnBegin() override { Say("begin"); }
  void OnDisabled() override { Say("disable"); }
  void OnDestroyed() override { Say("destroy"); }
};

struct Fixture : ::testing::Test {
  // Members are destroyed in reverse order, so the world goes first, before the resources, the
  // clock and the registry it was built from.
  ComponentRegistry reg;
  VirtualClock clock;
  std::shared_ptr<Resources> res;
  std::unique_ptr<World> world;
  void SetUp() override {
    g_log.clear();
    reg.Add<Probe>("Probe");
    res = std::make_shared<Resources>(std::string(SK_FIXTURES) + "/content", reg);
    std::string err;
    ASSERT_TRUE(res->LoadIndexes(err)) << err;
    world = std::make_unique<World>(clock, res, 7);
  }
  // Sixty frames are one second of game time at time scale 1. Physics steps are 0.02 s long, so a
  // frame may run one step or none.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) world->Tick(1.0 / 60);
  }
};

TEST_F(Fixture, SceneLoadResolvesReferencesAndRunsLifecycleInOrder) {
  std::string err;
  ASSERT_TRUE(world->LoadSceneNow(0, err)) << err;
  auto* arena = world->Find("Arena")->Get<Probe>();
  ASSERT_TRUE(arena->target);
  EXPECT_EQ(arena->target->name(), "Spawn");
  EXPECT_EQ(arena->peer->name(), "Keeper");
  EXPECT_EQ(arena->count, 3);
  ASSERT_NE(arena->sprite, nullptr);
  EXPECT_EQ(arena->sprite->width, 16);
  EXPECT_FLOAT_EQ(arena->clip->length, 0.5f);
  // World pose of a child follows its parent.
  Vec3 p = arena->target->position();
  EXPECT_NEAR(p.z, 8, 1e-5);
  EXPECT_NEAR(arena->target->forward().x, 1, 1e-5);
  // On-creation for every object, then begin before the first frame.
  EXPECT_EQ(g_log, (std::vector<std::string>{"keeper:create", "keeper:enable", "arena:create",
                                             "arena:enable"}));
  Frames(1);
  EXPECT_EQ(g_log.back(), "arena:begin");
  EXPECT_EQ(world->FindWithTag("Home"), world->Find("Arena"));
}

TEST_F(Fixture, SurvivorsOutliveSceneLoadsAndHandlesDieAtEndOfFrame) {
  std::string err;
  ASSERT_TRUE(world->LoadSceneNow(0, err)) << err;
  SceneObject* keeper = world->Find("Keeper");
  world->KeepAcrossScenes(keeper);
  ObjRef arena = world->Find("Arena");
  world->LoadScene(1);
  EXPECT_TRUE(arena);  // still here until the end of the frame
  Frames(1);
  EXPECT_FALSE(arena);
  // Comparing with the pointer taken before the load shows that this is the same object and not a
  // new one of the same name.
  EXPECT_EQ(world->Find("Keeper"), keeper);
  EXPECT_NE(world->Find("Other"), nullptr);
  EXPECT_EQ(world->sceneIndex(), 1);

  ObjRef other = world->Find("Other");
  // 0.5 s is 30 frames: after 29 the object must still be there, and after 31 it must be gone. The
  // extra frame leaves room for rounding in the summed frame times.
  world->Destroy(other.get(), 0.5f);
  Frames(29);
  EXPECT_TRUE(other);
  Frames(2);
  EXPECT_FALSE(other);
}

TEST_F(Fixture, ContentErrorsNameFileAndPath) {
  std::string err;
  EXPECT_FALSE(world->LoadSceneNow(2, err));
  EXPECT_NE(err.find("scenes/bad.json: /objects/0/components/0/count: expected an integer"),
            std::string::npos)
      << err;
  EXPECT_EQ(world->objects().size(), 0u);  // nothing half-built
  EXPECT_FALSE(world->LoadSceneNow(9, err));
  EXPECT_NE(err.find("no scene with build index 9"), std::string::npos);

  std::string terr;
  EXPECT_EQ(res->LoadTemplate("dangling", &terr), nullptr);
  EXPECT_NE(terr.find("reference \"#Nope\" names no object"), std::string::npos) << terr;
  EXPECT_EQ(res->LoadTemplate("../etc/passwd", &terr), nullptr);
  EXPECT_EQ(res->LoadTemplate("missing", &terr), nullptr);
  EXPECT_NE(terr.find("no template"), std::string::npos);

  // Unknown field, unknown type and bad JSON, each with its place.
  struct Case { const char* json; const char* expect; };
  // The three texts are valid JSON, which the ParseJson assertion confirms, so a failure can only
  // come from CompileObject. The errors vector is new for each case, so errors[0] belongs to the
  // case at hand.
  for (Case c : {Case{R"({"name":"A","components":[{"type":"Probe","nope":1}]})", "/components/0/nope: unknown field"},
                 Case{R"({"name":"A","components":[{"type":"Ghost"}]})", "unknown component type \"Ghost\""},
                 Case{R"({"name":"A","colour":1})", "/colour: unknown key"}}) {
    Value v;
    std::string perr;
    ASSERT_TRUE(ParseJson(c.json, v, perr)) << perr;
    std::vector<std::string> errors;
    EXPECT_EQ(CompileObject(v, "f.json", "", *res, errors), nullptr);
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors[0].find(c.expect), std::string::npos) << errors[0];
  }
  Value v;
  std::string perr;
  EXPECT_FALSE(ParseJson("{\"a\": [1,\n 2", v, perr));
  EXPECT_NE(perr.find("line 2"), std::string::npos) << perr;
}

TEST_F(Fixture, TemplatesCopyWithOwnReferences) {
  const Template* t = res->LoadTemplate("box");
  ASSERT_NE(t, nullptr);
  SceneObject* a = world->Instantiate(*t, {5, 0, 0}, Quat::Euler(0, 90, 0));
  SceneObject* b = world->Instantiate(*t, {-5, 0, 0}, Quat::Identity());
  ASSERT_TRUE(a && b);
  // A reference inside the template must lead to the Lid of the same copy. If it kept pointing
  // into the template or into the first copy, one of these two comparisons would fail.
  EXPECT_EQ(a->Get<Probe>()->target.get(), a->Find("Lid"));
  EXPECT_EQ(b->Get<Probe>()->target.get(), b->Find("Lid"));
  EXPECT_NEAR(a->Find("Lid")->position().y, 1, 1e-5);
  SceneObject* parent = world->Create("P");
  parent->SetPosition({0, 10, 0});
  SceneObject* c = world->Instantiate(*t, parent);
  EXPECT_EQ(c->parent(), parent);
  EXPECT_NEAR(c->position().y, 10, 1e-5);
}

// Three routines that wait on different clocks: game time, physics steps and real time. The log
// belongs to the test and must outlive the component.
struct Timer : Component {
  std::vector<std::string>* out;
  explicit Timer(std::vector<std::string>* o = nullptr) : out(o) {}
  Routine Count() {
    for (int i = 0; i < 3; ++i) {
      out->push_back("tick" + std::to_string(i) + "@" + std::to_string(world().time().frameCount));
      co_await WaitSeconds(1);
    }
  }
  // Has no end of its own: it runs until StopRoutine is called or its object is deactivated or
  // destroyed.
  Routine Steps() {
    for (;;) {
      out->push_back("step@" + std::to_string(world().time().stepCount));
      co_await WaitStep();
    }
  }
  Routine Real() {
    co_await WaitRealtime(0.5);
    out->push_back("real");
  }
};

TEST_F(Fixture, RoutinesWaitOnGameTimeStepsAndRealTime) {
  std::vector<std::string> out;
  SceneObject* o = world->Create("T");
  Timer* t = o->Add<Timer>(&out);
  t->StartRoutine(t->Count());
  EXPECT_EQ(out, std::vector<std::string>{"tick0@0"});  // first step at once
  Frames(59);
  EXPECT_EQ(out.size(), 1u);
  Frames(1);
  EXPECT_EQ(out.size(), 2u);
  // Time scale 0: game-time waits stand still, real time goes on.
  world->SetTimeScale(0);
  t->StartRoutine(t->Real());
  // 120 frames are 2 s of real time, enough for the 0.5 s wait. They would also have released the
  // third tick if game time were still running, so a size of 3 shows that "real" alone was added.
  Frames(120);
  EXPECT_EQ(out.size(), 3u);
  EXPECT_EQ(out.back(), "real");
  world->SetTimeScale(1);
  Frames(60);
  EXPECT_EQ(out.size(), 4u);

  out.clear();
  RoutineId s = t->StartRoutine(t->Steps());
  Frames(6);  // 0.1 s: five steps after the first run
  EXPECT_EQ(out.size(), 6u);
  t->StopRoutine(s);
  Frames(6);
  EXPECT_EQ(out.size(), 6u);
  // Deactivating the object ends its routines.
  t->StartRoutine(t->Steps());
  o->SetActive(false);
  Frames(6);
  EXPECT_EQ(out.size(), 7u);
  // Count is also still alive at this point: after its third tick it waits one more second, and
  // only 18 frames have passed since. A count of 0 therefore shows that deactivation ended a
  // routine waiting on game time as well as the one waiting on steps.
  EXPECT_EQ(world->routineCount(), 0u);
}

TEST_F(Fixture, DestroyingAComponentAloneOrWithItsObject) {
  SceneObject* a = world->Create("A");
  auto* pa = a->Add<Probe>();
  auto* keep = a->Add<Probe>();
  Ref<Probe> ra(pa), rk(keep);
  world->Destroy(pa);
  Frames(1);
  EXPECT_FALSE(ra);
  EXPECT_TRUE(rk);
  EXPECT_EQ(a->components().size(), 1u);
  // Both in one frame: the component goes with its object, once.
  SceneObject* b = world->Create("B");
  auto* pb = b->Add<Probe>();
  pb->label = "b";
  g_log.clear();
  world->Destroy(pb);
  world->Destroy(b);
  Frames(1);
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "b:destroy"), 1);
  EXPECT_EQ(world->Find("B"), nullptr);
  // An object that never became active goes without a trace (and without on-destroyed).
  SceneObject* c = world->Create("C");
  // The object is switched off before the Probe is added, so the Probe never gets its on-create
  // callback, and no on-destroyed may follow.
  c->SetActive(false);
  c->Add<Probe>()->label = "c";
  world->Destroy(c);
  Frames(2);
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "c:destroy"), 0);
}

// World poses straight from the local values, the long way round: what every cached value
// must equal, bit for bit.
Vec3 ChainPoint(const SceneObject* o, Vec3 v) {
  // Scales, turns and then moves the point into the parent's space, and goes on upwards. For the
  // middle object below, with scale (2, 1, 0.5), position (0, 1, 2) and no turn, the point (1, 2,
  // 3) becomes (2, 2, 1.5), then (2, 3, 3.5), which is handed to the root.
  Vec3 p = o->localPosition() + o->localRotation() * Scale(o->localScale(), v);
  return o->parent() ? ChainPoint(o->parent(), p) : p;
}
// An object's own turn and scale do not move its origin, so the walk starts at the parent with the
// local position.
Vec3 ChainPosition(const SceneObject* o) {
  return o->parent() ? ChainPoint(o->parent(), o->localPosition()) : o->localPosition();
}
// Normalizes after each product but leaves a top-level rotation as it is. The test compares
// exactly, so normalizing in another place or multiplying in another order could give different
// last bits and fail.
Quat ChainRotation(const SceneObject* o) {
  return o->parent() ? (ChainRotation(o->parent()) * o->localRotation()).Normalized()
                     : o->localRotation();
}

TEST_F(Fixture, CachedWorldPosesFollowEveryChange) {
  SceneObject* root = world->Create("Root");
  SceneObject* mid = world->Create("Mid", root);
  SceneObject* leaf = world->Create("Leaf", mid);
  SceneObject* tip = world->Create("Tip", leaf);
  SceneObject* other = world->Create("Other");
  root->SetLocalPosition({1, 2, 3});
  root->SetLocalEuler({10, 30, 5});
  mid->SetLocalPosition({0, 1, 2});
  mid->SetLocalScale({2, 1, 0.5f});
  leaf->SetLocalPosition({0.5f, 0, 1});
  leaf->SetLocalEuler({0, -40, 0});
  tip->SetLocalPosition({0, 0.25f, 0.75f});
  other->SetLocalPosition({-4, 0, 9});
  other->SetLocalEuler({0, 90, 0});
  // At their parents' origins (a fighter's hit volume sits so), one of them under a parent
  // whose own place has a negative zero, which a sum with the turned origin makes positive.
  SceneObject* hit = world->Create("Hit", other);
  SceneObject* flat = world->Create("Flat");
  flat->SetLocalPosition({-0.0f, 1, -0.0f});
  flat->SetLocalEuler({0, 90, 0});
  SceneObject* flatChild = world->Create("FlatChild", flat);
  std::vector<SceneObject*> all{root, mid, leaf, tip, other, hit, flat, flatChild};
  ObjRef tipRef(tip);
  // Equal as floats is not enough: a zero must keep its sign as the long way gives it.
  auto sameBits = [](Vec3 a, Vec3 b) { return std::memcmp(&a, &b, sizeof a) == 0; };

  auto same = [&](const std::string& step) {
    // Deepest first at the start: a child may fill its cache before its parent does.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      SceneObject* o = *it;
      if (!o) continue;
      // Each query twice: the first may fill the cache, the second reads it.
      for (int k = 0; k < 2; ++k) {
        Vec3 p = o->position(), want = ChainPosition(o);
        EXPECT_TRUE(sameBits(p, want)) << step << ": " << o->name() << " position";
        Quat q = o->rotation(), wantq = ChainRotation(o);
        EXPECT_TRUE(q == wantq) << step << ": " << o->name() << " rotation";
      }
      EXPECT_TRUE(o->TransformPoint({1, 2, 3}) == ChainPoint(o, {1, 2, 3})) << step;
    }
  };
  // Every step starts from warm caches, so a change that fails to reach an object shows.
  struct Step { const char* name; std::function<void()> run; };
  std::vector<Step> steps{
      {"move the root", [&] { root->SetLocalPosition({4, 0, -2}); }},
      {"turn the root", [&] { root->SetLocalRotation(Quat::Euler(0, 75, 0)); }},
      {"scale the root", [&] { root->SetLocalScale({1, 3, 1}); }},
      {"only the tip asked between two moves of the root", [&] {
         root->SetLocalPosition({1, 1, 1});
         (void)tip->position();
         (void)tip->rotation();
         root->SetLocalPosition({2, 1, 1});
       }},
      {"place the middle in the world", [&] { mid->SetPosition({7, 1, 1}); }},
      {"turn the middle in the world", [&] { mid->SetRotation(Quat::Euler(20, 10, 0)); }},
      {"middle looks at a point", [&] { mid->LookAt({0, 5, 20}); }},
      {"rotate the leaf locally", [&] { leaf->Rotate({0, 15, 0}); }},
      {"rotate the leaf in world space", [&] { leaf->Rotate({5, 0, 0}, true); }},
      {"translate the root", [&] { root->Translate({0, 0, 1}); }},
      {"move only the tip", [&] { tip->SetLocalPosition({1, 1, 1}); }},
      {"set euler of the middle", [&] { mid->SetEuler({0, 200, 0}); }},
      {"leaf to the other root, keeping its pose", [&] { leaf->SetParent(other); }},
      {"move the new parent", [&] { other->SetPositionAndRotation({3, 3, 3}, Quat::Euler(0, 10, 0)); }},
      {"move the old parent", [&] { mid->SetLocalPosition({9, 9, 9}); }},
      {"middle under the tip, local pose kept", [&] { mid->SetParent(tip, false); }},
      {"root moves, nothing of it below any more", [&] { root->SetLocalPosition({0, 0, 0}); }},
      {"leaf to the top", [&] { leaf->SetParent(nullptr); }},
      {"other moves after losing the leaf", [&] { other->SetLocalPosition({1, 0, 0}); }},
      {"deactivated leaf still moves its tree", [&] {
         leaf->SetActive(false);
         leaf->SetLocalPosition({2, 2, 2});
       }},
      {"tip destroyed, then its parent moves", [&] {
         world->Destroy(tip);
         Frames(1);
         all[3] = nullptr;
         all[1] = nullptr;  // the middle was below the tip
         leaf->SetLocalPosition({5, 5, 5});
       }},
  };
  same("start");
  for (auto& st : steps) {
    // Followers skip objects whose pose version stayed: every object that moved must show a
    // new one, and a read alone must not change it.
    std::vector<std::pair<uint64_t, std::pair<Vec3, Quat>>> before;
    for (SceneObject* o : all) {
      before.push_back({o ? o->poseVersion() : 0, o ? std::pair{o->position(), o->rotation()} : std::pair<Vec3, Quat>{}});
    }
    st.run();
    for (size_t i = 0; i < all.size(); ++i) {
      SceneObject* o = all[i];
      if (!o) continue;
      const uint64_t v = o->poseVersion();
      const bool moved = !(o->position() == before[i].second.first) || !(o->rotation() == before[i].second.second);
      if (moved) {
        EXPECT_NE(v, before[i].first) << st.name << ": " << o->name() << " moved, same version";
      }
      EXPECT_EQ(o->poseVersion(), v) << st.name << ": " << o->name() << " a read changed the version";
    }
    same(st.name);
  }
  EXPECT_FALSE(tipRef);
  EXPECT_TRUE(leaf->children().empty());
}

// Hooks reach the class that replaces them wherever it sits in the class tree and whatever its
// access; callbacks keep the order in which the components were added.
std::vector<std::string> g_hooks;
struct FrameBase : Component {
  std::string label;
  void OnFrame() override { g_hooks.push_back(label + ":frame"); }
};
// Replaces no hook itself, so OnFrame is found only if the inherited replacement counts.
struct FromBase : FrameBase {};
struct HiddenStep : Component {
 private:
  // Private, yet still reached, because access is checked against the class named in the call and
  // not against the override.
  void OnStep() override { g_hooks.push_back("hidden:step"); }
};
struct LateAdder : Component {
  void OnLateFrame() override {
    g_hooks.push_back("late");
    if (!added) {
      added = true;
      auto* late = object().Add<FrameBase>();  // waits for the next round
      late->label = "added";
    }
  }
  bool added = false;
};

TEST_F(Fixture, FrameHooksReachReplacingClassesInOrder) {
  g_hooks.clear();
  SceneObject* o = world->Create("O");
  o->Add<FromBase>()->label = "derived";
  o->Add<HiddenStep>();
  auto plain = std::make_unique<FrameBase>();
  plain->label = "plain";
  o->AddComponent(std::move(plain), true);  // known only as a Component here
  o->Add<LateAdder>();
  // A tick of 0.02 s runs exactly one physics step, so "hidden:step" appears once, ahead of the
  // frame callbacks.
  world->Tick(0.02);
  EXPECT_EQ(g_hooks, (std::vector<std::string>{"hidden:step", "derived:frame", "plain:frame", "late"}));
  g_hooks.clear();
  world->Tick(0.02);
  EXPECT_EQ(g_hooks, (std::vector<std::string>{"hidden:step", "derived:frame", "plain:frame",
                                               "added:frame", "late"}));
  g_hooks.clear();
  // Index 0 is the FromBase, as components are kept in the order they were added; its
  // "derived:frame" alone must drop out.
  o->components()[0]->SetEnabled(false);
  world->Tick(0.02);
  EXPECT_EQ(g_hooks, (std::vector<std::string>{"hidden:step", "plain:frame", "added:frame", "late"}));
}

// A's teardown destroys B, and B's teardown destroys C. The whole chain must finish within one
// frame, although two of the requests arrive while objects are already being removed.
TEST_F(Fixture, DestroyedFromAnotherObjectsTeardown) {
  struct TakesAlong : Component {
    ObjRef other;
    void OnDestroyed() override { world().Destroy(other.get()); }
  };
  SceneObject* a = world->Create("A");
  SceneObject* b = world->Create("B");
  SceneObject* c = world->Create("C");
  a->Add<TakesAlong>()->other = b;
  b->Add<TakesAlong>()->other = c;
  ObjRef rb(b), rc(c);
  world->Destroy(a);
  Frames(1);
  EXPECT_FALSE(rb);
  EXPECT_FALSE(rc);
  EXPECT_EQ(world->objects().size(), 0u);
}

struct CountingService : Service {
  int* frames;
  explicit CountingService(int* f) : frames(f) {}
  void BeforeFrame() override { ++*frames; }
};
struct OtherService : Service {};

TEST_F(Fixture, ServicesPerWorldAndReplaced) {
  EXPECT_EQ(world->service<CountingService>(), nullptr);
  int first = 0, second = 0, elsewhere = 0;
  auto* s1 = world->AddService(std::make_unique<CountingService>(&first));
  // The second world shares the clock and the resources but is never ticked, so its service must
  // stay at 0 while the first world runs.
  World w2(clock, res, 1);
  auto* s3 = w2.AddService(std::make_unique<CountingService>(&elsewhere));
  EXPECT_EQ(world->service<CountingService>(), s1);
  EXPECT_EQ(w2.service<CountingService>(), s3);
  EXPECT_EQ(world->service<OtherService>(), nullptr);
  Frames(1);
  auto* s2 = world->AddService(std::make_unique<CountingService>(&second));
  EXPECT_EQ(world->service<CountingService>(), s2);
  Frames(1);  // only the new one is driven
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(elsewhere, 0);
}

TEST_F(Fixture, TextInputLimitCountsCharacters) {
  auto* in = world->Create("Name")->Add<TextInput>();
  in->characterLimit = 4;
  in->SetText("Zo\xc3\xab\xc3\xab\xc3\xab");  // six characters, nine bytes
  // The limit of 4 keeps "Z", "o" and two two-byte letters, six bytes in all. Counting bytes would
  // have kept one of those letters less.
  EXPECT_EQ(in->text, "Zo\xc3\xab\xc3\xab");
  in->SetText("abc");
  EXPECT_EQ(in->text, "abc");
}

// The whole-number range leaves out its upper end, while the float range may reach it. Ranges (4,
// 5) and (4, 4) both give 4, so an empty range yields its lower end. Equal seeds give equal
// sequences.
TEST(Random, DrawRules) {
  Random r(3);
  for (int i = 0; i < 20000; ++i) {
    int v = r.Range(0, 2);
    ASSERT_TRUE(v == 0 || v == 1);
    float f = r.Range(0.0f, 1.0f);
    ASSERT_GE(f, 0.0f);
    ASSERT_LE(f, 1.0f);
  }
  // Integers exclude the upper end; a one-value range gives it.
  EXPECT_EQ(r.Range(4, 5), 4);
  EXPECT_EQ(r.Range(4, 4), 4);
  Random a(9), b(9);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(a.NextU64(), b.NextU64());
}

TEST(MathTest, EulerRoundTripAndLook) {
  for (Vec3 e : {Vec3{10, 20, 30}, Vec3{-45, 170, 0}, Vec3{80, 359, 5}}) {
    Quat q = Quat::Euler(e);
    Quat back = Quat::Euler(q.EulerAngles());
    // Compares the rotations and not the angles, because different triples can describe the same
    // rotation: -45 and 315 degrees, for example.
    EXPECT_LT(Quat::Angle(q, back), 0.1f);
  }
  Quat l = Quat::LookRotation({1, 0, 0});
  EXPECT_NEAR((l * Vec3::Forward()).x, 1, 1e-5);
  EXPECT_NEAR(l.EulerAngles().y, 90, 1e-3);
  // The short way from 350 to 10 degrees crosses the wrap: +20, not -340.
  EXPECT_NEAR(DeltaAngle(350, 10), 20, 1e-5);
}

// A front panel's backdrop: what lies beneath it is neither drawn nor touched, wherever it is on
// the canvas; what is made after it (a later screen, the panel's own buttons) is; the topmost of
// two backdrops is the one in front, and closing it brings back the one beneath.
TEST_F(Fixture, ABackdropHidesAndShieldsEveryScreenBeneathIt) {
  world->AddService(std::make_unique<UiService>());
  UiService& ui = *world->service<UiService>();
  SceneObject* screen = world->Create("Screen");
  auto* corner = world->Create("Corner", screen)->Add<Button>();
  corner->center = {60, 60};
  corner->onClick = {"#Screen:_Go"};
  auto* caption = world->Create("Caption", screen)->Add<Label>();
  caption->text = "behind";
  SceneObject* dialog = world->Create("DialogPanel");
  dialog->Add<Backdrop>();
  auto* ok = world->Create("Ok", dialog)->Add<Button>();
  SceneObject* notice = world->Create("NoticePanel");
  notice->Add<Backdrop>();
  auto* close = world->Create("Close", notice)->Add<Button>();
  close->center = {900, 200};
  notice->SetActive(false);
  auto drawn = [&] {
    std::vector<Widget*> order;
    UiService::WidgetsInDrawOrder(*world, order);
    return order;
  };
  auto has = [](const std::vector<Widget*>& v, const Widget* w) { return std::find(v.begin(), v.end(), w) != v.end(); };
  PointerEvent atCorner;
  atCorner.position = {60, 60};
  PointerEvent atOk;
  atOk.position = ok->center;

  std::vector<Widget*> order = drawn();
  EXPECT_FALSE(has(order, corner));
  EXPECT_FALSE(has(order, caption));
  EXPECT_TRUE(has(order, ok));
  EXPECT_EQ(UiService::FrontBackdrop(*world), dialog->Get<Backdrop>());
  // A touch far from the dialog's own buttons ends on its backdrop, never on the screen beneath.
  EXPECT_EQ(ui.TopmostAt(*world, atCorner), dialog->Get<Backdrop>());
  EXPECT_EQ(ui.TopmostAt(*world, atOk), ok);

  notice->SetActive(true);
  order = drawn();
  EXPECT_FALSE(has(order, ok));
  EXPECT_TRUE(has(order, close));
  EXPECT_EQ(ui.TopmostAt(*world, atOk), notice->Get<Backdrop>());

  notice->SetActive(false);
  EXPECT_EQ(ui.TopmostAt(*world, atOk), ok);
  dialog->SetActive(false);
  order = drawn();
  EXPECT_TRUE(has(order, corner) && has(order, caption));
  EXPECT_EQ(UiService::FrontBackdrop(*world), nullptr);
  EXPECT_EQ(ui.TopmostAt(*world, atCorner), corner);
}

// On a window wider than the canvas, a grouped panel keeps its widgets round its anchor at the
// even scale, and a touch finds them where they are drawn, not where the plain stretch would put
// them; ungrouped widgets keep the stretch.
TEST_F(Fixture, AGroupKeepsItsPanelTogetherOnAWideWindowAndTouchesFollowIt) {
  world->AddService(std::make_unique<UiService>());
  UiService& ui = *world->service<UiService>();
  SceneObject* shop = world->Create("ShopPanel");
  shop->Add<Group>()->anchor = {860, 380};
  auto* close = world->Create("Close", shop)->Add<Button>();
  close->center = {1220, 620};
  close->size = {60, 50};
  auto* edge = world->Create("Edge")->Add<Button>();
  edge->center = {1220, 100};
  edge->size = {60, 50};
  ui.evenScale = {0.5f, 1};  // a window twice as wide, for its height, as the canvas
  EXPECT_EQ(ui.PlacedCenter(*close).x, 860 + 360 * 0.5f);
  EXPECT_EQ(ui.PlacedCenter(*close).y, 620);
  EXPECT_EQ(ui.PlacedSize(*close).x, 30);
  EXPECT_EQ(ui.PlacedCenter(*edge).x, 1220);
  PointerEvent e;
  e.position = ui.PlacedCenter(*close);
  EXPECT_EQ(ui.TopmostAt(*world, e), close);
  e.position = close->center;
  EXPECT_EQ(ui.TopmostAt(*world, e), nullptr);
  ui.evenScale = {1, 1};
  EXPECT_EQ(ui.TopmostAt(*world, e), close);
}

// What a button's wiring sends: the method, and its argument as text and number.
struct WiredReceiver : Component {
  std::vector<std::string> got;
  bool OnMessage(const Message& m) override {
    got.push_back(std::string(m.name) + "(" + std::string(m.stringArg) + "," + std::to_string(m.intArg) + ")");
    return true;
  }
};

TEST_F(Fixture, TouchesFollowTheSceneTreeAndWiringCarriesArguments) {
  world->AddService(std::make_unique<UiService>());
  UiService& ui = *world->service<UiService>();
  // A list made first, a dialog made after it; an entry added to the list later still lies
  // under the dialog, as the list does.
  SceneObject* list = world->Create("List");
  SceneObject* dialog = world->Create("Dialog");
  auto* ok = dialog->Add<Button>();
  ok->size = {200, 100};
  SceneObject* entry = world->Create("Entry", list);
  auto* entryButton = entry->Add<Button>();
  entryButton->size = {400, 300};
  auto* receiver = entry->Add<WiredReceiver>();
  PointerEvent e;
  e.position = {640, 360};
  EXPECT_EQ(ui.TopmostAt(*world, e), ok);
  // 150 to the right of the centre is outside the dialog button's half width of 100 but inside the
  // entry button's 200.
  e.position = {640 + 150, 360};  // beside the dialog: the entry
  EXPECT_EQ(ui.TopmostAt(*world, e), entryButton);
  dialog->SetActive(false);
  e.position = {640, 360};
  EXPECT_EQ(ui.TopmostAt(*world, e), entryButton);

  // "#.:Method" reaches the button's own object; "#Path:Method:arg" carries the argument.
  entryButton->onClick = {"#.:_SelectHere", "#List/Entry:_Select:3", "#List/Entry:_Name:party_hat"};
  ui.PointerDown(*world, e);
  ui.PointerUp(*world, e);
  // The three wirings run in list order. "3" arrives as text and as the number 3, "party_hat" as
  // text with the number 0, and a wiring without an argument sends empty text and 0.
  EXPECT_EQ(receiver->got, (std::vector<std::string>{"_SelectHere(,0)", "_Select(3,3)", "_Name(party_hat,0)"}));
}

}  // namespace

namespace {

// A content folder of one file, bots/difficulty.json with `text`: what LoadIndexes makes of it.
bool LoadLevels(const std::string& text, std::array<BotLevel, 3>& levels, std::string& err) {
  static int n = 0;
  const std::string dir = ::testing::TempDir() + "/levels" + std::to_string(n++);
  std::filesystem::create_directories(dir + "/bots");
  std::ofstream(dir + "/bots/difficulty.json") << text;
  ComponentRegistry reg;
  Resources res(dir, reg);
  if (!res.LoadIndexes(err)) return false;
  levels = res.botLevels();
  return true;
}

}  // namespace

TEST(BotLevels, EveryLevelAndValueIsReadAndAnythingElseIsNamed) {
  const std::string ok = R"({"Easy": {"reactionSeconds": 1, "aimSpreadDegrees": 10, "standOffScale": 1.3,
      "scanSeconds": 1.5, "burstSeconds": 1.2, "aimLead": 0},
    "Normal": {"reactionSeconds": 0, "aimSpreadDegrees": 0, "standOffScale": 1, "scanSeconds": 1,
      "burstSeconds": 0, "aimLead": 0},
    "Hard": {"reactionSeconds": 0, "aimSpreadDegrees": 0, "standOffScale": 0.5, "scanSeconds": 0.3,
      "burstSeconds": 0, "aimLead": 1}})";
  std::array<BotLevel, 3> levels;
  std::string err;
  ASSERT_TRUE(LoadLevels(ok, levels, err)) << err;
  EXPECT_EQ(levels[0].name, "Easy");
  EXPECT_FLOAT_EQ(levels[0].aimSpreadDegrees, 10);
  EXPECT_FLOAT_EQ(levels[0].burstSeconds, 1.2f);
  EXPECT_FLOAT_EQ(levels[2].standOffScale, 0.5f);
  EXPECT_FLOAT_EQ(levels[2].aimLead, 1);

  auto with = [&](const std::string& from, const std::string& to) {
    std::string t = ok;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {"[]", "difficulty.json: expected an object of the levels Easy, Normal and Hard"},
      {with(R"("Hard")", R"("Insane")"), "difficulty.json: /Insane: unknown level"},
      {R"({"Easy": {}, "Normal": {}})", "difficulty.json: /Easy/reactionSeconds: expected a number from 0 to 5"},
      {with(R"("aimLead": 1)", R"("aimLead": 1, "aimBot": 1)"), "difficulty.json: /Hard/aimBot: unknown value"},
      {with(R"("scanSeconds": 0.3)", R"("scanSeconds": 0)"), "/Hard/scanSeconds: expected a number from 0.1 to 5"},
      {with(R"("aimSpreadDegrees": 10)", R"("aimSpreadDegrees": "10")"), "/Easy/aimSpreadDegrees: expected a number"},
      {R"({"Easy": 1, "Normal": {}, "Hard": {}})", "/Easy: expected an object of the level's values"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string e;
    EXPECT_FALSE(LoadLevels(c.text, levels, e));
    EXPECT_NE(e.find(c.error), std::string::npos) << e;
  }
}
