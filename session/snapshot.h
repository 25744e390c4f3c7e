// Top-down pictures of an arena while a match runs: walls and cover, the bases and their gates,
// the navigation mesh, the patrol points, every fighter by team with its view cone, id and
// path, projectiles, turrets and medkits. North (+z) is up, east (+x) right.
#pragma once

#include <string>
#include <vector>

namespace sk {

class World;

class Snapshotter {
 public:
  // Writes DIR/tNNNN.N.png every `everySeconds` of scene time (from the first period on).
  Snapshotter(World& world, std::string directory, double everySeconds);

  // After each frame: writes a picture when one is due. False (with the reason) when writing
  // failed; the caller reports it once and stops taking pictures.
  bool AfterFrame(double sceneSeconds, std::string& error);
  // One picture now, at `path`.
  bool Write(const std::string& path, double sceneSeconds, std::string& error);
  const std::vector<std::string>& written() const { return written_; }

  static constexpr int kPixelsPerMetre = 10;

 private:
  World& world_;
  std::string dir_;
  double every_;
  double next_;
  std::vector<std::string> written_;
};

}  // namespace sk
