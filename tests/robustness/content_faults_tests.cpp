// Damaged content is refused when the match is set up, with the file and the value named:
// never a match that plays on with a fighter that does not move, fire or count.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "session/sim_session.h"

using namespace sk;
namespace fs = std::filesystem;

namespace {

// A copy of the real content, damaged by one edit.
struct DamagedContent {
  fs::path dir;
  // The folder name joins the case name and the process id, so cases and test processes running
  // side by side do not share a copy. Clearing it first keeps leftovers of an earlier run out of
  // the fresh copy.
  explicit DamagedContent(const std::string& name) {
    dir = fs::temp_directory_path() / ("sk-content-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::copy(SK_CONTENT_DIR, dir, fs::copy_options::recursive);
  }
  // The folder lives exactly as long as the object, so the object must outlast each session
  // started on it. The cases take it by reference, because a copied object would delete the same
  // folder.
  ~DamagedContent() { fs::remove_all(dir); }
  std::string Read(const std::string& rel) {
    std::ifstream in(dir / rel);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void Write(const std::string& rel, const std::string& text) { std::ofstream(dir / rel, std::ios::trunc) << text; }
  // Edits the first occurrence only, and the text must match the file to the space. ASSERT_NE
  // leaves just this function: the test is marked as failed, but the caller goes on with content
  // that was not damaged.
  void Replace(const std::string& rel, const std::string& from, const std::string& to) {
    std::string t = Read(rel);
    size_t at = t.find(from);
    ASSERT_NE(at, std::string::npos) << rel << " has no " << from;
    Write(rel, t.replace(at, from.size(), to));
  }
};

// An empty result means that the match was set up. A refusal that gives no message becomes "(no
// message)", so it cannot be mistaken for success.
std::string StartError(const fs::path& content) {
  SimOptions o;
  o.contentDir = content.string();
  o.navCacheDir = "";
  o.hero = 8;  // the Pyro, whose files the cases damage
  SimSession s(o);
  std::string err;
  if (s.Start(err)) return "";
  return err.empty() ? "(no message)" : err;
}

TEST(ContentFaults, AMissingOrBrokenAnimationFileOrAbsurdTuningStopsTheSetUpWithItsPlace) {
  const std::string pyro = "templates/heroes/Pyro.json";
  // The numbers are well-formed JSON, so it takes a range check to refuse them. The expected text
  // follows the message's own format: -9223372036854775808 is looked for as -9.223372037e+18, ten
  // significant digits.
  struct Case {
    const char* name;
    std::function<void(DamagedContent&)> damage;
    std::vector<std::string> says;
  } cases[] = {
      {"no-animation", [](DamagedContent& c) { fs::remove(c.dir / "animation/pyro.json"); },
       {pyro, "/controller", "animation controller \"pyro\"", "animation/pyro.json"}},
      {"broken-animation", [](DamagedContent& c) { c.Write("animation/pyro.json", "{\"layers\": ["); },
       {pyro, "animation controller \"pyro\"", "animation/pyro.json"}},
      {"huge-damage", [&](DamagedContent& c) { c.Replace(pyro, "\"damage\": 18", "\"damage\": 1e308"); },
       {pyro, "/damage", "1e+308"}},
      {"negative-speed", [&](DamagedContent& c) { c.Replace(pyro, "\"speed\": 5.6", "\"speed\": -9223372036854775808"); },
       {pyro, "/speed", "-9.223372037e+18"}},
      {"negative-health", [&](DamagedContent& c) { c.Replace(pyro, "\"maxHealth\": 175", "\"maxHealth\": -9223372036854775808"); },
       {pyro, "/maxHealth", "out of range"}},
      {"zero-health", [&](DamagedContent& c) { c.Replace(pyro, "\"maxHealth\": 175", "\"maxHealth\": 0"); },
       {pyro, "/maxHealth", "0 is outside 1 to 10000"}},
      {"negative-shot", [&](DamagedContent& c) { c.Replace(pyro, "\"timeShot\": 0.1", "\"timeShot\": -0.1"); },
       {pyro, "/timeShot", "is outside 0 to 60"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    DamagedContent content(c.name);
    c.damage(content);
    std::string err = StartError(content.dir);
    // Ends the whole test at the first case that starts, since the checks below need a message to
    // search.
    ASSERT_FALSE(err.empty()) << "the match was set up on damaged content";
    // Each fragment is looked for on its own, so their order and the words between them are free
    // to change.
    for (auto& s : c.says) EXPECT_NE(err.find(s), std::string::npos) << "expected \"" << s << "\" in: " << err;
    EXPECT_EQ(err.find('\n'), std::string::npos) << "one fault, said once: " << err;
  }
}

TEST(ContentFaults, TheBotsNicknamesMustBeThereForEveryBot) {
  const std::string file = "bots/nicknames.json";
  // Eight names here and nine at the end of the test stand on the two sides of the limit. A
  // missing file and an empty list are separate cases with different messages.
  struct Case {
    const char* name;
    std::function<void(DamagedContent&)> damage;
    std::vector<std::string> says;
  } cases[] = {
      {"no-nicknames", [&](DamagedContent& c) { fs::remove(c.dir / file); }, {file, "is missing", "at least 9"}},
      {"eight-nicknames",
       [&](DamagedContent& c) { c.Write(file, R"(["Ann1", "Bob2", "Cid3", "Dee4", "Eve5", "Fay6", "Gus7", "Hal8"])"); },
       {file, "holds 8 nicknames", "at least 9"}},
      {"no-nickname-at-all", [&](DamagedContent& c) { c.Write(file, "[]"); }, {file, "holds 0 nicknames"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    DamagedContent content(c.name);
    c.damage(content);
    std::string err = StartError(content.dir);
    ASSERT_FALSE(err.empty()) << "the match was set up without a nickname for every bot";
    for (auto& s : c.says) EXPECT_NE(err.find(s), std::string::npos) << "expected \"" << s << "\" in: " << err;
  }
  // Nine are enough.
  DamagedContent nine("nine-nicknames");
  // This object is separate from those in the loop, whose folders are already gone by now.
  nine.Write(file, R"(["Ann1", "Bob2", "Cid3", "Dee4", "Eve5", "Fay6", "Gus7", "Hal8", "Ivy9"])");
  EXPECT_EQ(StartError(nine.dir), "");
}

}  // namespace
