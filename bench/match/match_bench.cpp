// match_bench: plays whole 150-second Competitive matches, or 300-second Capture The Flag ones
// with --mode ctf (ten fighters, the player's flown by the autopilot) headless on one core, at 60 frames and 50 physics steps per game second, and
// reports game seconds simulated per CPU second, the CPU cost of one frame (median, 99th
// percentile, worst) and the peak resident memory.
//
//   match_bench --seeds 5            # seeds 1..5, one after the other in this process
//
// The arena is loaded (and its navigation mesh built or read from the cache) before the clock
// starts; the load is reported apart.
#include <sched.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "apps/skirmish-sim/sim_session.h"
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

}  // namespace

int main(int argc, char** argv) {
  sk::cli::CommandLine app("match_bench", "match_bench: whole matches with the autopilot, headless, one core");
  int seeds = 5, first = 1, matchTime = 0;
  std::string mode = "competitive";
  int core = 0;
  std::string navCache;
  app.Option("--seeds", seeds, "how many seeds to play", sk::cli::Range::Between(1, 1000));
  app.Option("--first-seed", first, "the first seed");
  app.Option("--mode", mode, "game mode: competitive or ctf", {"competitive", "ctf"});
  app.Option("--match-time", matchTime, "match length in seconds (default: 150 competitive, 300 ctf)",
             sk::cli::Range::Between(1, 3600));
  app.Option("--core", core, "the CPU core to run on (-1: leave it to the system)");
  app.Option("--nav-cache", navCache, "navigation mesh cache folder (default: the user's cache)");
  if (std::optional<int> exit = app.Parse(argc, argv)) return *exit;
  sk::SetLogQuiet(true);
  const int gameMode = mode == "ctf" ? 1 : 0;
  if (matchTime == 0) matchTime = gameMode == 1 ? 300 : 150;
  if (core >= 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) std::fprintf(stderr, "match_bench: cannot pin to core %d\n", core);
  }

  std::printf("%-5s %-8s %-9s %9s %9s %10s %10s %10s %10s %9s\n", "seed", "end", "load ms", "game s", "cpu s",
              "game/cpu", "frame p50", "frame p99", "frame max", "peak MB");
  double totalGame = 0, totalCpu = 0;
  std::vector<double> allFrames;
  for (int s = first; s < first + seeds; ++s) {
    sk::SimOptions o;
    o.contentDir = SK_CONTENT_DIR;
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
    double load = CpuNow() - t0;
    std::vector<double> frames;
    frames.reserve(size_t(matchTime + 60) * 60);
    double start = CpuNow();
    double until = 0;
    bool ended = false;
    // The match, then the end sequence the simulator also plays (board and coin count-up).
    while (session.SceneTime() < 3600) {
      double f0 = WallNow();
      session.Frame();
      frames.push_back(WallNow() - f0);
      if (!ended && session.ended()) {
        ended = true;
        until = session.SceneTime() + 6;
      }
      if (ended && session.SceneTime() >= until) break;
    }
    double cpu = CpuNow() - start;
    double game = session.SceneTime();
    totalGame += game;
    totalCpu += cpu;
    allFrames.insert(allFrames.end(), frames.begin(), frames.end());
    std::printf("%-5d %-8s %9.1f %9.1f %9.3f %10.0f %8.1fus %8.1fus %8.1fus %9.1f\n", s, session.Summary().end.c_str(),
                load * 1e3, game, cpu, game / cpu, Percentile(frames, 0.5) * 1e6, Percentile(frames, 0.99) * 1e6,
                *std::max_element(frames.begin(), frames.end()) * 1e6, double(PeakKb()) / 1024.0);
  }
  std::printf("all   %-8s %9s %9.1f %9.3f %10.0f %8.1fus %8.1fus %8.1fus %9.1f\n", "", "", totalGame, totalCpu,
              totalGame / totalCpu, Percentile(allFrames, 0.5) * 1e6, Percentile(allFrames, 0.99) * 1e6,
              *std::max_element(allFrames.begin(), allFrames.end()) * 1e6, double(PeakKb()) / 1024.0);
  return 0;
}
