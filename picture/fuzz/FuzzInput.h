// How a fuzzer input reaches a reader: the first byte picks the format (0 bmp, 1 ico, 2 emf,
// 3 wmf, 4 png, 5 tga, 6 jpeg: the readers that are ours or that we feed checked data; 7 the
// loader's own dispatch, the format recognised from the content as for standard input, for those
// formats), the rest is the file. Shared by the fuzz target and the test that replays its findings.
#pragma once

#include "PictureCodecs.h"
#include "regionlab/PictureLoader.h"

#include <QByteArray>
#include <QStringList>
#include <iterator>

namespace regionlab::detail {

// Pictures up to 256 MiB while fuzzing: larger ones load on a machine that holds them, and would
// only cost the fuzzer memory and time (its own limit is 2 GiB).
constexpr std::uint64_t FuzzMemoryLimit = std::uint64_t(256) << 20;

inline void DecodeFuzzInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return;
    static constexpr TBitmap32 (*decoders[])(const Bytes&) = {
        DecodeBmp,
        DecodeIco,
        DecodeEmf,
        DecodeWmf,
        DecodePng,
        DecodeTga,
        [](const Bytes& f) { return DecodeJpeg(f).value_or(TBitmap32()); },
        [](const Bytes& f) {
            const QByteArray bytes(reinterpret_cast<const char*>(f.data()), qsizetype(f.size()));
            const QString format = PictureFormatOfContent(bytes);
            // Qt's own plugins are left to Qt's fuzzing.
            if (!QStringList{"bmp", "ico", "emf", "wmf", "png", "jpg"}.contains(format))
                return TBitmap32();
            try {
                return ReadPicture(bytes, format);
            } catch (const PictureError&) {
                return TBitmap32();
            }
        }};
    const Bytes file(data + 1, data + size);
    try {
        decoders[data[0] % std::size(decoders)](file);
    } catch (const InvalidPicture&) {
    }
}

} // namespace regionlab::detail
