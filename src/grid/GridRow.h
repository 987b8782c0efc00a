#pragma once

#include "CellTexts.h"
#include "Rgb.h"

#include <QString>

#include <array>
#include <memory>
#include <vector>

// A picture shown in a cell, known here by identity alone: the lists name
// their pictures, the window draws them (ui/Pictures). Pictures are
// program-lifetime objects; a cell keeps the pointer it was given, so a
// stored picture is recognised by identity (the enable check box is read
// that way).
struct PictureKey
{
    const char *name;
};
using Picture = const PictureKey *;

inline constexpr int GridMaxCols = 6;

// One row of a grid in little room: a list of tens of thousands of rows
// keeps them all. Cells keep numbers into the grid's tables: most texts
// (folders, dates) repeat from row to row, and only a handful of pictures
// and colours exist. Only the grid moves rows, so the numbers' uses stay
// counted.
struct GridRow
{
    std::array<quint32, GridMaxCols> text{};   // 0 = empty, else a CellTexts number
    std::array<quint8, GridMaxCols> picture{}; // 0 = none, else a CellTables number
    std::array<quint8, GridMaxCols> back{};    // 0 = not set, else a CellTables number
};

// The pictures and colours the cells of one grid show, by number.
class CellTables
{
public:
    Picture picture(quint8 n) const { return n ? m_pictures[n - 1] : nullptr; }
    Rgb color(quint8 n) const { return n ? m_colors[n - 1] : Rgb(); }
    // The number of a picture or colour (0 for none), added when new. A full
    // table first drops what no row of `header` and `rows` uses any more.
    quint8 pictureNumber(Picture picture, GridRow &header, std::vector<GridRow> &rows);
    quint8 colorNumber(Rgb color, GridRow &header, std::vector<GridRow> &rows);

private:
    static constexpr size_t Most = 0xFF;
    void compact(GridRow &header, std::vector<GridRow> &rows);

    std::vector<Picture> m_pictures;
    std::vector<Rgb> m_colors;
};
