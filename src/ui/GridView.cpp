/*
 * Shows a GridModel in a QTableView and converts its pixels to the model's twips. Model row 0 is
 * the header; table row i is model row i + 1. A delegate paints cell colours, pictures and elided
 * text, and the header paints row 0's pictures. Column widths, the top row and the selection live
 * in the model. The view mirrors the model's signals while m_syncing is set, so its own scroll and
 * resize signals do not echo back, and scroll syncs are queued to run once per event-loop pass.
 * Mouse and key input moves the model's selection and is re-emitted as MouseDown, MouseUp,
 * DblClick, KeyDown and KeyPress, with twip coordinates and modifier masks.
 */
#include "GridView.h"

#include "Pictures.h"
#include "QtColors.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

// Paints the cells as the list shows them: the cell's own colour, else the
// selection highlight for selected cells, else the list's colour; pictures
// centred when asked.
class GridDelegate : public QStyledItemDelegate
{
public:
    explicit GridDelegate(GridModel *grid, GridView *view) : QStyledItemDelegate(view), m_grid(grid), m_view(view) {}

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The table has no row for the header, which is model row 0, so table row 0 is model row
        // 1.
        const int row = index.row() + 1;
        const int col = index.column();
        const int r0 = std::min(m_grid->Row(), m_grid->RowSel()), r1 = std::max(m_grid->Row(), m_grid->RowSel());
        const int c0 = std::min(m_grid->Col(), m_grid->ColSel()), c1 = std::max(m_grid->Col(), m_grid->ColSel());
        // Row and RowSel, and Col and ColSel, may come in either order; min and max cover both.
        // While the range starts at row 0 or above it, no cell is highlighted.
        const bool selected = row >= r0 && row <= r1 && col >= c0 && col <= c1 && r0 > 0;
        const QColor own = ToQColor(m_grid->BackColorAt(row, col));

        // A colour set on the cell wins over the highlight, and the cell's text then keeps
        // ForeColor.
        QColor back = own.isValid() ? own
            : selected              ? option.palette.color(QPalette::Highlight)
                                    : ToQColor(m_grid->BackColor());
        QColor fore = selected && !own.isValid() ? option.palette.color(QPalette::HighlightedText)
                                                 : ToQColor(m_grid->ForeColor());
        p->fillRect(option.rect, back);

        if (const QImage *pic = PictureImage(m_grid->PictureAt(row, col))) {
            const QRect r = option.rect;
            // The lists only show centred pictures.
            p->drawImage(QPoint(r.left() + (r.width() - pic->width()) / 2, r.top() + (r.height() - pic->height()) / 2),
                         *pic);
        }
        const QString text = m_view->shownText(row, col);
        if (!text.isEmpty()) {
            p->setPen(fore);
            p->setFont(option.font);
            const QRect tr = option.rect.adjusted(TextLeft, 0, -TextRight, 0);
            // Only alignment value 4 centres the text; any other value draws it left-aligned and
            // vertically centred.
            const Qt::Alignment align =
                m_grid->ColAlignment(col) == 4 ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter);
            p->drawText(tr, int(align), text);
        }
    }

    // These paddings are also subtracted in shownText, so elision and drawing work with the same
    // room.
    static constexpr int TextLeft = 3;
    static constexpr int TextRight = 2;

private:
    GridModel *m_grid;
    GridView *m_view;
};

// The header row shows its pictures where the style puts a section's icon.
class GridHeader : public QHeaderView
{
public:
    GridHeader(GridModel *grid, QWidget *parent) : QHeaderView(Qt::Horizontal, parent), m_grid(grid) {}

protected:
    void initStyleOptionForIndex(QStyleOptionHeader *option, int logicalIndex) const override
    {
        QHeaderView::initStyleOptionForIndex(option, logicalIndex);
        // Only the icon is added; the label and everything else come from the default header.
        if (const QImage *image = PictureImage(m_grid->PictureAt(0, logicalIndex)))
            option->icon = QIcon(QPixmap::fromImage(*image));
    }

private:
    GridModel *m_grid;
};

} // namespace

GridView::GridView(GridModel *model, QWidget *parent) : QTableView(parent), m_grid(model)
{
    setObjectName(model->objectName());
    setModel(model);
    setHorizontalHeader(new GridHeader(model, this));
    setItemDelegate(new GridDelegate(model, this));
    // The view keeps no selection of its own; the delegate reads Row, RowSel, Col and ColSel from
    // the model instead.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setTabKeyNavigation(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    verticalHeader()->hide();
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setMinimumSectionSize(0);
    horizontalHeader()->setStretchLastSection(false);
    // Header clicks pass through eventFilter, so they can be reported as MouseDown with row 0
    // under the mouse.
    horizontalHeader()->viewport()->installEventFilter(this);
    horizontalHeader()->viewport()->setMouseTracking(true);

    const int dpi = screen() ? int(std::lround(screen()->logicalDotsPerInchX())) : 96;
    // Twips per pixel: 1440 twips make an inch, so 96 dpi gives 15 and 120 dpi gives 12; the
    // result is never below 1.
    m_tpp = std::max(1, int(std::lround(1440.0 / std::max(dpi, 1))));
    // Rows are the font height plus 4 pixels and do not resize; the header gets the same height,
    // and the model learns both in twips.
    m_rowHeight = fontMetrics().height() + 4;
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(m_rowHeight);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setFixedHeight(m_rowHeight);
    m_grid->SetRowHeights(m_rowHeight * m_tpp, m_rowHeight * m_tpp);

    connect(m_grid, &GridModel::colWidthChanged, this, &GridView::syncColumnWidth);
    connect(m_grid, &GridModel::SelChange, viewport(), qOverload<>(&QWidget::update));
    // A long run moves the top row per item: the view follows once per
    // pass of the event loop. New rows, removed rows, a sort and a new
    // viewport size can change which top rows the view can show: it
    // checks again then too.
    connect(m_grid, &GridModel::Scroll, this, &GridView::scheduleScrollSync);
    connect(m_grid, &QAbstractItemModel::rowsInserted, this, &GridView::scheduleScrollSync);
    connect(m_grid, &QAbstractItemModel::rowsRemoved, this, &GridView::scheduleScrollSync);
    connect(m_grid, &QAbstractItemModel::layoutChanged, this, &GridView::scheduleScrollSync);
    connect(m_grid, &QAbstractItemModel::modelReset, this, &GridView::scheduleScrollSync);
    connect(m_grid, &GridModel::redrawChanged, this, &GridView::scheduleScrollSync);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &GridView::scheduleScrollSync);
    connect(m_grid, &QAbstractItemModel::modelReset, this, &GridView::syncAllColumns);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (m_syncing)
            return;
        m_syncing = true;
        // Scroll value 0 is model row 1. m_syncing keeps syncScroll from reacting while the model
        // takes the new top row.
        m_grid->SetTopRow(value + 1);
        m_syncing = false;
        // The model may refuse a top row the view can show; show the model's.
        if (m_grid->TopRow() - 1 != verticalScrollBar()->value())
            syncScroll();
    });
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int col, int, int newSize) {
        // Widths the user drags are stored in twips; widths set by syncColumnWidth, which sets
        // m_syncing, and widths of hidden columns are not written back.
        if (!m_syncing && !isColumnHidden(col))
            m_grid->StoreColWidth(col, newSize * m_tpp);
    });
    syncAllColumns();
}

int GridView::rowTop(int row) const
{
    return m_grid->RowPos(row);
}

void GridView::setPathColumn(int pathColumn, int fileColumn)
{
    m_pathColumn = pathColumn;
    m_fileColumn = fileColumn;
}

QString GridView::shownText(int row, int col) const
{
    const QString text = m_grid->TextMatrix(row, col);
    // The room left after padding: a 100-pixel column leaves 95.
    const int room = columnWidth(col) - GridDelegate::TextLeft - GridDelegate::TextRight;
    if (text.isEmpty() || fontMetrics().horizontalAdvance(text) <= room)
        return text;
    // The path column drops its start, so the end next to the file name stays visible; every other
    // column drops its end.
    return fontMetrics().elidedText(text, col == m_pathColumn ? Qt::ElideLeft : Qt::ElideRight, std::max(room, 0));
}

void GridView::setStatusColumns(std::vector<int> columns, std::function<QString(int row)> statusTip)
{
    m_statusColumns = std::move(columns);
    m_statusTip = std::move(statusTip);
}

bool GridView::isStatusColumn(int col) const
{
    return m_statusTip && std::find(m_statusColumns.begin(), m_statusColumns.end(), col) != m_statusColumns.end();
}

QString GridView::cellToolTip(int row, int col) const
{
    // Row 0 is the header, and rows at or past Rows() do not exist: neither gets a tip.
    if (row < 1 || row >= m_grid->Rows())
        return {};
    if (isStatusColumn(col))
        return m_statusTip(row);
    const QString text = m_grid->TextMatrix(row, col);
    if (col == m_pathColumn && !text.isEmpty())
        return text + (m_fileColumn >= 0 ? m_grid->TextMatrix(row, m_fileColumn) : QString());
    // Any other cell gets a tip only when its shown text was elided.
    return shownText(row, col) != text ? text : QString();
}

bool GridView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        // cellToolTip takes model rows, hence table row + 1.
        const QString tip = index.isValid() ? cellToolTip(index.row() + 1, index.column()) : QString();
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            // A path is outside text: escaped, so a name like "<b>" shows as
            // named. A reason is a sentence, wrapped as the tip is.
            QToolTip::showText(help->globalPos(),
                               (isStatusColumn(index.column()) ? QStringLiteral("<p>")
                                                               : QStringLiteral("<p style='white-space:pre'>"))
                                   + tip.toHtmlEscaped() + QStringLiteral("</p>"),
                               viewport(), visualRect(index));
        // The tool-tip event is always consumed here, so the base view never shows a tip of its
        // own.
        return true;
    }
    return QTableView::viewportEvent(event);
}

void GridView::syncColumnWidth(int col)
{
    m_syncing = true;
    // 1500 twips at 15 twips per pixel is 100 pixels; a width under one pixel rounds down to 0 and
    // hides the column.
    const int px = m_grid->ColWidth(col) / m_tpp;
    setColumnHidden(col, px <= 0);
    if (px > 0)
        setColumnWidth(col, px);
    m_syncing = false;
}

void GridView::syncAllColumns()
{
    for (int c = 0; c < m_grid->Cols(); ++c)
        syncColumnWidth(c);
}

void GridView::scheduleScrollSync()
{
    // Any number of signals in one pass queue a single call. Clearing m_scrollPending, as
    // syncScroll and adoptShownTopRow do, turns a call still in the queue into a no-op.
    if (m_scrollPending)
        return;
    m_scrollPending = true;
    QMetaObject::invokeMethod(this, [this] {
        if (m_scrollPending)
            syncScroll();
    }, Qt::QueuedConnection);
}

void GridView::syncScroll()
{
    m_scrollPending = false;
    // A sync that arrives during another sync is dropped, though its pending flag is still
    // cleared.
    if (m_syncing)
        return;
    // The scroll range must cover the rows the model has told of before
    // the model's top row is set: a value past the range would be cut.
    executeDelayedItemsLayout();
    QScrollBar *bar = verticalScrollBar();
    m_syncing = true;
    // The model's top row 1 is scroll value 0; setValue clamps anything past the scroll range.
    bar->setValue(m_grid->TopRow() - 1);
    m_syncing = false;
    // A top row the view cannot show (its rows are all known, yet the value
    // was cut) goes back to the model: both must name the same top row, or
    // a click would pick the row the model thinks is under the mouse.
    if (bar->value() != m_grid->TopRow() - 1 && allRowsShown()) {
        m_syncing = true;
        m_grid->SetTopRow(bar->value() + 1);
        m_syncing = false;
        if (bar->value() != m_grid->TopRow() - 1) {
            m_syncing = true;
            bar->setValue(m_grid->TopRow() - 1);
            m_syncing = false;
        }
    }
}

bool GridView::allRowsShown() const
{
    // Only when the model redraws and the table has a row for each model row but the header can a
    // clamped scroll value mean the model's top row is truly out of reach.
    return m_grid->Redraw() && m_grid->rowCount() == m_grid->Rows() - 1;
}

void GridView::adoptShownTopRow()
{
    // The user clicked what the view shows: the model takes the view's top
    // row (a scroll of the model still on its way is dropped), so the row
    // the model computes from the mouse is the row under it.
    if (!allRowsShown())
        return;
    const int shown = verticalScrollBar()->value() + 1;
    if (shown != m_grid->TopRow()) {
        m_syncing = true;
        m_grid->SetTopRow(shown);
        m_syncing = false;
    }
    // If the model refused the shown row, the view moves to the model's top row instead.
    if (m_grid->TopRow() != shown)
        syncScroll();
    // A queued sync is cancelled so it cannot scroll the view away from the row just adopted.
    m_scrollPending = false;
}

void GridView::updateVisibleRows()
{
    // Counts whole rows that fit: a 200-pixel viewport with 20-pixel rows gives 10, and at least 1
    // is always reported.
    m_grid->SetVisibleRows(std::max(1, viewport()->height() / std::max(1, m_rowHeight)));
}

void GridView::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    updateVisibleRows();
}

int GridView::rowAtViewportY(int y) const
{
    const int r = rowAt(y);
    // rowAt gives -1 below the last row; that becomes 0, the header's row number, which callers
    // treat as no row.
    return r < 0 ? 0 : r + 1;
}

int GridView::controlX(int viewportX) const
{
    // Viewport coordinates plus the viewport's offset in the widget, times twips per pixel: y = 10
    // under a 20-pixel header at 15 twips per pixel gives 450.
    return (viewportX + viewport()->x()) * m_tpp;
}

int GridView::controlY(int viewportY) const
{
    return (viewportY + viewport()->y()) * m_tpp;
}

void GridView::trackMouse(int viewportY)
{
    m_grid->SetMouseRow(rowAtViewportY(viewportY));
}

int GridView::shiftOf(Qt::KeyboardModifiers m)
{
    // The masks combine, so Shift and Ctrl together give ShiftMask | CtrlMask.
    return ((m & Qt::ShiftModifier) ? ShiftMask : 0) | ((m & Qt::ControlModifier) ? CtrlMask : 0)
        | ((m & Qt::AltModifier) ? AltMask : 0);
}

int GridView::buttonOf(Qt::MouseButton b)
{
    switch (b) {
    case Qt::LeftButton: return LeftButton;
    case Qt::RightButton: return RightButton;
    case Qt::MiddleButton: return MiddleButton;
    default: return 0;
    }
}

void GridView::moveCurrent(int row, bool extend)
{
    // With only the header row there is nothing to select.
    if (m_grid->Rows() <= 1)
        return;
    // The selection always spans every column; when extending, Row() stays the anchor and only the
    // far end moves.
    row = std::clamp(row, 1, m_grid->Rows() - 1);
    if (extend)
        m_grid->SetSelection(m_grid->Row(), 0, row, m_grid->Cols() - 1);
    else
        m_grid->SetSelection(row, 0, row, m_grid->Cols() - 1);
    // Scrolls as little as possible. Moving up puts the row at the top; moving down puts it on the
    // last visible line, so row 30 with 10 visible rows makes row 21 the top.
    if (!m_grid->RowIsVisible(row)) {
        if (row < m_grid->TopRow())
            m_grid->SetTopRow(row);
        else
            m_grid->SetTopRow(row - m_grid->VisibleRows() + 1);
    }
}

bool GridView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != horizontalHeader()->viewport())
        return QTableView::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        auto *me = static_cast<QMouseEvent *>(event);
        const QPoint pos = me->position().toPoint();
        // Header positions are offset by the header's place in the widget and turned into twips,
        // the same as cell positions.
        const int x = (pos.x() + horizontalHeader()->x()) * m_tpp;
        const int y = (pos.y() + horizontalHeader()->y()) * m_tpp;
        // The mouse is over the header, so no list row is under it.
        m_grid->SetMouseRow(0);
        if (ignoreMouse && ignoreMouse())
            return false;
        // A press on a column border starts a resize; that is the header's.
        const int col = horizontalHeader()->logicalIndexAt(pos);
        const int edge = col >= 0 ? horizontalHeader()->sectionViewportPosition(col) : -100;
        const int right = col >= 0 ? edge + horizontalHeader()->sectionSize(col) : -100;
        // Within 3 pixels of a section's left or right edge counts as a border; when no section is
        // hit, -100 puts both edges out of reach.
        const bool onBorder = std::abs(pos.x() - edge) <= 3 || std::abs(pos.x() - right) <= 3;
        if (event->type() == QEvent::MouseButtonPress && !onBorder) {
            setFocus(Qt::MouseFocusReason);
            emit MouseDown(buttonOf(me->button()), shiftOf(me->modifiers()), x, y);
        } else if (event->type() == QEvent::MouseButtonRelease) {
            emit MouseUp(buttonOf(me->button()), shiftOf(me->modifiers()), x, y);
        }
        // Returning false leaves the event to the header, so it still resizes columns.
        return false;
    }
    case QEvent::MouseMove:
        m_grid->SetMouseRow(0);
        return false;
    default:
        return false;
    }
}

void GridView::mousePressEvent(QMouseEvent *event)
{
    // The model's top row is aligned with what is shown before the row under the mouse is worked
    // out.
    adoptShownTopRow();
    setFocus(Qt::MouseFocusReason);
    const QPoint pos = event->position().toPoint();
    trackMouse(pos.y());
    if (ignoreMouse && ignoreMouse())
        return;
    const int row = rowAtViewportY(pos.y());
    if (event->button() == Qt::LeftButton && row > 0) {
        // With Shift, the selection extends from the anchor row instead of starting again.
        moveCurrent(row, event->modifiers() & Qt::ShiftModifier);
        m_dragging = true;
    }
    // MouseDown is emitted for every button, including when no row is hit and the row is 0.
    emit MouseDown(buttonOf(event->button()), shiftOf(event->modifiers()), controlX(pos.x()), controlY(pos.y()));
}

void GridView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    trackMouse(pos.y());
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        int row = rowAtViewportY(pos.y());
        // Dragging above the list selects the row above the top row, one row per move; dragging
        // below it, or below the last row, selects the last row.
        if (row == 0)
            row = pos.y() < 0 ? std::max(1, m_grid->TopRow() - 1) : m_grid->Rows() - 1;
        moveCurrent(row, true);
    }
}

void GridView::mouseReleaseEvent(QMouseEvent *event)
{
    adoptShownTopRow();
    const QPoint pos = event->position().toPoint();
    trackMouse(pos.y());
    m_dragging = false;
    if (ignoreMouse && ignoreMouse())
        return;
    emit MouseUp(buttonOf(event->button()), shiftOf(event->modifiers()), controlX(pos.x()), controlY(pos.y()));
}

void GridView::mouseDoubleClickEvent(QMouseEvent *event)
{
    adoptShownTopRow();
    trackMouse(event->position().toPoint().y());
    emit DblClick();
}

void GridView::leaveEvent(QEvent *event)
{
    // Leaving the list clears the row under the mouse.
    m_grid->SetMouseRow(0);
    QTableView::leaveEvent(event);
}

void GridView::keyPressEvent(QKeyEvent *event)
{
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    // A page is one row less than the visible rows, so one row stays in view; it is at least 1.
    const int page = std::max(1, m_grid->VisibleRows() - 1);
    bool navigated = true;
    switch (event->key()) {
    case Qt::Key_Up: moveCurrent(m_grid->RowSel() - 1, extend); break;
    // Without Shift, Down starts from the current row; with Shift, it starts from the selection's
    // far end.
    case Qt::Key_Down: moveCurrent((extend ? m_grid->RowSel() : m_grid->Row()) + 1, extend); break;
    case Qt::Key_PageUp: moveCurrent(m_grid->RowSel() - page, extend); break;
    case Qt::Key_PageDown: moveCurrent(m_grid->RowSel() + page, extend); break;
    case Qt::Key_Home: moveCurrent(1, extend); break;
    case Qt::Key_End: moveCurrent(m_grid->Rows() - 1, extend); break;
    default: navigated = false; break;
    }
    int keyCode = event->key();
    // F1 and the menu key are reported as 112 and 93; every other key keeps Qt's key code.
    if (keyCode == Qt::Key_F1)
        keyCode = 112;
    else if (keyCode == Qt::Key_Menu)
        keyCode = 93;
    // KeyDown is emitted for every key, navigation keys included, before any KeyPress.
    emit KeyDown(keyCode, shiftOf(event->modifiers()));
    if (navigated) {
        event->accept();
        return;
    }
    int ascii = 0;
    // Return and Enter become 13; any other key gives its first character if that is 32 or above,
    // and nothing otherwise.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        ascii = 13;
    else if (!event->text().isEmpty() && event->text().at(0).unicode() >= 32)
        ascii = event->text().at(0).unicode();
    if (ascii) {
        bool consumed = false;
        emit KeyPress(ascii, consumed);
        // Typed characters never search or edit in a list.
        event->accept();
        return;
    }
    // Tab, Backtab and any key pressed with a modifier are ignored so they go on to the parent
    // widget; every other unhandled key stops here.
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab || event->modifiers() != Qt::NoModifier) {
        event->ignore();
        return;
    }
    event->accept();
}
