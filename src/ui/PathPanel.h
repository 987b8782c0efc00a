#pragma once

#include <QColor>
#include <QFont>
#include <QStringList>
#include <QWidget>

#include <functional>

class QMenu;
struct StatusColors;

// Splits every line of `text` in two at its middle, pass after pass, while
// `width` of the widest line (with an "X" on each side) exceeds `limit`.
// Lines are joined with CR LF; no character is lost, and a surrogate pair
// is never cut.
QString WrapPanelText(const QString &text, const std::function<int(const QString &line)> &width, int limit);

// The floating path panel: a small frameless window above the main window
// (not above other programs or dialogs) and out of the task bar, that shows the full path of the selected item in the
// colours of its status.
class PathPanel : public QWidget
{
    Q_OBJECT

public:
    explicit PathPanel(QWidget *owner);

    QFont PanelFont;
    QColor PanelBC;
    QColor PanelFC;

    // Back and text colour; an invalid colour means the panel's own.
    void SetColorPanel(const QColor &back = {}, const QColor &fore = {});
    // Sizes the panel to `text` (wrapped when wider than the screen) and
    // draws it centred.
    void PrintStatus(const QString &text);
    // Colours by the status word ("(missing)", "(older)", ...), then prints,
    // with the item's reason under the path.
    void ShowPath(const QString &path, const QString &statusWord, const StatusColors &colors,
                  const QString &reason = {});
    // Shows no path (no item is selected), in its own colours and size.
    void Clear();
    // The left edge for a list starting at `left` (pixels on the screen),
    // kept on the screen.
    void PlaceLeft(int left);
    // Own colours and font, centred across the screen; the owner
    // places it vertically.
    void Load();
    QString lastText() const { return m_text; }
    QString lastReason() const { return m_reason.join(u' '); }
    QColor backColor() const { return m_back; }
    QColor foreColor() const { return m_fore; }
    int screenWidth() const;

    // The popup's "Hide panel": the owner stores the position and unchecks
    // its menu item.
    std::function<void()> onHide;
    // The popup's two pickers, replaceable by tests.
    void SetBackground();
    void SetCharacterFont();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QMenu *mnupop = nullptr;
    QColor m_back;
    QColor m_fore;
    QString m_text;
    QStringList m_reason; // its lines
    QString m_reasonText;
    // All the lines drawn: the path's, then the reason's.
    QStringList shownLines() const;
    QPoint m_dragOffset;
    bool m_dragging = false;
};
