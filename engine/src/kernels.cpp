// The choice of kernels: one row per instruction-set level, each with the processor features it
// needs and the kernels it brings; a call takes the rows up to the widest level allowed that the
// processor has, a later row's kernels replacing an earlier one's.
#include "kernels.h"

#include "test_hooks.h"

#include <array>
#include <atomic>

namespace regionlab::detail {

namespace {

struct TLevel {
    TVectorLevel Level;
    bool (*Available)() noexcept;
    TKernels Kernels; // null entries keep the kernels of the rows before
};

bool Always() noexcept {
    return true; // SSE2 is part of x86-64
}
bool HasAvx2() noexcept {
    // every processor with AVX2 also counts bits and trailing zeros in one instruction
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
           __builtin_cpu_supports("bmi");
}
bool HasAvx512() noexcept {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi");
}

constexpr TLevel kLevels[] = {
    {TVectorLevel::Baseline,
     Always,
     {ClassifyWordsBaseline, ColorRunBaseline, TabledRunBaseline, CachedRunBaseline,
      ColorLeftBaseline, TabledLeftBaseline, CachedLeftBaseline, OutlineBaseline,
      ClassifyWords3Baseline, ColorRun3Baseline, TabledRun3Baseline, CachedRun3Baseline,
      ColorLeft3Baseline, TabledLeft3Baseline, CachedLeft3Baseline, Outline3Baseline, false}},
    {TVectorLevel::Avx2,
     HasAvx2,
     {nullptr, nullptr, TabledRunAvx2, nullptr, nullptr, TabledLeftAvx2, nullptr, nullptr, nullptr,
      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, true}},
    {TVectorLevel::Avx512,
     HasAvx512,
     {ClassifyWordsAvx512, ColorRunAvx512, TabledRunAvx512, CachedRunAvx512, ColorLeftAvx512,
      TabledLeftAvx512, CachedLeftAvx512, OutlineAvx512, ClassifyWords3Avx512, ColorRun3Avx512,
      TabledRun3Avx512, CachedRun3Avx512, ColorLeft3Avx512, TabledLeft3Avx512, CachedLeft3Avx512,
      nullptr, true}},
};
constexpr std::size_t kLevelCount = std::size(kLevels);

template <class F> void Override(F& to, F from) {
    if (from != nullptr)
        to = from;
}

// The kernels of every level the processor has, levels it lacks repeating the one below.
struct TChoices {
    std::array<TKernels, kLevelCount> ByLevel;

    TChoices() {
        __builtin_cpu_init(); // the choice may be made before libgcc's own initialisation ran
        TKernels k{};
        bool available = true; // a level needs every level below it
        for (std::size_t i = 0; i < kLevelCount; ++i) {
            available = available && kLevels[i].Available();
            if (available) {
                const TKernels& from = kLevels[i].Kernels;
                Override(k.ClassifyWords, from.ClassifyWords);
                Override(k.ColorRun, from.ColorRun);
                Override(k.TabledRun, from.TabledRun);
                Override(k.CachedRun, from.CachedRun);
                Override(k.ColorLeft, from.ColorLeft);
                Override(k.TabledLeft, from.TabledLeft);
                Override(k.CachedLeft, from.CachedLeft);
                Override(k.Outline, from.Outline);
                Override(k.ClassifyWords3, from.ClassifyWords3);
                Override(k.ColorRun3, from.ColorRun3);
                Override(k.TabledRun3, from.TabledRun3);
                Override(k.CachedRun3, from.CachedRun3);
                Override(k.ColorLeft3, from.ColorLeft3);
                Override(k.TabledLeft3, from.TabledLeft3);
                Override(k.CachedLeft3, from.CachedLeft3);
                Override(k.Outline3, from.Outline3);
                k.BitInstructions = from.BitInstructions;
            }
            ByLevel[i] = k;
        }
    }
};

std::atomic<TVectorLevel> Limit{TVectorLevel::Avx512};

} // namespace

const TKernels& ActiveKernels() noexcept {
    static const TChoices choices;
    const TVectorLevel limit = Limit.load(std::memory_order_relaxed);
    std::size_t i = 0;
    while (i + 1 < kLevelCount && kLevels[i + 1].Level <= limit)
        ++i;
    return choices.ByLevel[i];
}

} // namespace regionlab::detail

void regionlab::SetVectorLevel(TVectorLevel Level) noexcept {
    detail::Limit.store(Level, std::memory_order_relaxed);
}
