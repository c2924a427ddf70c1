// The show's terrain: a 1024 x 1024 height map of smooth fractal hills, valleys, lakes and a ring
// of mountains that hides the map's edges, and the colour map that belongs to it (height and slope
// bands with baked sun light, shadows and hollows). Where the landscape flight's camera can go, the
// ground is a gently sloping valley floor, so the camera, 3 units over a single sample, stays above
// it. Deterministic for a given seed.
#pragma once

#include <cstdint>
#include <vector>

constexpr int TERRAIN_SIDE = 1024;

struct Terrain {
    std::vector<uint8_t> height; // TERRAIN_SIDE^2 samples, row 0 first, sample (x, z) at z * side + x
    std::vector<uint8_t> colour; // the same layout, three bytes red, green, blue per sample
};

Terrain GenerateTerrain(uint32_t seed);

// Height byte of the sea and lake floors; everything at or below it is water.
constexpr int TERRAIN_WATER_LEVEL = 34;
