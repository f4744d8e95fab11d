// The text forms of a tool run's arguments, one reading for every program that takes them as
// text: the command-line tool's options and the Python module's keywords. Each returns nothing
// for a text it does not take; the caller words the refusal for its own users.
#pragma once

#include "regionlab/unitRegion.h"

#include <QString>
#include <optional>
#include <string>

namespace regionlab {

// AARRGGBB (alpha first), RRGGBB, #AARRGGBB, #RRGGBB (alpha FF where not given), hexadecimal
// digits in any letter case, or an SVG colour name in any letter case (Qt's list: red,
// cornflowerblue). The other forms Qt would take (#RGB, 12 digits, "transparent") are not.
std::optional<TColor32> ColorFromText(const QString& text);
// The forms ColorFromText takes, for a refusal: "AARRGGBB, RRGGBB, ... such as red".
extern const char* const ColorTextForms;

// A recolour mode: a name of FillModeNames in any letter case, or a whole number 0..255.
std::optional<std::uint8_t> FillModeFromText(const std::string& text);

// A whole number in decimal, the text and nothing else (no leading space), within long long.
std::optional<long long> WholeNumberFromText(const std::string& text);

} // namespace regionlab
