#pragma once

#include "grid/GridModel.h"

#include <QTableView>

#include <functional>
#include <vector>

// The widget of one list: shows a GridModel and keeps the model's current
// cell, selection and top row in step with what the user does. Selection
// and scrolling live in the model; this view only mirrors them. Mouse and
// key events are passed on as the list's own events, with positions in
// twips from the control's top-left corner (the header row included).
class GridView : public QTableView
{
    Q_OBJECT

public:
    explicit GridView(GridModel *model, QWidget *parent = nullptr);

    GridModel *grid() const { return m_grid; }
    int twipsPerPixel() const { return m_tpp; }
    int rowHeightPixels() const { return m_rowHeight; }
    // When it returns true, presses and releases change nothing and raise
    // no event (a long operation runs).
    std::function<bool()> ignoreMouse;
    // Whether the mouse is over a data row of this list now.
    bool mouseOverDataRow() const { return m_grid->MouseRow() > 0; }
    // y in twips of a data row's top edge inside the control.
    int rowTop(int row) const;

    // The column of folders: a cut text keeps its end there (where the
    // folder names that differ usually are), and its tool tip is the
    // item's full path (with the file name of `fileColumn`).
    void setPathColumn(int pathColumn, int fileColumn);
    // A cell's text as drawn: with an ellipsis where it does not fit.
    QString shownText(int row, int col) const;
    // The columns that show an item's status: their tool tip is
    // `statusTip(row)`, asked only when a tip is shown.
    void setStatusColumns(std::vector<int> columns, std::function<QString(int row)> statusTip);
    bool isStatusColumn(int col) const;
    // The tool tip of a cell: the reason in a status column, the full path
    // in the path column, the whole text of another cut cell, else nothing.
    QString cellToolTip(int row, int col) const;

    enum Button { LeftButton = 1, RightButton = 2, MiddleButton = 4 };
    enum Shift { ShiftMask = 1, CtrlMask = 2, AltMask = 4 };

signals:
    void MouseDown(int button, int shift, int x, int y);
    void MouseUp(int button, int shift, int x, int y);
    void DblClick();
    void KeyDown(int keyCode, int shift);
    // `consumed` starts false; a handler sets it to swallow the key.
    void KeyPress(int ascii, bool &consumed);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    void syncColumnWidth(int col);
    void syncAllColumns();
    void scheduleScrollSync();
    void syncScroll();
    bool allRowsShown() const;
    void adoptShownTopRow();
    void updateVisibleRows();
    int rowAtViewportY(int y) const;
    int controlX(int viewportX) const;
    int controlY(int viewportY) const;
    void trackMouse(int viewportY);
    void moveCurrent(int row, bool extend);
    static int shiftOf(Qt::KeyboardModifiers m);
    static int buttonOf(Qt::MouseButton b);

    GridModel *m_grid;
    int m_tpp = 15;
    int m_rowHeight = 16;
    bool m_syncing = false;
    bool m_dragging = false;
    bool m_scrollPending = false;
    int m_pathColumn = -1;
    int m_fileColumn = -1;
    std::vector<int> m_statusColumns;
    std::function<QString(int row)> m_statusTip;
};
