#pragma once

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
// keeps them all. Most rows have texts in three or four of the six cells,
// and only a handful of pictures and colours exist, so cells keep numbers
// into the grid's CellTables.
class GridRow
{
public:
    GridRow() = default;
    GridRow(const GridRow &other) { *this = other; }
    GridRow(GridRow &&) noexcept = default;
    GridRow &operator=(const GridRow &other);
    GridRow &operator=(GridRow &&) noexcept = default;

    const QString &text(size_t col) const;
    void setText(size_t col, const QString &text);
    std::array<quint16, GridMaxCols> picture{}; // 0 = none, else a CellTables number
    std::array<quint16, GridMaxCols> back{};    // 0 = not set, else a CellTables number

private:
    static constexpr int Slots = 4;
    static constexpr quint8 Free = 0xFF;
    std::array<QString, Slots> m_texts;   // the texts of the cells in m_cols
    std::array<quint8, Slots> m_cols{Free, Free, Free, Free};
    std::unique_ptr<std::array<QString, GridMaxCols>> m_all; // every cell, once more than Slots have text
};

// The pictures and colours the cells of one grid show, by number.
class CellTables
{
public:
    Picture picture(quint16 n) const { return n ? m_pictures[n - 1] : nullptr; }
    Rgb color(quint16 n) const { return n ? m_colors[n - 1] : Rgb(); }
    // The number of a picture or colour (0 for none), added when new. A full
    // table first drops what no row of `header` and `rows` uses any more.
    quint16 pictureNumber(Picture picture, GridRow &header, std::vector<GridRow> &rows);
    quint16 colorNumber(Rgb color, GridRow &header, std::vector<GridRow> &rows);

private:
    void compact(GridRow &header, std::vector<GridRow> &rows);

    std::vector<Picture> m_pictures;
    std::vector<Rgb> m_colors;
};
