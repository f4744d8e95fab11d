// The picture and the bit grid: TBitmap32's storage and TBool2darray.
#include "regionlab/unitRegion.h"
#include "words.h"

#include <algorithm>
#include <stdexcept>

namespace regionlab {

namespace {
void CheckSize(std::int32_t width, std::int32_t height) {
    if (width < 0 || height < 0)
        throw std::length_error("Bitmap size is negative");
    if (std::int64_t(width) * height > TBitmap32::MaxPixels)
        throw std::length_error("Bitmap is too large");
}

// A view's size checked, and its pixels asked for when it has any.
void CheckView(const void* Pixels, std::int32_t Width, std::int32_t Height) {
    CheckSize(Width, Height);
    if (Pixels == nullptr && Width != 0 && Height != 0)
        throw std::invalid_argument("Bitmap view without pixels");
}

} // namespace

// A copy owns its pixels whatever it was copied from, on a cache line as every owned block; a
// copy of a view of three bytes a pixel owns their words.
TBitmap32::TBitmap32(const TBitmap32& other)
    : OuterColor(other.OuterColor), width_(other.width_), height_(other.height_) {
    const std::size_t n = std::size_t(width_) * std::size_t(height_);
    if (other.bytes3_ == nullptr) {
        pixels_.assign(other.data_, other.data_ + n);
    } else {
        pixels_.resize(n);
        const std::uint8_t* p = other.bytes3_;
        for (std::size_t i = 0; i < n; ++i, p += 3)
            pixels_[i] = Color32(p[2], p[1], p[0]);
    }
    data_ = pixels_.data();
}

// The vector's block moves with it, so a moved owner's data_ stays right; a moved view's is the
// caller's anyway. The source is left empty.
TBitmap32::TBitmap32(TBitmap32&& other) noexcept
    : OuterColor(other.OuterColor), width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)), pixels_(std::move(other.pixels_)),
      data_(std::exchange(other.data_, nullptr)), bytes3_(std::exchange(other.bytes3_, nullptr)) {}

TBitmap32& TBitmap32::operator=(const TBitmap32& other) {
    if (this != &other)
        *this = TBitmap32(other); // copied whole before anything here changes
    return *this;
}

TBitmap32& TBitmap32::operator=(TBitmap32&& other) noexcept {
    if (this != &other) {
        OuterColor = other.OuterColor;
        width_ = std::exchange(other.width_, 0);
        height_ = std::exchange(other.height_, 0);
        pixels_ = std::move(other.pixels_);
        other.pixels_.clear();
        data_ = std::exchange(other.data_, nullptr);
        bytes3_ = std::exchange(other.bytes3_, nullptr);
    }
    return *this;
}

TBitmap32 TBitmap32::View(TColor32* Pixels, std::int32_t Width, std::int32_t Height) {
    CheckView(Pixels, Width, Height);
    TBitmap32 view;
    view.width_ = Width;
    view.height_ = Height;
    view.data_ = Pixels;
    return view;
}

TBitmap32 TBitmap32::View3(std::uint8_t* Pixels, std::int32_t Width, std::int32_t Height) {
    CheckView(Pixels, Width, Height);
    TBitmap32 view;
    view.width_ = Width;
    view.height_ = Height;
    view.bytes3_ = Pixels;
    return view;
}

bool operator==(const TBitmap32& a, const TBitmap32& b) noexcept {
    if (a.width_ != b.width_ || a.height_ != b.height_ || a.OuterColor != b.OuterColor)
        return false;
    if (a.bytes3_ == nullptr && b.bytes3_ == nullptr)
        return std::equal(a.data_, a.data_ + std::size_t(a.width_) * std::size_t(a.height_),
                          b.data_);
    for (std::int32_t y = 0; y < a.height_; ++y)
        for (std::int32_t x = 0; x < a.width_; ++x)
            if (a.Pixel(x, y) != b.Pixel(x, y))
                return false;
    return true;
}

void TBitmap32::SetSize(std::int32_t width, std::int32_t height) {
    CheckSize(width, height);
    decltype(pixels_) pixels(std::size_t(width) * std::size_t(height), TColor32(0));
    pixels_.swap(pixels);
    data_ = pixels_.data();
    bytes3_ = nullptr;
    width_ = width;
    height_ = height;
}

void TBitmap32::SetSizeForOverwrite(std::int32_t width, std::int32_t height) {
    CheckSize(width, height);
    decltype(pixels_) pixels(std::size_t(width) * std::size_t(height));
    pixels_.swap(pixels);
    data_ = pixels_.data();
    bytes3_ = nullptr;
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
