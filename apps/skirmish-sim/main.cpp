// skirmish-sim: plays the game headless, as fast as the machine allows, on a virtual clock.
#include <cstdio>
#include <iostream>

#include "game/common/types.h"
#include "session/home_loop.h"
#include "session/home_run.h"
#include "session/sim_flags.h"
#include "session/sim_session.h"
#include "platform/cli/command_line.h"
#include "platform/core/log.h"

#ifndef SK_CONTENT_DIR
// Plays one match without a window and prints its outcome, or with --home runs the home scene or
// its loop instead. Parsed flags land in local variables and in the options object, which is
// completed before a session or home command receives it. Flags that do not go together are
// refused with exit code 2 before anything runs. A match then goes through Start, RunToEnd and
// Summary in that order.
#define SK_CONTENT_DIR "content"
#endif

int main(int argc, char** argv) {
  sk::cli::CommandLine app("skirmish-sim", "skirmish-sim: runs Skirmish matches headless and prints what happened");
  sk::SimOptions o;
  o.contentDir = SK_CONTENT_DIR;
  sk::SessionFlags shared;
  sk::DeclareSessionOptions(app, o, shared);
  std::string mode = "competitive";
  bool json = false;
  // -1 stands for "not given". The ranges below begin at 0, so no accepted flag value can collide
  // with it, and 0 stays usable as a hero id or team.
  int hero = -1, team = -1, matchTime = -1;
  app.Option("--mode", mode, "game mode: competitive or ctf", {"competitive", "ctf"});
  app.Option("--hero", hero, "the player's hero id", sk::cli::Range::Between(0, 63));
  app.Option("--target", o.targets, "stand an enemy fighter of this hero id in front of the player's spawn "
                 "as a practice target (repeatable)");
  app.Option("--team", team, "the player's team (test arena)", sk::cli::Range::Between(0, 1));
  app.Option("--match-time", matchTime, "match length in seconds", sk::cli::Range::Between(0, 36000));
  app.Option("--trace", o.traceFile, "write one JSON event per line to this file");
  app.Flag("--json", json, "print the summary as one JSON object on the last line");
  app.Flag("--home", o.home, "run the home scene: sign-in (and account creation) until the home screen is ready");
  app.Option("--snapshot", o.snapshotDir, "write top-down PNG pictures of the arena into this folder");
  app.Option("--snapshot-every", o.snapshotEvery, "seconds of game time between pictures (default 5)");
  app.Validate("--snapshot-every", sk::SnapshotEveryFlagError, "0.1 to 3600");
  std::string play, uiFile;
  int matches = 1;
  app.Option("--play", play, "--home: go round the game loop (home, battle, match, coins, home) in this mode",
             {"competitive", "ctf"});
  app.Option("--matches", matches, "--home --play: rounds of the loop (default 1)", sk::cli::Range::Between(1, 1000));
  app.Option("--ui", uiFile, "--home: press buttons from a script, one a line: T press OPERATION [ARG]");
  std::string navCache;
  app.Option("--nav-cache", navCache, "navigation mesh cache folder (default: the user's cache; \"\" for none)");
  if (std::optional<int> exit = app.Parse(argc, argv)) return *exit;
  // Has to follow Parse, which is what fills the shared flags.
  sk::ApplySessionFlags(app, shared, o);
  const std::string& name = shared.name;
  o.mode = mode == "ctf" ? sk::kModeCaptureTheFlag : sk::kModeCompetitive;
  if (hero >= 0) o.hero = hero;
  if (team >= 0) o.team = team;
  if (matchTime >= 0) o.matchTime = matchTime;
  // An empty folder name is a real choice here (no cache), so only Given() can tell it from a flag
  // left out.
  if (app.Given("--nav-cache")) o.navCacheDir = navCache;
  sk::SetLogQuiet(true);
  if ((!play.empty() || !uiFile.empty() || app.Given("--matches")) && !o.home) {
    std::fprintf(stderr, "skirmish-sim: --play, --matches and --ui go with --home\n");
    return 2;
  }
  // The count starts at 1, so an explicit --matches 1 shows only through Given(). With --ui but no
  // --play it is refused too.
  if (app.Given("--matches") && play.empty()) {
    std::fprintf(stderr, "skirmish-sim: --matches goes with --play\n");
    return 2;
  }
  // Either flag selects the loop; with --ui alone, loop.play keeps its own default. Plain --home
  // falls through to the simpler command below.
  if (o.home && (!play.empty() || !uiFile.empty())) {
    sk::HomeLoopOptions loop;
    loop.name = name;
    if (!play.empty()) loop.play = play == "ctf" ? sk::kModeCaptureTheFlag : sk::kModeCompetitive;
    loop.matches = matches;
    return sk::RunHomeLoopCommand(o, std::move(loop), uiFile, json);
  }
  if (o.home) return sk::RunHomeCommand(o, name, json);

  sk::SimSession s(o);
  std::string err;
  if (!s.Start(err)) {
    std::fprintf(stderr, "skirmish-sim: %s\n", err.c_str());
    return 2;
  }
  s.RunToEnd();
  sk::SimSummary sum = s.Summary();
  if (json) {
    std::cout << s.SummaryJson() << std::endl;
  } else {
    // The seed is cast to match %llu, since uint64_t is a plain unsigned long on some platforms.
    std::printf("%s match, seed %llu, bots %s: %s after %.1f s (%s), scores %d : %d, coins %d\n", mode.c_str(),
                static_cast<unsigned long long>(o.seed), sum.difficulty.c_str(), sum.result.c_str(), sum.gameSeconds,
                sum.end.c_str(), sum.scores[0], sum.scores[1], sum.coins);
    if (o.mode == sk::kModeCaptureTheFlag) std::printf("  captures %d : %d (play to %d)\n", sum.captures[0], sum.captures[1], sum.playTo);
    for (auto& f : sum.fighters)
      std::printf("  #%d team %d hero %d %-12s %s kills %d deaths %d damage %d\n", f.id, f.team, f.hero,
                  f.name.c_str(), f.bot ? "bot   " : "player", f.kills, f.deaths, sk::BoardDamage(f.damage));
  }
  // The end is "none" when the safety stop cut the match short, which gives a script exit code 1;
  // any other end, a lost match included, gives 0.
  return sum.end == "none" ? 1 : 0;
}
