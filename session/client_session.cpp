#include "session/client_session.h"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "game/common/match_events.h"
#include "game/heroes/character.h"
#include "game/match/arena_manager.h"
#include "game/match/match_properties.h"
#include "platform/audio/openal_device.h"
#include "platform/audio/step_sounds.h"
#include "platform/core/log.h"
#include "platform/core/prefs.h"
#include "platform/core/quality_choice.h"
#include "platform/core/random.h"
#include "platform/core/world.h"
#include "platform/host/host.h"
#include "platform/input/desktop_input.h"
#include "platform/render/renderer.h"
#include "platform/render/window.h"
#include "platform/ui/ui.h"
#include "session/client_view.h"
#include "session/home_loop.h"
#include "session/home_run.h"
#include "session/sim_session.h"

namespace sk {

namespace {

Color TeamColor(int team) { return team == 1 ? Color{0.45f, 0.65f, 1, 1} : Color{1, 0.45f, 0.35f, 1}; }

// CPU time of the whole process so far, all threads (the software renderer's too).
double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// The numbers over what the player hits: a fast gun's hits on one fighter within kGap of each
// other rise as one number (their sum) instead of a trail of "9 9 9 9" across the view.
struct DamageNumbers {
  static constexpr double kGap = 0.3;  // s of game time
  struct Victim {
    double lastShown = -1e9;
    float pending = 0;
  };
  std::map<int, Victim> victims;
  void Hit(Renderer& r, double now, int victim, float amount) {
    Victim& v = victims[victim];
    v.pending += amount;
    if (now - v.lastShown >= kGap) Show(r, now, victim, v);
  }
  void Frame(Renderer& r, double now) {
    for (auto& [id, v] : victims)
      if (v.pending >= 1 && now - v.lastShown >= kGap) Show(r, now, id, v);
  }
  void Show(Renderer& r, double now, int victim, Victim& v) {
    const Character* vic = Fighter(victim);
    v.lastShown = now;
    if (vic && v.pending >= 1)
      r.AddFloatingText(vic->object().position() + Vec3{0, 2.0f, 0}, std::to_string(int(v.pending)),
                        Color{1, 0.9f, 0.3f, 1});
    v.pending = 0;
  }
};

}  // namespace

// Everything of the platform the frames use.
struct ClientSession::Devices {
  GameWindow window;
  Renderer renderer;
  std::unique_ptr<DesktopInput> input;
  OpenAlAudioDevice audio;
  bool sound = false;
  StepSounds steps;
  std::vector<Footfall> footfalls;
  DamageNumbers damageNumbers;
  Random stepPitch{7};  // its own: the match's generator replays the match
  std::vector<UiPress> presses;
};

ClientSession::ClientSession(ClientOptions o) : o_(std::move(o)), d_(std::make_unique<Devices>()) {}

ClientSession::~ClientSession() {
  // The session's world goes before the devices it plays its sounds on and draws with.
  game_.reset();
}

GameWindow& ClientSession::window() { return d_->window; }
Renderer& ClientSession::renderer() { return d_->renderer; }

std::string ClientSession::PictureName(int f) const {
  const std::string& shot = o_.screenshot;
  if (f == o_.frames) return shot;
  std::string stem = shot, ext;
  if (auto dot = shot.rfind('.'); dot != std::string::npos && dot > shot.find_last_of('/') + 1) {
    stem = shot.substr(0, dot);
    ext = shot.substr(dot);
  }
  return stem + "-" + std::to_string(f) + ext;
}

// The renderer's level, and in a page the pixel ratio cap that goes with it.
void ClientSession::ApplyQuality(int level) {
  d_->renderer.SetQuality(level);
  float cap = o_.maxPixelRatio > 0 ? float(o_.maxPixelRatio) : d_->renderer.QualityFor(d_->renderer.quality()).maxPixelRatio;
  if (cap == pixelCap_) return;
  pixelCap_ = cap;
  host::CapPixelRatio(cap);
}

// The level drawn: while the first match measures, the one measured; otherwise the stored one
// (a settings panel may change it at any time).
void ClientSession::FollowQuality(double dt) {
  World& w = game_->world();
  Prefs* prefs = w.service<Prefs>();
  if (!prefs || !choice_) return;
  bool measuring = choice_->measuring();
  // Only a match's frames are timed (the home screen draws far less); a paused frame is no
  // measure of the level's cost.
  int level = choice_->Frame(*prefs, 1000 * dt, ArenaManager::instan && !paused_);
  if (measuring) {
    ApplyQuality(level);
    w.qualityLevel = level;
    if (!choice_->measuring() && choice_->measuredLevel() >= 0) {
      char line[120];
      std::snprintf(line, sizeof line, "graphics quality %d chosen: its median frame %.1f ms", choice_->measuredLevel(),
                    choice_->measuredMs());
      LogInfo(line);
    }
  } else if (frame_ % 30 == 0) {
    ApplyQuality(level);
  }
}

// The heroes' pictures for the documentation: all ten in a row in each team's colours, and one
// hero through the poses its animator plays.
int ClientSession::WriteGallery(std::string& error) {
  Renderer& renderer = d_->renderer;
  GameWindow& window = d_->window;
  const std::vector<std::pair<std::string, std::string>>& heroes = renderer.gallery();
  auto shoot = [&](const std::string& name, const std::vector<Renderer::LineupEntry>& row, int w, int h) {
    renderer.DrawLineup(row, w, h, 0.35);
    std::vector<unsigned char> rgb;
    int pw, ph;
    if (!window.ReadPixels(rgb, pw, ph)) {
      error = "cannot read the picture back";
      return false;
    }
    // The window may be larger than the picture: keep its bottom-left corner, where GL drew.
    std::vector<unsigned char> crop(size_t(w) * size_t(h) * 3);
    for (int y = 0; y < h; ++y)
      std::copy_n(&rgb[(size_t(ph - h + y) * size_t(pw)) * 3], size_t(w) * 3, &crop[size_t(y) * size_t(w) * 3]);
    if (!WritePng(o_.gallery + "/" + name, crop, w, h, error)) return false;
    window.Present();
    return true;
  };
  for (int team : {0, 1}) {
    std::vector<Renderer::LineupEntry> row;
    for (auto& [h, wpn] : heroes) row.push_back({h, wpn, "Idle", team});
    if (!shoot(team ? "heroes_blue.png" : "heroes.png", row, 1280, 330)) return 1;
  }
  std::vector<Renderer::LineupEntry> poses;
  for (const char* p : {"Idle", "Run", "Jump", "Reload", "Dance1", "Dance3", "DanceOther", "Death"})
    poses.push_back({"Scout", "scattergun", p, 1});
  if (!shoot("poses.png", poses, 1280, 330)) return 1;
  return 0;
}

std::optional<int> ClientSession::Start(std::string& err) {
  SimOptions& o = o_.sim;
  if (!o_.screenshot.empty() && o_.frames == 0) {
    err = "--screenshot needs --frames N (the frame to write)";
    return 2;
  }
  if (!o_.alsoAt.empty() && o_.screenshot.empty()) {
    err = "--also-at needs --screenshot FILE.png";
    return 2;
  }
  for (int f : o_.alsoAt)
    if (f < 1 || f > o_.frames) {
      err = "--also-at " + std::to_string(f) + " is not a frame of the run (1 to --frames " + std::to_string(o_.frames) + ")";
      return 2;
    }
  pictureFrames_ = std::set<int>(o_.alsoAt.begin(), o_.alsoAt.end());
  if (o_.fixedStep || !o_.screenshot.empty()) o.realClock = false;  // a picture of frame N is the same picture every run
  // The account and settings live in the user's data folder unless told otherwise: a page's in
  // the browser's storage (mounted before the game starts), a desktop's where the desktop keeps
  // applications' data. With a backend server too: the settings, the device identifier and the
  // grants still to send are kept there.
  if (o.dataDir.empty()) {
    o.dataDir = host::DataFolder(&err);
    if (o.dataDir.empty()) return 2;
  }
  if (host::InPage()) o.navCacheDir = host::CacheFolder() + "/navmesh";

  Devices& d = *d_;
  WindowOptions wo;
  wo.width = o_.width;
  wo.height = o_.height;
  wo.hidden = o_.hidden;
  wo.vsync = o_.benchOut.empty() && o_.screenshot.empty();
  if (!d.window.Open(wo, err)) return 1;
  if (!d.renderer.Init(o.contentDir, &err)) return 1;
  if (!ReadQualityProbeRule(o.contentDir + "/render/measure.json", probeRule_, err)) return 2;
  d.renderer.SetSteadyPictures(!o_.screenshot.empty());
  if (!o_.workOut.empty()) {
    if (!d.renderer.CountWork(true)) {
      err = "--count-work: this build cannot count fragments";
      return 2;
    }
    work_.open(o_.workOut);
    if (!work_) {
      err = "--count-work: cannot write " + o_.workOut;
      return 2;
    }
    int fw, fh;
    d.window.DrawableSize(fw, fh);
    work_ << "# window " << fw << ' ' << fh << "; a line a frame: the frame, then each pass, its fragments shaded and passed\n";
  }
  if (!o_.gallery.empty()) return WriteGallery(err);
  InputBindings bindings;
  if (!bindings.Load(o.contentDir + "/input/bindings.json", err)) return 2;
  d.input = std::make_unique<DesktopInput>(bindings);

  // Sound: a device that will not open is no sound, never a failed start.
  if (!o_.mute && o_.screenshot.empty()) {
    d.sound = d.audio.Open(o.contentDir, err);
    if (!d.sound && d.audio.badContent()) return 2;
    if (!d.sound) LogWarning("no sound: " + err);
    err.clear();
  }
  if (d.sound) o.audioDevice = &d.audio;

  game_ = std::make_unique<SimSession>(o);
  if (!game_->Start(err)) return 2;
  World& w = game_->world();
  if (auto* ui = w.service<UiService>(); ui && d.sound) {
    OpenAlAudioDevice* audio = &d.audio;
    ui->onButtonClick = [audio](const Button&) { audio->PlayFlat("Audio/ui/click", 1); };
  }
  if (!o_.uiFile.empty() && !LoadUiScript(o_.uiFile, d.presses, err)) return 2;
  if (o.home && !o_.name.empty() && !RunHomeToReady(*game_, o_.name, err)) return 1;
  if (o_.quality >= 0) {
    ApplyQuality(o_.quality);
    w.qualityLevel = o_.quality;  // what the settings sliders show as the level drawn
  } else if (auto* prefs = w.service<Prefs>()) {
    ApplyQuality(QualityStore::Level(*prefs));
    // Measured only where the frames are the player's own time: not in pictures or benchmarks
    // that step the game a frame at a time.
    choice_.emplace(probeRule_, *prefs, o.realClock && o_.benchOut.empty());
  } else {
    ApplyQuality(d.renderer.quality());
  }
  HookMatchEvents();
  // A hidden page pauses the game as a phone's app going to the background does. A hidden page
  // gets no frames, so the pause is taken here and then.
  host::OnHidden([this](bool hidden) {
    paused_ = hidden;
    game_->world().SetPaused(hidden);
    d_->audio.SetPaused(hidden);
    host::Report("paused", hidden ? "true" : "false");
  });
  last_ = std::chrono::steady_clock::now();
  return std::nullopt;
}

// Numbers over what the player hits, and the kill feed, from the match's events.
void ClientSession::HookMatchEvents() {
  World& w = game_->world();
  auto* ev = w.service<MatchEvents>();
  if (!ev) return;  // the home scene: no match
  Renderer* renderer = &d_->renderer;
  auto onDamage = ev->onDamage;
  DamageNumbers* numbers = &d_->damageNumbers;
  World* world = &w;
  ev->onDamage = [renderer, onDamage, numbers, world](int a, int v, float amount) {
    if (onDamage) onDamage(a, v, amount);
    const Character* att = Fighter(a);
    const Character* vic = Fighter(v);
    if (att && vic && att->isPlayer()) numbers->Hit(*renderer, world->time().time, v, amount);
  };
  auto onDeath = ev->onDeath;
  ev->onDeath = [renderer, onDeath](int v, int k) {
    if (onDeath) onDeath(v, k);
    const Character* vic = Fighter(v);
    const Character* kil = Fighter(k);
    if (!vic) return;
    std::string killer = kil ? (kil->characterName.empty() ? kil->heroName : kil->characterName) : "Base";
    std::string victim = vic->characterName.empty() ? vic->heroName : vic->characterName;
    renderer->AddFeedLine(killer, kil ? TeamColor(kil->team) : Color{0.8f, 0.8f, 0.8f, 1}, victim, TeamColor(vic->team));
  };
}

bool ClientSession::Frame() {
  Devices& d = *d_;
  World& w = game_->world();
  const SimOptions& o = o_.sim;
  if (d.input->quitRequested()) return false;
  auto frameStart = std::chrono::steady_clock::now();
  d.window.PumpEvents([&](const SDL_Event& e) {
    d.input->Handle(e, w, d.window);
    PointerPress p;
    if (host::InPage() && PrimaryPress(e, d.window, p)) PageEvent(p);
  });
  // Losing focus pauses the game as a phone app in the background is paused; the match
  // clock follows the wall clock, so the time away still counts against the match. A page
  // pauses when it is hidden instead (the host says so, see Start).
  if (!host::InPage() && !d.input->focused() != paused_ && o_.screenshot.empty() && o_.benchOut.empty()) {
    paused_ = !d.input->focused();
    w.SetPaused(paused_);
    d.audio.SetPaused(paused_);
  }
  // A development switch: every match from the home screen this long.
  if (o.matchTime) SetHomeMatchTime(w, *o.matchTime);
  auto now = std::chrono::steady_clock::now();
  double dt = std::chrono::duration<double>(now - last_).count();
  last_ = now;
  if (!paused_) {
    d.input->Frame(w, d.window, float(dt));
    if (o.realClock)
      game_->Frame(std::min(dt, 0.1));  // a long stall is not replayed as one huge step
    else
      game_->Frame();
  } else if (!host::InPage()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  auto simmed = std::chrono::steady_clock::now();
  // The script's presses, each as a touch once its button can be touched.
  while (nextPress_ < d.presses.size() && game_->SceneTime() >= d.presses[nextPress_].t) {
    std::string why;
    Button* b = FindPressable(w, d.presses[nextPress_], why);
    if (!b) {
      if (game_->SceneTime() > d.presses[nextPress_].t + 30) {
        std::fprintf(stderr, "skirmish: %s: %s\n", d.presses[nextPress_].text.c_str(), why.c_str());
        exitCode_ = 1;
        return false;
      }
      break;
    }
    PressLikeATouch(w, *b);
    ++nextPress_;
  }
  d.damageNumbers.Frame(d.renderer, w.time().time);
  if (d.sound) {
    d.footfalls.clear();
    d.steps.Collect(w, d.footfalls);
    for (const Footfall& f : d.footfalls) d.audio.PlayAt("Audio/step", f.where, 0.8f * f.loudness, d.stepPitch.Range(0.9f, 1.1f));
    // The volume settings, as either settings panel stores them.
    if (auto* prefs = w.service<Prefs>()) d.audio.SetBusGains(prefs->GetFloat("MusicVolume", 1), prefs->GetFloat("EffectsVolume", 1));
    d.audio.Update(w);
  }
  if (o_.quality < 0) FollowQuality(dt);
  // The pointer shows whenever the mouse is not turning the view.
  d.window.ShowPointer(!d.window.pointerCaptured());

  // A screenshot needs only its own frame drawn (and one before it, for the effects' ages):
  // the frames before it only advance the game.
  if ((!o_.screenshot.empty() && frame_ < o_.frames - 2 && !pictureFrames_.count(frame_ + 1) &&
       !pictureFrames_.count(frame_ + 2)) ||
      frame_ + 1 < o_.drawFrom) {
    ++frame_;
    return true;
  }
  if (frameMs_.empty() && !o_.benchOut.empty()) cpuAtFirstDraw_ = CpuSeconds();
  int fw, fh, ww, wh;
  d.window.DrawableSize(fw, fh);
  d.window.WindowSize(ww, wh);
  // A screen of more pixels per layout pixel draws the scene no finer than the level allows.
  if (ww > 0) d.renderer.SetPixelRatio(float(fw) / float(ww), float(o_.sceneRatio));
  auto t0 = std::chrono::steady_clock::now();
  d.renderer.DrawScene(w, ActiveCamera(w), fw, fh);
  auto sceneSent = std::chrono::steady_clock::now();
  d.window.BeginInterface();
  d.renderer.DrawInterface(w, fw, fh);
  d.renderer.BeginCounted("interface");
  d.window.EndInterface();
  d.renderer.EndCounted();
  auto uiSent = std::chrono::steady_clock::now();
  ++frame_;
  ++framesDrawn_;
  if (!o_.screenshot.empty() && (frame_ == o_.frames || pictureFrames_.count(frame_))) WritePicture(frame_);
  d.window.Present();
  auto end = std::chrono::steady_clock::now();
  if (work_.is_open()) {
    work_ << frame_;
    for (const PassWork& p : d.renderer.TakeWork()) work_ << ' ' << p.pass << ' ' << p.shaded << ' ' << p.passed;
    work_ << '\n';
  }
  if (!o_.benchOut.empty()) {
    // The whole frame as the player waits for it: input, the game's frame, drawing and the
    // swap (the software GL pipeline finishes with the swap).
    frameMs_.push_back(std::chrono::duration<double, std::milli>(end - frameStart).count());
    drawMs_.push_back(std::chrono::duration<double, std::milli>(end - t0).count());
    auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
    const FrameReport& r = d.renderer.lastFrame();
    parts_.push_back({ms(frameStart, t0), ms(t0, sceneSent), ms(sceneSent, uiSent), ms(uiSent, end), r.batchRebuilds,
                      r.programsMade, r.drawCalls});
  }
  if (host::InPage()) {
    simSeconds_ += std::chrono::duration<double>(simmed - now).count();
    drawSeconds_ += std::chrono::duration<double>(end - t0).count();
    PageReport();
  }
  return !(o_.frames && frame_ >= o_.frames);
}

// The frame just drawn as a picture, and with --report what was in it.
void ClientSession::WritePicture(int frame) {
  World& w = game_->world();
  std::vector<unsigned char> rgb;
  int pw, ph;
  std::string file = PictureName(frame), err;
  if (!d_->window.ReadPixels(rgb, pw, ph) || !WritePng(file, rgb, pw, ph, err)) {
    std::fprintf(stderr, "skirmish: %s\n", err.empty() ? "cannot read the picture back" : err.c_str());
    exitCode_ = 1;
  }
  if (!o_.report) return;
  const FrameReport& r = d_->renderer.lastFrame();
  nlohmann::json j = {{"frame", frame}, {"width", pw}, {"height", ph}, {"texts", r.texts},
                      {"figures", nlohmann::json::array()}};
  for (auto& f : r.figures)
    j["figures"].push_back({{"model", f.model}, {"team", f.team}, {"box", {f.x0, f.y0, f.x1, f.y1}}});
  // Every widget drawn, by name (the hit markers and the damage edges among them).
  std::vector<Widget*> shown;
  UiService::WidgetsInDrawOrder(w, shown);
  j["widgets"] = nlohmann::json::array();
  for (Widget* wd : shown) j["widgets"].push_back(wd->object().name());
  std::ofstream(file + ".json") << j.dump(1) << '\n';
}

void ClientSession::Finish() {
  if (d_->sound) {
    OpenAlAudioDevice::ShotMix m = d_->audio.shotMix();
    char line[160];
    std::snprintf(line, sizeof line, "sound mix: %d own shots, %d of the others; own %.1f dB above the others' average",
                  m.ownShots, m.othersShots, m.OwnAboveOthersDb());
    LogInfo(line);
  }
  if (!o_.benchOut.empty()) {
    // One line a frame: the whole frame and the drawing part, milliseconds, then its parts
    // (FrameParts); last the process's CPU time over all its threads (the software renderer's too).
    std::ofstream out(o_.benchOut);
    out << "# total draw step scene interface swap rebuilds programs draws\n";
    for (size_t i = 0; i < frameMs_.size(); ++i) {
      const FrameParts& p = parts_[i];
      out << frameMs_[i] << ' ' << drawMs_[i] << ' ' << p.step << ' ' << p.scene << ' ' << p.ui << ' ' << p.swap << ' '
          << p.rebuilds << ' ' << p.programs << ' ' << p.draws << '\n';
    }
    out << "# cpu_seconds " << CpuSeconds() - cpuAtFirstDraw_ << " frames " << frameMs_.size() << '\n';
  }
}

int RunClient(std::unique_ptr<ClientSession> client) {
  // In a page the browser's animation frame calls the frames, and RunFrames returns at once:
  // the client and the code it leaves then live on the heap as long as the page.
  int* exitCode = new int(0);
  ClientSession* keep = client.release();
  host::RunFrames([keep] { return keep->Frame(); }, [keep, exitCode] {
    keep->Finish();
    *exitCode = keep->exitCode();
    delete keep;
  });
  int code = *exitCode;
  delete exitCode;
  return code;
}

}  // namespace sk
