// The picture and the bit grid: TBitmap32's storage and TBool2darray.
#include "regionlab/unitRegion.h"
#include "words.h"

#include <stdexcept>

namespace regionlab {

namespace {
void CheckSize(std::int32_t width, std::int32_t height) {
    if (width < 0 || height < 0)
        throw std::length_error("Bitmap size is negative");
    if (std::int64_t(width) * height > TBitmap32::MaxPixels)
        throw std::length_error("Bitmap is too large");
}
} // namespace

void TBitmap32::SetSize(std::int32_t width, std::int32_t height) {
    CheckSize(width, height);
    decltype(pixels_) pixels(std::size_t(width) * std::size_t(height), TColor32(0));
    pixels_.swap(pixels);
    width_ = width;
    height_ = height;
}

void TBitmap32::SetSizeForOverwrite(std::int32_t width, std::int32_t height) {
    CheckSize(width, height);
    decltype(pixels_) pixels(std::size_t(width) * std::size_t(height));
    pixels_.swap(pixels);
    width_ = width;
    height_ = height;
}

TBool2darray::TBool2darray(std::int32_t columns, std::int32_t rows)
    : columns_(columns), rows_(rows), words_(detail::WordsFor(columns)),
      bits_(std::size_t(words_) * std::size_t(rows), Word(0)) {}

void TBool2darray::Clear() noexcept {
    std::vector<Word>().swap(bits_);
    columns_ = rows_ = words_ = 0;
}

} // namespace regionlab
