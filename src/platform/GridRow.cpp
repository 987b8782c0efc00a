/*
 * Stores a grid row's texts compactly and numbers the pictures and colours its cells show. A row
 * keeps its non-empty texts in `Slots` paired slots, each slot holding a column and a text, until
 * one more text is needed; from then on it uses a full array of every column. `CellTables` hands
 * out picture and colour numbers counted from 1, with 0 meaning none. When a table is full,
 * `compact()` renumbers the header and every row and drops the entries none of them refers to.
 */
#include "GridRow.h"

#include "NumberedError.h"

#include <algorithm>

namespace {
const QString EmptyText;
}

GridRow &GridRow::operator=(const GridRow &other)
{
    if (this == &other)
        return *this;
    m_texts = other.m_texts;
    m_cols = other.m_cols;
    // The full array is owned through a unique_ptr, so it is deep-copied here rather than shared;
    // a row in slot form copies as nullptr.
    m_all = other.m_all ? std::make_unique<std::array<QString, GridMaxCols>>(*other.m_all) : nullptr;
    picture = other.picture;
    back = other.back;
    return *this;
}

// In slot form a column with no slot reads as the shared empty string, so the returned reference
// stays valid after the call.
const QString &GridRow::text(size_t col) const
{
    if (m_all)
        return (*m_all)[col];
    for (int i = 0; i < Slots; ++i) {
        if (m_cols[size_t(i)] == col)
            return m_texts[size_t(i)];
    }
    return EmptyText;
}

// Setting an empty text frees that column's slot, and writing an empty text to a column that has
// none stores nothing. The first free slot is remembered in case the column is new.
void GridRow::setText(size_t col, const QString &text)
{
    if (m_all) {
        (*m_all)[col] = text;
        return;
    }
    int free = -1;
    for (int i = 0; i < Slots; ++i) {
        if (m_cols[size_t(i)] == col) {
            // An emptied cell gives its place back.
            m_texts[size_t(i)] = text.isEmpty() ? QString() : text;
            if (text.isEmpty())
                m_cols[size_t(i)] = Free;
            return;
        }
        if (m_cols[size_t(i)] == Free && free < 0)
            free = i;
    }
    if (text.isEmpty())
        return;
    if (free >= 0) {
        m_texts[size_t(free)] = text;
        m_cols[size_t(free)] = quint8(col);
        return;
    }
    // A fifth text: every cell in a full array from now on.
    m_all = std::make_unique<std::array<QString, GridMaxCols>>();
    for (int i = 0; i < Slots; ++i)
        (*m_all)[m_cols[size_t(i)]] = std::move(m_texts[size_t(i)]);
    (*m_all)[col] = text;
    m_texts = {};
    m_cols.fill(Free);
}

// The number is the index plus one, found by a linear search. A new picture in a full table
// triggers a compaction first, and only if that frees nothing does it throw.
quint16 CellTables::pictureNumber(Picture picture, GridRow &header, std::vector<GridRow> &rows)
{
    if (!picture)
        return 0;
    auto it = std::find(m_pictures.begin(), m_pictures.end(), picture);
    if (it == m_pictures.end()) {
        if (m_pictures.size() >= 0xFFFF)
            compact(header, rows);
        if (m_pictures.size() >= 0xFFFF)
            throw NumberedError(NumberedError::OutOfMemory, QStringLiteral("too many pictures"));
        m_pictures.push_back(picture);
        it = m_pictures.end() - 1;
    }
    return quint16(it - m_pictures.begin() + 1);
}

quint16 CellTables::colorNumber(Rgb color, GridRow &header, std::vector<GridRow> &rows)
{
    if (!color.isValid())
        return 0;
    // Recent colours first: a load sets the same few again and again.
    for (size_t i = m_colors.size(); i-- > 0;) {
        if (m_colors[i] == color)
            return quint16(i + 1);
    }
    if (m_colors.size() >= 0xFFFF)
        compact(header, rows);
    if (m_colors.size() >= 0xFFFF)
        throw NumberedError(NumberedError::OutOfMemory, QStringLiteral("too many colours"));
    m_colors.push_back(color);
    return quint16(m_colors.size());
}

// Builds new tables in the order the header and then the rows first use each entry. For example,
// with pictures [A,B,C] and cells using 3 and then 1, the new table is [C,A], and 3 becomes 1 and
// 1 becomes 2.
void CellTables::compact(GridRow &header, std::vector<GridRow> &rows)
{
    std::vector<quint16> pictureMap(m_pictures.size() + 1, 0), colorMap(m_colors.size() + 1, 0);
    std::vector<Picture> pictures;
    std::vector<Rgb> colors;
    // A map slot of 0 means the old number has not been seen yet. Its entry is then copied to
    // `kept` and given the next new number, so shared numbers are renumbered only once.
    auto renumber = [](quint16 &n, std::vector<quint16> &map, auto &table, auto &kept) {
        if (n == 0)
            return;
        if (map[n] == 0) {
            kept.push_back(table[size_t(n - 1)]);
            map[n] = quint16(kept.size());
        }
        n = map[n];
    };
    auto visit = [&](GridRow &row) {
        for (size_t c = 0; c < GridMaxCols; ++c) {
            renumber(row.picture[c], pictureMap, m_pictures, pictures);
            renumber(row.back[c], colorMap, m_colors, colors);
        }
    };
    visit(header);
    for (GridRow &row : rows)
        visit(row);
    m_pictures = std::move(pictures);
    m_colors = std::move(colors);
}
