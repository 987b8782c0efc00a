#pragma once

#include <cstdint>

// A colour of the lists and the item states: red, green and blue, or not
// set. Below the windows colours are plain values, so the core and
// corvel-sync need no Qt Gui; the windows turn them into QColor where they
// paint (ui/QtColors.h).
class Rgb
{
public:
    constexpr Rgb() = default;
    constexpr Rgb(int red, int green, int blue)
        : m_value(Set | (std::uint32_t(red & 0xFF) << 16) | (std::uint32_t(green & 0xFF) << 8)
                  | std::uint32_t(blue & 0xFF))
    {
    }
    // From 0xRRGGBB.
    static constexpr Rgb fromValue(std::uint32_t rrggbb)
    {
        return Rgb(int(rrggbb >> 16), int(rrggbb >> 8), int(rrggbb));
    }

    constexpr bool isValid() const { return (m_value & Set) != 0; }
    constexpr int red() const { return int((m_value >> 16) & 0xFF); }
    constexpr int green() const { return int((m_value >> 8) & 0xFF); }
    constexpr int blue() const { return int(m_value & 0xFF); }
    // 0xRRGGBB; 0 when not set.
    constexpr std::uint32_t value() const { return m_value & 0xFFFFFFu; }

    friend constexpr bool operator==(Rgb, Rgb) = default;

private:
    static constexpr std::uint32_t Set = 0x1000000u;
    std::uint32_t m_value = 0;
};
