// A 256-byte table in four registers, looked up 64 bytes at a time: two two-register byte
// permutes, one for each half of the index range, picked by each index's top bit. The three
// channels go through the same formula, so one table serves them all.
// Included only by sources built for AVX-512 (F, BW, VBMI): internal linkage, one copy each.
#pragma once

#include "kernels.h"

#include <immintrin.h>

namespace regionlab::detail {
namespace {

struct TByteTable {
    __m512i Q[4];
};
inline TByteTable LoadTable(const TChannelTables& t) noexcept {
    const std::uint8_t* b = t.Bytes;
    return {{_mm512_load_si512(b), _mm512_load_si512(b + 64), _mm512_load_si512(b + 128),
             _mm512_load_si512(b + 192)}};
}
// Every one of the 64 bytes of v looked up.
inline __m512i LookupBytes(const TByteTable& t, __m512i v) noexcept {
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(v),
                                  _mm512_permutex2var_epi8(t.Q[0], v, t.Q[1]),
                                  _mm512_permutex2var_epi8(t.Q[2], v, t.Q[3]));
}

} // namespace
} // namespace regionlab::detail
