/*
 * Sorts the selected block of grid rows by the texts of the selected columns, case-insensitively,
 * keeping equal rows in their order. Sort turns the cursor and the selection anchor into a 1-based
 * row range and a column range. SortOrder lists the old row numbers in their new order, and
 * ApplyOrder moves the rows and remaps the views' persistent indexes between the two layout
 * signals.
 */
#include "GridModel.h"

#include <algorithm>
#include <numeric>

// Sorting of the grid's rows.

void GridModel::Sort(int how)
{
    // Only mode 1 sorts, and only when there are more than two rows; the range never starts below
    // row 1.
    if (how != 1 || Rows() <= 2)
        return;
    const int first = std::max(1, std::min(m_row, m_rowSel));
    const int last = std::max(m_row, m_rowSel);
    if (last <= first)
        return;
    const int c0 = std::min(m_col, m_colSel), c1 = std::max(m_col, m_colSel);
    ApplyOrder(first, SortOrder(first, last, c0, c1));
}

std::vector<int> GridModel::SortOrder(int first, int last, int firstCol, int lastCol) const
{
    std::vector<int> order(size_t(std::max(0, last - first + 1)));
    std::iota(order.begin(), order.end(), first);
    firstCol = std::clamp(firstCol, 0, m_cols - 1);
    lastCol = std::clamp(lastCol, firstCol, m_cols - 1);
    // A stable sort keeps rows that are equal in every compared column in their order. Equal
    // numbers skip the compare, but different numbers can still hold equal text.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const GridRow &ra = rowRef(a), &rb = rowRef(b);
        for (int c = firstCol; c <= lastCol; ++c) {
            const quint32 ta = ra.text[size_t(c)], tb = rb.text[size_t(c)];
            // One number is one text.
            const int r = ta == tb ? 0 : QAnyStringView::compare(m_texts.view(ta), m_texts.view(tb), Qt::CaseInsensitive);
            if (r != 0)
                return r < 0;
        }
        return false;
    });
    return order;
}

void GridModel::ApplyOrder(int first, const std::vector<int> &order)
{
    if (order.empty())
        return;
    FlushPendingRows();
    closeGap();
    const int n = int(order.size());
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);

    // The rows go out to a side vector first, because moving them in place would overwrite rows
    // not yet read.
    std::vector<GridRow> moved;
    moved.reserve(order.size());
    for (int oldRow : order)
        moved.push_back(std::move(m_rows[size_t(oldRow - 1)]));
    for (int i = 0; i < n; ++i)
        m_rows[size_t(first - 1 + i)] = std::move(moved[size_t(i)]);

    // Old grid row -> new grid row, for the views' persistent indexes.
    std::vector<int> newPos(order.size());
    // For order {5,3,4} with first 3, this gives newPos[2]=3, newPos[0]=4 and newPos[1]=5, so old
    // row 3 lands on row 4.
    for (int i = 0; i < n; ++i)
        newPos[size_t(order[size_t(i)] - first)] = first + i;
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &i : from) {
        // Model rows are 0-based and grid rows are 1-based. Indexes outside the sorted range stay
        // as they are.
        const int row = i.row() + 1;
        if (row >= first && row < first + n)
            to.push_back(index(newPos[size_t(row - first)] - 1, i.column()));
        else
            to.push_back(i);
    }
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
