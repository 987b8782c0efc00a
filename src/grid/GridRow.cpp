/*
 * Keeps one grid's pictures and colours in tables addressed by one-byte numbers, where 0 means
 * none and n means entry n-1. A new value is appended to its table. When a table is full, compact
 * walks the header and every row, keeps only the values some cell still names, and rewrites those
 * cells' numbers.
 */
#include "GridRow.h"

#include "files/NumberedError.h"

#include <algorithm>

quint8 CellTables::pictureNumber(Picture picture, GridRow &header, std::vector<GridRow> &rows)
{
    if (!picture)
        return 0;
    auto it = std::find(m_pictures.begin(), m_pictures.end(), picture);
    if (it == m_pictures.end()) {
        // At most 255 entries keep numbers 1 to 255 inside a quint8. If compacting frees nothing,
        // adding throws.
        if (m_pictures.size() >= Most)
            compact(header, rows);
        if (m_pictures.size() >= Most)
            throw NumberedError(NumberedError::OutOfMemory, QStringLiteral("too many pictures"));
        m_pictures.push_back(picture);
        it = m_pictures.end() - 1;
    }
    return quint8(it - m_pictures.begin() + 1);
}

quint8 CellTables::colorNumber(Rgb color, GridRow &header, std::vector<GridRow> &rows)
{
    if (!color.isValid())
        return 0;
    // Recent colours first: a load sets the same few again and again.
    for (size_t i = m_colors.size(); i-- > 0;) {
        if (m_colors[i] == color)
            return quint8(i + 1);
    }
    if (m_colors.size() >= Most)
        compact(header, rows);
    if (m_colors.size() >= Most)
        throw NumberedError(NumberedError::OutOfMemory, QStringLiteral("too many colours"));
    m_colors.push_back(color);
    return quint8(m_colors.size());
}

void CellTables::compact(GridRow &header, std::vector<GridRow> &rows)
{
    // Each map is indexed by old number, with 0 meaning not yet seen. Kept values are renumbered
    // in order of first use: with table {A,B,C} and cells naming 3 then 1, the new table is {C,A},
    // 3 becomes 1 and 1 becomes 2. Numbers held outside header and rows are not rewritten.
    std::vector<quint8> pictureMap(m_pictures.size() + 1, 0), colorMap(m_colors.size() + 1, 0);
    std::vector<Picture> pictures;
    std::vector<Rgb> colors;
    auto renumber = [](quint8 &n, std::vector<quint8> &map, auto &table, auto &kept) {
        if (n == 0)
            return;
        if (map[n] == 0) {
            kept.push_back(table[size_t(n - 1)]);
            map[n] = quint8(kept.size());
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
