// The client as a player sees it: it runs a seeded match headless (SDL's offscreen video, Mesa's
// software GL), writes pictures at set frames with a report of what was in view, and the tests
// look at the pixels: sky over ground, the HUD's controls where the HUD puts them, fighters in
// their team's colours, the score board at the end; and the home screen with its hero on show.
#include <gtest/gtest.h>

#include <set>
#include <stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Picture {
  int w = 0, h = 0;
  std::vector<unsigned char> px;
  bool Load(const std::string& path) {
    int n = 0;
    unsigned char* d = stbi_load(path.c_str(), &w, &h, &n, 3);
    if (!d) return false;
    px.assign(d, d + size_t(w) * size_t(h) * 3);
    stbi_image_free(d);
    return true;
  }
  const unsigned char* At(int x, int y) const { return &px[(size_t(y) * size_t(w) + size_t(x)) * 3]; }
  // The share of pixels in a rectangle (top-left origin) that pass a test.
  template <class F>
  double Share(int x0, int y0, int x1, int y1, F f) const {
    long hit = 0, all = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, h); ++y)
      for (int x = std::max(x0, 0); x < std::min(x1, w); ++x, ++all) {
        const unsigned char* p = At(x, y);
        hit += f(int(p[0]), int(p[1]), int(p[2]));
      }
    return all ? double(hit) / double(all) : 0;
  }
};

bool Sky(int r, int g, int b) { return b > 150 && b > r + 15 && b >= g; }
bool Ground(int r, int g, int b) { return g > b + 8 && g >= r - 10 && g > 60; }
bool TeamRed(int r, int g, int b) { return r > 90 && r > g + 45 && r > b + 45; }
bool TeamBlue(int r, int g, int b) { return b > 90 && b > r + 50 && b > g + 25; }
bool Light(int r, int g, int b) { return r > 200 && g > 200 && b > 200; }
bool Pale(int r, int g, int b) { return r > 150 && g > 150 && b > 150; }
bool Dark(int r, int g, int b) { return r < 70 && g < 70 && b < 80; }

class ClientMatch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("sk_client_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    // One seeded match of 20 s: the countdown, the battle, the end with its board.
    std::string cmd = std::string(SK_CLIENT_BIN) + " --play competitive --seed 3 --autopilot --match-time 20 --utc 2027-03-01" +
                      " --data-dir " + (dir_ / "data").string() + " --frames 3300 --also-at 200 --also-at 1950 --report" +
                      " --screenshot " + (dir_ / "match.png").string() + " > " + (dir_ / "log.txt").string() +
                      " 2>&1";
    status_ = std::system(cmd.c_str());
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  Picture Load(const std::string& name) {
    Picture p;
    EXPECT_TRUE(p.Load((dir_ / name).string())) << name << " was not written; log:\n" << Log();
    return p;
  }
  nlohmann::json Report(const std::string& name) {
    std::ifstream in(dir_ / (name + ".json"));
    EXPECT_TRUE(in.good()) << name << ".json was not written";
    return in ? nlohmann::json::parse(in) : nlohmann::json::object();
  }
  static std::string Log() {
    std::ifstream in(dir_ / "log.txt");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Sky over the arena and every HUD control during the countdown.
  void CheckCountdown();
  // Fighters in view in their team's colours, the clock running.
  void CheckBattle();
  // The score board and the coin award.
  void CheckEnd();
  static fs::path dir_;
  static int status_;
};
fs::path ClientMatch::dir_;
int ClientMatch::status_ = -1;

// One run of the client makes all three pictures (a run is the slow part), so the checks of
// the three moments are one test.
TEST_F(ClientMatch, CountdownBattleAndEndAsThePlayerSeesThem) {
  ASSERT_EQ(status_, 0) << Log();
  {
    SCOPED_TRACE("countdown");
    CheckCountdown();
  }
  {
    SCOPED_TRACE("battle");
    CheckBattle();
  }
  {
    SCOPED_TRACE("end");
    CheckEnd();
  }
}

void ClientMatch::CheckCountdown() {
  Picture p = Load("match-200.png");
  ASSERT_EQ(p.w, 1280);
  ASSERT_EQ(p.h, 720);
  if (p.w != 1280) return;
  // Sky above the arena's walls, the arena (lit, textured) below.
  EXPECT_GT(p.Share(0, 120, 1280, 165, Sky), 0.4);
  EXPECT_LT(p.Share(300, 480, 640, 700, Sky), 0.05);
  // The controls, where the HUD lays them out on its 1280 x 720 canvas (y up from the bottom):
  // the red fire button at (1120, 200), the joystick's ring round (180, 180) and its knob, the
  // jump arrow at (1200, 350), the settings gear at (1230, 670), the health bar at (240, 40).
  EXPECT_GT(p.Share(1060, 470, 1100, 500, TeamRed), 0.5) << "fire button";
  EXPECT_GT(p.Share(150, 515, 210, 565, Light), 0.5) << "joystick knob";
  EXPECT_GT(p.Share(86, 530, 100, 550, Pale), 0.3) << "joystick ring";
  EXPECT_GT(p.Share(1190, 340, 1210, 390, Light), 0.5) << "jump arrow";
  EXPECT_GT(p.Share(1215, 35, 1245, 65, Light), 0.05) << "settings";
  EXPECT_GT(p.Share(100, 672, 380, 688, [](int r, int g, int b) { return g > 150 && g > r + 50 && g > b + 50; }), 0.9)
      << "health bar";
  // The countdown and the players' bar with the player's own picture.
  auto texts = Report("match-200.png")["texts"];
  bool countdown = false;
  for (auto& t : texts) countdown |= t.get<std::string>().rfind("start in ", 0) == 0;
  EXPECT_TRUE(countdown) << texts.dump();
  EXPECT_GT(p.Share(272, 2, 328, 58, TeamRed), 0.05) << "the player's portrait in the match bar";
}

void ClientMatch::CheckBattle() {
  // Picked where the autopilot's player looks across the middle at both teams.
  Picture p = Load("match-1950.png");
  nlohmann::json r = Report("match-1950.png");
  EXPECT_GT(p.Share(0, 120, 1280, 360, Sky), 0.1) << "sky";
  EXPECT_GT(p.Share(0, 360, 1280, 720, Ground), 0.1) << "ground";
  // Fighters in view are drawn in their team's colour: inside each rectangle the renderer
  // reports, the figure's team colour shows (unless a wall hides it; most are not hidden).
  int seen[2] = {0, 0}, shown[2] = {0, 0};
  for (auto& f : r["figures"]) {
    int team = f["team"].get<int>();
    auto b = f["box"];
    int x0 = int(b[0].get<float>()), y0 = int(b[1].get<float>()), x1 = int(b[2].get<float>()),
        y1 = int(b[3].get<float>());
    if ((x1 - x0) * (y1 - y0) < 200) continue;
    ++seen[team];
    double share = p.Share(x0, y0, x1, y1, team == 1 ? TeamBlue : TeamRed);
    if (share > 0.03) ++shown[team];
  }
  EXPECT_GE(seen[0], 1) << r.dump();
  EXPECT_GE(seen[1], 1) << r.dump();
  EXPECT_GE(shown[0] + shown[1], 2) << "fighters showing their team colour: " << shown[0] << " red, " << shown[1]
                                    << " blue; " << r.dump();
  // The match clock runs ("mm:ss").
  bool clock = false;
  for (auto& t : r["texts"]) {
    std::string s = t.get<std::string>();
    clock |= s.size() == 5 && s[2] == ':';
  }
  EXPECT_TRUE(clock) << r["texts"].dump();
}

void ClientMatch::CheckEnd() {
  Picture p = Load("match.png");
  nlohmann::json r = Report("match.png");
  std::vector<std::string> texts = r["texts"].get<std::vector<std::string>>();
  auto has = [&](const std::string& s) { return std::find(texts.begin(), texts.end(), s) != texts.end(); };
  EXPECT_TRUE(has("Victory") || has("Defeated") || has("Match Draw")) << r["texts"].dump();
  EXPECT_TRUE(has("Kills") && has("Damage") && has("Deaths"));
  EXPECT_TRUE(has("Coins earned") && has("Collect"));
  // The board is an opaque dark panel over the arena, its rows readable on it.
  EXPECT_GT(p.Share(170, 100, 200, 640, Dark), 0.9) << "board panel";
  EXPECT_GT(p.Share(400, 140, 900, 560, Light), 0.01) << "board text";
}

// The home screen after the first sign-in, the hero picked and the daily reward taken: the hero
// on show in the middle, the coin and diamond counters.
TEST(ClientHome, ShowsTheHeroOnShowAndTheCurrencyCounters) {
  fs::path dir = fs::temp_directory_path() / ("sk_client_home_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The first start asks for a hero and gives the daily reward: the player answers both.
  std::ofstream(dir / "first.ui") << "0 press _Select 0\n0 press _OK\n0 press _OkComplete\n";
  std::string cmd = std::string(SK_CLIENT_BIN) + " --utc 2027-03-01T12:00Z --data-dir " + (dir / "data").string() + " --name Tester --ui " +
                    (dir / "first.ui").string() + " --frames 240 --report --screenshot " + (dir / "home.png").string() +
                    " > " + (dir / "log.txt").string() + " 2>&1";
  int status = std::system(cmd.c_str());
  std::ifstream logIn(dir / "log.txt");
  std::string log((std::istreambuf_iterator<char>(logIn)), std::istreambuf_iterator<char>());
  ASSERT_EQ(status, 0) << log;
  Picture p;
  ASSERT_TRUE(p.Load((dir / "home.png").string())) << log;
  std::ifstream in(dir / "home.png.json");
  nlohmann::json r = nlohmann::json::parse(in);
  std::ifstream balIn(std::string(SK_CONTENT_DIR) + "/backend/starting_balances.json");
  nlohmann::json bal = nlohmann::json::parse(balIn);
  std::vector<std::string> texts = r["texts"].get<std::vector<std::string>>();
  auto has = [&](const std::string& s) { return std::find(texts.begin(), texts.end(), s) != texts.end(); };
  EXPECT_TRUE(has("Tester")) << r["texts"].dump();
  // The starting coins; the starting diamonds and the first day's reward.
  EXPECT_TRUE(has(std::to_string(bal["CO"].get<int>()))) << "coins " << r["texts"].dump();
  bool diamonds = false;
  for (auto& t : texts)
    diamonds |= !t.empty() && t.find_first_not_of("0123456789") == std::string::npos &&
                std::stoi(t) > bal["DM"].get<int>() && std::stoi(t) != bal["CO"].get<int>();
  EXPECT_TRUE(diamonds) << "diamonds " << r["texts"].dump();
  EXPECT_TRUE(has("Battle") && has("Shop"));
  // The hero on show: one figure, large, near the middle, in its team's red.
  ASSERT_EQ(r["figures"].size(), 1u) << r.dump();
  auto b = r["figures"][0]["box"];
  float x0 = b[0], y0 = b[1], x1 = b[2], y1 = b[3];
  EXPECT_LT(std::abs((x0 + x1) / 2 - 640), 200) << r.dump();
  EXPECT_GT(y1 - y0, 200) << "the hero stands tall on the screen";
  EXPECT_GT(p.Share(int(x0), int(y0), int(x1), int(y1), TeamRed), 0.03);
  // The coin and the diamond icons beside their counters, in gold and in ice blue.
  EXPECT_GT(p.Share(0, 0, 1280, 80, [](int r, int g, int b) { return r > 200 && g > 150 && b < 90; }), 0.0005);
  EXPECT_GT(p.Share(0, 0, 1280, 80, [](int r, int g, int b) { return b > 200 && g > 170 && r < 140; }), 0.0005);
  fs::remove_all(dir);
}

// A first start on a desktop, no data folder named: the account goes where the desktop keeps
// applications' data, and the game reaches the name panel rather than waiting for a backend.
TEST(ClientHome, AFirstStartWithoutADataFolderAsksForAName) {
  fs::path dir = fs::temp_directory_path() / ("sk_client_first_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "home");
  struct { std::string env; fs::path folder; } cases[] = {
      {"env -u XDG_DATA_HOME HOME=" + (dir / "home").string(), dir / "home" / ".local" / "share" / "skirmish"},
      {"XDG_DATA_HOME=" + (dir / "xdg").string() + " HOME=" + (dir / "home").string(), dir / "xdg" / "skirmish"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.env);
    fs::path shot = dir / "first.png";
    std::string cmd = c.env + " " + SK_CLIENT_BIN + " --mute --utc 2027-03-01 --frames 120 --report --screenshot " +
                      shot.string() + " > " + (dir / "log.txt").string() + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(shot.string() + ".json");
    nlohmann::json r = nlohmann::json::parse(in, nullptr, false);
    ASSERT_TRUE(r.is_object());
    std::vector<std::string> texts = r["texts"].get<std::vector<std::string>>();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Create"), texts.end()) << r["texts"].dump();
    EXPECT_TRUE(fs::exists(c.folder / "backend.sqlite")) << c.folder;
  }
  fs::remove_all(dir);
}

// Sound: the match's clips come out of OpenAL (recorded by OpenAL Soft's wave writer), and a
// device that will not open leaves the game silent but running.
TEST(ClientSound, TheMatchIsHeardAndNoDeviceIsNoSound) {
  fs::path dir = fs::temp_directory_path() / ("sk_client_sound_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "wave.conf") << "[general]\ndrivers=wave\n[wave]\nfile=" << (dir / "out.wav").string() << "\n";
  std::ofstream(dir / "none.conf") << "[general]\ndrivers=no-such-driver\n";
  auto run = [&](const char* conf) {
    std::string cmd = "ALSOFT_CONF=" + (dir / conf).string() + " " + SK_CLIENT_BIN +
                      " --play competitive --seed 3 --fixed-step --frames 240 --quality 0 --width 320 --height 180 --data-dir " +
                      (dir / "data").string() + " > " + (dir / "log.txt").string() + " 2>&1";
    return std::system(cmd.c_str());
  };
  ASSERT_EQ(run("wave.conf"), 0);
  std::ifstream in(dir / "out.wav", std::ios::binary);
  std::string wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t data = wav.find("data");
  ASSERT_NE(data, std::string::npos) << "no sound written";
  size_t fmt = wav.find("fmt ");
  ASSERT_NE(fmt, std::string::npos);
  uint16_t channels = 0, bits = 0;
  uint32_t rate = 0;
  std::memcpy(&channels, &wav[fmt + 10], 2);
  std::memcpy(&rate, &wav[fmt + 12], 4);
  std::memcpy(&bits, &wav[fmt + 22], 2);
  ASSERT_EQ(bits, 32u) << "the wave writer's float samples";
  // The loudness of the loudest second: the arena's music and the countdown's signals. The
  // writer runs on the real clock from the moment the device opens, so a slow start (a loaded
  // machine, a sanitizer build) leads with silence.
  size_t total = (wav.size() - data - 8) / 4, window = std::max<size_t>(size_t(rate) * channels, 1);
  double loudest = 0;
  for (size_t start = 0; start < total; start += window) {
    size_t n = std::min(window, total - start);
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
      float v;
      std::memcpy(&v, &wav[data + 8 + (start + i) * 4], 4);
      sum += double(v) * v;
    }
    loudest = std::max(loudest, std::sqrt(sum / double(n)));
  }
  EXPECT_GT(loudest, 0.01) << "silence over " << total / window << " s";
  // No device: the game starts and plays all the same.
  EXPECT_EQ(run("none.conf"), 0);
  std::ifstream logIn(dir / "log.txt");
  std::string log((std::istreambuf_iterator<char>(logIn)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("no sound"), std::string::npos) << log;
  fs::remove_all(dir);
}

// One panel in front at a time: over the sign-in, the first hero picker, the shop's
// confirmation, the board and the advert, nothing of the screens behind is drawn. Each case leads
// a fresh account there with the screens that lie behind it still open (the loading screen
// behind the sign-in, the daily reward behind the picker, the shop behind its confirmation and
// the advert, the open settings and the live HUD behind the board), and checks that every text
// drawn is the front panel's own, and that its backdrop hides the pixels of what is behind.
TEST(ClientPanels, NothingOfAPanelBehindShowsThroughTheOneInFront) {
  fs::path dir = fs::temp_directory_path() / ("sk_client_panels_" + std::to_string(::getpid()));
  const std::string home = "0 press _Select 3\n0 press _OK\n0 press _OkComplete\n";
  const std::vector<std::string> heroes = {"Heavy", "Soldier", "Sniper",   "Robot", "Demoman",
                                           "Medic", "Engineer", "Scout", "Pyro",  "Spy"};
  auto isClock = [](const std::string& t) { return t.size() == 5 && t[2] == ':'; };
  struct Case {
    const char* name;
    std::string args, ui;
    int frames;
    std::string mustShow;                              // the front panel is there
    std::function<bool(const std::string&)> itsOwn;    // a text the front panel may show
  } cases[] = {
      {"signin", "", "", 90, "Choose your name",
       [](const std::string& t) { return t == "Choose your name" || t == "Create" || t.empty(); }},
      {"picker", "--name Ada", "", 200, "Pick your first hero",
       [&](const std::string& t) {
         return t == "Pick your first hero" || t == "OK" || std::find(heroes.begin(), heroes.end(), t) != heroes.end() ||
                t.rfind("Speed", 0) == 0 || t.rfind("Health", 0) == 0 || t.rfind("Damage", 0) == 0;
       }},
      {"confirm", "--name Ada", home + "0 press _OpenShop\n0 press ItemController._SelectHere party_hat\n0 press BuyWithCoin\n",
       360, "Buy Party Hat with 150 coins ?",
       [](const std::string& t) { return t == "Buy Party Hat with 150 coins ?" || t == "OK" || t == "Cancel"; }},
      {"advert", "--name Ada", home + "0 press _OpenShop\n0 press _GetMoreCoin\n6 press _YesWatchAds\n", 900, "Advert",
       [](const std::string& t) {
         return t == "Advert" || t == "Skip" || (t.size() >= 3 && t.compare(t.size() - 2, 2, " s") == 0);
       }},
      // The settings opened in the battle and the HUD's clock, counters and controls behind the board.
      {"board", "--play competitive --seed 3 --autopilot --match-time 20", "35 press _OpenSetting\n", 3300, "Kills",
       [&](const std::string& t) {
         return !isClock(t) && t != "Settings" && t != "Graphics quality" && t != "Look speed" && t != "Apply" &&
                t.rfind("start in", 0) != 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path d = dir / c.name;
    fs::create_directories(d);
    std::ofstream(d / "ui") << c.ui;
    std::string cmd = std::string(SK_CLIENT_BIN) + " --fixed-step --mute --data-dir " + (d / "data").string() + " " +
                      c.args + " --ui " + (d / "ui").string() + " --frames " + std::to_string(c.frames) +
                      " --report --screenshot " + (d / "shot.png").string() + " > " + (d / "log.txt").string() + " 2>&1";
    int status = std::system(cmd.c_str());
    std::ifstream logIn(d / "log.txt");
    std::string log((std::istreambuf_iterator<char>(logIn)), std::istreambuf_iterator<char>());
    ASSERT_EQ(status, 0) << log;
    std::ifstream in(d / "shot.png.json");
    ASSERT_TRUE(in.good()) << log;
    std::vector<std::string> texts = nlohmann::json::parse(in)["texts"].get<std::vector<std::string>>();
    EXPECT_NE(std::find(texts.begin(), texts.end(), c.mustShow), texts.end()) << nlohmann::json(texts).dump();
    for (const std::string& t : texts) EXPECT_TRUE(c.itsOwn(t)) << "\"" << t << "\" shows through " << c.mustShow;
    Picture p;
    ASSERT_TRUE(p.Load((d / "shot.png").string()));
    if (std::string(c.name) == "board") {
      // The HUD's fire button and joystick knob, where the countdown picture finds them, are gone.
      EXPECT_LT(p.Share(1060, 470, 1100, 500, TeamRed), 0.05) << "fire button behind the board";
      EXPECT_LT(p.Share(150, 515, 210, 565, Light), 0.05) << "joystick knob behind the board";
    } else if (std::string(c.name) != "signin" && std::string(c.name) != "picker") {
      // The home screen's top bar (name, coin and diamond counters in white) is covered.
      EXPECT_LT(p.Share(0, 0, 1280, 80, Light), 0.001) << "the top bar shows through";
    }
  }
  fs::remove_all(dir);
}

// The mix over a whole (short) match with the autopilot firing: OpenAL Soft's limiter keeps every
// sample under full scale however much overlaps (the fixed step runs the game faster than the
// wave writer's real time, so more sounds overlap than in play); and the home screen has its
// music, never digital silence.
TEST(ClientSound, AWholeMatchNeverClipsAndTheHomeScreenIsHeard) {
  fs::path dir = fs::temp_directory_path() / ("sk_client_mix_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto record = [&](const std::string& args, const char* name, std::vector<float>& samples, uint32_t& rate) {
    fs::path wavPath = dir / (std::string(name) + ".wav"), conf = dir / (std::string(name) + ".conf");
    std::ofstream(conf) << "[general]\ndrivers=wave\n[wave]\nfile=" << wavPath.string() << "\n";
    std::string cmd = "ALSOFT_CONF=" + conf.string() + " " + SK_CLIENT_BIN + " " + args +
                      " --fixed-step --quality 0 --width 320 --height 180 > " + (dir / "log.txt").string() + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream in(wavPath, std::ios::binary);
    std::string wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t data = wav.find("data"), fmt = wav.find("fmt ");
    ASSERT_NE(data, std::string::npos) << "no sound written";
    ASSERT_NE(fmt, std::string::npos);
    uint16_t channels = 0, bits = 0;
    std::memcpy(&channels, &wav[fmt + 10], 2);
    std::memcpy(&rate, &wav[fmt + 12], 4);
    std::memcpy(&bits, &wav[fmt + 22], 2);
    ASSERT_EQ(bits, 32u);
    rate *= channels;
    samples.resize((wav.size() - data - 8) / 4);
    std::memcpy(samples.data(), &wav[data + 8], samples.size() * 4);
  };
  std::vector<float> match, home;
  uint32_t rate = 0;
  // 20 s of battle after at most 30 s of countdown, and the board: the whole match.
  record("--play competitive --seed 3 --autopilot --match-time 20 --frames 3300", "match", match, rate);
  ASSERT_GT(match.size(), size_t(rate)) << "over a second of the match heard";
  size_t clipped = 0;
  float peak = 0;
  for (float v : match) {
    peak = std::max(peak, std::abs(v));
    if (std::abs(v) >= 1.0f) ++clipped;
  }
  EXPECT_EQ(clipped, 0u) << "peak " << peak;
  // The player's own shots stand at least 6 dB above the others' average one at the listener.
  {
    std::ifstream logIn(dir / "log.txt");
    std::string log((std::istreambuf_iterator<char>(logIn)), std::istreambuf_iterator<char>());
    size_t at = log.find("; own ", log.find("sound mix:"));
    ASSERT_NE(at, std::string::npos) << log;
    double above = std::stod(log.substr(at + 6));
    EXPECT_GE(above, 6.0) << log;
  }
  record("--name Listener --data-dir " + (dir / "data").string() + " --frames 900", "home", home, rate);
  // The loudest second of the home screen, after the sign-in's first moments.
  double loudest = 0;
  for (size_t start = 0; start + rate <= home.size(); start += rate) {
    double sum = 0;
    for (size_t i = start; i < start + rate; ++i) sum += double(home[i]) * home[i];
    loudest = std::max(loudest, std::sqrt(sum / rate));
  }
  EXPECT_GT(loudest, 0.01) << "the home screen is silent over " << home.size() / std::max<uint32_t>(rate, 1) << " s";
  fs::remove_all(dir);
}

// The fight's feedback as drawn: a seeded match with the autopilot, a picture and its report
// every ten frames (the markers stay up for fifteen), shows the hit marker, a kill's marker and
// the red edge of a hit taken. The seed is one whose player makes a kill in those frames.
TEST(ClientFeedback, TheReportShowsTheHitMarkerAndTheDamageEdge) {
  fs::path dir = fs::temp_directory_path() / ("sk_client_feedback_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string cmd = std::string(SK_CLIENT_BIN) + " --play competitive --seed 2 --autopilot --fixed-step --frames 3000" +
                    " --quality 0 --width 320 --height 180 --report --screenshot " + (dir / "f.png").string();
  for (int f = 1800; f < 3000; f += 10) cmd += " --also-at " + std::to_string(f);
  cmd += " > " + (dir / "log.txt").string() + " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::set<std::string> seen;
  int firstEdge = -1;
  for (int f = 1800; f < 3000; f += 10) {
    std::ifstream in(dir / ("f-" + std::to_string(f) + ".png.json"));
    ASSERT_TRUE(in) << "no report of frame " << f;
    nlohmann::json j = nlohmann::json::parse(in);
    for (const auto& w : j["widgets"]) {
      std::string name = w.get<std::string>();
      if (name.rfind("DamageEdge", 0) == 0 && firstEdge < 0) firstEdge = f;
      seen.insert(name);
    }
  }
  EXPECT_TRUE(seen.count("HitMarker")) << "no hit marker drawn in frames 1800-3000";
  EXPECT_TRUE(seen.count("KillMarker"));
  EXPECT_GE(firstEdge, 0) << "no damage edge drawn";
  EXPECT_TRUE(seen.count("txtHealth"));
  fs::remove_all(dir);
}

// A damaged render file stops the client with the file and the place of the fault, and a
// fault that quotes bytes that are not UTF-8 is still told, not a crash while telling it.
TEST(ClientContent, ADamagedRenderFileStopsTheStartWithItsPlace) {
  fs::path dir = fs::temp_directory_path() / ("sk_client_content_" + std::to_string(::getpid()));
  struct Case {
    const char* file;
    std::string text;
    std::vector<std::string> says;
  } cases[] = {
      {"figures.json", "{}", {"render/figures.json: palette: missing"}},
      {"materials.json", "{}", {"render/materials.json: default: missing"}},
      {"materials.json", "{\"grass\xff\": 1}", {"render/materials.json", "UTF-8"}},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir);
    fs::create_directories(dir / "content");
    fs::copy(fs::path(SK_CONTENT_DIR) / "render", dir / "content" / "render", fs::copy_options::recursive);
    std::ofstream(dir / "content" / "render" / c.file, std::ios::trunc | std::ios::binary) << c.text;
    std::string cmd = std::string(SK_CLIENT_BIN) + " --content " + (dir / "content").string() + " --gallery " +
                      (dir / "pictures").string() + " --hidden > " + (dir / "log.txt").string() + " 2>&1";
    int status = std::system(cmd.c_str());
    std::ifstream in(dir / "log.txt");
    std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(WIFEXITED(status)) << c.file << ": the client died by a signal; log:\n" << log;
    EXPECT_NE(WEXITSTATUS(status), 0) << c.file << " = " << c.text;
    for (const std::string& s : c.says) EXPECT_NE(log.find(s), std::string::npos) << log << " lacks " << s;
  }
  fs::remove_all(dir);
}

}  // namespace
