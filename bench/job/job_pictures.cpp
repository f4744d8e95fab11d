// Writes the pictures of the end-to-end comparison: the photo-like gradient of the engine
// benchmarks as a 32-bit BMP (our writer), a PNG and a JPEG of quality 90 (OpenCV's writers with
// their defaults, as a user of either tool would have them). Benchmark only.
//
// Usage: job_pictures FOLDER [SIZE (default 4096)]
#include "../pictures.h"
#include "regionlab/PictureLoader.h"

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <opencv2/imgcodecs.hpp>
#include <string>

using namespace regionlab;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: job_pictures FOLDER [SIZE]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const int size = argc > 2 ? std::atoi(argv[2]) : 4096;
    const TBitmap32 picture = bench::MakePicture(bench::PictureKind::Gradient, size);
    SavePicture(QString::fromStdString(folder + "/photo.bmp"), picture);
    cv::Mat bgr(size, size, CV_8UC3);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const TColor32 c = picture.Pixel(x, y);
            bgr.at<cv::Vec3b>(y, x) = {BlueComponent(c), GreenComponent(c), RedComponent(c)};
        }
    if (!cv::imwrite(folder + "/photo.png", bgr) ||
        !cv::imwrite(folder + "/photo.jpg", bgr, {cv::IMWRITE_JPEG_QUALITY, 90}))
        return 1;
    return 0;
}
