// Watches, once a second of battle, whether each living fighter stands on the navigation mesh
// and whether it moves, so a match's summary shows a fighter stuck off the mesh or in a corner.
#pragma once

#include <array>
#include <cstddef>

namespace sk {

class World;

class NavWatch {
 public:
  struct Fighter {
    double offMeshSeconds = 0;       // alive, in battle, not over the mesh
    double longestStillSeconds = 0;  // alive, in battle, within 0.5 m of one spot
  };
  explicit NavWatch(World& world) : world_(world) {}
  void AfterFrame();
  const Fighter& fighter(int id) const { return fighters_.at(std::size_t(id)); }

 private:
  struct Track {
    bool alive = false;
    float x = 0, z = 0;
    double stillSince = 0;
  };
  World& world_;
  double next_ = 0;
  std::array<Fighter, 10> fighters_{};
  std::array<Track, 10> tracks_{};
};

}  // namespace sk
