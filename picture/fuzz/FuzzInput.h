// How a fuzzer input reaches a reader: the first byte picks the format, the rest is the file.
// Shared by the fuzz target and the test that replays its findings.
#pragma once

#include "PictureCodecs.h"

namespace regionlab::detail {

inline void DecodeFuzzInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return;
    static constexpr TBitmap32 (*decoders[])(const Bytes&) = {DecodeBmp, DecodeIco, DecodeEmf,
                                                              DecodeWmf};
    const Bytes file(data + 1, data + size);
    try {
        decoders[data[0] % 4](file);
    } catch (const InvalidPicture&) {
    }
}

} // namespace regionlab::detail
