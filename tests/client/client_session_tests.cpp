// The window client's frame loop in-process, with a hidden window (SDL's offscreen video, Mesa's
// software GL): a seeded match driven frame by frame through the client session must be the very
// match the simulator plays, and the frames it draws must show it, up to its end board.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "game/common/types.h"
#include "platform/render/renderer.h"
#include "session/client_session.h"
#include "session/sim_session.h"

namespace {

namespace fs = std::filesystem;

// A seeded 20 s Competitive match with the autopilot, on a fixed calendar day.
sk::SimOptions Match(const fs::path& dataDir) {
  sk::SimOptions o;
  o.contentDir = SK_CONTENT_DIR;
  o.mode = sk::kModeCompetitive;
  o.seed = 3;
  o.autopilot = true;
  o.matchTime = 20;
  o.utcStart = 1803859200;  // 2027-03-01T00:00:00Z
  o.dataDir = dataDir.string();
  o.navCacheDir = "";
  return o;
}

constexpr int kAfterEnd = 90;  // frames of the end board

TEST(ClientSession, AHiddenWindowPlaysTheSimulatorsMatchAndDrawsItsEnd) {
  fs::path dir = fs::temp_directory_path() / ("sk_client_session_" + std::to_string(::getpid()));
  fs::remove_all(dir);

  // The simulator's match: where it ends, and its summary a little after.
  std::string simSummary;
  uint64_t endFrame = 0;
  {
    sk::SimSession sim(Match(dir / "sim"));
    std::string err;
    ASSERT_TRUE(sim.Start(err)) << err;
    while (!sim.ended() && sim.SceneTime() < 600) sim.Frame();
    ASSERT_TRUE(sim.ended()) << "the simulator's match never ended";
    endFrame = sim.Summary().frames;
    for (int i = 0; i < kAfterEnd; ++i) sim.Frame();
    simSummary = sim.SummaryJson();
  }

  sk::ClientOptions c;
  c.sim = Match(dir / "client");
  c.hidden = c.mute = c.fixedStep = true;
  c.width = 320;
  c.height = 180;
  // Drawing is the slow part: the frames before the last seconds of the match only play.
  c.drawFrom = int(std::max<uint64_t>(endFrame, 120) - 120);
  auto client = std::make_unique<sk::ClientSession>(c);
  std::string err;
  std::optional<int> stopped = client->Start(err);
  ASSERT_FALSE(stopped.has_value()) << "exit " << stopped.value_or(0) << ": " << err;
  sk::SimSession& game = client->game();
  int frames = 0;
  while (!game.ended() && frames < 100000 && client->Frame()) ++frames;
  ASSERT_TRUE(game.ended()) << "the client's match never ended after " << frames << " frames";
  for (int i = 0; i < kAfterEnd; ++i) ASSERT_TRUE(client->Frame());

  EXPECT_EQ(game.SummaryJson(), simSummary) << "the window played another match than the simulator";
  EXPECT_EQ(client->framesDrawn(), client->frame() - c.drawFrom + 1) << "every frame from --draw-from on is drawn";
  // The last frame drawn shows the end board: the match's result among its texts.
  const std::string result = game.Summary().result;
  ASSERT_FALSE(result.empty());
  const std::vector<std::string>& texts = client->renderer().lastFrame().texts;
  EXPECT_NE(std::find(texts.begin(), texts.end(), result), texts.end()) << "no \"" << result << "\" drawn at the end";
  EXPECT_EQ(client->exitCode(), 0);
  client.reset();
  fs::remove_all(dir);
}

}  // namespace
