/*
 * Keeps finished Detour tiles on disk, one per file, and checks them before they are used again.
 * CacheKey hashes the settings and the geometry into 64 bits; that key names the file and is
 * repeated in its header. WriteCacheFile stores header and tile in a temporary file and renames it
 * into place, while ReadCacheFile tests header, sizes and checksums and then has ValidateTileData
 * check the structure inside. Reading, writing and validating report trouble as text, empty for
 * success, and leave it to the caller to rebuild.
 */
#include "platform/navigation/navmesh_cache.h"

#include <DetourCommon.h>
#include <DetourNavMesh.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace sk::navdetail {

namespace {

// Eight characters without a terminator, so it is compared and copied by size and not as a C
// string.
constexpr char kMagic[8] = {'S', 'K', 'N', 'A', 'V', 'M', 'S', 'H'};
// A cache file larger than this is not ours: an arena mesh is well under a few megabytes.
constexpr uint64_t kMaxTileBytes = 256ull << 20;

// Written to disk as raw memory, so the order and size of the fields are the file format: 8 + 4 +
// 4 + 4 * 8 = 48 bytes without padding. A change here needs a new kCacheFormatVersion.
struct CacheHeader {
  char magic[8];
  uint32_t formatVersion;
  uint32_t headerSize;
  uint64_t key;
  uint64_t dataSize;
  uint64_t dataChecksum;
  uint64_t headerChecksum;  // of every field above
};
static_assert(sizeof(CacheHeader) == 48);

// Covers the 40 bytes before headerChecksum; the checksum cannot include itself.
uint64_t HeaderChecksum(const CacheHeader& h) {
  return Fnv1a(&h, offsetof(CacheHeader, headerChecksum));
}

// Hashes the raw bytes of v, so T must have no padding. Callers cast to fixed-width types to keep
// the number of bytes definite.
template <typename T>
void HashValue(uint64_t& h, const T& v) {
  h = Fnv1a(&v, sizeof v, h);
}

std::string Hex(uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// Reads errno, so it has to run before another system call can overwrite the cause.
std::string ErrnoText() { return std::strerror(errno); }

}  // namespace

// FNV-1a: xor in a byte, then multiply. Passing an earlier result as `hash` continues it, so two
// blocks hashed in turn equal one hash over both. A size of 0 returns `hash` unchanged.
uint64_t Fnv1a(const void* data, size_t size, uint64_t hash) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) {
    hash ^= p[i];
    hash *= 0x100000001b3ull;
  }
  return hash;
}

uint64_t CacheKey(const NavGeometry& geometry, const NavMeshSettings& s) {
  uint64_t h = Fnv1a("skirmish-navmesh", 16);
  // A change of format, Detour version, reference size or byte order alters the key, so such files
  // are not even looked up.
  HashValue(h, kCacheFormatVersion);
  HashValue(h, static_cast<int32_t>(DT_NAVMESH_VERSION));
  HashValue(h, static_cast<uint32_t>(sizeof(dtPolyRef)));
  HashValue(h, static_cast<uint32_t>(std::endian::native == std::endian::little));
  // Field by field: the struct may have padding, whose bytes are not defined.
  for (float f : {s.agentRadius, s.agentHeight, s.agentMaxClimb, s.agentMaxSlope, s.cellSize,
                  s.cellHeight, s.minIslandArea}) {
    HashValue(h, f);
  }
  // A new setting that affects the mesh must be hashed here too, or changing it would load the
  // mesh built with the old value.
  HashValue(h, static_cast<uint8_t>(s.acceptDownwardFaces));
  // Hashing the counts marks where vertices end and indices begin, so the same bytes divided
  // differently do not form the same input.
  HashValue(h, static_cast<uint64_t>(geometry.vertices.size()));
  for (const Vec3& v : geometry.vertices) {
    HashValue(h, v.x);
    HashValue(h, v.y);
    HashValue(h, v.z);
  }
  HashValue(h, static_cast<uint64_t>(geometry.indices.size()));
  if (!geometry.indices.empty()) {
    h = Fnv1a(geometry.indices.data(), geometry.indices.size() * sizeof(uint32_t), h);
  }
  return h;
}

// The key is padded to 16 digits: 255 gives navmesh-00000000000000ff.bin.
std::string CacheFilePath(const std::string& directory, uint64_t key) {
  return (std::filesystem::path(directory) / ("navmesh-" + Hex(key) + ".bin")).string();
}

// Detour follows the counts and indices in a tile without checking them, so they are tested here
// before init receives the bytes.
std::string ValidateTileData(const unsigned char* data, size_t size) {
  if (size < sizeof(dtMeshHeader)) return "tile data shorter than its header";
  dtMeshHeader h;
  // Copied out because a byte buffer promises no alignment for the struct; the polygons and nodes
  // below are read the same way.
  std::memcpy(&h, data, sizeof h);
  if (h.magic != DT_NAVMESH_MAGIC) return "tile data has the wrong magic number";
  if (h.version != DT_NAVMESH_VERSION) {
    return "tile data version " + std::to_string(h.version) + ", expected " +
           std::to_string(DT_NAVMESH_VERSION);
  }
  const int counts[] = {h.polyCount,       h.vertCount,      h.maxLinkCount, h.detailMeshCount,
                        h.detailVertCount, h.detailTriCount, h.bvNodeCount,  h.offMeshConCount};
  // Negative counts would turn huge when cast to unsigned, and the upper limit keeps the offset
  // sums below far from 64-bit overflow.
  for (int c : counts) {
    if (c < 0 || c > (1 << 24)) return "tile data has an impossible element count";
  }
  if (h.offMeshConCount != 0 || h.offMeshBase != h.polyCount) {
    return "tile data has off-mesh connections, which this game never builds";
  }
  // Polygon i uses detail mesh i, which the loop below depends on.
  if (h.detailMeshCount != h.polyCount) return "tile data detail mesh count differs from polygon count";
  if (h.vertCount > 0xffff) return "tile data has more vertices than a polygon index can reach";

  // Same layout as dtCreateNavMeshData writes and dtNavMesh::addTile reads.
  auto align4 = [](uint64_t x) { return (x + 3) & ~uint64_t{3}; };
  // Each section begins where the previous one ends, rounded up to 4 bytes: align4(42) is 44.
  const uint64_t offVerts = align4(sizeof(dtMeshHeader));
  const uint64_t offPolys = offVerts + align4(sizeof(float) * 3 * uint64_t(h.vertCount));
  const uint64_t offLinks = offPolys + align4(sizeof(dtPoly) * uint64_t(h.polyCount));
  const uint64_t offDetail = offLinks + align4(sizeof(dtLink) * uint64_t(h.maxLinkCount));
  const uint64_t offDetailVerts = offDetail + align4(sizeof(dtPolyDetail) * uint64_t(h.detailMeshCount));
  const uint64_t offDetailTris = offDetailVerts + align4(sizeof(float) * 3 * uint64_t(h.detailVertCount));
  const uint64_t offBv = offDetailTris + align4(4 * uint64_t(h.detailTriCount));
  const uint64_t offOffMesh = offBv + align4(sizeof(dtBVNode) * uint64_t(h.bvNodeCount));
  const uint64_t expected = offOffMesh + align4(sizeof(dtOffMeshConnection) * uint64_t(h.offMeshConCount));
  // Once the total matches exactly, the sections lie inside the buffer, which lets the loops below
  // read them without further size tests.
  if (expected != size) {
    return "tile data is " + std::to_string(size) + " bytes but its header describes " +
           std::to_string(expected);
  }

  for (int i = 0; i < h.polyCount; ++i) {
    dtPoly p;
    std::memcpy(&p, data + offPolys + i * sizeof(dtPoly), sizeof p);
    if (p.getType() != DT_POLYTYPE_GROUND) return "tile polygon " + std::to_string(i) + " is not a ground polygon";
    if (p.vertCount < 3 || p.vertCount > DT_VERTS_PER_POLYGON) {
      return "tile polygon " + std::to_string(i) + " has " + std::to_string(p.vertCount) + " vertices";
    }
    for (int j = 0; j < p.vertCount; ++j) {
      if (p.verts[j] >= h.vertCount) return "tile polygon " + std::to_string(i) + " uses a missing vertex";
      const unsigned short n = p.neis[j];
      // Neighbours are stored plus one, with 0 for none, so n = 1 means polygon 0. Values with
      // DT_EXT_LINK refer to tile borders, not polygons.
      if (n != 0 && !(n & DT_EXT_LINK) && n - 1 >= h.polyCount) {
        return "tile polygon " + std::to_string(i) + " has a missing neighbour";
      }
    }
    dtPolyDetail d;
    std::memcpy(&d, data + offDetail + i * sizeof(dtPolyDetail), sizeof d);
    // Added in 64 bits, so a huge base cannot wrap round to a small sum and pass.
    if (uint64_t(d.vertBase) + d.vertCount > uint64_t(h.detailVertCount) ||
        uint64_t(d.triBase) + d.triCount > uint64_t(h.detailTriCount)) {
      return "tile polygon " + std::to_string(i) + " has detail triangles out of range";
    }
    for (int t = 0; t < d.triCount; ++t) {
      const unsigned char* tri = data + offDetailTris + 4 * (uint64_t(d.triBase) + t);
      for (int k = 0; k < 3; ++k) {
        // Indices below p.vertCount name polygon corners and the rest name extra detail vertices:
        // with 4 corners and 2 extras, 0 to 5 are valid.
        if (tri[k] >= p.vertCount + d.vertCount) {
          return "tile polygon " + std::to_string(i) + " has a detail triangle with a missing vertex";
        }
      }
    }
  }
  // An inner node at i holding -k sends the traversal to i + k, which may reach the end but not
  // pass it: among 7 nodes, node 5 may hold -2 but not -3.
  for (int i = 0; i < h.bvNodeCount; ++i) {
    dtBVNode n;
    std::memcpy(&n, data + offBv + i * sizeof(dtBVNode), sizeof n);
    // Leaves name a polygon; inner nodes skip forward over their subtree.
    if (n.i >= 0 ? n.i >= h.polyCount : int64_t(-int64_t(n.i)) > h.bvNodeCount - i) {
      return "tile bounding-volume tree is broken at node " + std::to_string(i);
    }
  }
  return {};
}

std::string ReadCacheFile(const std::string& path, uint64_t key, std::vector<unsigned char>& tile) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot open it";
  in.seekg(0, std::ios::end);
  const auto fileSize = static_cast<uint64_t>(in.tellg());
  in.seekg(0);
  CacheHeader h{};
  if (fileSize < sizeof h || !in.read(reinterpret_cast<char*>(&h), sizeof h)) {
    return "file is " + std::to_string(fileSize) + " bytes, too short for the header";
  }
  if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0) return "not a navmesh cache file (wrong magic)";
  // Magic and version come first and stay where they are in every format, so an older file
  // is named as such rather than as corrupt.
  if (h.formatVersion != kCacheFormatVersion) {
    return "format version " + std::to_string(h.formatVersion) + ", this build reads " +
           std::to_string(kCacheFormatVersion);
  }
  if (h.headerSize != sizeof h) return "unexpected header size " + std::to_string(h.headerSize);
  // Tested before key and dataSize are used, so a damaged byte is reported as corruption and not
  // as foreign geometry.
  if (h.headerChecksum != HeaderChecksum(h)) return "header checksum mismatch (corrupt)";
  // The file name already contains the key, but a renamed or copied file can still carry a
  // different one.
  if (h.key != key) return "built from other geometry or settings (key " + Hex(h.key) + ")";
  if (h.dataSize == 0 || h.dataSize > kMaxTileBytes) {
    return "implausible data size " + std::to_string(h.dataSize);
  }
  // Settled before the resize, so memory is reserved only for data the file really has.
  if (fileSize != sizeof h + h.dataSize) {
    return "file is " + std::to_string(fileSize) + " bytes, header says " +
           std::to_string(sizeof h + h.dataSize) + " (truncated or padded)";
  }
  tile.resize(h.dataSize);
  if (!in.read(reinterpret_cast<char*>(tile.data()), static_cast<std::streamsize>(h.dataSize))) {
    return "read failed";
  }
  // From here on tile is filled even when a check fails, so the caller must look at the returned
  // text before using it.
  if (Fnv1a(tile.data(), tile.size()) != h.dataChecksum) return "data checksum mismatch (corrupt)";
  // A matching checksum shows only that the bytes are as they were written, not that they form a
  // usable tile.
  if (std::string why = ValidateTileData(tile.data(), tile.size()); !why.empty()) return why;
  return {};
}

std::string WriteCacheFile(const std::string& path, uint64_t key, const std::vector<unsigned char>& tile) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  if (ec) return "cannot create the cache directory: " + ec.message();

  CacheHeader h{};
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.formatVersion = kCacheFormatVersion;
  h.headerSize = sizeof h;
  h.key = key;
  h.dataSize = tile.size();
  h.dataChecksum = Fnv1a(tile.data(), tile.size());
  // Must come last, since it covers the fields set above.
  h.headerChecksum = HeaderChecksum(h);

  // Unique per process and call, so two builds racing on one cache never share a temp file.
  static std::atomic<unsigned> counter{0};
  // Lies in the target's directory because a rename is atomic only within one file system.
  const std::string tmp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return "cannot create " + tmp + ": " + ErrnoText();
  auto writeAll = [fd](const void* p, size_t n) {
    const auto* c = static_cast<const char*>(p);
    while (n > 0) {
      // May accept fewer bytes than asked, hence the loop; a call interrupted by a signal is
      // repeated.
      const ssize_t w = ::write(fd, c, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      c += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  };
  // fsync before the rename: otherwise a crash can leave the new name on empty contents.
  bool ok = writeAll(&h, sizeof h) && writeAll(tile.data(), tile.size()) && ::fsync(fd) == 0;
  // Builds the text before close runs, as close could replace errno.
  std::string why = ok ? std::string() : "cannot write " + tmp + ": " + ErrnoText();
  // Closes the descriptor after a failed write too, but keeps the first error.
  if (::close(fd) != 0 && ok) {
    ok = false;
    why = "cannot close " + tmp + ": " + ErrnoText();
  }
  // Replaces an existing file in one step, so a reader sees either the old contents or the new,
  // not a mixture.
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    why = "cannot rename " + tmp + " to " + path + ": " + ErrnoText();
  }
  // Removes the temporary file after any failure, leaving an existing cache file as it was.
  if (!ok) ::unlink(tmp.c_str());
  return why;
}

}  // namespace sk::navdetail
