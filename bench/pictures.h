// Deterministic test pictures shared by the benchmarks.
#pragma once

#include "regionlab/unitRegion.h"

#include <cstdint>
#include <string>

namespace regionlab::bench {

enum class PictureKind { OneColour, Gradient, Noise, Maze };

const char* Name(PictureKind kind);

// A size x size picture of the kind; Seed() gives the seed the benchmarks start from.
TBitmap32 MakePicture(PictureKind kind, std::int32_t size, std::uint32_t randomSeed = 12345);
void Seed(PictureKind kind, std::int32_t size, std::int32_t& x, std::int32_t& y);

} // namespace regionlab::bench
