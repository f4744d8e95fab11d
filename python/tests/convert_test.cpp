// The layout passes against plain per-pixel arithmetic, at every length around the vector steps
// and with buffers of exactly the pixels given, so that the sanitizers' build catches a step
// that reads or writes past them (the AVX2 loops work 32 bytes a step).
#include "convert.h"

#include <gtest/gtest.h>
#include <memory>
#include <new>
#include <random>
#include <vector>

using namespace regionlab;
using namespace regionlab::python;

namespace {

// n elements of T in a block of exactly that size, starting on 32 bytes.
template <class T> struct Exact {
    struct Free {
        void operator()(T* p) const { ::operator delete (p, std::align_val_t{32}); }
    };
    std::unique_ptr<T, Free> block;
    std::size_t n;
    explicit Exact(std::size_t count)
        : block(static_cast<T*>(
              ::operator new (std::max<std::size_t>(count, 1) * sizeof(T), std::align_val_t{32}))),
          n(count) {}
    T* get() { return block.get(); }
    T& operator[](std::size_t i) { return block.get()[i]; }
};

TEST(LayoutPasses, AgreeWithPixelArithmeticAtEveryLength) {
    std::mt19937 rng(3);
    for (std::size_t n = 0; n <= 70; ++n) {
        Exact<std::uint8_t> three(3 * n), swapped(3 * n);
        for (std::size_t i = 0; i < 3 * n; ++i)
            three[i] = swapped[i] = std::uint8_t(rng());
        SwapRedBlue3(swapped.get(), n);
        for (std::size_t i = 0; i < 3 * n; ++i)
            ASSERT_EQ(swapped[i], three[i - i % 3 + 2 - i % 3]) << n << " " << i;

        Exact<TColor32> words(n);
        Exact<std::uint8_t> rgba(4 * n), rgbaBack(4 * n);
        for (std::size_t i = 0; i < 4 * n; ++i)
            rgba[i] = std::uint8_t(rng());
        RgbaToWords(rgba.get(), words.get(), n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t* p = rgba.get() + 4 * i;
            ASSERT_EQ(words[i], Color32(p[0], p[1], p[2], p[3]));
        }
        WordsToRgba(words.get(), rgbaBack.get(), n);
        SwapRedBlue(words.get(), n);
        for (std::size_t i = 0; i < 4 * n; ++i) {
            ASSERT_EQ(rgbaBack[i], rgba[i]);
            // exchanged, the words are the R, G, B, A bytes themselves
            ASSERT_EQ(reinterpret_cast<const std::uint8_t*>(words.get())[i], rgba[i]);
        }
    }
}

} // namespace
