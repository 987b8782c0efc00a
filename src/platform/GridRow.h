#pragma once

#include "Rgb.h"

#include <QAnyStringView>
#include <QString>

#include <array>
#include <memory>
#include <type_traits>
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

// Appends a grid's text (see CellTexts::view) to `out`.
inline void AppendText(QString &out, QAnyStringView text)
{
    text.visit([&out](auto part) {
        if constexpr (std::is_same_v<decltype(part), QUtf8StringView>)
            out.append(QString::fromUtf8(part.data(), part.size()));
        else
            out.append(part);
    });
}

// Texts by number, each kept once however many users share it, all in a
// few blocks of 64 KiB: a text costs its characters (one byte each when they
// are all Latin-1) and 16 bytes, not an allocation. With `share`, a text
// equal to a recent one (or to the hint) gets its number. A view lasts
// until the next change.
class CellTexts
{
public:
    explicit CellTexts(bool share = true);
    QAnyStringView view(quint32 n) const
    {
        if (n == 0)
            return {};
        const Entry &e = entry(n);
        const char *at = m_blocks[e.block].bytes.get() + e.offset;
        if (e.size & Wide)
            return QStringView(reinterpret_cast<const char16_t *>(at), qsizetype(e.size & ~Wide));
        return QLatin1StringView(at, qsizetype(e.size));
    }
    QString text(quint32 n) const { return view(n).toString(); }
    // The number of `text` with one more use (0, unused, for an empty text).
    // `hint`: a number whose text is likely the same one.
    quint32 acquire(QStringView text, quint32 hint = 0);
    void release(quint32 n);
    // Forgets every text: no number handed out before stays valid.
    void clear();

private:
    struct Entry
    {
        quint32 block = 0, offset = 0, size = 0, uses = 0;
    };
    struct Block
    {
        std::unique_ptr<char[]> bytes;
        size_t capacity = 0, used = 0;
    };
    static constexpr quint32 Wide = 0x80000000u; // in Entry::size: UTF-16
    static constexpr unsigned EntryBits = 12;
    static constexpr quint32 EntriesPerChunk = 1u << EntryBits;
    static constexpr size_t BlockBytes = size_t(1) << 16;
    const Entry &entry(quint32 n) const { return m_entries[n >> EntryBits][n & (EntriesPerChunk - 1)]; }
    Entry &entry(quint32 n) { return m_entries[n >> EntryBits][n & (EntriesPerChunk - 1)]; }
    static size_t bytesOf(const Entry &e) { return e.size & Wide ? size_t(e.size & ~Wide) * 2 : e.size; }
    // Room for a text of `size` units at the end of `blocks`, given to `e`.
    static char *place(Entry &e, size_t size, bool wide, std::vector<Block> &blocks);
    void store(Entry &e, QStringView text);
    void compact();

    bool m_share;
    std::vector<std::unique_ptr<Entry[]>> m_entries;
    quint32 m_made = 1; // numbers handed out so far; 0 is the empty text
    std::vector<quint32> m_free;
    std::vector<Block> m_blocks;
    size_t m_liveBytes = 0, m_deadBytes = 0;
    // Recently given numbers by a hash of their text.
    std::array<quint32, 1024> m_recent{};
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
