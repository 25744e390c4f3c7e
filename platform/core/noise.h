// Smooth two-dimensional gradient noise with values in [0, 1] (0.5 on the lattice points).
#pragma once

namespace sk {

float Perlin(float x, float y);

}  // namespace sk
