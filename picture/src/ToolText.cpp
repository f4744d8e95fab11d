// The text forms of colours, recolour modes and whole numbers.
#include "regionlab/ToolText.h"

#include <QColor>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <iterator>

namespace regionlab {

namespace {

// Each UTF-16 unit is tested by itself, and empty text passes, so callers must rule out empty
// input themselves.
bool AllOf(const QString& text, bool (*test)(char32_t)) {
    return std::all_of(text.begin(), text.end(), [test](QChar c) { return test(c.unicode()); });
}

bool IsHexDigit(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsAsciiLetter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

const char* const ColorTextForms =
    "AARRGGBB, RRGGBB, #AARRGGBB, #RRGGBB or a colour name such as red";

std::optional<TColor32> ColorFromText(const QString& text) {
    const QString hex = text.startsWith(QLatin1Char('#')) ? text.mid(1) : text;
    // Checking the digits here also keeps out signs, spaces and an 0x prefix, which toUInt could
    // accept.
    if ((hex.size() == 8 || hex.size() == 6) && AllOf(hex, IsHexDigit)) {
        // At most eight hex digits fit 32 bits, so the conversion needs no success flag.
        const TColor32 value = hex.toUInt(nullptr, 16);
        // Six digits carry no alpha and become opaque: FF0000 gives 0xFFFF0000, while 80FF0000
        // keeps its alpha of 0x80.
        return hex.size() == 8 ? value : value | 0xFF000000u;
    }
    // Qt knows the SVG names; '#' forms it would also take (#RGB, 12 digits) are not offered.
    if (!text.startsWith(QLatin1Char('#')) && !text.isEmpty() && AllOf(text, IsAsciiLetter))
        if (const QColor named = QColor::fromString(text); named.isValid())
            return named.rgba();
    return std::nullopt;
}

std::optional<long long> WholeNumberFromText(const std::string& text) {
    // strtoll would skip leading white space, so it is refused first; the cast keeps isspace
    // defined for negative chars.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an older error would refuse a good
    // number.
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // Trailing characters, as in 12x, leave end short of the terminator.
    if (errno != 0 || *end != '\0')
        return std::nullopt;
    return value;
}

// A name's index in FillModeNames is the mode returned, so the table's order matters.
std::optional<std::uint8_t> FillModeFromText(const std::string& text) {
    for (std::size_t i = 0; i < std::size(FillModeNames); ++i)
        if (QString::fromStdString(text).compare(QLatin1String(FillModeNames[i]),
                                                 Qt::CaseInsensitive) == 0)
            return std::uint8_t(i);
    const auto value = WholeNumberFromText(text);
    // Checked before narrowing, which would turn 256 into 0; numbers past the named modes still
    // pass.
    if (!value || *value < 0 || *value > 255)
        return std::nullopt;
    return std::uint8_t(*value);
}

} // namespace regionlab
