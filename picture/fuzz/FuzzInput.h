// How a fuzzer input reaches a reader: the first byte picks the format (0 bmp, 1 ico, 2 emf,
// 3 wmf, 4 png, 5 tga, 6 jpeg: the readers that are ours or that we feed checked data; 7 the
// loader's own dispatch, the format recognised from the content as for standard input, for those
// formats; 8 gif, 9 tiff, 10 webp, 11 the anymaps, 12 svg: the readers of libraries, through the
// loader and its checks), the rest is the file. Shared by the fuzz targets and the test that
// replays their findings; a target of one reader takes the file alone (DecodeFuzzFile).
#pragma once

#include "PictureCodecs.h"
#include "regionlab/PictureLoader.h"

#include <QByteArray>
#include <QStringList>

namespace regionlab::detail {

// Pictures up to 256 MiB while fuzzing: larger ones load on a machine that holds them, and would
// only cost the fuzzer memory and time (its own limit is 2 GiB).
constexpr std::uint64_t FuzzMemoryLimit = std::uint64_t(256) << 20;

// The readers by their number; each refusal is an InvalidPicture or a PictureError.
constexpr int FuzzReaders = 13;

inline void DecodeFuzzFile(int Reader, const Bytes& File) {
    const auto viaLoader = [&](const char* format) {
        const QByteArray bytes(reinterpret_cast<const char*>(File.data()), qsizetype(File.size()));
        try {
            ReadPicture(bytes, QString::fromLatin1(format));
        } catch (const PictureError&) {
        }
    };
    try {
        switch (Reader % FuzzReaders) {
        case 0:
            DecodeBmp(File);
            break;
        case 1:
            DecodeIco(File);
            break;
        case 2:
            DecodeEmf(File);
            break;
        case 3:
            DecodeWmf(File);
            break;
        case 4:
            DecodePng(File);
            break;
        case 5:
            DecodeTga(File);
            break;
        case 6:
            DecodeJpeg(File);
            break;
        case 7: {
            const QByteArray bytes(reinterpret_cast<const char*>(File.data()),
                                   qsizetype(File.size()));
            const QString format = PictureFormatOfContent(bytes);
            // the formats above; the libraries' own have their targets below
            if (QStringList{"bmp", "ico", "emf", "wmf", "png", "jpg"}.contains(format))
                viaLoader(qPrintable(format));
            break;
        }
        case 8:
            viaLoader("gif");
            break;
        case 9:
            viaLoader("tif");
            break;
        case 10:
            viaLoader("webp");
            break;
        case 11:
            viaLoader("ppm");
            break;
        case 12:
            viaLoader("svg");
            break;
        }
    } catch (const InvalidPicture&) {
    }
}

inline void DecodeFuzzInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return;
    DecodeFuzzFile(data[0], Bytes(data + 1, data + size));
}

} // namespace regionlab::detail
