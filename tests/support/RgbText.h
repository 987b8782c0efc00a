#pragma once

#include "grid/Rgb.h"

#include <QByteArray>
#include <QtGlobal>

// Colours in QCOMPARE's failure messages: "#RRGGBB", or "not set".
inline char *toString(Rgb color)
{
    if (!color.isValid())
        return qstrdup("not set");
    return qstrdup("#" + QByteArray::number(color.value(), 16).rightJustified(6, '0'));
}
