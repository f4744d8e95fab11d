// Draws data/sample.bmp, the picture the program opens when started without an argument: flat
// regions, outlined shapes, gradients of several kinds and near-equal colours, so that both tools
// and the tolerance have something to show. Plain C++, writes a 24-bit bitmap file.
// Usage: make_sample OUTPUT.bmp
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

struct Rgb {
    int r, g, b;
};

std::vector<Rgb> pixels(kWidth* kHeight);

void Put(int x, int y, Rgb c) {
    if (x >= 0 && y >= 0 && x < kWidth && y < kHeight)
        pixels[y * kWidth + x] = c;
}

int Mix(int a, int b, double t) {
    return int(std::lround(a + (b - a) * t));
}

Rgb Mix(Rgb a, Rgb b, double t) {
    return {Mix(a.r, b.r, t), Mix(a.g, b.g, t), Mix(a.b, b.b, t)};
}

void Rect(int x0, int y0, int x1, int y1, Rgb c) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            Put(x, y, c);
}

void Frame(int x0, int y0, int x1, int y1, Rgb c) {
    for (int x = x0; x <= x1; ++x) {
        Put(x, y0, c);
        Put(x, y1, c);
    }
    for (int y = y0; y <= y1; ++y) {
        Put(x0, y, c);
        Put(x1, y, c);
    }
}

void Disc(double cx, double cy, double radius, Rgb fill, Rgb outline, double width) {
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            if (d <= radius - width)
                Put(x, y, fill);
            else if (d <= radius)
                Put(x, y, outline);
        }
}

Rgb Hue(double h) { // h in 0..1, full saturation
    const double k[3] = {5, 3, 1};
    int c[3];
    for (int i = 0; i < 3; ++i) {
        const double t = std::fmod(k[i] + h * 6, 6.0);
        c[i] = int(std::lround(255 * (1 - std::max(0.0, std::min({t, 4 - t, 1.0})))));
    }
    return {c[0], c[1], c[2]};
}

void Draw() {
    const Rgb black{0, 0, 0}, white{255, 255, 255};
    // Sky: a vertical gradient; ground: one flat green with a darker flat field.
    for (int y = 0; y < 150; ++y)
        Rect(0, y, kWidth - 1, y, Mix(Rgb{90, 150, 230}, Rgb{225, 238, 250}, y / 149.0));
    Rect(0, 150, kWidth - 1, 205, Rgb{70, 160, 60});
    Rect(200, 175, 300, 200, Rgb{55, 135, 45});

    // Sun: flat yellow with an orange ring, then a radial glow disc.
    Disc(270, 40, 24, Rgb{250, 215, 40}, Rgb{235, 120, 20}, 3);
    for (int y = 20; y < 90; ++y)
        for (int x = 10; x < 80; ++x) {
            const double d = std::hypot(x - 45.0, y - 55.0) / 32;
            if (d <= 1)
                Put(x, y, Mix(white, Rgb{120, 120, 140}, d));
        }

    // House: flat walls with a one-pixel black outline, a roof, outlined windows and a door.
    Rect(100, 100, 180, 170, Rgb{200, 70, 60});
    Frame(100, 100, 180, 170, black);
    for (int y = 70; y < 100; ++y) {
        const int half = (y - 70) * 45 / 30;
        for (int x = 140 - half; x <= 140 + half; ++x)
            Put(x, y, Rgb{120, 70, 40});
        Put(140 - half, y, black);
        Put(140 + half, y, black);
    }
    for (int x0 : {110, 150}) {
        Rect(x0, 112, x0 + 19, 131, Rgb{250, 250, 220});
        Frame(x0, 112, x0 + 19, 131, black);
        Rect(x0 + 10, 112, x0 + 10, 131, black);
        Rect(x0, 122, x0 + 19, 122, black);
    }
    Rect(131, 140, 149, 170, Rgb{90, 50, 30});
    Frame(131, 140, 149, 170, black);

    // Hue band: every hue once across the width.
    for (int x = 0; x < kWidth; ++x)
        Rect(x, 206, x, 221, Hue(x / double(kWidth)));

    // Checkerboard of two close greys (they differ by 12) and a grey ramp in 16 flat steps.
    for (int y = 222; y < kHeight; ++y)
        for (int x = 0; x < 160; ++x)
            Put(x, y, ((x / 6 + y / 6) % 2) ? Rgb{150, 150, 150} : Rgb{162, 162, 162});
    for (int x = 160; x < kWidth; ++x) {
        const int level = (x - 160) / 10 * 17;
        Rect(x, 222, x, kHeight - 1, Rgb{level, level, level});
    }
}

bool Write(const char* path) {
    const int rowBytes = (kWidth * 3 + 3) & ~3;
    const std::uint32_t imageBytes = std::uint32_t(rowBytes) * kHeight;
    std::vector<unsigned char> file;
    auto u16 = [&](unsigned v) {
        file.push_back(v & 0xFF);
        file.push_back((v >> 8) & 0xFF);
    };
    auto u32 = [&](std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    file.push_back('B');
    file.push_back('M');
    u32(54 + imageBytes);
    u32(0);
    u32(54);
    u32(40); // BITMAPINFOHEADER
    u32(kWidth);
    u32(kHeight); // bottom-up
    u16(1);
    u16(24);
    u32(0);
    u32(imageBytes);
    u32(2835); // 72 dpi
    u32(2835);
    u32(0);
    u32(0);
    for (int y = kHeight - 1; y >= 0; --y) {
        for (int x = 0; x < kWidth; ++x) {
            const Rgb& c = pixels[y * kWidth + x];
            file.push_back(static_cast<unsigned char>(c.b));
            file.push_back(static_cast<unsigned char>(c.g));
            file.push_back(static_cast<unsigned char>(c.r));
        }
        for (int pad = kWidth * 3; pad < rowBytes; ++pad)
            file.push_back(0);
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    return bool(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample OUTPUT.bmp\n");
        return 2;
    }
    Draw();
    if (!Write(argv[1])) {
        std::fprintf(stderr, "make_sample: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
