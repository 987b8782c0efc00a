/*
 * Parses and formats the text forms of stored numbers, booleans and colours. TextToNumber is the
 * core reader. TextToBoolean falls back to it for unknown words. ColorFromText runs it, clamps the
 * result to an int and masks it to 24 bits, so the "&H...&" text that ColorToText writes comes
 * back as the same value.
 */
#include "TextValues.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

bool isSkippedBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n';
}

bool hexValue(QChar c, int &digit)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') { digit = u - u'0'; return true; }
    if (u >= u'a' && u <= u'f') { digit = u - u'a' + 10; return true; }
    if (u >= u'A' && u <= u'F') { digit = u - u'A' + 10; return true; }
    return false;
}

} // namespace

// Blanks are skipped between any two characters, so "1 2.5" reads as 12.5. A text with no digit
// before or after the point, such as "-" or "abc", gives 0.
double TextToNumber(const QString &text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    auto skip = [&] { while (i < n && isSkippedBlank(text.at(i))) ++i; };
    skip();

    if (i + 1 < n && text.at(i) == u'&' && (text.at(i + 1) == u'H' || text.at(i + 1) == u'h')) {
        i += 2;
        std::uint64_t value = 0;
        int digits = 0;
        for (;;) {
            skip();
            int d;
            if (i >= n || !hexValue(text.at(i), d))
                break;
            value = (value << 4) | std::uint64_t(d);
            ++digits;
            ++i;
        }
        skip();
        const bool longSuffix = i < n && text.at(i) == u'&';
        const auto low32 = std::uint32_t(value & 0xFFFFFFFFu);
        // Without the closing "&", up to four digits are a 16-bit value.
        if (!longSuffix && digits <= 4)
            return double(std::int16_t(std::uint16_t(low32)));
        return double(std::int32_t(low32));
    }

    std::string clean;
    auto takeDigits = [&] {
        bool any = false;
        for (;;) {
            skip();
            if (i < n && text.at(i).unicode() >= u'0' && text.at(i).unicode() <= u'9') {
                clean.push_back(char(text.at(i).unicode()));
                any = true;
                ++i;
            } else {
                return any;
            }
        }
    };

    if (i < n && (text.at(i) == u'+' || text.at(i) == u'-')) {
        clean.push_back(char(text.at(i).unicode()));
        ++i;
    }
    bool mantissa = takeDigits();
    skip();
    if (i < n && text.at(i) == u'.') {
        ++i;
        clean.push_back('.');
        mantissa = takeDigits() || mantissa;
    }
    if (!mantissa)
        return 0.0;
    skip();
    if (i < n) {
        const char16_t e = text.at(i).unicode();
        // "d" is taken as an exponent marker like "e". An exponent with no digits is dropped, so
        // "3e" reads as 3.
        if (e == u'e' || e == u'E' || e == u'd' || e == u'D') {
            const qsizetype save = i;
            const size_t cleanSave = clean.size();
            ++i;
            clean.push_back('e');
            skip();
            if (i < n && (text.at(i) == u'+' || text.at(i) == u'-')) {
                clean.push_back(char(text.at(i).unicode()));
                ++i;
            }
            if (!takeDigits()) {
                i = save;
                clean.resize(cleanSave);
            }
        }
    }
    // Stored texts are the same in every locale: "." is the separator
    // whatever the user's locale says.
    const char *begin = clean.c_str();
    // from_chars does not accept a leading "+", so it is skipped here.
    if (*begin == '+')
        ++begin;
    double value = 0.0;
    const std::from_chars_result read = std::from_chars(begin, clean.c_str() + clean.size(), value);
    if (read.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone: overflow is infinite, underflow 0.
        const bool negative = *begin == '-';
        const bool tiny = clean.find("e-") != std::string::npos;
        // For example, "1e999" becomes infinity and "-1e999" minus infinity, while an out-of-range
        // negative exponent such as "1e-999" becomes 0.
        value = tiny ? 0.0 : (negative ? -HUGE_VAL : HUGE_VAL);
    }
    return value;
}

QString BooleanToText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

bool TextToBoolean(const QString &text)
{
    static const std::array<QString, 8> trueWords = {
        QStringLiteral("on"), QStringLiteral("true"), QStringLiteral("vero"), QStringLiteral("1"),
        QStringLiteral("enabled"), QStringLiteral("si"), QStringLiteral(u"s\u00ec"), QStringLiteral("yes")};
    static const std::array<QString, 6> falseWords = {
        QStringLiteral("off"), QStringLiteral("false"), QStringLiteral("falso"),
        QStringLiteral("0"), QStringLiteral("disabled"), QStringLiteral("no")};

    // Matching is on the whole lowercased text, so " yes" with a leading blank misses the lists
    // and falls to the number reader, which gives 0 and so false. "2" gives true, and an empty
    // text gives false.
    const QString lower = text.toLower();
    for (const QString &w : trueWords)
        if (lower == w)
            return true;
    for (const QString &w : falseWords)
        if (lower == w)
            return false;
    return TextToNumber(text) != 0.0;
}

QString NumberToText(double value)
{
    // "." in every locale, so that the reader (for which "," ends a
    // number) gets back what was written.
    return QString::number(value, 'g', 15);
}

int NumberToInt(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr double low = std::numeric_limits<int>::min(), high = std::numeric_limits<int>::max();
    // Clamping first keeps the conversion in range; the cast then drops the fraction, so 2.7 gives
    // 2 and 3e9 gives the largest int.
    return int(std::clamp(value, low, high));
}

float NumberToFloat(double value)
{
    if (std::isnan(value))
        return 0.0f;
    constexpr double high = std::numeric_limits<float>::max();
    // Infinities clamp to the largest finite float of the same sign.
    return float(std::clamp(value, -high, high));
}

QString ColorToText(ColorValue value)
{
    // Only the low 24 bits are written, in uppercase hex, with the closing "&" so the reader takes
    // the digits as a 32-bit value.
    return QStringLiteral("&H") + QString::number(value & 0xFFFFFFu, 16).toUpper() + QLatin1Char('&');
}

ColorValue ColorFromRgb(Rgb color)
{
    return ColorValue(color.red()) | (ColorValue(color.green()) << 8) | (ColorValue(color.blue()) << 16);
}

Rgb RgbFromValue(ColorValue value)
{
    return Rgb(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

ColorValue ColorFromText(const QString &text, ColorValue fallback)
{
    if (text.isEmpty())
        return fallback;
    // The int is masked to 24 bits, so a negative result such as -1 becomes 0xFFFFFF.
    return ColorValue(NumberToInt(TextToNumber(text))) & 0xFFFFFFu;
}
