// Hooks for the engine's tests, which drive paths a small picture or a single processor would not
// reach. Not part of the library's interface: the installed header does not have them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace regionlab {

// Caps the store of pending seeds at Entries (0 restores the default, a quarter byte per pixel).
// Seeds that do not fit are recovered by sweeping their rows afterwards, with the same result;
// the cap exists so that tests can drive that path on small pictures.
void SetSpanStoreLimit(std::size_t Entries) noexcept;

// Makes every growth go on by tiles after its first Steps steps, whatever its shape (0 restores
// the default, which switches only a large ragged growth), so that tests can check the tiles'
// growth against the reference on small pictures.
void SetTileSwitch(std::int64_t Steps) noexcept;

// How many growths have gone on by tiles since the program started, so that tests can check
// which pictures the default switch sends there.
std::int64_t TileGrowthCount() noexcept;

// Lets a fill whose new colours all fail its test grow in place, without the planes (the
// default), or makes every fill grow on the planes, so that tests check both ways.
void SetFillInPlace(bool Allowed) noexcept;
// Makes a fill in place hand its growth over to the planes after its first Runs runs, whatever
// their length (0 restores the default, which hands over only a region of short runs; below 0
// it never hands over), so that tests drive the hand-over on small pictures and benchmarks
// compare the ways.
void SetInPlaceHandOver(std::int64_t Runs) noexcept;
// How many fills have grown in place since the program started, so that tests can check which
// fills do.
std::int64_t InPlaceFillCount() noexcept;

// Makes every call share the work it may share with a second thread, whatever the picture's size
// and the processor's cores: the growth by tiles in blocks of 2^BlockShift tiles a side, and
// the passes over the region's rows after it (-1 restores the default: a second thread only on
// two cores or more, and only for large work), so that tests drive the threads' hand-overs on
// small pictures.
void SetForcedSharing(int BlockShift) noexcept;

// Makes close gaps share out R0 first within Pixels of the seed's cell (0 restores the default,
// 2 N + 64), so that tests drive the growth of that box on small pictures.
void SetGapWalkMargin(std::int32_t Pixels) noexcept;

// The widest vector instructions the engine may use; it never uses more than the processor
// has, and picks the widest of those by default. Every level gives the same results; lowering
// it exists so that tests can check each path on a machine that has them all.
enum class TVectorLevel { Baseline, Avx2, Avx512 };
void SetVectorLevel(TVectorLevel Level) noexcept;

} // namespace regionlab
