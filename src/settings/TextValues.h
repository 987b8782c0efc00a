#pragma once

#include "grid/Rgb.h"

#include <QString>
#include <cstdint>

// Text forms of stored booleans, numbers and colours. Every stored value is
// text; these are the only readers and writers of those forms.

// Reads a stored boolean: a known word in any letter case, otherwise any
// non-zero number. Never fails.
bool TextToBoolean(const QString &text);
// A boolean as stored: "True" or "False".
QString BooleanToText(bool value);

// Reads a number the classic way: blanks, tabs and line feeds are skipped
// wherever they stand, "&H" introduces hexadecimal digits, "." is the only
// decimal separator and parsing stops at the first other character.
double TextToNumber(const QString &text);

// A number as TextToNumber reads it back in every locale ("." before the
// fraction, no group separators).
QString NumberToText(double value);

// A stored number as an int or a float: out-of-range values take the
// nearest one that fits, and a value that is no number gives 0.
int NumberToInt(double value);
float NumberToFloat(double value);

// A stored colour value: 24 bits, red in the lowest byte, blue in the highest.
using ColorValue = std::uint32_t;

QString ColorToText(ColorValue value);           // "&HFF&" for pure red
ColorValue ColorFromRgb(Rgb color);
Rgb RgbFromValue(ColorValue value);
// Parses a stored colour text; an empty text keeps `fallback`.
ColorValue ColorFromText(const QString &text, ColorValue fallback);
