/*
 * Fills square RGBA images texel by texel from hashed noise and simple shapes. For each texel a
 * switch on the pattern works out three brightness factors, where 1 means the material's own
 * colour, and the end of the loop stores them halved as bytes. Organic detail comes from summed
 * octaves of lattice noise, joints and panel lines from fractions of the scaled coordinates.
 * Nothing is kept between calls, so one pattern and size give the same picture again.
 */
#include "platform/render/textures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace sk::render {

namespace {

// Unsigned arithmetic lets the products wrap and takes negative coordinates. The low 24 bits fit a
// float exactly, so the result runs from 0 to 1, both included.
float Hash(int x, int y, int seed) {
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return float((h ^ (h >> 16)) & 0xFFFFFF) / float(0xFFFFFF);
}

// Value noise that repeats every `period` lattice cells, so the texture tiles.
float Noise(float x, float y, int period, int seed) {
  int ix = int(std::floor(x)), iy = int(std::floor(y));
  float fx = x - float(ix), fy = y - float(iy);
  auto w = [&](int i, int j) {
    // The second remainder brings negative cells into range: with period 4, cell -1 becomes 3 and
    // cell 4 becomes 0, so opposite edges share corners.
    int a = ((ix + i) % period + period) % period, b = ((iy + j) % period + period) % period;
    return Hash(a, b, seed);
  };
  // These weights have no slope at the lattice lines, which hides creases between cells.
  float ux = fx * fx * (3 - 2 * fx), uy = fy * fy * (3 - 2 * fy);
  float top = w(0, 0) + (w(1, 0) - w(0, 0)) * ux, bottom = w(0, 1) + (w(1, 1) - w(0, 1)) * ux;
  return top + (bottom - top) * uy;
}

// Octaves of noise over a square of `cells` lattice cells.
float Fbm(float u, float v, int cells, int seed) {
  // The weights add up to 0.875, the upper bound of the result. Each octave wraps at its own cell
  // count, so the sum tiles over u and v from 0 to 1.
  return 0.5f * Noise(u * float(cells), v * float(cells), cells, seed) +
         0.25f * Noise(u * float(cells * 2), v * float(cells * 2), cells * 2, seed + 1) +
         0.125f * Noise(u * float(cells * 4), v * float(cells * 4), cells * 4, seed + 2);
}

// The edges may be given in falling order: Smooth(1, 0.94, 0.97) has t = 0.5 and returns 0.5. They
// must differ, or the division is by zero.
float Smooth(float a, float b, float x) {
  float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

}  // namespace

Texture MakePattern(int pattern, int size) {
  Texture t;
  t.size = size;
  t.rgba.resize(size_t(size) * size_t(size) * 4);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      float u = (float(x) + 0.5f) / float(size), v = (float(y) + 0.5f) / float(size);
      float r = 1, g = 1, b = 1;
      switch (pattern) {
        case kGround: {  // 16 m: grass, worn patches, a faint 4 m slab grid
          float grass = Fbm(u, v, 6, 1);
          float detail = Fbm(u, v, 40, 5);
          float k = 0.82f + 0.33f * grass;
          r = g = b = k * (0.92f + 0.16f * detail);
          // Worn patches gain up to 15% red and 6.6% blue while green stays, which warms the grey.
          float worn = Smooth(0.6f, 0.75f, Fbm(u, v, 2, 9)) * 0.6f;
          r *= 1 + 0.25f * worn, b *= 1 + 0.11f * worn;
          float gu = std::fabs(std::fmod(u * 4, 1.0f) - 0.5f), gv = std::fabs(std::fmod(v * 4, 1.0f) - 0.5f);
          float line = Smooth(0.485f, 0.5f, std::max(gu, gv));
          r *= 1 - 0.07f * line, g *= 1 - 0.07f * line, b *= 1 - 0.07f * line;
          break;
        }
        case kBricks: {  // 2.5 m: four bricks wide, eight rows
          float bx = u * 4, by = v * 8;
          int row = int(std::floor(by));
          // Odd rows shift by half a brick. At u = 0.95 such a row has bx = 4.3, and the remainder
          // by 4 below gives brick 0's tone, matching its other half at the left edge.
          bx += 0.5f * float(row % 2);
          float fx = bx - std::floor(bx), fy = by - std::floor(by);
          float mortar = (fx > 0.06f ? 1.0f : 0.0f) * (fy > 0.08f ? 1.0f : 0.0f);
          float tone = 0.85f + 0.3f * Hash(int(std::floor(bx)) % 4, row, 3);
          float k = mortar > 0 ? tone : 0.55f;
          k *= 0.9f + 0.2f * Noise(u * 24, v * 24, 24, 4);
          r = g = b = k;
          break;
        }
        case kPlanks: {  // 1 m: three planks with seams
          float py = v * 3, fy = py - std::floor(py);
          float seam = Smooth(0.0f, 0.06f, fy) * Smooth(1.0f, 0.94f, fy);
          // Steps of five lattice rows give each plank its own grain: rows 0 and 1, 5 and 6, 10
          // and 11.
          float grain = 0.85f + 0.25f * Noise(u * 16, std::floor(py) * 5 + fy * 0.5f, 16, 6);
          r = g = b = grain * (0.6f + 0.4f * seam);
          break;
        }
        case kMetal: {  // 1 m: brushed, panel lines every 2/3 m
          float fu = std::fabs(std::fmod(u * 1.5f, 1.0f) - 0.5f), fv = std::fabs(std::fmod(v * 1.5f, 1.0f) - 0.5f);
          float line = Smooth(0.47f, 0.5f, std::max(fu, fv));
          float brush = 0.9f + 0.12f * Noise(u * 64, v * 4, 64, 7);
          r = g = b = brush * (1 - 0.35f * line);
          break;
        }
        case kStone: {  // two blocks by two rows
          float bx = u * 2, by = v * 2;
          int row = int(std::floor(by));
          bx += 0.5f * float(row % 2);
          float fx = bx - std::floor(bx), fy = by - std::floor(by);
          float m = Smooth(0.0f, 0.05f, fx) * Smooth(0.0f, 0.05f, fy);
          // The column's low bit picks seed 8 or 9, so neighbours differ, while column 2 of the
          // shifted row matches column 0 across the edge.
          float k = (0.7f + 0.3f * m) * (0.85f + 0.3f * Fbm(u, v, 6, 8 + (int(std::floor(bx)) & 1)));
          r = g = b = k;
          break;
        }
        case kTiles: {  // 4 m: two slabs by two
          float fu = u * 2 - std::floor(u * 2), fv = v * 2 - std::floor(v * 2);
          float m = Smooth(0.0f, 0.04f, fu) * Smooth(0.0f, 0.04f, fv);
          float k = (0.8f + 0.2f * Hash(int(u * 2), int(v * 2), 11)) * (0.65f + 0.35f * m);
          k *= 0.95f + 0.1f * Noise(u * 32, v * 32, 32, 12);
          r = g = b = k;
          break;
        }
        case kClouds: {  // the sky's cloud cover, tiling
          float c = 0.55f * Noise(u * 4, v * 4, 4, 13) + 0.3f * Noise(u * 9, v * 9, 9, 14) +
                    0.15f * Noise(u * 19, v * 19, 19, 15);
          // Doubling cancels the halved storage: full cover is stored as 255, and the sky shader
          // uses the red channel directly as 0 to 1.
          r = g = b = Smooth(0.5f, 0.8f, c) * 2;
          break;
        }
        case kNoise: {  // the effects' rolling noise: three octaves, 0 to 0.875 as read back
          // The eight cells go with the factor 0.125 in the fragment shader's fbm, which makes one
          // unit there one cell; change both together.
          r = g = b = 2 * Fbm(u, v, 8, 21);
          break;
        }
        default: break;
      }
      // Stored halved: 128 is "the material's own colour", up to twice as bright.
      unsigned char* p = &t.rgba[(size_t(y) * size_t(size) + size_t(x)) * 4];
      // Clamping comes before the cast because converting an out-of-range float to a byte is
      // undefined; factors above 2 saturate at 255.
      p[0] = (unsigned char)std::clamp(r * 127.5f, 0.0f, 255.0f);
      p[1] = (unsigned char)std::clamp(g * 127.5f, 0.0f, 255.0f);
      p[2] = (unsigned char)std::clamp(b * 127.5f, 0.0f, 255.0f);
      p[3] = 255;
    }
  return t;
}

}  // namespace sk::render
