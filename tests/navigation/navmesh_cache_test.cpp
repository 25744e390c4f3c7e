/*
 * Exercises the disk cache behind NavMesh::Build. The same input must come back from the file,
 * different input must get its own file, a damaged file must be rejected with a reason and
 * rewritten, and an unusable cache directory must not stop the build. Each test works in its own
 * temporary directory. The damage helpers edit a file that a good build has left there, so that
 * build has to run first.
 */
#include <DetourCommon.h>
#include <DetourNavMesh.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/navigation/navmesh.h"
#include "platform/navigation/navmesh_cache.h"
#include "tests/navigation/arena_fixture.h"

namespace sk {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// Offset at which the tile starts in a cache file. RewriteTile cuts here, so it must agree with
// the layout that WriteCacheFile produces.
constexpr size_t kCacheHeaderBytes = 48;

Bytes ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

class NavMeshCache : public ::testing::Test {
 protected:
  void SetUp() override {
    // Test name plus process id keeps parallel runs out of each other's directories.
    dir_ = fs::path(::testing::TempDir()) /
           ("nav-cache-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
            std::to_string(::getpid()));
    // Process ids get reused, and files left by a killed run could turn a build expected to be
    // fresh into a cache hit.
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<fs::path> Files() const {
    std::vector<fs::path> out;
    // directory_iterator throws on a missing directory, so that case gives an empty list instead.
    if (fs::exists(dir_)) {
      for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path());
    }
    return out;
  }

  fs::path dir_;
};

TEST_F(NavMeshCache, SecondBuildLoadsTheSameMesh) {
  const NavGeometry g = navtest::FixtureGeometry();
  const auto first = NavMesh::Build(g, {}, dir_.string());
  ASSERT_TRUE(first.mesh) << first.error;
  EXPECT_FALSE(first.fromCache);
  EXPECT_EQ(first.cacheNote, "");
  ASSERT_EQ(Files(), std::vector<fs::path>{fs::path(first.cacheFile)});  // no temp file left

  const auto second = NavMesh::Build(g, {}, dir_.string());
  ASSERT_TRUE(second.mesh) << second.error;
  EXPECT_TRUE(second.fromCache);
  EXPECT_EQ(second.cacheNote, "");
  EXPECT_EQ(second.cacheFile, first.cacheFile);
  EXPECT_EQ(second.mesh->PolygonCount(), first.mesh->PolygonCount());
  EXPECT_EQ(second.mesh->DebugPolygons(), first.mesh->DebugPolygons());
  EXPECT_EQ(second.mesh->FindPath({-5, 0, 6}, {5, 0, -6}).corners,
            first.mesh->FindPath({-5, 0, 6}, {5, 0, -6}).corners);

  // Other settings or geometry are other meshes, in other files.
  NavMeshSettings thin;
  thin.agentRadius = 0.3f;
  NavGeometry moved = g;
  // One coordinate of one vertex is the only difference, so the key has to depend on the vertex
  // data.
  moved.vertices[0].x += 0.5f;
  for (const auto& other : {NavMesh::Build(g, thin, dir_.string()), NavMesh::Build(moved, {}, dir_.string())}) {
    ASSERT_TRUE(other.mesh);
    EXPECT_FALSE(other.fromCache);
    EXPECT_NE(other.cacheFile, first.cacheFile);
  }
  // Default, thin and moved; the second default build reused the first file.
  EXPECT_EQ(Files().size(), 3u);
}

// Rewrites the cache file's tile with a valid header and checksum, so only the structure
// check can catch the damage.
void RewriteTile(const fs::path& file, const std::function<void(Bytes&)>& damage) {
  Bytes all = ReadAll(file);
  uint64_t key;
  // The key stays the same so that the file still matches the geometry and settings and gets as
  // far as the structure check.
  std::memcpy(&key, all.data() + 16, sizeof key);
  Bytes tile(all.begin() + kCacheHeaderBytes, all.end());
  damage(tile);
  ASSERT_EQ(navdetail::WriteCacheFile(file.string(), key, tile), "");
}

// Polygons follow the header and the vertex array, each padded to 4 bytes: 10 vertices of three
// floats put them 120 bytes past the padded header. The pointer goes into the tile's own buffer,
// so resizing the tile invalidates it.
dtPoly* FirstPoly(Bytes& tile) {
  dtMeshHeader h;
  std::memcpy(&h, tile.data(), sizeof h);
  const size_t offPolys = dtAlign4(sizeof(dtMeshHeader)) + dtAlign4(sizeof(float) * 3 * h.vertCount);
  return reinterpret_cast<dtPoly*>(tile.data() + offPolys);
}

TEST_F(NavMeshCache, BadFileIsRejectedWithItsReasonAndReplaced) {
  const NavGeometry g = navtest::FixtureGeometry();
  NavGeometry other;
  other.AddQuad({-5, 0, -5}, {-5, 0, 5}, {5, 0, 5}, {5, 0, -5});

  struct Case {
    const char* what;
    std::function<void(const fs::path&)> spoil;
    // Text that must appear in cacheNote, so a rejection for a different reason fails the case.
    const char* reason;
  } cases[] = {
      {"empty", [](const fs::path& f) { WriteAll(f, {}); }, "too short for the header"},
      {"truncated",
       [](const fs::path& f) {
         Bytes b = ReadAll(f);
         // Half the file still holds a whole header, which separates this from the empty case.
         b.resize(b.size() / 2);
         WriteAll(f, b);
       },
       "truncated"},
      {"flipped data byte",
       [](const fs::path& f) {
         Bytes b = ReadAll(f);
         // Near the end of the tile, so the header stays intact. XOR with a nonzero value is sure
         // to change the byte.
         b[b.size() - 10] ^= 0x5a;
         WriteAll(f, b);
       },
       "data checksum mismatch"},
      {"flipped header byte",
       [](const fs::path& f) {
         Bytes b = ReadAll(f);
         // Byte 20 lies inside the key (bytes 16 to 23), yet the header checksum must be what
         // reports it.
         b[20] ^= 0x01;
         WriteAll(f, b);
       },
       "header checksum mismatch"},
      {"not a cache file",
       [](const fs::path& f) {
         Bytes b = ReadAll(f);
         std::memcpy(b.data(), "GARBAGE!", 8);
         WriteAll(f, b);
       },
       "wrong magic"},
      {"older format",
       [](const fs::path& f) {
         Bytes b = ReadAll(f);
         b[8] = 0;
         WriteAll(f, b);
       },
       "format version 0"},
      {"another mesh's file",
       [&other, this](const fs::path& f) {
         // Built in a subdirectory to get an intact file with a foreign key, which only the key
         // comparison can refuse.
         const auto r = NavMesh::Build(other, {}, (dir_ / "elsewhere").string());
         fs::copy_file(r.cacheFile, f, fs::copy_options::overwrite_existing);
       },
       "other geometry or settings"},
      {"tile shorter than its counts",
       [](const fs::path& f) { RewriteTile(f, [](Bytes& t) { t.resize(t.size() - 8); }); },
       "header describes"},
      {"polygon with a vertex out of range",
       [](const fs::path& f) { RewriteTile(f, [](Bytes& t) { FirstPoly(t)->verts[0] = 0xfff0; }); },
       "uses a missing vertex"},
      {"polygon with a neighbour out of range",
       [](const fs::path& f) { RewriteTile(f, [](Bytes& t) { FirstPoly(t)->neis[0] = 0x7000; }); },
       "missing neighbour"},
  };
  for (const Case& c : cases) {
    // From the second case on, this can load the file that the previous case rebuilt.
    const auto good = NavMesh::Build(g, {}, dir_.string());
    ASSERT_TRUE(good.mesh) << c.what;
    c.spoil(good.cacheFile);

    const auto rebuilt = NavMesh::Build(g, {}, dir_.string());
    ASSERT_TRUE(rebuilt.mesh) << c.what << ": " << rebuilt.error;
    EXPECT_FALSE(rebuilt.fromCache) << c.what;
    EXPECT_NE(rebuilt.cacheNote.find("rejected"), std::string::npos) << c.what << ": " << rebuilt.cacheNote;
    EXPECT_NE(rebuilt.cacheNote.find(c.reason), std::string::npos) << c.what << ": " << rebuilt.cacheNote;
    EXPECT_EQ(rebuilt.mesh->PolygonCount(), good.mesh->PolygonCount()) << c.what;

    // A third build shows that the bad file was overwritten, not merely ignored.
    const auto reloaded = NavMesh::Build(g, {}, dir_.string());
    EXPECT_TRUE(reloaded.fromCache) << c.what << " was not replaced: " << reloaded.cacheNote;
  }
}

TEST_F(NavMeshCache, UnwritableDirectoryStillBuilds) {
  fs::create_directories(dir_);
  // A plain file as parent makes creating the directory fail even for root, whom permission bits
  // would not stop.
  WriteAll(dir_ / "plain-file", {1, 2, 3});
  const auto r = NavMesh::Build(navtest::FixtureGeometry(), {}, (dir_ / "plain-file" / "cache").string());
  ASSERT_TRUE(r.mesh) << r.error;
  EXPECT_FALSE(r.fromCache);
  EXPECT_NE(r.cacheNote.find("not written"), std::string::npos) << r.cacheNote;
}

}  // namespace
}  // namespace sk
