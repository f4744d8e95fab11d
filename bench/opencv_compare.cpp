// Side-by-side timing of regionlab's fill and magnet against OpenCV's cv::floodFill on the four
// generated picture kinds. floodFill with 4-connectivity and FLOODFILL_FIXED_RANGE, loDiff =
// upDiff = d on each channel of a 3-channel copy, finds exactly the region our fill finds when d
// is the tolerance's largest passing difference; the program checks that both regions agree
// pixel for pixel before it times anything.
//
// Usage: engine_vs_opencv [size (default 4096)] [runs (default 7)] [kind (default all)]
// Prints per case the median milliseconds of both, and OpenCV's median divided by ours. The two
// are timed alternately, run by run, for every case, so that a busy machine slows both alike.
#include "pictures.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

using namespace regionlab;
using namespace regionlab::bench;

namespace {

using Clock = std::chrono::steady_clock;

const TColor32 kPaint = Color32(255, 0, 0); // no generated picture holds pure red

double Tolerance(PictureKind kind) {
    return kind == PictureKind::Gradient ? 0.1 : 0.3;
}

double Median(std::vector<double> ms) {
    std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
    return ms[ms.size() / 2];
}

// Milliseconds of one call of work() on a fresh copy made by prepare() outside the timed part.
double TimeMs(const std::function<void()>& prepare, const std::function<void()>& work) {
    prepare();
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double MedianMs(int runs, const std::function<void()>& prepare, const std::function<void()>& work) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i)
        ms.push_back(TimeMs(prepare, work));
    return Median(ms);
}

cv::Mat ToBgr(const TBitmap32& bmp) {
    cv::Mat m(bmp.Height(), bmp.Width(), CV_8UC3);
    for (std::int32_t y = 0; y < bmp.Height(); ++y) {
        const TColor32* src = bmp.ScanLine(y);
        cv::Vec3b* dst = m.ptr<cv::Vec3b>(y);
        for (std::int32_t x = 0; x < bmp.Width(); ++x)
            dst[x] = cv::Vec3b(BlueComponent(src[x]), GreenComponent(src[x]), RedComponent(src[x]));
    }
    return m;
}

int FloodFill(cv::Mat& m, std::int32_t x, std::int32_t y, int d) {
    const cv::Scalar diff(d, d, d);
    return cv::floodFill(m, cv::Point(x, y), cv::Scalar(0, 0, 255), nullptr, diff, diff,
                         4 | cv::FLOODFILL_FIXED_RANGE);
}

void Print(const std::string& name, double ours, double theirs) {
    std::printf("%-24s %10.1f %10.1f %8.2fx\n", name.c_str(), ours, theirs, theirs / ours);
    std::fflush(stdout);
}

// Times ours and OpenCV's alternately and prints the medians.
void Row(const std::string& name, int runs, const std::function<void()>& prepareOurs,
         const std::function<void()>& ours, const std::function<void()>& prepareTheirs,
         const std::function<void()>& theirs) {
    std::vector<double> a, b;
    for (int i = 0; i < runs; ++i) {
        a.push_back(TimeMs(prepareOurs, ours));
        b.push_back(TimeMs(prepareTheirs, theirs));
    }
    Print(name, Median(a), Median(b));
}

} // namespace

int main(int argc, char** argv) {
    const std::int32_t size = argc > 1 ? std::atoi(argv[1]) : 4096;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
    const std::string only = argc > 3 ? argv[3] : "";
    if (size < 8 || runs < 1) {
        std::fprintf(stderr, "usage: %s [size >= 8] [runs >= 1] [kind]\n", argv[0]);
        return 2;
    }
    cv::setNumThreads(1);
    std::printf("%dx%d pictures, median of %d runs; ratio = OpenCV / ours\n", size, size, runs);
    std::printf("%-24s %10s %10s %9s\n", "case", "ours ms", "OpenCV ms", "ratio");

    bool agree = true;
    const PictureKind kinds[] = {PictureKind::OneColour, PictureKind::Gradient, PictureKind::Noise,
                                 PictureKind::Maze};
    for (PictureKind kind : kinds) {
        if (!only.empty() && only != Name(kind))
            continue;
        const TBitmap32 original = MakePicture(kind, size);
        std::int32_t x, y;
        Seed(kind, size, x, y);
        const TColor32 seed = original.Pixel(x, y);
        const double tolerance = Tolerance(kind);
        const int d = FillMaxDifference(tolerance);
        const cv::Mat bgr = ToBgr(original);

        // The regions must agree before the times mean anything.
        TBitmap32 bmp = original;
        const std::int32_t count = FillRegion(bmp, x, y, kPaint, seed, tolerance, fmColor, 0.1);
        cv::Mat m = bgr.clone();
        const int area = FloodFill(m, x, y, d);
        std::int64_t differing = 0;
        for (std::int32_t py = 0; py < size; ++py)
            for (std::int32_t px = 0; px < size; ++px)
                differing += (bmp.Pixel(px, py) == kPaint) !=
                             (m.at<cv::Vec3b>(py, px) == cv::Vec3b(0, 0, 255));
        std::printf("%s: seed (%d, %d), tolerance %.2f (d = %d), region %d pixels, OpenCV %d%s\n",
                    Name(kind), x, y, tolerance, d, count, area,
                    differing == 0 && count == area ? "" : "  << REGIONS DIFFER");
        agree = agree && differing == 0 && count == area;

        const auto copyOurs = [&] { bmp = original; };
        const auto copyTheirs = [&] { m = bgr.clone(); };
        const auto theirs = [&] { FloodFill(m, x, y, d); };
        for (int mode = 0; mode < FillModeCount; ++mode)
            Row(
                std::string(Name(kind)) + " fill mode " + std::to_string(mode), runs, copyOurs,
                [&] { FillRegion(bmp, x, y, kPaint, seed, tolerance, std::uint8_t(mode), 0.1); },
                copyTheirs, theirs);
        std::int32_t outline = 0;
        Row(
            std::string(Name(kind)) + " magnet", runs, copyOurs,
            [&] { MagnetRegion(bmp, x, y, kPaint, seed, tolerance, true, outline); }, copyTheirs,
            theirs);
    }

    if (!only.empty())
        return agree ? 0 : 1;
    // The floor: one pass that reads every pixel, compares it and writes the matches.
    TBitmap32 bmp = MakePicture(PictureKind::OneColour, size);
    const TBitmap32 original = bmp;
    const double floor = MedianMs(
        runs, [&] { bmp = original; },
        [&] {
            const TColor32 seed = bmp.Pixel(0, 0);
            TColor32* p = bmp.Bits();
            const std::int64_t n = std::int64_t(size) * size;
            for (std::int64_t i = 0; i < n; ++i)
                if (p[i] == seed)
                    p[i] = kPaint;
        });
    std::printf("%-24s %10.1f\n", "floor (read-compare-write)", floor);
    return agree ? 0 : 1;
}
