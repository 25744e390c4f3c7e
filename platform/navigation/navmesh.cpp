/*
 * Turns a triangle soup into a single-tile Detour navigation mesh and answers nearest-point, path,
 * ray and random-point queries on it. Build checks the input, tries the cache when a directory is
 * given, and otherwise runs the Recast pipeline in BuildTile; both routes end in MakeMesh, which
 * wraps the tile bytes in Detour objects. The helpers report failure as text, with an empty string
 * for success, and Build copies that text into its result. The searches share the one
 * dtNavMeshQuery and filter held by Impl, and random draws reach the caller's generator through a
 * thread-local pointer.
 */
#include "platform/navigation/navmesh.h"

#include <DetourNavMeshBuilder.h>
#include <Recast.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <type_traits>

#include "platform/navigation/navmesh_cache.h"
#include "platform/navigation/navmesh_impl.h"

namespace sk {

using navdetail::F;
using navdetail::V;

// The vertex array is also read as one run of floats with a stride of three, so padding inside
// Vec3 would shift the vertices after the first.
static_assert(sizeof(Vec3) == 3 * sizeof(float) && std::is_standard_layout_v<Vec3>,
              "Vec3 is handed to Recast and Detour as float[3]");
// Link records inside a tile hold polygon references, so another width would change the tile
// layout; the cache key hashes this size as well.
static_assert(sizeof(dtPolyRef) == 4, "the installed Detour uses 32-bit polygon references");

// ---------------------------------------------------------------------------------------------
// Geometry

void NavGeometry::AddTriangle(Vec3 a, Vec3 b, Vec3 c) {
  // Must be read before the insert: with 6 vertices already present, the new triangle gets indices
  // 6, 7, 8.
  const auto base = static_cast<uint32_t>(vertices.size());
  vertices.insert(vertices.end(), {a, b, c});
  indices.insert(indices.end(), {base, base + 1, base + 2});
}

void NavGeometry::AddQuad(Vec3 a, Vec3 b, Vec3 c, Vec3 d) {
  const auto base = static_cast<uint32_t>(vertices.size());
  vertices.insert(vertices.end(), {a, b, c, d});
  // Splits the quad along its a-c diagonal into a, b, c and a, c, d, so both halves keep the
  // quad's winding.
  indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

void NavGeometry::AddBox(Vec3 center, Vec3 h, Quat rotation) {
  const auto base = static_cast<uint32_t>(vertices.size());
  for (int i = 0; i < 8; ++i) {
    // Corner 5 (binary 101) becomes (+h.x, -h.y, +h.z); it is turned about the box centre first
    // and moved to it afterwards.
    Vec3 local{(i & 1) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 4) ? h.z : -h.z};
    vertices.push_back(center + rotation * local);
  }
  // Corner i has bit 0 = +x, bit 1 = +y, bit 2 = +z; each face is listed so that
  // (b - a) x (c - a) points out of the box.
  static constexpr uint32_t kFaces[6][4] = {
      {2, 6, 7, 3},  // +y
      {0, 1, 5, 4},  // -y
      {1, 3, 7, 5},  // +x
      {0, 4, 6, 2},  // -x
      {4, 5, 7, 6},  // +z
      {0, 2, 3, 1},  // -z
  };
  for (const auto& f : kFaces) {
    // Two triangles per face share the 8 corners, so a box adds 36 indices but only 8 vertices.
    indices.insert(indices.end(), {base + f[0], base + f[1], base + f[2], base + f[0], base + f[2], base + f[3]});
  }
}

// The other soup's indices count from its own first vertex, so they are shifted by what is already
// here: with 8 vertices present, its index 2 becomes 10.
void NavGeometry::Append(const NavGeometry& other) {
  const auto base = static_cast<uint32_t>(vertices.size());
  vertices.insert(vertices.end(), other.vertices.begin(), other.vertices.end());
  for (uint32_t i : other.indices) indices.push_back(base + i);
}

// Starting at 1 makes an empty path or a single corner come out as 0. Corners (0,0,0), (3,0,0),
// (3,0,4) give 3 + 4 = 7.
float NavPath::Length() const {
  float len = 0;
  for (size_t i = 1; i < corners.size(); ++i) len += Distance(corners[i - 1], corners[i]);
  return len;
}

// ---------------------------------------------------------------------------------------------
// Build

namespace {

// Recast reports its failures only through the context's log; keep them for the error text.
class BuildContext : public rcContext {
 public:
  // The true switches the context's logging on; without it Recast would not call doLog and the
  // error texts would lose their reason.
  BuildContext() : rcContext(true) {}
  std::string messages;

 protected:
  // Progress lines are dropped, so warnings and errors are what remains, joined with "; " in the
  // order they came.
  void doLog(const rcLogCategory category, const char* msg, const int len) override {
    if (category == RC_LOG_PROGRESS) return;
    if (!messages.empty()) messages += "; ";
    messages.append(msg, static_cast<size_t>(len));
  }
};

// Recast objects come from its own allocator and must go back through the matching free function.
// These deleters let unique_ptr do that on each early return in BuildTile.
struct HeightfieldDeleter {
  void operator()(rcHeightfield* p) const { rcFreeHeightField(p); }
};
struct CompactDeleter {
  void operator()(rcCompactHeightfield* p) const { rcFreeCompactHeightfield(p); }
};
struct ContourDeleter {
  void operator()(rcContourSet* p) const { rcFreeContourSet(p); }
};
struct PolyMeshDeleter {
  void operator()(rcPolyMesh* p) const { rcFreePolyMesh(p); }
};
struct DetailDeleter {
  void operator()(rcPolyMeshDetail* p) const { rcFreePolyMeshDetail(p); }
};

// Grid limits: Detour stores polygon vertices as 16-bit cell coordinates, and a grid this size
// is already far beyond an arena (1.6 km across at the default cell size).
constexpr int kMaxGridSide = 8192;
// Caps the area as well as the side: 16 << 20 is 16,777,216 cells, which is 4096 x 4096, so a grid
// with a longer side has to be narrower the other way.
constexpr long long kMaxGridCells = 16ll << 20;

// %g keeps six significant digits, so the float 0.1 reads as 0.1 in messages and not as
// 0.100000001.
std::string Num(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
  return buf;
}

std::string Vec(Vec3 v) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "(%g, %g, %g)", double(v.x), double(v.y), double(v.z));
  return buf;
}

// Returns the first violation found, or an empty string. The later conversions to cells divide by
// cellSize and cellHeight, and rely on the lower bound of 0.01 set here.
std::string ValidateSettings(const NavMeshSettings& s) {
  struct Range {
    const char* name;
    float value, lo, hi;
  };
  const Range ranges[] = {
      {"agentRadius", s.agentRadius, 0.0f, 10.0f},   {"agentHeight", s.agentHeight, 0.01f, 20.0f},
      {"agentMaxClimb", s.agentMaxClimb, 0.0f, 10.0f}, {"agentMaxSlope", s.agentMaxSlope, 0.0f, 89.9f},
      {"cellSize", s.cellSize, 0.01f, 5.0f},         {"cellHeight", s.cellHeight, 0.01f, 5.0f},
      {"minIslandArea", s.minIslandArea, 0.0f, 1e6f},
  };
  for (const Range& r : ranges) {
    // Written as a negated in-range test because NaN fails both comparisons and is thereby
    // rejected; testing for "below or above" would let it pass.
    if (!(r.value >= r.lo && r.value <= r.hi)) {
      return std::string("navmesh settings: ") + r.name + " = " + Num(r.value) + " is outside " +
             Num(r.lo) + " .. " + Num(r.hi);
    }
  }
  // Recast's compact height field keeps the clearance above a floor in 8 bits, so a taller demand
  // could not be met. At cellHeight 0.05 the limit is 12.75 m: an agentHeight of 13 is inside its
  // own range but needs 260 cells and stops here.
  if (s.agentHeight / s.cellHeight > 255.0f) {
    return "navmesh settings: agentHeight " + Num(s.agentHeight) + " is more than 255 cells of cellHeight " +
           Num(s.cellHeight);
  }
  return {};
}

// Has to pass before MarkWalkable and BuildTile run, as they index the arrays unchecked. Non-empty
// indices that are all in range also prove that there is at least one vertex.
std::string ValidateGeometry(const NavGeometry& g) {
  if (g.indices.size() % 3 != 0) {
    return "navmesh geometry: index count " + std::to_string(g.indices.size()) + " is not a multiple of 3";
  }
  if (g.indices.empty()) return "navmesh geometry has no triangles";
  // Recast counts in int, and each vertex takes three floats, hence the division by 3 for the
  // vertex limit.
  if (g.vertices.size() > static_cast<size_t>(std::numeric_limits<int>::max() / 3) ||
      g.indices.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    return "navmesh geometry is too large";
  }
  // Vertices that no triangle uses are tested too, because the bounds of the grid are computed
  // from the whole array.
  for (size_t i = 0; i < g.vertices.size(); ++i) {
    const Vec3& v = g.vertices[i];
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
      return "navmesh geometry: vertex " + std::to_string(i) + " is not finite " + Vec(v);
    }
  }
  for (size_t i = 0; i < g.indices.size(); ++i) {
    if (g.indices[i] >= g.vertices.size()) {
      // Three indices make a triangle, so a bad index at position 7 is reported as triangle 2.
      return "navmesh geometry: triangle " + std::to_string(i / 3) + " uses vertex " +
             std::to_string(g.indices[i]) + " but there are only " + std::to_string(g.vertices.size());
    }
  }
  return {};
}

// Recast's own marking trusts the winding; this one can take either side of a triangle as its
// top, see NavMeshSettings::acceptDownwardFaces.
void MarkWalkable(const NavGeometry& g, const NavMeshSettings& s, std::vector<unsigned char>& areas) {
  // The y part of a unit normal is the cosine of the slope. A 45 degree limit gives about 0.707,
  // so a 30 degree ramp at 0.866 passes and a wall at 0 does not.
  const float minUp = std::cos(s.agentMaxSlope * kDeg2Rad);
  areas.assign(g.TriangleCount(), RC_NULL_AREA);
  for (size_t t = 0; t < areas.size(); ++t) {
    const Vec3 a = g.vertices[g.indices[3 * t]];
    const Vec3 n = Cross(g.vertices[g.indices[3 * t + 1]] - a, g.vertices[g.indices[3 * t + 2]] - a);
    const float len = n.Magnitude();
    // A triangle with no area has no direction; it keeps its unwalkable mark and the division by
    // len is avoided.
    if (len <= 1e-12f) continue;
    const float up = n.y / len;
    // With acceptDownwardFaces a floor wound upside down, up = -1, passes through the second test
    // because -up is 1.
    if (up > minUp || (s.acceptDownwardFaces && -up > minUp)) areas[t] = RC_WALKABLE_AREA;
  }
}

// Converts a length to cells. The small bias keeps 0.4 / 0.1 from landing on 3.9999 cells.
int CellsCeil(float length, float cell) { return static_cast<int>(std::ceil(length / cell - 1e-3f)); }
// Height and radius are rounded up and climb is rounded down, so apart from the bias the voxel
// agent is not smaller or more agile than the settings say.
int CellsFloor(float length, float cell) { return static_cast<int>(std::floor(length / cell + 1e-3f)); }

// Runs the Recast pipeline and packs the result as Detour tile data.
std::string BuildTile(const NavGeometry& g, const NavMeshSettings& s, std::vector<unsigned char>& tile) {
  BuildContext ctx;
  // Captures the context by reference and reads the log when called, so the text includes whatever
  // the failing Recast step has just reported.
  auto fail = [&ctx](const std::string& what) {
    return ctx.messages.empty() ? what : what + " (" + ctx.messages + ")";
  };

  rcConfig cfg{};
  cfg.cs = s.cellSize;
  cfg.ch = s.cellHeight;
  cfg.walkableSlopeAngle = s.agentMaxSlope;
  // The default settings give 36 cells of height, 8 of climb and 4 of radius. Recast requires a
  // height of at least 3 cells, hence the lower bound.
  cfg.walkableHeight = std::max(3, CellsCeil(s.agentHeight, s.cellHeight));
  cfg.walkableClimb = CellsFloor(s.agentMaxClimb, s.cellHeight);
  cfg.walkableRadius = CellsCeil(s.agentRadius, s.cellSize);
  cfg.maxEdgeLen = static_cast<int>(12.0f / s.cellSize);
  cfg.maxSimplificationError = 1.3f;
  // Turns square metres into a cell count: 2 m² at a cell size of 0.1 m is about 200 cells.
  cfg.minRegionArea = static_cast<int>(s.minIslandArea / (s.cellSize * s.cellSize));
  cfg.mergeRegionArea = 400;  // cells; small regions are merged into neighbours, fewer slivers
  cfg.maxVertsPerPoly = DT_VERTS_PER_POLYGON;
  // These two are world distances, unlike the cell counts above: by default a height sample every
  // 0.6 m and an error of at most 0.05 m.
  cfg.detailSampleDist = 6.0f * s.cellSize;
  cfg.detailSampleMaxError = 1.0f * s.cellHeight;

  const float* verts = F(g.vertices[0]);
  const int nverts = static_cast<int>(g.vertices.size());
  const int ntris = static_cast<int>(g.TriangleCount());
  rcCalcBounds(verts, nverts, cfg.bmin, cfg.bmax);
  const float sizeX = cfg.bmax[0] - cfg.bmin[0], sizeZ = cfg.bmax[2] - cfg.bmin[2];
  // Tested on floats before rcCalcGridSize converts to int, where one far-away vertex could
  // overflow. The side tests come first, which keeps the two casts small. A 100 x 60 m scene at
  // 0.1 m needs about 1001 * 601 cells, some 0.6 million.
  if (sizeX / cfg.cs > kMaxGridSide || sizeZ / cfg.cs > kMaxGridSide ||
      static_cast<long long>(sizeX / cfg.cs + 1) * static_cast<long long>(sizeZ / cfg.cs + 1) > kMaxGridCells) {
    return "navmesh geometry spans " + Num(sizeX) + " x " + Num(sizeZ) + " m, too many cells of " +
           Num(cfg.cs) + " m (raise cellSize or leave far-away geometry out)";
  }
  // Span heights are stored in a few bits and Recast clamps what exceeds them, so upper floors of
  // taller geometry would collapse onto one level.
  if ((cfg.bmax[1] - cfg.bmin[1]) / cfg.ch >= RC_SPAN_MAX_HEIGHT) {
    return "navmesh geometry is " + Num(cfg.bmax[1] - cfg.bmin[1]) + " m tall, more than " +
           std::to_string(RC_SPAN_MAX_HEIGHT) + " cells of " + Num(cfg.ch) + " m";
  }
  // Rounds to the nearest whole cell, so a side shorter than half a cell becomes 0.
  rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
  // Recast indexes out of bounds on a grid without cells (a single wall, a sliver).
  if (cfg.width < 1 || cfg.height < 1) {
    return "navmesh geometry has no walkable surface: it is " + Num(sizeX) + " x " + Num(sizeZ) +
           " m seen from above, less than a cell of " + Num(cfg.cs) + " m";
  }

  std::unique_ptr<rcHeightfield, HeightfieldDeleter> solid(rcAllocHeightfield());
  if (!solid || !rcCreateHeightfield(&ctx, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch)) {
    return fail("navmesh build: cannot allocate the height field");
  }
  // Recast wants signed indices. The conversion keeps the values, since ValidateGeometry has
  // limited them to less than the vertex count, which itself fits in an int.
  std::vector<int> tris(g.indices.begin(), g.indices.end());
  std::vector<unsigned char> areas;
  MarkWalkable(g, s, areas);
  // Triangles without the walkable mark are rasterised as well, since walls and steep faces are
  // what blocks the way.
  if (!rcRasterizeTriangles(&ctx, verts, nverts, tris.data(), areas.data(), ntris, *solid, cfg.walkableClimb)) {
    return fail("navmesh build: rasterising the triangles failed");
  }
  // The order matters. This filter can make spans walkable again, such as kerbs within climbing
  // height, while the next two clear ledges and places without headroom; run last, it could bring
  // back spans they had cleared.
  rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid);
  rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid);
  rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid);

  std::unique_ptr<rcCompactHeightfield, CompactDeleter> chf(rcAllocCompactHeightfield());
  if (!chf || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf)) {
    return fail("navmesh build: building the compact height field failed");
  }
  // The compact field replaces the solid one from here on, so its memory is released before the
  // later stages allocate theirs.
  solid.reset();
  // Pulls the walkable area back from walls and drops by the agent radius, so that queries can
  // treat the agent as a point. It must precede the distance field and the regions, which are
  // built from what is left.
  if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf)) return fail("navmesh build: eroding by the agent radius failed");
  // Watershed regions: slowest of Recast's partitions but the cleanest polygons, and a single
  // arena-sized tile still builds quickly.
  if (!rcBuildDistanceField(&ctx, *chf)) return fail("navmesh build: distance field failed");
  // Reads the distance field built just before. The 0 means no border, as a lone tile has no
  // neighbours to join. A mergeRegionArea of 400 cells is 4 m² at 0.1 m.
  if (!rcBuildRegions(&ctx, *chf, 0, cfg.minRegionArea, cfg.mergeRegionArea)) {
    return fail("navmesh build: region partition failed");
  }

  std::unique_ptr<rcContourSet, ContourDeleter> cset(rcAllocContourSet());
  if (!cset || !rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset)) {
    return fail("navmesh build: tracing contours failed");
  }
  std::unique_ptr<rcPolyMesh, PolyMeshDeleter> pmesh(rcAllocPolyMesh());
  if (!pmesh || !rcBuildPolyMesh(&ctx, *cset, cfg.maxVertsPerPoly, *pmesh)) {
    return fail("navmesh build: building polygons failed");
  }
  std::unique_ptr<rcPolyMeshDetail, DetailDeleter> dmesh(rcAllocPolyMeshDetail());
  // Samples heights from the compact field, which therefore has to live until here, so that the
  // flat polygons can follow ramps and steps.
  if (!dmesh ||
      !rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *dmesh)) {
    return fail("navmesh build: building the height detail failed");
  }
  // Recast treats an empty mesh as success in the steps above, so the lack of polygons has to be
  // detected here.
  if (pmesh->npolys == 0) {
    return "navmesh geometry has no walkable surface for an agent of radius " + Num(s.agentRadius) +
           " m and height " + Num(s.agentHeight) + " m (floors missing, steeper than " +
           Num(s.agentMaxSlope) + " degrees, or too small)";
  }
  if (pmesh->nverts > 0xffff) {
    return "navmesh has " + std::to_string(pmesh->nverts) + " vertices, more than Detour's 65535 (raise cellSize)";
  }

  // Recast leaves the flags at zero, and the filter set in MakeMesh accepts only polygons carrying
  // kPolyWalkable; without this loop the queries would find nothing.
  for (int i = 0; i < pmesh->npolys; ++i) {
    if (pmesh->areas[i] == RC_WALKABLE_AREA) {
      pmesh->areas[i] = navdetail::kAreaGround;
      pmesh->flags[i] = navdetail::kPolyWalkable;
    }
  }

  // Borrows the arrays of pmesh and dmesh, which must stay alive until the tile is packed. Fields
  // left at zero mean tile (0, 0) and no off-mesh connections, which is also what ValidateTileData
  // insists on.
  dtNavMeshCreateParams p{};
  p.verts = pmesh->verts;
  p.vertCount = pmesh->nverts;
  p.polys = pmesh->polys;
  p.polyAreas = pmesh->areas;
  p.polyFlags = pmesh->flags;
  p.polyCount = pmesh->npolys;
  p.nvp = pmesh->nvp;
  p.detailMeshes = dmesh->meshes;
  p.detailVerts = dmesh->verts;
  p.detailVertsCount = dmesh->nverts;
  p.detailTris = dmesh->tris;
  p.detailTriCount = dmesh->ntris;
  // Detour takes these in metres, not in the cell counts that Recast was given.
  p.walkableHeight = s.agentHeight;
  p.walkableRadius = s.agentRadius;
  p.walkableClimb = s.agentMaxClimb;
  rcVcopy(p.bmin, pmesh->bmin);
  rcVcopy(p.bmax, pmesh->bmax);
  p.cs = cfg.cs;
  p.ch = cfg.ch;
  // With the tree, a nearest-polygon lookup skips whole groups of polygons; without it Detour
  // tests each polygon of the tile.
  p.buildBvTree = true;
  unsigned char* data = nullptr;
  int size = 0;
  // Detour allocates the buffer, so it is copied into the vector and then returned with dtFree,
  // not delete or free.
  if (!dtCreateNavMeshData(&p, &data, &size) || !data) return "navmesh build: packing the Detour tile failed";
  tile.assign(data, data + size);
  dtFree(data);
  return {};
}

// The tile stays owned by Impl (a vector), not by Detour, so built and loaded data are handled
// the same way.
std::string MakeMesh(std::vector<unsigned char> tile, const NavMeshSettings& s, std::unique_ptr<NavMesh::Impl>& out) {
  auto impl = std::make_unique<NavMesh::Impl>();
  impl->settings = s;
  // Moved into Impl before init, because Detour keeps pointing into these bytes. The vector must
  // not be resized or replaced while nav is in use.
  impl->tile = std::move(tile);
  impl->nav.reset(dtAllocNavMesh());
  impl->query.reset(dtAllocNavMeshQuery());
  if (!impl->nav || !impl->query) return "navmesh: out of memory";
  // The flags value 0 leaves out DT_TILE_FREE_DATA, so Detour will not try to free memory that
  // belongs to the vector.
  dtStatus st = impl->nav->init(impl->tile.data(), static_cast<int>(impl->tile.size()), 0);
  if (dtStatusFailed(st)) {
    if (st & DT_WRONG_MAGIC) return "navmesh tile has the wrong magic number";
    if (st & DT_WRONG_VERSION) return "navmesh tile has the wrong Detour version";
    return "navmesh: Detour rejected the tile";
  }
  st = impl->query->init(impl->nav.get(), navdetail::kQueryNodes);
  if (dtStatusFailed(st)) return "navmesh: cannot set up the query";
  // A polygon needs at least one included flag and no excluded one. The area cost of 1 makes path
  // cost equal to distance.
  impl->filter.setIncludeFlags(navdetail::kPolyWalkable);
  impl->filter.setExcludeFlags(0);
  impl->filter.setAreaCost(navdetail::kAreaGround, 1.0f);
  // Assigned only on success; after a failure the caller's pointer is untouched and the half-built
  // Impl is destroyed.
  out = std::move(impl);
  return {};
}

}  // namespace

NavMesh::NavMesh(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because deleting Impl needs its full type, which the public header only declares.
NavMesh::~NavMesh() = default;

// Validation comes before the cache lookup, so bad input gives the same error whether or not a
// file exists. Afterwards either mesh or error is set, while cache trouble goes to cacheNote
// alone.
NavMeshBuildResult NavMesh::Build(const NavGeometry& geometry, const NavMeshSettings& settings,
                                  const std::string& cacheDirectory) {
  NavMeshBuildResult r;
  if (std::string why = ValidateSettings(settings); !why.empty()) {
    r.error = why;
    return r;
  }
  if (std::string why = ValidateGeometry(geometry); !why.empty()) {
    r.error = why;
    return r;
  }
  std::unique_ptr<Impl> impl;
  uint64_t key = 0;
  if (!cacheDirectory.empty()) {
    key = navdetail::CacheKey(geometry, settings);
    r.cacheFile = navdetail::CacheFilePath(cacheDirectory, key);
    std::error_code ec;
    // The error_code overload does not throw on a file system error; such a file counts as absent
    // and the mesh is built.
    if (std::filesystem::exists(r.cacheFile, ec)) {
      std::vector<unsigned char> tile;
      std::string why = navdetail::ReadCacheFile(r.cacheFile, key, tile);
      if (why.empty()) why = MakeMesh(std::move(tile), settings, impl);
      if (why.empty()) {
        r.fromCache = true;
        // The constructor is private, so std::make_unique could not call it.
        r.mesh.reset(new NavMesh(std::move(impl)));
        return r;
      }
      impl.reset();
      r.cacheNote = "navmesh cache " + r.cacheFile + " rejected: " + why + "; rebuilt";
    }
  }
  std::vector<unsigned char> tile;
  if (std::string why = BuildTile(geometry, settings, tile); !why.empty()) {
    r.error = why;
    return r;
  }
  if (std::string why = MakeMesh(std::move(tile), settings, impl); !why.empty()) {
    r.error = why;
    return r;
  }
  if (!cacheDirectory.empty()) {
    // Runs after MakeMesh, so a tile that Detour refuses is not saved. A failed write adds to
    // cacheNote, which may already hold the reason an old file was rejected.
    if (std::string why = navdetail::WriteCacheFile(r.cacheFile, key, impl->tile); !why.empty()) {
      if (!r.cacheNote.empty()) r.cacheNote += "; ";
      r.cacheNote += "navmesh cache not written: " + why;
    }
  }
  r.mesh.reset(new NavMesh(std::move(impl)));
  return r;
}

// ---------------------------------------------------------------------------------------------
// Queries

namespace {

const dtMeshTile* OnlyTile(const NavMesh::Impl& m) {
  const dtNavMesh* nav = m.nav.get();
  // The mesh is initialised from one block of tile data, which gives it a single tile at index 0.
  return nav->getMaxTiles() > 0 ? nav->getTile(0) : nullptr;
}

// Detour wants a plain function for random numbers; the caller's source is parked here for
// the duration of one query.
thread_local const std::function<float()>* tUniform = nullptr;

// Detour turns 0 and 1 into points exactly on a polygon's corner or edge, where its own
// height lookup then fails; keeping a hair inside costs nothing visible.
float UniformBridge() {
  // Clamps first, then squeezes 0..1 into 0.001..0.999: 0.5 stays 0.5, while a draw of 7 counts as
  // 1 and becomes 0.999. Works only inside a UniformScope, as tUniform is null otherwise.
  float u = (*tUniform)();
  if (!(u >= 0.0f)) u = 0.0f;  // also catches NaN
  if (u > 1.0f) u = 1.0f;
  return 0.001f + 0.998f * u;
}

// Random-point queries may still fail on a sliver polygon; a few more draws keep the result
// reproducible, as they come from the same source.
constexpr int kRandomAttempts = 4;

// Stores a pointer, not a copy, so the function must outlive the scope. The destructor clears it
// on early returns and exceptions too. It resets to null and not to a previous value, so scopes
// must not be nested.
struct UniformScope {
  explicit UniformScope(const std::function<float()>& f) { tUniform = &f; }
  ~UniformScope() { tUniform = nullptr; }
};

}  // namespace

const NavMeshSettings& NavMesh::Settings() const { return impl_->settings; }

int NavMesh::PolygonCount() const {
  const dtMeshTile* t = OnlyTile(*impl_);
  return t && t->header ? t->header->polyCount : 0;
}

Vec3 NavMesh::BoundsMin() const {
  const dtMeshTile* t = OnlyTile(*impl_);
  return t && t->header ? V(t->header->bmin) : Vec3{};
}

Vec3 NavMesh::BoundsMax() const {
  const dtMeshTile* t = OnlyTile(*impl_);
  return t && t->header ? V(t->header->bmax) : Vec3{};
}

std::optional<Vec3> NavMesh::NearestPoint(Vec3 p, Vec3 halfExtents) const {
  dtPolyRef ref = 0;
  Vec3 out;
  const dtStatus st = impl_->query->findNearestPoly(F(p), F(halfExtents), &impl_->filter, &ref, F(out));
  // Detour reports success even when the box contains no polygon and leaves the reference at 0, so
  // both have to be tested.
  if (dtStatusFailed(st) || !ref) return std::nullopt;
  return out;
}

bool NavMesh::IsOnMesh(Vec3 p, float maxHeightOffset) const {
  // Narrow sideways: a point beside the mesh edge is off it, however close.
  const Vec3 ext{0.05f, std::max(maxHeightOffset, 0.0f), 0.05f};
  dtPolyRef ref = 0;
  Vec3 out;
  bool over = false;
  const dtStatus st = impl_->query->findNearestPoly(F(p), F(ext), &impl_->filter, &ref, F(out), &over);
  // The small box only picks candidates; `over` confirms that p is inside the outline seen from
  // above. With a maxHeightOffset of 0.5, a point 0.3 m above the surface passes, and a negative
  // offset gives false.
  return dtStatusSucceed(st) && ref && over && std::fabs(out.y - p.y) <= maxHeightOffset;
}

// Snaps both ends to the mesh, finds a corridor of polygons, then pulls a string through it to get
// the corners. The status is written last, so each early return yields kNone without corners.
NavPath NavMesh::FindPath(Vec3 from, Vec3 to) const {
  NavPath path;
  dtNavMeshQuery& q = *impl_->query;
  const dtQueryFilter& f = impl_->filter;
  dtPolyRef startRef = 0, endRef = 0;
  Vec3 start, end;
  if (dtStatusFailed(q.findNearestPoly(F(from), F(kDefaultHalfExtents), &f, &startRef, F(start))) || !startRef ||
      dtStatusFailed(q.findNearestPoly(F(to), F(kDefaultHalfExtents), &f, &endRef, F(end))) || !endRef) {
    return path;
  }
  dtPolyRef polys[navdetail::kMaxPathPolys];
  int npolys = 0;
  const dtStatus st = q.findPath(startRef, endRef, F(start), F(end), &f, polys, &npolys, navdetail::kMaxPathPolys);
  if (dtStatusFailed(st) || npolys == 0) return path;
  // Detour also reports success for a corridor that stops short of an unreachable goal or is cut
  // at kMaxPathPolys. Comparing the last polygon with the goal's catches the cut case, which does
  // not carry the partial flag.
  const bool partial = (st & DT_PARTIAL_RESULT) || polys[npolys - 1] != endRef;
  if (partial) {
    Vec3 closest;
    // The end point has to lie in the corridor's last polygon before the corners are computed, so
    // it moves to that polygon's closest point.
    if (dtStatusFailed(q.closestPointOnPoly(polys[npolys - 1], F(end), F(closest), nullptr))) return path;
    end = closest;
  }
  float pts[navdetail::kMaxCorners * 3];
  int npts = 0;
  if (dtStatusFailed(q.findStraightPath(F(start), F(end), polys, npolys, pts, nullptr, nullptr, &npts,
                                        navdetail::kMaxCorners)) ||
      npts == 0) {
    return path;
  }
  path.corners.reserve(npts);
  for (int i = 0; i < npts; ++i) path.corners.push_back(V(pts + 3 * i));
  path.status = partial ? NavPathStatus::kPartial : NavPathStatus::kComplete;
  return path;
}

NavRaycastHit NavMesh::Raycast(Vec3 from, Vec3 to) const {
  NavRaycastHit hit;
  dtNavMeshQuery& q = *impl_->query;
  dtPolyRef startRef = 0;
  Vec3 start;
  if (dtStatusFailed(q.findNearestPoly(F(from), F(kDefaultHalfExtents), &impl_->filter, &startRef, F(start))) ||
      !startRef) {
    hit.blocked = true;
    hit.fraction = 0;
    hit.point = from;
    return hit;
  }
  dtPolyRef visited[navdetail::kMaxPathPolys];
  int nvisited = 0;
  float t = 0;
  Vec3 normal;
  const dtStatus st = q.raycast(startRef, F(start), F(to), &impl_->filter, &t, F(normal), visited, &nvisited,
                                navdetail::kMaxPathPolys);
  if (dtStatusFailed(st)) {
    hit.blocked = true;
    hit.fraction = 0;
    hit.point = start;
    return hit;
  }
  // t is FLT_MAX when the ray reaches its end.
  hit.blocked = t <= 1.0f;
  hit.fraction = hit.blocked ? t : 1.0f;
  hit.normal = hit.blocked ? normal : Vec3{};
  // Uses the snapped start: from x = 0 towards x = 10 with t = 0.25 the ray stops at x = 2.5.
  hit.point = start + (to - start) * hit.fraction;
  float h = hit.point.y;
  // The interpolated height leans towards to.y, which may be far from the floor, so the height of
  // the last polygon visited replaces it. If that lookup fails, the interpolated value stays.
  if (nvisited > 0 && dtStatusSucceed(q.getPolyHeight(visited[nvisited - 1], F(hit.point), &h))) hit.point.y = h;
  return hit;
}

std::optional<Vec3> NavMesh::RandomPoint(const std::function<float()>& uniform) const {
  UniformScope scope(uniform);
  // Stops at the first success, so the number of values drawn can differ between calls; this
  // matters to code sharing the generator.
  for (int attempt = 0; attempt < kRandomAttempts; ++attempt) {
    dtPolyRef ref = 0;
    Vec3 out;
    const dtStatus st = impl_->query->findRandomPoint(&impl_->filter, UniformBridge, &ref, F(out));
    if (dtStatusSucceed(st) && ref) return out;
  }
  return std::nullopt;
}

std::optional<Vec3> NavMesh::RandomPointNear(Vec3 center, float radius,
                                             const std::function<float()>& uniform) const {
  dtNavMeshQuery& q = *impl_->query;
  dtPolyRef startRef = 0;
  Vec3 start;
  // Comes before any draw, so a centre far from the mesh returns nothing and leaves the
  // generator's sequence unchanged.
  if (dtStatusFailed(q.findNearestPoly(F(center), F(kDefaultHalfExtents), &impl_->filter, &startRef, F(start))) ||
      !startRef) {
    return std::nullopt;
  }
  UniformScope scope(uniform);
  for (int attempt = 0; attempt < kRandomAttempts; ++attempt) {
    dtPolyRef ref = 0;
    Vec3 out;
    // Spreads from the start polygon through linked neighbours that touch the circle, which leaves
    // out unconnected islands. The point may be anywhere in the chosen polygon, even outside the
    // circle. A negative radius counts as 0.
    const dtStatus st = q.findRandomPointAroundCircle(startRef, F(start), std::max(radius, 0.0f), &impl_->filter,
                                                      UniformBridge, &ref, F(out));
    if (dtStatusSucceed(st) && ref) return out;
  }
  return std::nullopt;
}

std::vector<std::vector<Vec3>> NavMesh::DebugPolygons() const {
  std::vector<std::vector<Vec3>> out;
  const dtMeshTile* t = OnlyTile(*impl_);
  if (!t || !t->header) return out;
  out.reserve(t->header->polyCount);
  for (int i = 0; i < t->header->polyCount; ++i) {
    const dtPoly& p = t->polys[i];
    if (p.getType() != DT_POLYTYPE_GROUND) continue;
    std::vector<Vec3>& poly = out.emplace_back();
    // Polygon corners are indices into a flat float array, so vertex 4 occupies floats 12 to 14.
    for (int j = 0; j < p.vertCount; ++j) poly.push_back(V(&t->verts[p.verts[j] * 3]));
  }
  return out;
}

}  // namespace sk
