// Deterministic test pictures shared by the benchmarks.
#pragma once

#include "regionlab/unitRegion.h"

#include <cstdint>
#include <string>

namespace regionlab::bench {

// HalfNoise: the two colours of Noise, one pixel in two white, which percolates over eight
// neighbours but not over four (the 8-connected comparison).
enum class PictureKind { OneColour, Gradient, Noise, Maze, HalfNoise };

const char* Name(PictureKind kind);

// A size x size picture of the kind; Seed() gives the seed the benchmarks start from.
TBitmap32 MakePicture(PictureKind kind, std::int32_t size, std::uint32_t randomSeed = 12345);
void Seed(PictureKind kind, std::int32_t size, std::int32_t& x, std::int32_t& y);

// Line art for close gaps: black lines of 2 or 3 pixels with grey antialiased edges on white,
// along a grid of Cell x Cell cells; every other wall between two crossings, at random, has a
// gap of 1 to MaxGap pixels cut out of it, and one cell in four holds a wedge (two lines from a
// point, 10 to 30 degrees apart) and one in eight a ring.
TBitmap32 LineArt(std::int32_t size, std::int32_t Cell, std::int32_t MaxGap,
                  std::uint32_t randomSeed = 12345);

} // namespace regionlab::bench
