// The visuals a renderer draws, kept as they come and go: a MeshVisual registers here when it
// becomes active and enabled and leaves when it is disabled or destroyed, as a collider does
// with the physics scene. A renderer then walks these and not every object of the world, and
// keeps what it worked out for each (its mesh and material, found by name once) in the
// visual's entry until the names change.
//
// A world has one only where something draws it (the window client's renderer adds it on its
// first frame); headless runs have none and pay nothing but a failed service lookup.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/core/world.h"

namespace sk {

class MeshVisual;

class RenderScene : public Service {
 public:
  // What a renderer worked out for a visual, and the names it worked it out from: when the
  // visual's shape or first material differs from these, it is worked out again.
  struct Resolved {
    std::string shape, material;
    const void* mesh = nullptr;      // the renderer's mesh, or null: none of that name
    const void* look = nullptr;      // the renderer's material
    const void* figure = nullptr;    // the renderer's figure, for a posed one
    int team = 0;
    bool valid = false;
  };
  struct Entry {
    MeshVisual* visual = nullptr;
    Resolved resolved;
  };

  // In the order the objects were made (their serial), the order a walk of the world meets them.
  const std::map<uint64_t, Entry>& visuals() const { return visuals_; }
  std::map<uint64_t, Entry>& visuals() { return visuals_; }

  // MeshVisual's hooks.
  void Add(MeshVisual& v);
  void Remove(MeshVisual& v);

  // Registers every visual already active and enabled in `w` (a scene added after its objects).
  void AddExisting(World& w);

 private:
  std::map<uint64_t, Entry> visuals_;
};

}  // namespace sk
