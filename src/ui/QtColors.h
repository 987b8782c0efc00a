#pragma once

#include "grid/Rgb.h"

#include <QColor>

// The core's colours as Qt paints them, and back: a colour not set is an
// invalid QColor.
inline QColor ToQColor(Rgb color)
{
    return color.isValid() ? QColor(color.red(), color.green(), color.blue()) : QColor();
}

inline Rgb ToRgb(const QColor &color)
{
    return color.isValid() ? Rgb(color.red(), color.green(), color.blue()) : Rgb();
}
