/*
 * Implements the grid: row storage with a lazily closed gap, shared cell texts, current-cell and
 * scroll state, and batched Qt model notifications. Data rows live in m_rows with one gap of
 * removed rows; physical() maps data indices past it, and closeGap() erases it before appends or
 * growth. Views learn of rows through m_shownRows: removals collect into one pending block, and
 * inserts are told only while no removal is pending. With Redraw off, both are deferred, and cell
 * changes only set m_dirty, which SetRedraw or FlushChanges turns into signals.
 */
#include "GridModel.h"

#include "files/NumberedError.h"

#include <algorithm>

GridModel::GridModel(int capacity, int cols, QObject *parent)
    : QAbstractTableModel(parent), m_capacity(capacity), m_cols(std::clamp(cols, 1, MaxCols))
{
    // Defaults: every column is 960 twips wide, left aligned (1), with centred pictures (4).
    m_colWidth.fill(960);
    m_colAlign.fill(1);
    m_pictureAlign.fill(4);
}

GridRow &GridModel::rowRef(int row)
{
    // Row 0 is the header; data row r is at physical(r - 1), which skips the gap.
    return row == 0 ? m_header : m_rows[physical(row - 1)];
}

const GridRow &GridModel::rowRef(int row) const
{
    return row == 0 ? m_header : m_rows[physical(row - 1)];
}

void GridModel::closeGap()
{
    if (m_gapLen == 0)
        return;
    // Rows after the gap shift down. With m_gapStart at INT_MAX, physical() then maps every index
    // to itself.
    m_rows.erase(m_rows.begin() + m_gapStart, m_rows.begin() + m_gapStart + m_gapLen);
    m_gapStart = INT_MAX;
    m_gapLen = 0;
}

void GridModel::setText(GridRow &row, int col, QStringView text)
{
    quint32 &slot = row.text[size_t(col)];
    // The new text is acquired before the old one is released, with the old number as the hint.
    // When the text is unchanged, its use count goes 1→2→1; releasing first would free it, and
    // could trigger a pack, before it was found again.
    const quint32 n = m_texts.acquire(text, slot);
    m_texts.release(slot);
    slot = n;
}

void GridModel::releaseTexts(GridRow &row)
{
    for (quint32 &n : row.text) {
        m_texts.release(n);
        n = 0;
    }
}

void GridModel::checkCell(int row, int col) const
{
    if (row < 0 || row >= Rows() || col < 0 || col >= m_cols)
        throw NumberedError(381, QStringLiteral("cell %1,%2").arg(row).arg(col));
}

void GridModel::cellChanged(int row, int col)
{
    // With Redraw off, only m_dirty is set, and one signal covers everything later.
    if (!m_redraw) {
        m_dirty = true;
        return;
    }
    // Pending removals are told first so that model row numbers match what the views know. Rows
    // beyond m_shownRows get no signal, because they appear with their insert.
    flushRemovals();
    if (row == 0) {
        emit headerDataChanged(Qt::Horizontal, col, col);
    } else if (row - 1 < m_shownRows) {
        const QModelIndex i = index(row - 1, col);
        emit dataChanged(i, i);
    }
}

void GridModel::SetRows(int rows)
{
    // Fewer than 1 row is treated as 1, the header alone.
    rows = std::max(rows, 1);
    if (rows == Rows())
        return;
    if (rows - 1 > m_capacity)
        throw NumberedError(NumberedError::OutOfMemory, QStringLiteral("grid full"));
    if (rows < Rows()) {
        if (rows == 1) {
            beginResetModel();
            m_rows.clear();
            m_rows.shrink_to_fit();
            // Only the header's texts stay: the table starts again.
            RowCells header;
            // The header's texts are copied out as QStrings because m_texts.clear() invalidates
            // their numbers and views; all MaxCols columns are kept, not just m_cols.
            for (int c = 0; c < MaxCols; ++c)
                header[size_t(c)] = m_texts.view(m_header.text[size_t(c)]).toString();
            m_texts.clear();
            for (int c = 0; c < MaxCols; ++c)
                m_header.text[size_t(c)] = m_texts.acquire(header[size_t(c)]);
            m_gapStart = INT_MAX;
            m_gapLen = 0;
            m_shownRows = 0;
            m_pendingRemoveCount = 0;
            endResetModel();
            clampState();
        } else {
            // Example: Rows() = 10 and rows = 4 removes grid rows 4..9, which keeps data rows
            // 1..3.
            RemoveRows(rows, Rows() - 1);
        }
        return;
    }
    flushRemovals();
    // Pending removals are told and the gap is closed first, so resize appends empty rows after
    // the last real data row.
    closeGap();
    m_rows.resize(size_t(rows - 1));
    if (m_redraw)
        FlushPendingRows();
    clampState();
}

int GridModel::clampRow(int row) const
{
    // With no data rows, the current row is 0. Otherwise the result is in 1..Rows()-1; with Rows()
    // = 5, 9 gives 4 and 0 gives 1.
    if (Rows() <= 1)
        return 0;
    return std::clamp(row, 1, Rows() - 1);
}

int GridModel::maxTopRow() const
{
    // Example: 30 rows with 20 visible gives a maximum top row of 10. It is never below 1.
    return std::max(1, Rows() - m_visibleRows);
}

void GridModel::clampState()
{
    // Row-count changes can leave the current row, the selection end or the top row out of range;
    // each is clamped, and a signal is sent only when something moved.
    const int row = clampRow(m_row), rowSel = clampRow(m_rowSel);
    const int top = std::clamp(m_topRow, 1, maxTopRow());
    const bool sel = row != m_row || rowSel != m_rowSel;
    const bool scroll = top != m_topRow;
    m_row = row;
    m_rowSel = rowSel;
    m_topRow = top;
    if (sel)
        emit SelChange();
    if (scroll)
        emit Scroll();
}

void GridModel::SetRow(int row)
{
    // Both RowSel and ColSel collapse onto the new current cell; SetCol below keeps RowSel.
    SetSelection(row, m_col, row, m_col);
}

void GridModel::SetCol(int col)
{
    SetSelection(m_row, col, m_rowSel, col);
}

void GridModel::SetRowSel(int row)
{
    SetSelection(m_row, m_col, row, m_colSel);
}

void GridModel::SetColSel(int col)
{
    SetSelection(m_row, m_col, m_rowSel, col);
}

void GridModel::SetSelection(int row, int col, int rowSel, int colSel)
{
    row = clampRow(row);
    rowSel = clampRow(rowSel);
    col = std::clamp(col, 0, m_cols - 1);
    colSel = std::clamp(colSel, 0, m_cols - 1);
    // Clamped values that change nothing emit no SelChange.
    if (row == m_row && col == m_col && rowSel == m_rowSel && colSel == m_colSel)
        return;
    m_row = row;
    m_col = col;
    m_rowSel = rowSel;
    m_colSel = colSel;
    emit SelChange();
}

void GridModel::SetTopRow(int row)
{
    row = std::clamp(row, 1, maxTopRow());
    if (row == m_topRow)
        return;
    m_topRow = row;
    emit Scroll();
}

void GridModel::SetVisibleRows(int rows)
{
    // A larger view lowers maxTopRow, so the top row is clamped again.
    m_visibleRows = std::max(rows, 1);
    const int top = std::clamp(m_topRow, 1, maxTopRow());
    if (top != m_topRow) {
        m_topRow = top;
        emit Scroll();
    }
}

bool GridModel::RowIsVisible(int row) const
{
    if (row == 0)
        return true;
    return row >= m_topRow && row < m_topRow + m_visibleRows && row < Rows();
}

QAnyStringView GridModel::TextView(int row, int col) const
{
    // Out-of-range cells read as an empty view rather than throwing.
    if (row < 0 || row >= Rows() || col < 0 || col >= m_cols)
        return {};
    return m_texts.view(rowRef(row).text[size_t(col)]);
}

void GridModel::SetTextMatrix(int row, int col, const QString &text)
{
    checkCell(row, col);
    setText(rowRef(row), col, text);
    cellChanged(row, col);
}

void GridModel::AddItem(const QString &text)
{
    RowCells cells;
    qsizetype start = 0;
    // At most m_cols tab-separated fields are taken, and any missing cells stay empty. With 3
    // columns, "a\tb\tc\td" gives a, b, c and drops d, while "a" gives a, "", "".
    for (int c = 0; c < m_cols; ++c) {
        const qsizetype tab = text.indexOf(u'\t', start);
        const qsizetype end = tab < 0 ? text.size() : tab;
        cells[size_t(c)] = text.mid(start, end - start);
        if (tab < 0)
            break;
        start = tab + 1;
    }
    AddItem(cells);
}

void GridModel::AddItem(const RowCells &cells)
{
    if (dataRows() >= m_capacity)
        throw NumberedError(NumberedError::OutOfMemory, QStringLiteral("grid full"));
    flushRemovals();
    // Closing the gap makes push_back land right after the last data row.
    closeGap();
    GridRow row;
    // The previous row is read before push_back, which may reallocate m_rows.
    const GridRow *previous = m_rows.empty() ? nullptr : &m_rows.back();
    // Neighbouring rows mostly repeat their folder: the row above is the hint.
    for (int c = 0; c < m_cols; ++c)
        row.text[size_t(c)] = m_texts.acquire(cells[size_t(c)], previous ? previous->text[size_t(c)] : 0);
    const bool wasEmpty = m_rows.empty();
    m_rows.push_back(std::move(row));
    if (m_redraw)
        FlushPendingRows();
    // The header row is never current: the first data row becomes it.
    if (wasEmpty)
        clampState();
}

void GridModel::Reserve(int rows)
{
    // Gap rows still occupy m_rows, so they are counted. Example: 100 data rows, a gap of 5,
    // Reserve(50) and capacity 1000 give 155.
    const size_t wanted = size_t(std::min<qint64>(qint64(dataRows()) + rows, m_capacity)) + size_t(m_gapLen);
    if (wanted > m_rows.capacity())
        m_rows.reserve(wanted);
}

void GridModel::RemoveItem(int row)
{
    RemoveRows(row, row);
}

void GridModel::RemoveRows(int first, int last)
{
    if (first < 1 || last < first || last >= Rows())
        throw NumberedError(381, QStringLiteral("rows %1-%2").arg(first).arg(last));
    // Appended rows are told to the views before any removal is queued, so the removal block's
    // numbering matches theirs.
    flushInserts();
    const int a = first - 1, count = last - first + 1;

    // Storage: grow the gap when the rows touch it, else start a new one.
    if (m_gapLen > 0 && a + count == m_gapStart) {
        m_gapStart = a;
    } else if (!(m_gapLen > 0 && a == m_gapStart)) {
        closeGap();
        m_gapStart = a;
    }
    for (int i = 0; i < count; ++i) {
        GridRow &gone = m_rows[size_t(m_gapStart + m_gapLen + i)];
        releaseTexts(gone);
        gone = GridRow();
    }
    m_gapLen += count;

    // The views: one block of removals, told at once when it ends.
    if (m_pendingRemoveCount > 0 && a + count == m_pendingRemoveStart) {
        m_pendingRemoveStart = a;
        m_pendingRemoveCount += count;
    } else if (m_pendingRemoveCount > 0 && a == m_pendingRemoveStart) {
        m_pendingRemoveCount += count;
    } else {
        flushRemovals();
        m_pendingRemoveStart = a;
        m_pendingRemoveCount = count;
    }
    if (m_redraw)
        flushRemovals();
    clampState();
}

template<typename F>
void GridModel::forEachTargetCell(F f)
{
    if (m_fillStyle == 1) {
        // With FillStyle 1, the target is the inclusive rectangle between the current cell and the
        // selection end, in either order. Row 5 with RowSel 3 and columns 0..1 gives six cells.
        const int r0 = std::min(m_row, m_rowSel), r1 = std::max(m_row, m_rowSel);
        const int c0 = std::min(m_col, m_colSel), c1 = std::max(m_col, m_colSel);
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                f(r, c);
    } else {
        f(m_row, m_col);
    }
}

Picture GridModel::CellPicture() const
{
    return PictureAt(m_row, m_col);
}

void GridModel::SetCellPicture(Picture picture)
{
    forEachTargetCell([&](int r, int c) { SetPictureAt(r, c, picture); });
}

int GridModel::CellPictureAlignment() const
{
    return m_pictureAlign[size_t(m_col)];
}

void GridModel::SetCellPictureAlignment(int alignment)
{
    // Pictures share one alignment per column; the lists only centre them.
    forEachTargetCell([&](int, int c) { m_pictureAlign[size_t(c)] = alignment; });
}

Rgb GridModel::CellBackColor() const
{
    const Rgb c = BackColorAt(m_row, m_col);
    // An unset cell colour is invalid and falls back to the list's back colour.
    return c.isValid() ? c : m_backColor;
}

void GridModel::SetCellBackColor(Rgb color)
{
    forEachTargetCell([&](int r, int c) { SetBackColorAt(r, c, color); });
}

Picture GridModel::PictureAt(int row, int col) const
{
    if (row < 0 || row >= Rows() || col < 0 || col >= m_cols)
        return nullptr;
    return m_tables.picture(rowRef(row).picture[size_t(col)]);
}

void GridModel::SetPictureAt(int row, int col, Picture picture)
{
    checkCell(row, col);
    const quint8 n = m_tables.pictureNumber(picture, m_header, m_rows);
    quint8 &stored = rowRef(row).picture[size_t(col)];
    // Storing the same table number again sends no signal.
    if (stored == n)
        return;
    stored = n;
    cellChanged(row, col);
}

Rgb GridModel::BackColorAt(int row, int col) const
{
    if (row < 0 || row >= Rows() || col < 0 || col >= m_cols)
        return {};
    return m_tables.color(rowRef(row).back[size_t(col)]);
}

void GridModel::SetBackColorAt(int row, int col, Rgb color)
{
    checkCell(row, col);
    const quint8 n = m_tables.colorNumber(color, m_header, m_rows);
    quint8 &stored = rowRef(row).back[size_t(col)];
    if (stored == n)
        return;
    stored = n;
    cellChanged(row, col);
}

void GridModel::SetColWidth(int col, int twips)
{
    if (col < 0 || col >= m_cols)
        return;
    // Negative widths become 0, and columns out of range are ignored.
    m_colWidth[size_t(col)] = std::max(twips, 0);
    emit colWidthChanged(col);
}

void GridModel::StoreColWidth(int col, int twips)
{
    if (col >= 0 && col < m_cols)
        m_colWidth[size_t(col)] = std::max(twips, 0);
}

void GridModel::SetRowHeights(int headerTwips, int rowTwips)
{
    m_headerHeight = headerTwips;
    m_rowHeight = rowTwips;
}

int GridModel::RowPos(int row) const
{
    if (row <= 0)
        return 0;
    // Example: with header and rows 240 twips high and top row 5, row 5 is at 240 and row 3 is at
    // -240.
    return m_headerHeight + (row - m_topRow) * m_rowHeight;
}

void GridModel::SetColAlignment(int col, int alignment)
{
    if (col < 0 || col >= m_cols)
        return;
    m_colAlign[size_t(col)] = alignment;
    // Only rows the views know are told, and only for the alignment role.
    if (m_shownRows > 0)
        emit dataChanged(index(0, col), index(m_shownRows - 1, col), {Qt::TextAlignmentRole});
}

void GridModel::SetRedraw(bool redraw)
{
    if (redraw == m_redraw)
        return;
    m_redraw = redraw;
    if (redraw) {
        // Deferred rows are told before the one dataChanged, so its range covers them.
        FlushPendingRows();
        if (m_dirty && m_shownRows > 0)
            emit dataChanged(index(0, 0), index(m_shownRows - 1, m_cols - 1));
        if (m_dirty)
            emit headerDataChanged(Qt::Horizontal, 0, m_cols - 1);
        m_dirty = false;
    }
    emit redrawChanged(redraw);
}

void GridModel::FlushChanges()
{
    FlushPendingRows();
    if (!m_dirty)
        return;
    if (m_shownRows > 0)
        emit dataChanged(index(0, 0), index(m_shownRows - 1, m_cols - 1));
    emit headerDataChanged(Qt::Horizontal, 0, m_cols - 1);
    m_dirty = false;
}

void GridModel::FlushPendingRows()
{
    flushRemovals();
    flushInserts();
}

void GridModel::flushRemovals()
{
    if (m_pendingRemoveCount == 0)
        return;
    const int first = m_pendingRemoveStart, count = m_pendingRemoveCount;
    // beginRemoveRows must come before m_shownRows changes, as the model interface requires; the
    // views then drop rows first..first+count-1.
    beginRemoveRows(QModelIndex(), first, first + count - 1);
    m_pendingRemoveCount = 0;
    m_shownRows -= count;
    endRemoveRows();
}

void GridModel::flushInserts()
{
    // While removals are untold, m_shownRows still counts the removed rows, so comparing it with
    // dataRows() would be off by that count.
    if (m_pendingRemoveCount > 0)
        return;
    const int total = dataRows();
    if (m_shownRows >= total)
        return;
    beginInsertRows(QModelIndex(), m_shownRows, total - 1);
    m_shownRows = total;
    endInsertRows();
}

// The views paint the list's colours themselves: they are told to paint
// every cell again.
void GridModel::SetBackColor(Rgb color)
{
    m_backColor = color;
    if (m_shownRows > 0)
        emit dataChanged(index(0, 0), index(m_shownRows - 1, m_cols - 1));
}

void GridModel::SetForeColor(Rgb color)
{
    m_foreColor = color;
    if (m_shownRows > 0)
        emit dataChanged(index(0, 0), index(m_shownRows - 1, m_cols - 1));
}
