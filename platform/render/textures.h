// The arena's textures, made at start-up from noise and shapes instead of read from files:
// each tiles, and holds a brightness around the material's own colour (128 = that colour).
#pragma once

#include <vector>

namespace sk::render {

// Patterns and the world size one texture covers (metres), as the lit shader samples them.
enum Pattern { kPlain = 0, kGround = 1, kBricks = 2, kBase = 3, kPlanks = 4, kMetal = 5, kStone = 6, kTiles = 7,
               kClouds = 8, kNoise = 9, kPatternCount = 10 };

struct Texture {
  int size = 0;
  std::vector<unsigned char> rgba;
};

Texture MakePattern(int pattern, int size);

}  // namespace sk::render
