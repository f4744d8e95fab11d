// The checks of what the module's functions take from Python.
#include "arguments.h"

#include "regionlab/ToolText.h"

#include <climits>

namespace regionlab::python {

// The match is exact and case-sensitive, so "RGB" and an empty string both end in the ValueError.
TOrder OrderOf(const std::string& order) {
    if (order == "rgb")
        return TOrder::Rgb;
    if (order == "bgr")
        return TOrder::Bgr;
    throw py::value_error("order must be \"rgb\" or \"bgr\", not \"" + order + "\"");
}

// Reads the type's bare __name__, without its module: a numpy array gives "ndarray".
std::string TypeName(py::handle h) {
    return py::str(py::type::handle_of(h).attr("__name__"));
}

namespace {
// A shape as Python writes it: (8, 9), (8,), ().
std::string ShapeText(const py::array& a) {
    std::string text = "(";
    for (py::ssize_t i = 0; i < a.ndim(); ++i)
        text += (i > 0 ? ", " : "") + std::to_string(a.shape(i));
    return text + (a.ndim() == 1 ? ",)" : ")");
}
} // namespace

// The tests build on one another: dtype and shape are read only once the object is known to be an
// array, and shape(2) only once there are three dimensions. A height or width of zero passes.
py::array CheckForm(py::handle image) {
    if (!py::isinstance<py::array>(image))
        throw py::type_error(std::string("image must be ") + ImageForms + ", not " +
                             TypeName(image));
    // Borrowing adds a reference and converts nothing, so what is returned is the caller's own
    // array and later writes reach it.
    py::array a = py::reinterpret_borrow<py::array>(image);
    // Compares the dtype objects by identity; bool and int8 are refused although they too take one
    // byte.
    if (!a.dtype().is(py::dtype::of<std::uint8_t>()))
        throw py::type_error(std::string("image must be ") + ImageForms + ", not of dtype " +
                             std::string(py::str(a.dtype())));
    if (a.ndim() != 3 || (a.shape(2) != 3 && a.shape(2) != 4))
        throw py::type_error(std::string("image must be ") + ImageForms + ", not of shape " +
                             ShapeText(a));
    return a;
}

// The result holds a reference to the array, which keeps data valid while the TImage lives.
// Nothing may write through data unless writes was true here.
TImage CheckImage(py::handle image, TOrder order, bool writes) {
    TImage img;
    img.array = CheckForm(image);
    img.order = order;
    const py::array& a = img.array;
    // PixelOf and TEnginePicture compute addresses from width and channels alone, without strides.
    // A slice such as image[:, ::2] would send them to the wrong bytes.
    if (!(a.flags() & py::array::c_style))
        throw py::value_error("image must be C-contiguous (numpy.ascontiguousarray(image) makes "
                              "such a copy)");
    if (writes && !a.writeable())
        throw py::value_error("image is read-only: it is changed in place");
    // The sides are tested before their product: two sides of at most 2**31 - 1 multiply to less
    // than 2**62, which cannot overflow, and both fit the 32-bit casts below.
    if (a.shape(0) > INT32_MAX || a.shape(1) > INT32_MAX ||
        a.shape(0) * a.shape(1) > TBitmap32::MaxPixels)
        throw py::value_error("image has more than 2**31 - 1 pixels");
    img.height = std::int32_t(a.shape(0));
    img.width = std::int32_t(a.shape(1));
    img.channels = int(a.shape(2));
    // mutable_data would refuse a read-only array, which select reads only
    img.data = static_cast<std::uint8_t*>(const_cast<void*>(a.data()));
    return img;
}

std::optional<long long> WholeNumber(py::handle item) {
    // bool is a subclass of int and has __index__, so it has to be turned away by name; a float
    // has no __index__ and fails the second test.
    if (PyBool_Check(item.ptr()) || !PyIndex_Check(item.ptr()))
        return std::nullopt;
    // PyNumber_Index gives a new reference, hence the steal, or null when the object's own
    // __index__ raised; that error is passed on unchanged.
    const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(item.ptr()));
    if (!index)
        throw py::error_already_set();
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    // Overflow sets no Python error, only the sign in overflow. 2**70 becomes LLONG_MAX, so a
    // caller's range test refuses it instead of seeing a wrapped number.
    return overflow > 0 ? LLONG_MAX : overflow < 0 ? LLONG_MIN : value;
}

namespace {

// Item i of a sequence as WholeNumber reads it; a failing item access raises its own error.
std::optional<long long> WholeNumberAt(py::handle sequence, Py_ssize_t i) {
    const py::object item =
        py::reinterpret_steal<py::object>(PySequence_GetItem(sequence.ptr(), i));
    if (!item)
        throw py::error_already_set();
    return WholeNumber(item);
}

} // namespace

std::pair<std::int32_t, std::int32_t> CheckSeed(py::handle seed, const TImage& img) {
    const auto bad = [&] {
        return py::type_error("seed must be (row, col), two whole numbers, not " +
                              std::string(py::repr(seed)));
    };
    // Text and bytes are sequences too, so "ab" would otherwise pass as a pair.
    if (!PySequence_Check(seed.ptr()) || py::isinstance<py::str>(seed) ||
        py::isinstance<py::bytes>(seed) || PySequence_Size(seed.ptr()) != 2) {
        // PySequence_Size returns -1 with an error pending when it fails; that is dropped before
        // repr runs and the TypeError takes its place.
        PyErr_Clear();
        throw bad();
    }
    long long rc[2];
    for (int i = 0; i < 2; ++i) {
        const auto value = WholeNumberAt(seed, i);
        if (!value)
            throw bad();
        rc[i] = *value;
    }
    // Negative indices do not count from the end as in Python. An image without pixels refuses
    // every seed here, before PixelOf could read one.
    if (rc[0] < 0 || rc[1] < 0 || rc[0] >= img.height || rc[1] >= img.width)
        throw py::index_error("seed " + std::string(py::repr(seed)) + " is outside the " +
                              std::to_string(img.height) + " x " + std::to_string(img.width) +
                              " image (row, col)");
    // The order turns round here: seed (5, 2) returns {2, 5}, column first, as the callers unpack
    // it into x and y.
    return {std::int32_t(rc[1]), std::int32_t(rc[0])};
}

TColor32 CheckColor(const char* keyword, py::handle color) {
    // Text is handled first because a str would also pass the sequence test below.
    if (py::isinstance<py::str>(color)) {
        const std::string text = py::cast<std::string>(color);
        if (const auto c = ColorFromText(QString::fromStdString(text)))
            return *c;
        throw py::value_error(std::string(keyword) + " needs (r, g, b), (r, g, b, a), " +
                              ColorTextForms + ", not \"" + text + "\"");
    }
    const auto bad = [&] {
        return py::type_error(std::string(keyword) +
                              " must be (r, g, b), (r, g, b, a) or a colour name or "
                              "\"#RRGGBB\", not " +
                              std::string(py::repr(color)));
    };
    if (!PySequence_Check(color.ptr()) || py::isinstance<py::bytes>(color))
        throw bad();
    const Py_ssize_t n = PySequence_Size(color.ptr());
    if (n != 3 && n != 4) {
        PyErr_Clear();
        throw bad();
    }
    // Alpha is preset, so three items leave it alone: (10, 20, 30) gives 10, 20, 30, 255.
    long long v[4] = {0, 0, 0, 255};
    for (Py_ssize_t i = 0; i < n; ++i) {
        const auto value = WholeNumberAt(color, i);
        if (!value)
            throw bad();
        // A wrong kind of item is a TypeError, a whole number out of range a ValueError.
        if (*value < 0 || *value > 255)
            throw py::value_error(std::string(keyword) + " channels must be 0..255, not " +
                                  std::string(py::repr(color)));
        v[i] = *value;
    }
    // Always true red first; TEnginePicture::Engine exchanges red and blue later where the
    // picture's layout needs it.
    return Color32(v[0], v[1], v[2], v[3]);
}

std::uint8_t CheckMode(py::handle mode) {
    if (py::isinstance<py::str>(mode)) {
        const std::string text = py::cast<std::string>(mode);
        if (const auto m = FillModeFromText(text))
            return *m;
        throw py::value_error("mode must be 0..255 or one of none, color, hue, light, "
                              "saturation, contrast-up, contrast-down, blend-white, blend-one; "
                              "not \"" +
                              text + "\"");
    }
    const auto value = WholeNumber(mode);
    if (!value)
        throw py::type_error("mode must be a mode name or a whole number 0..255, not " +
                             TypeName(mode));
    // Numbers 9 to 255 pass although no name stands for them.
    if (*value < 0 || *value > 255)
        throw py::value_error("mode must be 0..255 or a mode name, not " +
                              std::string(py::repr(mode)));
    return std::uint8_t(*value);
}

// The result may be clamped, so callers test its range and quote the original object in their
// messages.
long long CheckWhole(const char* keyword, py::handle value) {
    const std::optional<long long> whole = WholeNumber(value);
    if (!whole)
        throw py::type_error(std::string(keyword) + " must be a whole number, not " +
                             std::string(py::repr(value)));
    return *whole;
}

// SoftEdges is not set here; Fill and Select assign it to the returned options.
TToolOptions CheckOptions(py::handle connectivity, bool contiguous, py::handle closeGaps) {
    // an integer past long long's range is named as it was given, not as the clamped value
    const auto shown = [](py::handle value) { return std::string(py::repr(value)); };
    TToolOptions options;
    const long long reach = CheckWhole("connectivity", connectivity);
    if (reach != 4 && reach != 8)
        throw py::value_error("connectivity must be 4 or 8, not " + shown(connectivity));
    const long long gaps = CheckWhole("close_gaps", closeGaps);
    if (gaps < 0 || gaps > 64)
        throw py::value_error("close_gaps must be 0 to 64, not " + shown(closeGaps));
    options.CloseGaps = std::uint8_t(gaps);
    options.Connectivity = std::uint8_t(reach);
    // The Python flag has the opposite sense: contiguous=True gives Global false.
    options.Global = !contiguous;
    return options;
}

} // namespace regionlab::python
