// Side-by-side timing of regionlab's fill and magnet against OpenCV's cv::floodFill on the four
// generated picture kinds, 4-connected, then 8-connected on one colour, the gradient and noise of
// one pixel in two white (which percolates over eight neighbours). floodFill with the same
// connectivity and FLOODFILL_FIXED_RANGE, loDiff = upDiff = d on each channel of a 3-channel
// copy, finds exactly the region our fill finds when d is the tolerance's largest passing
// difference and the seed has a passing neighbour (floodFill always takes the seed; ours leaves
// out a seed with none, which no case here has); the program checks that both regions agree
// pixel for pixel before it times anything.
//
// Usage: engine_vs_opencv [size (default 4096)] [runs (default 7)] [kind (default all)]
// Prints per case the median milliseconds of both, OpenCV's median divided by ours, and ours
// divided by OpenCV's. The two are timed alternately, run by run, for every case, so that a busy
// machine slows both alike.
#include "pictures.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <opencv2/imgproc.hpp>
#include <string>
#include <utility>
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

int FloodFill(cv::Mat& m, std::int32_t x, std::int32_t y, int d, int connectivity) {
    const cv::Scalar diff(d, d, d);
    return cv::floodFill(m, cv::Point(x, y), cv::Scalar(0, 0, 255), nullptr, diff, diff,
                         connectivity | cv::FLOODFILL_FIXED_RANGE);
}

void Print(const std::string& name, double ours, double theirs) {
    std::printf("%-28s %10.1f %10.1f %8.2fx %9.3f\n", name.c_str(), ours, theirs, theirs / ours,
                ours / theirs);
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

// Checks that both find the same region, then times every fill mode and the magnet against
// floodFill over the picture kind; false when the regions differ.
bool CompareKind(PictureKind kind, std::int32_t size, int runs, int connectivity) {
    const TBitmap32 original = MakePicture(kind, size);
    std::int32_t x, y;
    Seed(kind, size, x, y);
    TToolRun run;
    run.X = x;
    run.Y = y;
    run.FillColor = kPaint;
    run.SeedColor = original.Pixel(x, y);
    run.Tolerance = Tolerance(kind);
    run.Options.Connectivity = std::uint8_t(connectivity);
    const int d = FillMaxDifference(run.Tolerance);
    const cv::Mat bgr = ToBgr(original);
    const std::string prefix = std::string(Name(kind)) + (connectivity == 8 ? " 8-conn " : " ");

    // The regions must agree before the times mean anything.
    TBitmap32 bmp = original;
    const std::int32_t count = RunTool(bmp, run).Count;
    cv::Mat m = bgr.clone();
    const int area = FloodFill(m, x, y, d, connectivity);
    std::int64_t differing = 0;
    for (std::int32_t py = 0; py < size; ++py)
        for (std::int32_t px = 0; px < size; ++px)
            differing +=
                (bmp.Pixel(px, py) == kPaint) != (m.at<cv::Vec3b>(py, px) == cv::Vec3b(0, 0, 255));
    const bool agree = differing == 0 && count == area;
    std::printf("%s %d-connected: seed (%d, %d), tolerance %.2f (d = %d), region %d pixels, "
                "OpenCV %d%s\n",
                Name(kind), connectivity, x, y, run.Tolerance, d, count, area,
                agree ? "" : "  << REGIONS DIFFER");

    const auto copyOurs = [&] { bmp = original; };
    const auto copyTheirs = [&] { m = bgr.clone(); };
    const auto theirs = [&] { FloodFill(m, x, y, d, connectivity); };
    for (int mode = 0; mode < FillModeCount; ++mode) {
        run.FillType = std::uint8_t(mode);
        Row(
            prefix + "fill mode " + std::to_string(mode), runs, copyOurs,
            [&] { RunTool(bmp, run); }, copyTheirs, theirs);
    }
    run.Tool = TTool::Magnet;
    Row(
        prefix + "magnet", runs, copyOurs, [&] { RunTool(bmp, run); }, copyTheirs, theirs);
    return agree;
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
    std::printf("%-28s %10s %10s %9s %9s\n", "case", "ours ms", "OpenCV ms", "ratio", "ours/OCV");

    bool agree = true;
    const std::pair<PictureKind, int> cases[] = {
        {PictureKind::OneColour, 4}, {PictureKind::Gradient, 4},  {PictureKind::Noise, 4},
        {PictureKind::Maze, 4},      {PictureKind::OneColour, 8}, {PictureKind::Gradient, 8},
        {PictureKind::HalfNoise, 8}};
    for (const auto& [kind, connectivity] : cases)
        if (only.empty() || only == Name(kind))
            agree = CompareKind(kind, size, runs, connectivity) && agree;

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
    std::printf("%-28s %10.1f\n", "floor (read-compare-write)", floor);
    return agree ? 0 : 1;
}
