// Reads a picture file several times with the picture layer's reader and prints the median time
// of a read in milliseconds: the figure bench/decode/decode_vs_pillow.sh sets beside Pillow's.
#include "regionlab/PictureLoader.h"

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: picture_decode FILE [RUNS]\n");
        return 2;
    }
    QGuiApplication app(argc, argv); // drawings and metafiles need Qt's fonts
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        try {
            const regionlab::TBitmap32 picture =
                regionlab::ReadPicture(QString::fromLocal8Bit(argv[1]));
            if (picture.Empty())
                return 1;
        } catch (const regionlab::PictureError& e) {
            std::fprintf(stderr, "%s (%s)\n", e.what(), e.reason());
            return 1;
        }
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(times.begin(), times.end());
    std::printf("%.1f\n", times[times.size() / 2]);
    return 0;
}
