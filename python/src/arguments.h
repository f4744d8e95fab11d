// What the module's functions take from Python, checked before a pixel changes: the image and
// its channel order, the seed, colours, the mode and the options. Each check raises the Python
// error the module's documentation names (TypeError, ValueError, IndexError).
#pragma once

#include "regionlab/unitRegion.h"

#include <cstdint>
#include <optional>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <string>
#include <utility>

namespace regionlab::python {

namespace py = pybind11;

enum class TOrder { Rgb, Bgr };

// "rgb" or "bgr"; ValueError otherwise.
TOrder OrderOf(const std::string& order);

// The name of an object's type, for messages.
std::string TypeName(py::handle h);

// A caller's picture, checked: the array, its size and layout.
struct TImage {
    py::array array;
    std::uint8_t* data = nullptr;
    std::int32_t height = 0, width = 0;
    int channels = 0;
    TOrder order = TOrder::Rgb;

    std::size_t Pixels() const { return std::size_t(height) * std::size_t(width); }
    bool WordAligned() const { return reinterpret_cast<std::uintptr_t>(data) % 4 == 0; }
};

// What an image must be, for messages.
constexpr const char* ImageForms = "an H x W x 3 or H x W x 4 numpy array of uint8";

// An H x W x 3 or 4 uint8 array, of any strides; TypeError otherwise.
py::array CheckForm(py::handle image);

// An H x W x 3 or 4 uint8 C-contiguous array (writable when the call writes), of at most
// TBitmap32::MaxPixels pixels.
TImage CheckImage(py::handle image, TOrder order, bool writes);

// An integer of any kind (numpy's included, not a bool or a float), clamped to long long;
// nothing for anything else.
std::optional<long long> WholeNumber(py::handle item);

// (row, col) inside the picture, as the engine's column x and row y.
std::pair<std::int32_t, std::int32_t> CheckSeed(py::handle seed, const TImage& img);

// A colour as the command-line tool takes it ("#RRGGBB", "#AARRGGBB", "RRGGBB", "AARRGGBB", an
// SVG name) or (r, g, b) / (r, g, b, a) of whole numbers 0..255, red first whatever the order
// of the image's channels. Alpha 255 where not given.
TColor32 CheckColor(const char* keyword, py::handle color);

// A mode's name as the command-line tool takes it, or a whole number 0..255.
std::uint8_t CheckMode(py::handle mode);

// A keyword's whole number as WholeNumber reads it; TypeError for anything else.
long long CheckWhole(const char* keyword, py::handle value);

// The options of a run beyond the two tools, the same for fill and select: connectivity 4 or 8,
// close_gaps 0..64, whole numbers (TypeError otherwise), ValueError outside those.
TToolOptions CheckOptions(py::handle connectivity, bool contiguous, py::handle closeGaps);

} // namespace regionlab::python
