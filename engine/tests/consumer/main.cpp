// Fills a 3 x 2 picture of one colour from the installed library; exits 0 when all six pixels
// are counted and painted.
#include <regionlab/unitRegion.h>

int main() {
    regionlab::TBitmap32 bmp;
    bmp.SetSize(3, 2);
    const auto red = regionlab::Color32(255, 0, 0);
    const int count =
        regionlab::FillRegion(bmp, 1, 1, red, bmp.Pixel(0, 0), 0, regionlab::fmColor, 0);
    return count == 6 && bmp.Pixel(2, 0) == red ? 0 : 1;
}
