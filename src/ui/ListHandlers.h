#pragma once

#include <QObject>

class GridModel;
class MainWindow;
class Session;

// The mouse and key handlers of the Source List and the Target List: the
// two lists keep the same rows selected and scrolled, clicks on the check
// and status columns act on the item, and a right click opens a popup.
class ListHandlers : public QObject
{
    Q_OBJECT

public:
    // Connects to both lists of `window`.
    explicit ListHandlers(MainWindow &window);

    // The row under y (twips from the list's top edge): 0 for the header
    // or below the last row.
    int RowFromY(int list, int y) const;

    void GridSelChange(int list);
    void GridScroll(int list);
    void GridMouseDown(int list, int button, int shift, int x, int y);
    void GridMouseUp(int list, int button, int shift, int x, int y);
    void GridKeyDown(int list, int keyCode, int shift);
    // True when the key is taken.
    bool GridKeyPress(int list, int ascii);
    void GridDblClick(int list);

    // State between a press and its release, readable by tests.
    bool StatusBoxShown = false;
    bool SourceHeaderClicked = false;
    bool TargetHeaderClicked = false;
    int SourceAnchorRow = 0;
    int TargetAnchorRow = 0;

protected:
    // Files dropped on the Source List.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Session &session() const;
    GridModel &grid(int list) const;
    void showStatusText(const QString &text);
    // A click on an item's status cell: its state and file in the status box.
    void showItemState(int list, int row);
    // Synchronizes the selected item of `list`, as its popup does.
    void synchronizeOnlyThis(int list);

    MainWindow &m_window;
};
