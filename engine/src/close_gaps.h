// Close gaps: from the region a growth took (R0), the part of it that belongs to the seed's
// cell (the rule is in the engine's header, above TToolOptions). One byte per pixel of R0's box,
// padded by one wall pixel all round, so that every step to a neighbour stays inside it.
#pragma once

#include "kernels.h"
#include "neighbours.h"
#include "planes.h"

#include <cstdint>
#include <vector>

namespace regionlab::detail {

// What a pixel of the field is.
enum : std::uint8_t {
    kInR0 = 1,     // in the region without the option; every other pixel is a wall
    kCore = 2,     // a disc of diameter N + 1 fits around it
    kSeedCore = 4, // core of the seed's cell
    kTaken = 8,    // in the region: nearer the seed's cell than any other core, or as near
    kOther = 16,   // reached first from another cell's core (or such core itself)
    kSeen = 32,    // reached by the walk from the seed to its nearest core
};

struct TGapField {
    std::int32_t Left = 0, Top = 0;        // the picture's pixel at field pixel (1, 1)
    std::int32_t Width = 0, Height = 0;    // the padded field's
    std::int32_t SeedCoreAt = -1;          // the core pixel the seed's cell was flooded from
    int Gap = 0;                           // N
    std::int64_t CoreCount = 0, Count = 0; // core pixels; pixels taken
    TBox Taken; // the box of the pixels taken, in the picture's columns and rows
    std::vector<std::uint8_t> State; // Width x Height

    std::int32_t Index(std::int32_t x, std::int32_t y) const noexcept {
        return (y - Top + 1) * Width + (x - Left + 1);
    }
    bool Holds(std::int32_t x, std::int32_t y) const noexcept {
        return x >= Left && y >= Top && x < Left + Width - 2 && y < Top + Height - 2;
    }
};

// Makes the field of R0 (the region bits of Planes within Box, which holds them all) and its
// core for gaps of Gap pixels (1..64). May throw bad_alloc.
void BuildGapField(TGapField& Field, const TRegionPlanes& Planes, const TBox& Box, int Gap);

// The core pixel the seed's cell is flooded from (field index; -1 when R0 has no core).
std::int32_t NearestCore(TGapField& Field, std::int32_t X, std::int32_t Y, TReach Reach);

// Marks the pixels of the region for the seed's cell flooded from core pixel From (or, for -1,
// all of R0) as kTaken and sets Count; clears what an earlier call marked first.
void TakeCell(TGapField& Field, std::int32_t From, TReach Reach);

// Clears the region bits of the pixels of R0 that were not taken.
void DropUntaken(const TGapField& Field, TRegionPlanes& Planes);

} // namespace regionlab::detail
