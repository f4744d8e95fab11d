// Close gaps: from the region a growth took (R0), the part of it that belongs to the seed's
// cell (the rule is in the engine's header, above TToolOptions). The field is R0's box as bit
// planes, a word per 64 pixels on the picture's own word boundaries, padded by one wall word on
// each side and one wall row above and below, so that every step to a neighbour stays inside it.
// R0 and the core are kept for the whole box, what the walks mark only where they walked.
#pragma once

#include "kernels.h"
#include "neighbours.h"
#include "planes.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

namespace regionlab::detail {

// R0 and its core, over the whole box.
struct alignas(16) TGapWord {
    Word InR0 = 0; // in the region without the option; every other pixel is a wall
    Word Core = 0; // a disc of diameter N + 1 fits around it
};

// What the walks mark, all clear outside the box they walked (TGapField::Walked).
struct TWalkWord {
    Word Taken; // in the region: nearer the seed's cell than any other core, or as near
    Word Other; // reached first from another cell's core (or such core itself)
    // scratch, clear between walks: each side's wave front and next wave
    Word FrontS, FrontO, NextS, NextO;
};

// Storage that reads as clear until written and costs nothing till then: fresh pages come from
// the system clear, so a walk near the seed faults in only the pages it writes, however large
// the box. Its users clear what they wrote.
class TClearWords {
public:
    TClearWords() = default;
    TClearWords(const TClearWords&) = delete;
    TClearWords& operator=(const TClearWords&) = delete;
    ~TClearWords() { std::free(data_); }
    // Room for Count words, all clear where the last user cleared them. May throw bad_alloc.
    void Reserve(std::size_t Count) {
        if (Count <= size_ && size_ / 4 <= Count)
            return;
        std::free(data_);
        data_ = nullptr;
        size_ = 0;
        data_ = static_cast<TWalkWord*>(
            std::calloc(std::max<std::size_t>(Count, 1), sizeof(TWalkWord)));
        if (data_ == nullptr)
            throw std::bad_alloc();
        size_ = Count;
    }
    TWalkWord* Data() noexcept { return data_; }
    const TWalkWord* Data() const noexcept { return data_; }

private:
    TWalkWord* data_ = nullptr;
    std::size_t size_ = 0;
};

// Rows Top..Bottom, words First..Last of a row, in the field; empty when Bottom < Top.
struct TWordBox {
    std::int32_t Top = 0, Bottom = -1, First = 0, Last = -1;
};

struct TGapField {
    std::int32_t Left = 0, Top = 0;        // the picture's pixel at the field's word 1, row 1
    std::int32_t Words = 0, Height = 0;    // words of a padded row; padded rows
    std::int64_t SeedCoreAt = -1;          // the core pixel the seed's cell was flooded from
    int Gap = 0;                           // N
    std::int64_t CoreCount = 0, Count = 0; // core pixels; pixels taken
    TBox Taken;                  // the box of the pixels taken, in the picture's columns and rows
    TWordBox Walked;             // the words where Taken or Other may be set
    std::vector<TGapWord> Cells; // Words x Height
    TClearWords Walk;            // Words x Height
    // the walks' lists of words, with room for every word, so that no walk stops half way
    std::vector<std::uint32_t> List, Next, Seen;

    // The field's pixel of picture pixel (x, y): word index * 64 + bit.
    std::int64_t Pixel(std::int32_t x, std::int32_t y) const noexcept {
        const std::int64_t row = std::int64_t(y - Top + 1) * Words;
        return (row + 1) * kWordBits + (std::int64_t(x) - Left);
    }
    bool Holds(std::int32_t x, std::int32_t y) const noexcept {
        return x >= Left && y >= Top && std::int64_t(x) < Left + std::int64_t(Words - 2) * 64 &&
               y < Top + Height - 2;
    }
    bool Has(std::int64_t Pixel, Word TGapWord::*Plane) const noexcept {
        return (Cells[std::size_t(Pixel >> 6)].*Plane >> (Pixel & 63)) & 1;
    }
    bool IsTaken(std::int64_t Pixel) const noexcept {
        return (Walk.Data()[std::size_t(Pixel >> 6)].Taken >> (Pixel & 63)) & 1;
    }
};

// Makes the field of R0 (the region bits of Planes within Box, which holds them all) and its
// core for gaps of Gap pixels (1..64). May throw bad_alloc.
void BuildGapField(TGapField& Field, const TRegionPlanes& Planes, const TBox& Box, int Gap);

// The core pixel the seed's cell is flooded from (a field pixel; -1 when R0 has no core).
std::int64_t NearestCore(TGapField& Field, std::int32_t X, std::int32_t Y, TReach Reach);

// Marks the pixels of the region for the seed's cell flooded from core pixel From (or, for -1,
// all of R0) as taken and sets Count and Taken; clears what an earlier call marked first.
void TakeCell(TGapField& Field, std::int64_t From, TReach Reach);

// Clears the region bits of the pixels of R0 that were not taken.
void DropUntaken(const TGapField& Field, TRegionPlanes& Planes);

// Sets the test and region bits of the pixels taken (on planes all clear there).
void LoadTaken(const TGapField& Field, TRegionPlanes& Planes);

} // namespace regionlab::detail
