// The whole job as an OpenCV user writes it, with every default: read the picture as it is,
// flood-fill from a seed (4-connected, fixed range), write the result. The peer of
// `regionlab-cli fill` in cli_vs_opencv.sh; benchmark only.
//
// Usage: opencv_job INPUT OUTPUT X Y DIFF
// floodFill takes one or three channels: a picture read with four is filled on its colour
// channels (the conversion counts as part of OpenCV's job).
#include <cstdio>
#include <cstdlib>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: opencv_job INPUT OUTPUT X Y DIFF\n");
        return 2;
    }
    cv::Mat picture = cv::imread(argv[1], cv::IMREAD_UNCHANGED);
    if (picture.empty()) {
        std::fprintf(stderr, "opencv_job: cannot read %s\n", argv[1]);
        return 1;
    }
    if (picture.channels() == 4)
        cv::cvtColor(picture, picture, cv::COLOR_BGRA2BGR);
    const double d = std::atof(argv[5]);
    const int count = cv::floodFill(picture, cv::Point(std::atoi(argv[3]), std::atoi(argv[4])),
                                    cv::Scalar(0, 0, 255), nullptr, cv::Scalar::all(d),
                                    cv::Scalar::all(d), 4 | cv::FLOODFILL_FIXED_RANGE);
    if (!cv::imwrite(argv[2], picture)) {
        std::fprintf(stderr, "opencv_job: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("count=%d\n", count);
    return 0;
}
