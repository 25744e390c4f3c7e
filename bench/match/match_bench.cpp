// match_bench: plays whole 150-second Competitive matches, or 300-second Capture The Flag ones
// with --mode ctf (ten fighters, the player's flown by the autopilot) headless on one core, at 60 frames and 50 physics steps per game second, and
// reports game seconds simulated per CPU second, the CPU cost of one frame (median, 99th
// percentile, worst) and the peak resident memory.
//
//   match_bench --seeds 5            # seeds 1..5, one after the other in this process
//   match_bench --fighters 40        # the arena filled with 40 fighters instead of ten
//   match_bench --parallel 4         # four processes at once, each on a core of its own
//
// --fighters is for measuring only: the extra fighters are bots added to both teams at the start
// of the battle, from copies of the arena's own bot roots (in a copy of the content folder). They
// fight by every rule, but take player ids after the ten, so the board and the wipe-out rule
// still count the ten.
//
// The arena is loaded (and its navigation mesh built or read from the cache) before the clock
// starts; the load is reported apart.
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "session/sim_session.h"
#include "game/bots/ai_controller.h"
#include "game/common/types.h"
#include "game/match/arena_manager.h"
#include "platform/core/world.h"
#include "platform/navigation/nav_scene.h"
#include "platform/cli/command_line.h"
#include "platform/core/log.h"

namespace {

double CpuNow() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// A frame is timed on the monotonic clock: reading the process's CPU clock is a system call
// (about a microsecond here), which twice a frame would add a few per cent to what is measured.
// The process is pinned to one core, so a frame's wall time is its CPU time unless the core is
// taken away, which the percentiles show as outliers.
double WallNow() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  size_t k = size_t(p * double(v.size() - 1) + 0.5);
  std::nth_element(v.begin(), v.begin() + long(k), v.end());
  return v[k];
}

long PeakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;  // kilobytes on Linux
}

// The arena's bot roots of each team, copied `perTeam` times beside the originals (a metre
// apart along the team's line), into the mode's arena scene in a copy of the content folder.
// Empty on success.
std::string AddBotRoots(const std::filesystem::path& content, const std::string& sceneFile, int perTeam,
                        std::vector<std::string>& paths) {
  const std::filesystem::path scene = content / "scenes" / sceneFile;
  std::ifstream in(scene);
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(in, nullptr, false);
  if (j.is_discarded()) return "cannot read " + scene.string();
  nlohmann::ordered_json* bots = nullptr;
  for (auto& o : j["objects"])
    if (o.value("name", "") == "Bots") bots = &o;
  if (!bots) return scene.string() + " has no Bots object";
  for (auto& team : (*bots)["children"]) {
    const std::string teamName = team.value("name", "");
    auto& roots = team["children"];
    const size_t originals = roots.size();
    if (originals == 0) return "Bots/" + teamName + " has no bot roots";
    for (int k = 0; k < perTeam; ++k) {
      nlohmann::ordered_json copy = roots[size_t(k) % originals];
      const std::string from = "#Bots/" + teamName + "/" + copy.value("name", "");
      const std::string name = "Extra" + std::to_string(k);
      copy["name"] = name;
      copy["position"][2] = copy["position"][2].get<double>() + 1.0 * double(1 + k / int(originals));
      // The copy's references to itself name the copy.
      for (auto& c : copy["components"])
        for (auto& [key, value] : c.items())
          if (value.is_string() && value.get<std::string>() == from) value = "#Bots/" + teamName + "/" + name;
      roots.push_back(copy);
      paths.push_back("Bots/" + teamName + "/" + name);
    }
  }
  std::ofstream(scene) << j.dump(1);
  return {};
}

// Once the battle has started: the extra bots join their teams and start, as the arena's own do.
// A bot that is not there is an error: the figures would be those of a smaller match.
class ExtraFighters {
 public:
  std::vector<std::string> paths;
  std::string missing;
  void Frame(sk::World& w) {
    sk::ArenaManager* arena = sk::ArenaManager::instan;
    if (done_ || paths.empty() || !arena || !arena->startedGame || arena->heroes.empty()) return;
    done_ = true;
    for (const std::string& p : paths) {
      sk::SceneObject* o = w.Find(p);
      sk::AIController* bot = o ? o->Get<sk::AIController>() : nullptr;
      if (!bot) {
        if (missing.empty()) missing = p;
        continue;
      }
      o->SetActive(true);
      int hero = w.random().Range(0, int(arena->heroes.size()));
      if (!arena->heroes[size_t(hero)]) continue;
      bot->CreateCharacter(*arena->heroes[size_t(hero)].tmpl, p.find("Team1") != std::string::npos ? 1 : 0);
      bot->StartBattle();
    }
  }

 private:
  bool done_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  sk::cli::CommandLine app("match_bench", "match_bench: whole matches with the autopilot, headless, one core");
  int seeds = 5, first = 1, matchTime = 0;
  std::string mode = "competitive";
  int core = 0;
  std::string navCache;
  int fighters = 10, parallel = 1;
  app.Option("--seeds", seeds, "how many seeds to play", sk::cli::Range::Between(1, 1000));
  app.Option("--first-seed", first, "the first seed");
  app.Option("--mode", mode, "game mode: competitive or ctf", {"competitive", "ctf"});
  app.Option("--match-time", matchTime, "match length in seconds (default: 150 competitive, 300 ctf)",
             sk::cli::Range::Between(1, 3600));
  app.Option("--core", core, "the CPU core to run on (-1: leave it to the system)");
  app.Option("--nav-cache", navCache, "navigation mesh cache folder (default: the user's cache)");
  app.Option("--fighters", fighters, "fighters in the arena, the ten of the match and bots added to both teams",
             sk::cli::Range::Between(10, 200));
  app.Option("--parallel", parallel, "matches at once: this many processes, process i on core --core + i",
             sk::cli::Range::Between(1, 256));
  if (std::optional<int> exit = app.Parse(argc, argv)) return *exit;
  sk::SetLogQuiet(true);
  const int gameMode = mode == "ctf" ? sk::kModeCaptureTheFlag : sk::kModeCompetitive;
  if (matchTime == 0) matchTime = gameMode == sk::kModeCaptureTheFlag ? 300 : 150;
  if (fighters % 2 != 0) {
    std::fprintf(stderr, "match_bench: --fighters must be even (as many on each team)\n");
    return 2;
  }
  if (parallel > 1) {
    // Each process plays the same seeds on a core of its own; the figure is what one core
    // keeps while the others are busy too (shared caches, memory and clock).
    std::vector<pid_t> children;
    for (int i = 0; i < parallel; ++i) {
      pid_t pid = fork();
      if (pid < 0) {
        std::perror("match_bench: fork");
        return 1;
      }
      if (pid == 0) {
        parallel = 1;
        if (core >= 0) core += i;
        std::fflush(stdout);
        break;
      }
      children.push_back(pid);
    }
    if (parallel > 1) {
      int failed = 0;
      for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
      }
      return failed ? 1 : 0;
    }
  }
  std::string content = SK_CONTENT_DIR;
  std::vector<std::string> extraPaths;
  std::filesystem::path scratch;
  if (fighters > 10) {
    char dir[] = "/tmp/match_bench.XXXXXX";
    if (!mkdtemp(dir)) {
      std::perror("match_bench: mkdtemp");
      return 1;
    }
    scratch = dir;
    std::filesystem::copy(SK_CONTENT_DIR, scratch / "content", std::filesystem::copy_options::recursive);
    content = (scratch / "content").string();
    const std::string sceneFile = gameMode == sk::kModeCaptureTheFlag ? "arena_ctf.json" : "arena_competitive.json";
    if (std::string err = AddBotRoots(scratch / "content", sceneFile, (fighters - 10) / 2, extraPaths); !err.empty()) {
      std::fprintf(stderr, "match_bench: %s\n", err.c_str());
      std::filesystem::remove_all(scratch);
      return 1;
    }
  }
  if (core >= 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) std::fprintf(stderr, "match_bench: cannot pin to core %d\n", core);
  }

  std::printf("%-5s %-8s %-9s %9s %9s %10s %10s %10s %10s %9s %9s %11s\n", "seed", "end", "load ms", "game s", "cpu s",
              "game/cpu", "frame p50", "frame p99", "frame max", "peak MB", "battle s", "battle CPU/s");
  double totalGame = 0, totalCpu = 0, totalBattleGame = 0, totalBattleCpu = 0;
  std::vector<double> allFrames;
  for (int s = first; s < first + seeds; ++s) {
    sk::SimOptions o;
    o.contentDir = content;
    o.seed = uint64_t(s);
    o.mode = gameMode;
    o.autopilot = true;
    o.matchTime = matchTime;
    if (!navCache.empty()) o.navCacheDir = navCache;
    double t0 = CpuNow();
    sk::SimSession session(o);
    std::string err;
    if (!session.Start(err)) {
      std::fprintf(stderr, "match_bench: %s\n", err.c_str());
      return 2;
    }
    if (auto* nav = session.world().service<sk::NavigationService>())
      nav->crowdSettings.maxAgents = std::max(nav->crowdSettings.maxAgents, fighters + 22);
    double load = CpuNow() - t0;
    ExtraFighters extra;
    extra.paths = extraPaths;
    std::vector<double> frames;
    frames.reserve(size_t(matchTime + 60) * 60);
    double start = CpuNow();
    // The battle alone (from the countdown's end): what more fighters cost shows there.
    double battleCpu0 = -1, battleGame0 = 0;
    double until = 0;
    bool ended = false;
    // The match, then the end sequence the simulator also plays (board and coin count-up).
    while (session.SceneTime() < 3600) {
      double f0 = WallNow();
      session.Frame();
      frames.push_back(WallNow() - f0);
      extra.Frame(session.world());
      if (!extra.missing.empty()) {
        std::fprintf(stderr, "match_bench: --fighters %d: no bot at %s in the arena\n", fighters, extra.missing.c_str());
        if (!scratch.empty()) std::filesystem::remove_all(scratch);
        return 1;
      }
      if (battleCpu0 < 0 && sk::ArenaManager::instan && sk::ArenaManager::instan->startedGame) {
        battleCpu0 = CpuNow();
        battleGame0 = session.SceneTime();
      }
      if (!ended && session.ended()) {
        ended = true;
        until = session.SceneTime() + 6;
      }
      if (ended && session.SceneTime() >= until) break;
    }
    double end = CpuNow();
    double cpu = end - start;
    double game = session.SceneTime();
    totalGame += game;
    totalCpu += cpu;
    const double battleGame = battleCpu0 < 0 ? 0 : game - battleGame0;
    const double battleCpu = battleCpu0 < 0 ? 0 : end - battleCpu0;
    totalBattleGame += battleGame;
    totalBattleCpu += battleCpu;
    allFrames.insert(allFrames.end(), frames.begin(), frames.end());
    std::printf("%-5d %-8s %9.1f %9.1f %9.3f %10.0f %8.1fus %8.1fus %8.1fus %9.1f %9.1f %9.0fus\n", s,
                session.Summary().end.c_str(), load * 1e3, game, cpu, game / cpu, Percentile(frames, 0.5) * 1e6,
                Percentile(frames, 0.99) * 1e6, *std::max_element(frames.begin(), frames.end()) * 1e6,
                double(PeakKb()) / 1024.0, battleGame, battleGame > 0 ? battleCpu / battleGame * 1e6 : 0.0);
  }
  std::printf("all   %-8s %9s %9.1f %9.3f %10.0f %8.1fus %8.1fus %8.1fus %9.1f %9.1f %9.0fus\n", "", "", totalGame,
              totalCpu, totalGame / totalCpu, Percentile(allFrames, 0.5) * 1e6, Percentile(allFrames, 0.99) * 1e6,
              *std::max_element(allFrames.begin(), allFrames.end()) * 1e6, double(PeakKb()) / 1024.0,
              totalBattleGame, totalBattleGame > 0 ? totalBattleCpu / totalBattleGame * 1e6 : 0.0);
  if (!scratch.empty()) std::filesystem::remove_all(scratch);
  return 0;
}
