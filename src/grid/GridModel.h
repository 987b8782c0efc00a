#pragma once

#include "GridRow.h"

#include <QAbstractTableModel>
#include <QString>

#include <array>
#include <climits>
#include <vector>

// The grid control behind each list: a fixed header row 0 and data rows
// 1..Rows-1 of a fixed number of columns, with the current cell, the
// selection and the scroll position kept here so that everything works
// without a view. A view shows it through the Qt model interface, where
// model row i is grid row i + 1 and the header row is the header; the
// model gives texts and alignments, and the view paints pictures and
// colours from the grid's own accessors.
class GridModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int DefaultRowHeightTwips = 240;
    static constexpr int MaxCols = GridMaxCols;
    // The texts of one row, each cell whole.
    using RowCells = std::array<QString, MaxCols>;

    // `capacity`: how many data rows the grid accepts; AddItem beyond that
    // fails with error 7.
    explicit GridModel(int capacity, int cols = 6, QObject *parent = nullptr);

    // --- Grid operations --------------------------------------------------
    int Rows() const { return dataRows() + 1; }
    // Rows = 1 empties the list; a larger value appends empty rows.
    void SetRows(int rows);
    int Cols() const { return m_cols; }
    int Capacity() const { return m_capacity; }

    int Row() const { return m_row; }
    int Col() const { return m_col; }
    int RowSel() const { return m_rowSel; }
    int ColSel() const { return m_colSel; }
    // Setting Row or Col also resets RowSel or ColSel to it, so the
    // selection collapses to the current cell until RowSel/ColSel are set.
    void SetRow(int row);
    void SetCol(int col);
    void SetRowSel(int row);
    void SetColSel(int col);
    // Row, RowSel, Col, ColSel in one change (one SelChange).
    void SetSelection(int row, int col, int rowSel, int colSel);

    int TopRow() const { return m_topRow; }
    void SetTopRow(int row);
    // How many data rows fit in view: from the view when there is one,
    // settable for headless use.
    int VisibleRows() const { return m_visibleRows; }
    void SetVisibleRows(int rows);
    bool RowIsVisible(int row) const;

    QString TextMatrix(int row, int col) const { return TextView(row, col).toString(); }
    // The same without a copy; it lasts until the grid changes.
    QAnyStringView TextView(int row, int col) const;
    void SetTextMatrix(int row, int col, const QString &text);

    // Appends a row; cells are separated by tab characters. Throws
    // NumberedError 7 when the grid is full.
    void AddItem(const QString &text);
    // Appends a row of cells taken as they are: a name with a tab in it
    // stays one cell. Throws NumberedError 7 when the grid is full.
    void AddItem(const RowCells &cells);
    void RemoveItem(int row);
    // Makes room for `rows` more data rows at once (a long load).
    void Reserve(int rows);
    // Removes rows first..last in one step.
    void RemoveRows(int first, int last);

    // Current-cell operations; with FillStyle 1 they apply to the whole
    // selection.
    int FillStyle() const { return m_fillStyle; }
    void SetFillStyle(int style) { m_fillStyle = style; }
    Picture CellPicture() const;
    void SetCellPicture(Picture picture);
    int CellPictureAlignment() const;
    void SetCellPictureAlignment(int alignment);
    Rgb CellBackColor() const;
    void SetCellBackColor(Rgb color);

    // Direct cell access, for loops that would otherwise move the current
    // cell for every row.
    Picture PictureAt(int row, int col) const;
    void SetPictureAt(int row, int col, Picture picture);
    Rgb BackColorAt(int row, int col) const; // invalid when not set
    void SetBackColorAt(int row, int col, Rgb color);

    int ColWidth(int col) const { return m_colWidth.at(col); }
    void SetColWidth(int col, int twips);
    // A width the user gave the column in the view; the view needs no news.
    void StoreColWidth(int col, int twips);
    int RowHeight(int row) const { return row == 0 ? m_headerHeight : m_rowHeight; }
    void SetRowHeights(int headerTwips, int rowTwips);
    // Top edge of a row in twips from the control's top; rows above the
    // view get the value they would have laid out upward from the header.
    int RowPos(int row) const;
    // 1 = left and vertically centred, 4 = centred.
    int ColAlignment(int col) const { return m_colAlign.at(col); }
    void SetColAlignment(int col, int alignment);
    int HeaderAlignment() const { return 4; }

    bool Redraw() const { return m_redraw; }
    // False suspends painting and row notifications; True shows the batch.
    void SetRedraw(bool redraw);
    // Tells the views about rows appended while Redraw is off, so a long
    // load can show its rows now and then.
    void FlushPendingRows();
    // Tells the views, in one signal, about cells changed while Redraw is
    // off: a long run shows its rows now and then, not a signal a cell.
    void FlushChanges();

    int MouseRow() const { return m_mouseRow; }
    void SetMouseRow(int row) { m_mouseRow = row; }

    // Sort 1: stable ascending sort of the selected rows by the selected
    // columns, leftmost first; letter case ignored.
    void Sort(int how = 1);
    // The new order of rows first..last by columns firstCol..lastCol:
    // element i is the old row that goes to position first + i.
    std::vector<int> SortOrder(int first, int last, int firstCol, int lastCol) const;
    // Reorders rows first..first + order.size() - 1 by `order` (as above).
    void ApplyOrder(int first, const std::vector<int> &order);

    Rgb BackColor() const { return m_backColor; }
    void SetBackColor(Rgb color);
    Rgb ForeColor() const { return m_foreColor; }
    void SetForeColor(Rgb color);

    // --- Qt model interface ------------------------------------------------
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    // Row, Col, RowSel or ColSel changed.
    void SelChange();
    // TopRow changed.
    void Scroll();
    void colWidthChanged(int col);
    void redrawChanged(bool redraw);

private:
    GridRow &rowRef(int row);
    const GridRow &rowRef(int row) const;
    int dataRows() const { return int(m_rows.size()) - m_gapLen; }
    size_t physical(int dataIndex) const
    {
        return size_t(dataIndex < m_gapStart ? dataIndex : dataIndex + m_gapLen);
    }
    void closeGap();
    void setText(GridRow &row, int col, QStringView text);
    void releaseTexts(GridRow &row);
    void flushInserts();
    void flushRemovals();
    void checkCell(int row, int col) const;
    void cellChanged(int row, int col);
    template<typename F> void forEachTargetCell(F f);
    int clampRow(int row) const;
    int maxTopRow() const;
    void clampState();

    int m_capacity;
    int m_cols;
    GridRow m_header;
    CellTexts m_texts;
    CellTables m_tables;
    // Data rows, with one gap of removed rows that is closed lazily: rows
    // removed one by one from the bottom of a range up cost nothing each.
    std::vector<GridRow> m_rows;
    int m_gapStart = INT_MAX;
    int m_gapLen = 0;
    int m_shownRows = 0;     // rows the views know about
    // Removed rows the views have not been told of yet: one block, in the
    // views' numbering starting at m_pendingRemoveStart.
    int m_pendingRemoveStart = 0;
    int m_pendingRemoveCount = 0;
    bool m_dirty = false;    // cells changed while Redraw was off
    bool m_redraw = true;

    int m_row = 0, m_col = 0, m_rowSel = 0, m_colSel = 0;
    int m_topRow = 1;
    int m_visibleRows = 20;
    int m_fillStyle = 0;
    int m_mouseRow = 0;
    int m_headerHeight = DefaultRowHeightTwips;
    int m_rowHeight = DefaultRowHeightTwips;
    std::array<int, MaxCols> m_colWidth{};
    std::array<int, MaxCols> m_colAlign{};
    std::array<int, MaxCols> m_pictureAlign{};
    Rgb m_backColor{255, 255, 255};
    Rgb m_foreColor{0, 0, 0};
};
