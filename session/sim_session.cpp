/*
 * Builds a whole game world from the options, steps it, and records what happens as JSON lines and
 * a closing summary. Start creates the clock, world and services, hooks the game's event callbacks
 * to Trace, and then loads either the home scene or an arena; the other methods need the world it
 * makes. Frame feeds input and autopilot into a tick and lets the watchers look at the result, and
 * RunToEnd repeats it until the match is over. The end callback stores endAt_ and endFrames_,
 * which Summary later uses so that the closing sequence does not count as match time.
 */
#include "session/sim_session.h"

#include "session/autopilot.h"
#include "session/nav_watch.h"
#include "session/practice_target.h"
#include "session/sim_flags.h"
#include "session/snapshot.h"
#include "session/title_data.h"
#include "session/trace_line.h"
#include "platform/navigation/nav_scene.h"

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "session/profile_services.h"
#include "game/common/lobby_events.h"
#include "game/common/match_events.h"
#include "game/common/types.h"
#include "game/heroes/character.h"
#include "game/heroes/character_movement.h"
#include "game/match/arena_manager.h"
#include "game/match/arena_mode_controller.h"
#include "game/match/gui_controller.h"
#include "game/match/match_properties.h"
#include "game/profile/game_manager_all.h"
#include "game/registry.h"
#include "platform/ads/advert_network.h"
#include "platform/animation/animator_component.h"
#include "platform/audio/audio.h"
#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/core/prefs.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/physics/physics_scene.h"
#include "platform/ui/ui.h"

namespace sk {

using nlohmann::json;
using ojson = nlohmann::ordered_json;

SimSession::SimSession(SimOptions o) : o_(std::move(o)) {}
SimSession::~SimSession() {
  world_.reset();  // components may still reach the services while they go
}

// Seconds since the current scene started, not since the run began, so it starts over with a scene
// load. Needs the world, hence a call to Start first.
double SimSession::SceneTime() const { return world_->time().time - world_->sceneStartTime(); }

namespace {
// Trace times keep one decimal: 12.34 becomes 12.3.
double Round1(double t) { return std::round(t * 10.0) / 10.0; }
}  // namespace

// As the board shows it: whole points, the fraction dropped.
int BoardDamage(float damage) { return int(damage); }

// Each line is kept in memory, and also written to the trace file when one is open.
void SimSession::Trace(const std::string& line) {
  trace_.push_back(line);
  if (traceOut_) traceOut_ << line << '\n';
}

// The order matters throughout: cheap checks of the options come first, the services exist before
// any scene loads, and the callbacks are set before the load so that events raised during it are
// traced. On false, error holds the reason and the session may be partly built, so it should not
// be stepped.
bool SimSession::Start(std::string& error) {
  if (o_.mode < 0 || o_.mode >= kModeCount) {
    error = "unknown game mode " + std::to_string(o_.mode);
    return false;
  }
  if (!o_.snapshotDir.empty()) {
    // The interval can come from a caller that never went through the flag parser, so it is turned
    // into text and put through the flag's own check: 0.04 becomes "0.040000" and is refused for
    // being under 0.1.
    if (std::string bad = SnapshotEveryFlagError(std::to_string(o_.snapshotEvery)); !bad.empty()) {
      error = "snapshot interval " + bad;
      return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(o_.snapshotDir, ec);
    // What counts is that the folder exists afterwards, so one that was already there is accepted.
    if (!std::filesystem::is_directory(o_.snapshotDir, ec)) {
      error = "cannot make the picture folder " + o_.snapshotDir + (ec ? ": " + ec.message() : std::string());
      return false;
    }
  }
  // Resources is built on the registry, so every component type is registered before the indexes
  // are read.
  registry_ = std::make_unique<ComponentRegistry>();
  RegisterAllComponents(*registry_);
  resources_ = std::make_shared<Resources>(o_.contentDir, *registry_);
  if (!resources_->LoadIndexes(error)) return false;
  // Every bot of a match draws a nickname of its own (only robots go without, and a match may
  // hold none): a list shorter than the bots leaves fighters nameless on the board.
  constexpr std::size_t kNicknamesNeeded = kFightersPerMatch - 1;
  if (resources_->nicknames().size() < kNicknamesNeeded) {
    std::string file = o_.contentDir + "/bots/nicknames.json";
    error = file + ": " +
            (std::filesystem::exists(file) ? "holds " + std::to_string(resources_->nicknames().size()) + " nicknames"
                                           : std::string("is missing")) +
            "; a match needs at least " + std::to_string(kNicknamesNeeded) + ", one for every bot";
    return false;
  }
  // An unset utcStart goes to RealClock as it is, while the virtual clock needs a definite start
  // and takes the system's time now.
  if (o_.realClock)
    clock_ = std::make_unique<RealClock>(o_.utcStart);
  else
    clock_ = std::make_unique<VirtualClock>(o_.utcStart.value_or(SystemUtcNow()));
  audioDev_.reset();
  world_ = std::make_unique<World>(*clock_, resources_, o_.seed);
  // Opened before the callbacks are hooked up, so the file gets the trace from its first line; an
  // older file of that name is emptied.
  if (!o_.traceFile.empty()) {
    traceOut_.open(o_.traceFile, std::ios::trunc);
    if (!traceOut_) {
      error = "cannot write trace file " + o_.traceFile;
      return false;
    }
  }

  // The silent device is made in every run and audio_ points to it; a device given in the options
  // replaces it only as the target of the AudioService.
  audioDev_ = std::make_unique<SilentAudioDevice>();
  audioDev_->world = world_.get();
  audio_ = audioDev_.get();
  if (o_.audioDevice)
    world_->AddService(std::make_unique<AudioService>(*o_.audioDevice));
  else
    world_->AddService(std::make_unique<AudioService>(*audio_));
  world_->AddService(std::make_unique<PhysicsScene>(*world_));
  world_->AddService(std::make_unique<NavigationService>(
      *world_, o_.navCacheDir ? *o_.navCacheDir : NavigationService::DefaultCacheDirectory()));
  world_->AddService(std::make_unique<AnimationService>(o_.contentDir));
  world_->AddService(std::make_unique<InputService>());
  auto* ui = world_->AddService(std::make_unique<UiService>());
  if (!InstallProfileServices(*world_, *clock_, o_, error)) return false;
  // Stored before any scene loads, so the game finds the level as if the player had chosen it in
  // the settings. The range is checked here too, since options need not come from the flags.
  if (o_.difficulty) {
    if (*o_.difficulty < 0 || *o_.difficulty > 2) {
      error = "unknown bot difficulty " + std::to_string(*o_.difficulty);
      return false;
    }
    if (Prefs* prefs = world_->service<Prefs>()) prefs->SetInt(GameManagerAll::kBotDifficultyKey, *o_.difficulty);
  }
  auto* ev = world_->AddService(std::make_unique<MatchEvents>());
  std::optional<AdvertFill> fill = ParseAdvertFill(o_.ads);
  if (!fill) {
    error = "--ads " + o_.ads + ": expected ready, none, fail or skip";
    return false;
  }
  AdvertNetworkSettings adverts;
  adverts.fill = *fill;
  world_->AddService(std::make_unique<AdvertNetwork>(*world_, adverts));
  auto* lobby = world_->AddService(std::make_unique<LobbyEvents>());
  // This callback and the ones below hold this, so the session must stay at one address while its
  // world lives.
  lobby->onAdvert = [this](const std::string& placement, const std::string& result) {
    ojson j = {{"t", Round1(SceneTime())}, {"event", "advert"}, {"placement", placement}, {"result", result}};
    Trace(j.dump());
  };

  ui->onLabelChanged = [this](const Label& l, const std::string&) {
    Trace(TraceLine(Round1(SceneTime())).Field("event", "label").Field("widget", l.object().name()).Field("text", l.text).Done());
  };
  ev->onSpawn = [this](const Character& c) {
    ojson j = {{"t", Round1(SceneTime())}, {"event", "spawn"}, {"id", c.playerID}, {"team", c.team},
              {"hero", c.heroID},          {"name", c.characterName},         {"bot", !c.isPlayer()}};
    Trace(j.dump());
  };
  // The amount is rounded to two decimals: 12.346 becomes 1234.6, then 1235, then 12.35.
  ev->onDamage = [this](int a, int v, float amount) {
    Trace(TraceLine(Round1(SceneTime()))
              .Field("event", "damage")
              .Field("attacker", a)
              .Field("victim", v)
              .Field("amount", std::round(double(amount) * 100) / 100)
              .Done());
  };
  ev->onDeath = [this](int v, int k) {
    ojson j = {{"t", Round1(SceneTime())}, {"event", "death"}, {"victim", v}, {"killer", k}};
    // Where it fell, for reading a fight back from the trace.
    MatchProperties* stats = MatchProperties::instance;
    // The victim's id is used as an index into characters, so it is checked for range and for an
    // empty slot; when either fails, the line goes out without a position.
    if (stats && v >= 0 && size_t(v) < stats->characters.size() && stats->characters[size_t(v)]) {
      Vec3 p = stats->characters[size_t(v)]->object().position();
      // Ground position only: x and z to a tenth, the height left out.
      j["pos"] = {std::round(double(p.x) * 10) / 10, std::round(double(p.z) * 10) / 10};
    }
    Trace(j.dump());
  };
  ev->onRespawn = [this](int id) {
    ojson j = {{"t", Round1(SceneTime())}, {"event", "respawn"}, {"id", id}};
    Trace(j.dump());
  };
  // Fixes the moment and the frame count of the end, because the session goes on ticking
  // afterwards to show the closing sequence.
  ev->onEnd = [this](const std::string& end, const std::string& result) {
    endAt_ = SceneTime();
    endFrames_ = world_->time().frameCount;
    ojson j = {{"t", Round1(endAt_)}, {"event", "end"}, {"end", end}, {"result", result}};
    Trace(j.dump());
  };
  ev->onBriefcase = [this](int team, int state, int by, const std::string& why) {
    // Indexed by state, 0 to 2; a value outside that is traced as "unknown" instead of reading
    // past the table.
    static const char* const kStates[] = {"home", "carried", "dropped"};
    ojson j = {{"t", Round1(SceneTime())}, {"event", "briefcase"}, {"team", team},
               {"state", state >= 0 && state <= 2 ? kStates[state] : "unknown"}, {"by", by}, {"why", why}};
    Trace(j.dump());
  };
  ev->onCapture = [this](int team, int by, bool counted) {
    ojson j = {{"t", Round1(SceneTime())}, {"event", "capture"}, {"team", team}, {"by", by}, {"counted", counted}};
    Trace(j.dump());
  };
  ev->onBot = [this](int id, const std::string& routine, const std::string& reason) {
    Trace(TraceLine(Round1(SceneTime())).Field("event", "bot").Field("id", id).Field("routine", routine).Field("reason", reason).Done());
  };

  // A home run stops here. The input script, targets and pictures below are set up for a direct
  // arena run only, while ArenaLoaded provides the autopilot and the watcher for an arena entered
  // later.
  if (o_.home) return world_->LoadSceneNow(0, error);

  // What the home scene leaves behind: the game state, kept across the load.
  auto gmc = std::make_unique<GameManagerAll>();
  // Set before AddComponent takes the object over, so the value is in place however early the
  // component reads it.
  gmc->testArena = o_.testArena;
  SceneObject* gmo = world_->Create("GameManagerAll");
  auto* gm = static_cast<GameManagerAll*>(gmo->AddComponent(std::move(gmc), true));
  if (o_.hero) gm->user.character_use = *o_.hero;
  // What the sign-in would have read from the backend's title data.
  if (!o_.testArena && !ApplySeedTitleData(o_.contentDir + "/backend", *gm, error)) return false;
  // Comes after the title data, so the option overrides a match time read from there. The mode was
  // checked at the top of Start, before it is used as an index.
  if (o_.matchTime) gm->matchTime[size_t(o_.mode)] = *o_.matchTime;

  // Read before the arena loads, so a mistyped script fails without that wait.
  if (!o_.inputFile.empty() && !input_.Load(o_.inputFile, error)) return false;
  // Scene 0 is the home scene and the arenas follow it, so mode 0 is scene 1.
  if (!world_->LoadSceneNow(o_.mode + 1, error)) return false;
  ArenaManager* arena = ArenaManager::instan;
  if (!arena) {
    error = "the arena scene has no ArenaManager";
    return false;
  }
  if (o_.hero) {
    // The hero can only be checked now, because the list of heroes comes with the loaded arena.
    if (*o_.hero < 0 || *o_.hero >= int(arena->heroes.size())) {
      error = "--hero " + std::to_string(*o_.hero) + ": the arena has heroes 0 to " +
              std::to_string(int(arena->heroes.size()) - 1);
      return false;
    }
    arena->playerHero = *o_.hero;  // the scene value in test-arena mode
  }
  if (o_.team) arena->playerTeam = *o_.team;
  // Must follow the assignment of onDeath above: it wraps the callback found there, so the "death"
  // line comes out before the "killed" one. Assigning onDeath again later would drop the wrapper.
  TraceKillMessages(*world_, [this](const std::string& line) { Trace(line); });
  TraceDifficulty();
  if (!o_.targets.empty() && !StartPracticeTargets(*world_, o_.targets, error)) return false;
  // With both lists of bot controllers emptied before the first frame, the mode has none to bring
  // in.
  if (!o_.bots) {
    if (auto* mode = world_->FindComponent<ArenaModeController>()) {
      mode->aIControllersTeam0.clear();
      mode->aIControllersTeam1.clear();
    }
  }
  if (o_.autopilot) autopilot_ = std::make_unique<Autopilot>(*world_, o_.seed);
  if (!o_.snapshotDir.empty()) snapshots_ = std::make_unique<Snapshotter>(*world_, o_.snapshotDir, o_.snapshotEvery);
  navWatch_ = std::make_unique<NavWatch>(*world_);
  return true;
}

// Starts the bookkeeping afresh for an arena the game itself has loaded: no end seen yet (endAt_
// below 0), frames counted from here, and a new autopilot and watcher so that nothing carries over
// from the previous match.
void SimSession::ArenaLoaded() {
  endAt_ = -1;
  endFrames_ = 0;
  arenaStartFrame_ = world_->time().frameCount;
  TraceDifficulty();
  if (o_.autopilot) autopilot_ = std::make_unique<Autopilot>(*world_, o_.seed);
  navWatch_ = std::make_unique<NavWatch>(*world_);
}

// Writes nothing when no arena is loaded, as in the home scene.
void SimSession::TraceDifficulty() {
  if (!ArenaManager::instan) return;
  ojson j = {{"t", Round1(SceneTime())}, {"event", "difficulty"},
             {"level", ArenaManager::DifficultyName(ArenaManager::instan->botDifficulty)}};
  Trace(j.dump());
}

void SimSession::Frame() { Frame(o_.frameSeconds); }

// Input and autopilot act before the tick, so the game sees them in this same frame; the watcher
// and the pictures come after it and see the finished frame. Script steps are matched against the
// time before the tick.
void SimSession::Frame(double seconds) {
  input_.Apply(*world_, SceneTime());
  if (autopilot_) autopilot_->Update();
  world_->Tick(seconds);
  if (navWatch_) navWatch_->AfterFrame();
  if (snapshots_) {
    std::string err;
    // A picture that cannot be written ends the pictures, not the run; dropping the object also
    // keeps the error from repeating every frame.
    if (!snapshots_->AfterFrame(SceneTime(), err)) {
      LogError("skirmish-sim: " + err + "; no more pictures");
      snapshots_.reset();
    }
  }
  // The small allowance is for sixtieths that add up to just under a whole second, which would
  // otherwise delay the line by a frame. The next time is counted from the last due time, not from
  // now, so the lines do not drift; after a frame of several seconds, the following frames write
  // one line each until it has caught up.
  if (SceneTime() + 1e-9 >= nextPlayerTrace_) {
    nextPlayerTrace_ += 1.0;
    TracePlayer();
  }
}

// Once per second: where the player's fighter is and how it sees.
void SimSession::TracePlayer() {
  ArenaManager* arena = ArenaManager::instan;
  if (!arena || !arena->playerCharacter) return;
  Character* c = arena->playerCharacter.get();
  Vec3 p = c->object().position();
  auto r2 = [](float v) { return std::round(v * 100.0) / 100.0; };
  TraceLine line(Round1(SceneTime()));
  line.Field("event", "player")
      .Field("id", c->playerID)
      .Field("pos", r2(p.x), r2(p.y), r2(p.z))
      .Field("yaw", r2(c->object().euler().y))
      .Field("view", c->FPSMode ? "fps" : "tps")
      .Field("dead", c->death);
  // Left out, rather than given as false, for a fighter without a movement component.
  if (c->characterMovement) line.Field("grounded", c->characterMovement->isGrounded);
  Trace(line.Done());
}

bool SimSession::ended() const { return ArenaManager::instan && ArenaManager::instan->endGame; }

// Steps until the match ends or the safety stop in game time is reached, takes a last picture if
// pictures are still on, and then gives a finished match up to six more seconds. That extra
// stretch stops early if the game leaves the arena scene.
void SimSession::RunToEnd() {
  while (!ended() && SceneTime() < o_.maxGameSeconds) Frame();
  if (snapshots_) {
    std::string err;
    if (!snapshots_->Write(o_.snapshotDir + "/end.png", SceneTime(), err)) LogError("skirmish-sim: " + err);
  }
  // Let the end sequence play out (board, coin count-up) as a player would see it.
  double until = SceneTime() + 6;
  while (ended() && SceneTime() < until && world_->sceneIndex() == o_.mode + 1) Frame();
}

// Can be called at any point after Start: whatever is not there, such as an arena, a result text
// or the statistics, leaves the summary's defaults, and end reads "none" when no reason has been
// set.
SimSummary SimSession::Summary() const {
  SimSummary s;
  ArenaManager* arena = ArenaManager::instan;
  MatchProperties* stats = MatchProperties::instance;
  s.end = arena && !arena->endReason.empty() ? arena->endReason : "none";
  if (arena && arena->gUIController && arena->gUIController->txtResult)
    s.result = arena->gUIController->txtResult->text;
  if (arena) {
    s.playerTeam = arena->playerTeam;
    s.playerHero = arena->playerHero;
    s.matchTime = arena->timeOfMatch;
    s.difficulty = ArenaManager::DifficultyName(arena->botDifficulty);
  }
  // Captures is null in a mode that does not count them, and then the capture fields stay as they
  // are.
  if (const ArenaModeController* mode = arena ? arena->Mode() : nullptr; mode && mode->Captures()) {
    s.captures[0] = (*mode->Captures())[0];
    s.captures[1] = (*mode->Captures())[1];
    s.playTo = mode->PlayTo();
  }
  s.gameSeconds = endAt_ >= 0 ? endAt_ : SceneTime();
  // Counted from the arena's first frame: an end at frame 7500 in an arena entered at frame 300
  // gives 7200.
  s.frames = (endAt_ >= 0 ? endFrames_ : world_->time().frameCount) - arenaStartFrame_;
  if (stats) {
    s.scores[0] = stats->GetTeamScore(0);
    s.scores[1] = stats->GetTeamScore(1);
    if (arena && arena->playerCharacter) s.coins = int(stats->GetPlayerCharacter(arena->playerCharacter->playerID));
    for (auto& c : stats->characters) {
      if (!c) continue;
      // The per-fighter tables hold ten entries, for ids 0 to 9. Practice targets have ids from
      // ten up and are listed with zeros; a negative id turns into a huge size_t and fails the
      // same test.
      size_t i = c->playerID;
      s.fighters.push_back({c->playerID, c->team, c->heroID, c->characterName, !c->isPlayer(),
                            i < 10 ? stats->kills[i] : 0, i < 10 ? stats->deaths[i] : 0,
                            i < 10 ? stats->damages[i] : 0});
      if (navWatch_ && i < 10) {
        s.fighters.back().offMeshSeconds = navWatch_->fighter(int(i)).offMeshSeconds;
        s.fighters.back().longestStillSeconds = navWatch_->fighter(int(i)).longestStillSeconds;
      }
    }
  }
  return s;
}

// Uses the ordered JSON type, so the keys come out in the order they are added here. Damage goes
// through BoardDamage, so 149.9 is reported as 149, like on the board.
std::string SimSession::SummaryJson() const {
  SimSummary s = Summary();
  ojson fighters = ojson::array();
  for (auto& f : s.fighters)
    fighters.push_back(ojson{{"id", f.id}, {"team", f.team}, {"hero", f.hero}, {"name", f.name}, {"bot", f.bot},
                        {"kills", f.kills}, {"deaths", f.deaths}, {"damage", BoardDamage(f.damage)},
                        {"off_mesh_s", f.offMeshSeconds}, {"longest_still_s", f.longestStillSeconds}});
  nlohmann::ordered_json j;
  // The arena's own mode: in the home loop the game chose it, not the options.
  const ArenaModeController* arenaMode = ArenaManager::instan ? ArenaManager::instan->Mode() : nullptr;
  j["mode"] = arenaMode ? arenaMode->SummaryName() : o_.mode == kModeCaptureTheFlag ? "ctf" : "competitive";
  j["seed"] = o_.seed;
  j["end"] = s.end;
  j["result"] = s.result;
  j["player_team"] = s.playerTeam;
  j["player_hero"] = s.playerHero;
  j["match_time"] = s.matchTime;
  j["difficulty"] = s.difficulty;
  j["game_seconds"] = Round1(s.gameSeconds);
  j["frames"] = s.frames;
  j["scores"] = {s.scores[0], s.scores[1]};
  // The capture keys appear only for a mode that counts captures, so a reader must allow for their
  // absence. Without an arena the mode in the options decides.
  if (arenaMode ? arenaMode->Captures() != nullptr : o_.mode == kModeCaptureTheFlag) {
    j["captures"] = {s.captures[0], s.captures[1]};
    j["play_to"] = s.playTo;
  }
  j["coins"] = s.coins;
  j["fighters"] = fighters;
  return j.dump();
}

}  // namespace sk
