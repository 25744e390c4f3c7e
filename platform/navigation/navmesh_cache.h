// The navmesh cache file: one Detour tile behind a small header. Internal to this folder.
//
// Layout (native byte order; the key covers the byte order, so a file from another machine
// kind is simply foreign):
//   CacheHeader, then dataSize bytes of Detour tile data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/navigation/navmesh.h"

namespace sk::navdetail {

// Bump whenever the build pipeline or its fixed parameters change, so old files are rebuilt.
constexpr uint32_t kCacheFormatVersion = 1;

uint64_t Fnv1a(const void* data, size_t size, uint64_t hash = 0xcbf29ce484222325ull);

// Hash of everything that decides the mesh: geometry, settings, pipeline and Detour versions.
uint64_t CacheKey(const NavGeometry& geometry, const NavMeshSettings& settings);
std::string CacheFilePath(const std::string& directory, uint64_t key);

// Reads `path` into `tile` after checking header, key, size, checksum and the tile's own
// structure. Returns an empty string on success, else why the file was rejected.
std::string ReadCacheFile(const std::string& path, uint64_t key, std::vector<unsigned char>& tile);

// Checks that Detour tile data is self-consistent (counts, sizes, indices), so that a file
// which passes the checksum but was written by another layout cannot send Detour out of
// bounds. Returns an empty string when it is sound.
std::string ValidateTileData(const unsigned char* data, size_t size);

// Writes through a temporary file in the same directory and a rename, so a reader never sees
// half a file. Returns an empty string on success, else what failed.
std::string WriteCacheFile(const std::string& path, uint64_t key, const std::vector<unsigned char>& tile);

}  // namespace sk::navdetail
