// The bit planes a growth works on, and each thread's kept copy of them.
//
// Two planes, kept word by word side by side so that one cache line holds both for the same 64
// pixels: the test plane holds the result of the tool's test for the words of a row classified
// so far, the region plane the pixels taken. A pixel is open when it passes and is not taken yet.
#pragma once

#include "words.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <memory>

namespace regionlab::detail {

// Word wd of row y of the test plane is Row(y)[2 * wd], of the region plane Row(y)[2 * wd + 1].
// Bits past the last column are always clear.
class TRegionPlanes {
public:
    static constexpr std::int32_t Step = 2; // words from one word of a plane to its next

    // Makes the planes all clear for a picture of columns x rows; may throw bad_alloc, leaving
    // them as they were. The storage of the last call is kept, all clear, and used again for a
    // picture that needs no more and not much less: a fresh allocation costs a page fault per
    // 4 KiB when first written, far more than clearing the words a call has touched. A fresh
    // one is asked for already clear, so that its pages are taken only as words are written: a
    // fill in place that never hands over costs none of them.
    void Prepare(std::int32_t columns, std::int32_t rows);

    // Clears words first..last - 1 of both planes of row y.
    void ClearWords(std::int32_t y, std::int32_t first, std::int32_t last) noexcept {
        std::fill(Row(y) + std::size_t(first) * Step, Row(y) + std::size_t(last) * Step, Word(0));
    }

    std::int32_t WordsPerRow() const noexcept { return words_; }
    std::size_t Stride() const noexcept { return std::size_t(words_) * Step; }
    Word* Row(std::int32_t y) noexcept { return bits_.get() + std::size_t(y) * Stride(); }
    const Word* Row(std::int32_t y) const noexcept {
        return bits_.get() + std::size_t(y) * Stride();
    }
    // The region's words of row y, Step apart.
    const Word* RegionRow(std::int32_t y) const noexcept { return Row(y) + 1; }

private:
    struct TFree {
        void operator()(Word* p) const noexcept { std::free(p); }
    };
    std::int32_t words_ = 0;
    std::size_t size_ = 0; // words
    std::unique_ptr<Word[], TFree> bits_;
};

// The calling thread's planes, all clear between calls. Each thread has its own, so threads may
// grow regions at the same time; a thread runs one call at a time.
TRegionPlanes& ThreadPlanes() noexcept;

// The open pixels of word wd of a row of the planes.
inline Word OpenBits(const Word* row, std::int32_t wd) noexcept {
    return row[2 * wd] & ~row[2 * wd + 1];
}

} // namespace regionlab::detail
