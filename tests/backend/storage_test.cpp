// The local key-value store: values survive a restart, a run killed mid-write leaves a readable
// store, and a damaged file is reported, kept aside and replaced by defaults.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "backend_fixture.h"
#include "platform/storage/key_value_store.h"

namespace sk::test {
namespace {

using storage::KeyValueStore;

std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::filesystem::path> BrokenCopies(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name.find(".broken-") != std::string::npos && name.find("-wal") == std::string::npos &&
        name.find("-shm") == std::string::npos) {
      out.push_back(e.path());
    }
  }
  return out;
}

TEST(KeyValueStore, ValuesSurviveARestart) {
  ScratchDir dir;
  auto file = dir.path() / "settings.sqlite";
  {
    auto kv = KeyValueStore::Open(file);
    EXPECT_EQ(kv->Problem(), "");
    EXPECT_FALSE(kv->HasKey("USERID"));
    EXPECT_EQ(kv->GetInt("GraphicSetting", 2), 2);
    EXPECT_TRUE(kv->SetText("USERID", "a1b2c"));
    EXPECT_TRUE(kv->SetInt("GraphicSetting", -7));
    EXPECT_TRUE(kv->SetFloat("DragSetting", 0.35f));
    EXPECT_TRUE(kv->SetInt("Music", 1));
    EXPECT_TRUE(kv->SetText("empty", ""));
    EXPECT_TRUE(kv->DeleteKey("Music"));
  }
  auto kv = KeyValueStore::Open(file);
  EXPECT_EQ(kv->Problem(), "");
  EXPECT_EQ(kv->GetText("USERID"), "a1b2c");
  EXPECT_EQ(kv->GetInt("GraphicSetting"), -7);
  EXPECT_EQ(kv->GetFloat("DragSetting"), 0.35f);
  EXPECT_TRUE(kv->HasKey("empty"));
  EXPECT_FALSE(kv->HasKey("Music"));
  // A key read as another type answers the fallback.
  EXPECT_EQ(kv->GetInt("USERID", 9), 9);
  EXPECT_EQ(kv->GetText("GraphicSetting", "none"), "none");
  EXPECT_EQ(kv->GetFloat("GraphicSetting", 1.5f), 1.5f);
}

TEST(KeyValueStore, ARunKilledMidWriteLeavesTheOldOrTheNewValue) {
  ScratchDir dir;
  auto file = dir.path() / "settings.sqlite";
  for (int attempt = 0; attempt < 4; ++attempt) {
    int before;
    bool stored;
    {
      auto kv = KeyValueStore::Open(file);
      ASSERT_EQ(kv->Problem(), "");
      stored = kv->HasKey("counter");
      before = kv->GetInt("counter", 0);
    }
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto kv = KeyValueStore::Open(file);
      for (int i = before + 1;; ++i) {
        kv->SetInt("counter", i);
        kv->SetText("mirror", std::to_string(i) + std::string(3000, 'x'));
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30 + 25 * attempt));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);

    auto kv = KeyValueStore::Open(file);
    EXPECT_EQ(kv->Problem(), "") << "attempt " << attempt;
    // A child killed before its first write (a busy machine) leaves the key as it was: missing
    // is fine only when it was missing before.
    int after = kv->GetInt("counter", stored ? -1 : 0);
    EXPECT_GE(after, before);
    // Each Set is its own transaction, so the mirror is at most one write behind the counter.
    std::string mirror = kv->GetText("mirror", "");
    if (after > 0 && mirror.empty()) {
      EXPECT_EQ(after, 1) << "only the very first counter may be killed before its mirror";
    } else if (after > 0) {
      int m = std::stoi(mirror);
      EXPECT_TRUE(m == after || m == after - 1 || m == after + 1) << m << " vs " << after;
    }
    EXPECT_TRUE(BrokenCopies(dir.path()).empty());
  }
}

TEST(KeyValueStore, ADamagedFileIsReportedKeptAsideAndReplaced) {
  struct Damage {
    const char* name;
    std::function<void(const std::filesystem::path&)> apply;
  };
  const Damage damages[] = {
      {"garbage", [](const std::filesystem::path& f) { WriteFile(f, std::string(5000, '\x5a')); }},
      {"empty", [](const std::filesystem::path& f) { std::filesystem::resize_file(f, 0); }},
      {"truncated", [](const std::filesystem::path& f) {
         std::filesystem::resize_file(f, std::filesystem::file_size(f) / 2);
       }},
      {"header overwritten", [](const std::filesystem::path& f) {
         std::fstream io(f, std::ios::in | std::ios::out | std::ios::binary);
         io.seekp(0);
         io << "SQLite format 9";
       }},
  };
  for (const Damage& d : damages) {
    ScratchDir dir;
    auto file = dir.path() / "settings.sqlite";
    {
      auto kv = KeyValueStore::Open(file);
      // Enough rows to span several pages, so that half a file misses some.
      for (int i = 0; i < 400; ++i) kv->SetText("key" + std::to_string(i), std::string(200, 'v'));
    }
    d.apply(file);
    std::string damaged = ReadAll(file);

    auto kv = KeyValueStore::Open(file);
    EXPECT_NE(kv->Problem().find("broken"), std::string::npos) << d.name << ": " << kv->Problem();
    EXPECT_FALSE(kv->HasKey("key1")) << d.name;
    auto copies = BrokenCopies(dir.path());
    ASSERT_EQ(copies.size(), 1u) << d.name;
    EXPECT_EQ(ReadAll(copies[0]), damaged) << d.name << ": the damaged file must be kept as it was";

    // The fresh store works and persists.
    EXPECT_TRUE(kv->SetText("USERID", "fresh")) << d.name;
    kv.reset();
    auto again = KeyValueStore::Open(file);
    EXPECT_EQ(again->Problem(), "") << d.name;
    EXPECT_EQ(again->GetText("USERID"), "fresh") << d.name;
  }
}

TEST(KeyValueStore, AnUnusableFolderKeepsValuesInMemory) {
  auto kv = KeyValueStore::Open("/proc/no-such-dir/settings.sqlite");
  EXPECT_NE(kv->Problem(), "");
  EXPECT_FALSE(kv->SetInt("Music", 1));
  EXPECT_EQ(kv->GetInt("Music"), 1) << "still held for this run";
}

}  // namespace
}  // namespace sk::test
