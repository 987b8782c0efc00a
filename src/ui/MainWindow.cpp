/*
 * Builds and runs the main window: the two lists, the Start, Cancel and Exit buttons, the status
 * box, the run status line, the progress line and a floating path panel, all placed in twips
 * converted through m_tpp. The constructor creates the session's collaborators in order (shell,
 * port, sync state, menus, commands, list handlers, folder and list watches), loads the view
 * settings, shows the window and only then sets up the grids. Layout is redone on each resize and
 * state change, and column widths are kept as shares of each list's width. The path panel follows
 * the selected row of the popup's, the focused or the Source List, refreshed once per event loop
 * through a zero-interval timer when the rows change.
 */
#include "MainWindow.h"

#include "AboutBox.h"
#include "DesktopShell.h"
#include "LegendDialog.h"
#include "ListHandlers.h"
#include "MainMenus.h"
#include "MenuCommands.h"
#include "PathPanel.h"
#include "WhyDialog.h"
#include "synclist/PairExplanation.h"
#include "Pictures.h"
#include "QtColors.h"
#include "QtWindowPort.h"
#include "StatusBox.h"
#include "ViewSettings.h"
#include "settings/ProgramSettings.h"
#include "settings/SettingsStore.h"
#include "settings/TextValues.h"
#include "synclist/ItemStatus.h"
#include "synclist/ListRows.h"
#include "files/FolderWatch.h"
#include "sync/FileCommands.h"
#include "sync/ListWatch.h"
#include "sync/SyncCommands.h"
#include "sync/Synchronize.h"
#include "synclist/SplitFiles.h"
#include "template/TemplateDocument.h"

#include <QAction>
#include <QLabel>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWindow>

#include <cmath>

using namespace SettingsKeys;

namespace {

// Point size 8.25 for both fonts; the lists and the window use Tahoma, the buttons Verdana.
QFont tahoma()
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSizeF(8.25);
    return f;
}

QFont verdana()
{
    QFont f(QStringLiteral("Verdana"));
    f.setPointSizeF(8.25);
    return f;
}

// The Path column has a different index in each list, so callers go through this.
int pathColumn(int list)
{
    return list == MainWindow::SourceList ? int(SourceCol::Path) : int(TargetCol::Path);
}

} // namespace

MainWindow::MainWindow(FileSystem &fs, SettingsStore &store, const ProgramOptions &options, int capacity)
    : m_session(std::make_unique<Session>(fs, store, capacity))
{
    setObjectName(QStringLiteral("MainWindow"));
    m_session->options = options;
    m_session->log.AppFolder = QCoreApplication::applicationDirPath() + u'/';
    m_session->log.ProgramName = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    setFont(tahoma());

    // Twips per pixel is 1440 over the screen's dots per inch: 96 dpi gives 15, 144 dpi gives 10;
    // both max calls keep it at least 1 and avoid a division by zero.
    const int dpi = screen() ? int(std::lround(screen()->logicalDotsPerInchX())) : 96;
    m_tpp = std::max(1, int(std::lround(1440.0 / std::max(dpi, 1))));

    // m_tpp must be set before this, since every control size is divided by it.
    buildControls();
    m_progressLine.setParent(this);
    m_desktopShell = std::make_unique<DesktopShell>();
    m_shell = m_desktopShell.get();
    m_port = std::make_unique<QtWindowPort>(*this);
    m_session->port = m_port.get();
    m_state = std::make_unique<SqliteSyncState>();
    m_session->state = m_state.get();
    m_menus = std::make_unique<MainMenus>(*this);
    m_commands = std::make_unique<MenuCommands>(*this);
    m_listHandlers = std::make_unique<ListHandlers>(*this);
    m_folderWatch = std::make_unique<InotifyFolderWatch>();
    // The list watch needs the session and the folder watch, both made above.
    m_listWatch = std::make_unique<ListWatch>(*m_session, *m_folderWatch);
    // A run waits while a dialog of the window is open.
    m_listWatch->busyElsewhere = [this] {
        return isBusy() || QApplication::activeModalWidget() || QApplication::activePopupWidget();
    };
    // Any change to the lists re-evaluates whether watching is on.
    m_session->AfterListsChange = [this] { followWatch(); };
    buildPathPanel();
    connect(this, &MainWindow::legendRequested, this, &MainWindow::ShowLegend);
    connect(this, &MainWindow::aboutRequested, this, &MainWindow::ShowAbout);
    connect(this, &MainWindow::executeFileRequested, this, [this] { OpenItemFile(*m_session, shell(), false); });
    // The window sees keys before its controls (F5 from any of them).
    qApp->installEventFilter(this);
    // The answer sets of the new-entry question.
    if (m_session->options.AllowSkip)
        m_session->lists.CreateSkipSets();
    // Colors are reset before the grids' built-in colours are recorded as the normal ones.
    setWindowTitle(AppTitle);
    // The lists' colours as built are the defaults of the stored ones.
    StatusColors &c = m_session->colors;
    c = StatusColors();
    for (int list : {SourceList, TargetList}) {
        c.NormalBackColor[list] = grid(list).BackColor();
        c.NormalForeColor[list] = grid(list).ForeColor();
    }
    // The path panel starts from the window's font and the Source List's colours.
    m_pathPanel->PanelFont = font();
    m_pathPanel->PanelBC = ToQColor(c.NormalBackColor[0]);
    m_pathPanel->PanelFC = ToQColor(c.NormalForeColor[0]);
    // At 15 twips per pixel this places the window at 6,6 and sizes it to 895 by 389 pixels;
    // LoadViewSettings may then replace both.
    move(100 / m_tpp, 100 / m_tpp);
    resize(13425 / m_tpp, 5835 / m_tpp);
    LoadViewSettings(*this);
    // Ticks the option items after the settings are loaded.
    m_menus->setOptionChecks(m_session->options);
    if (m_session->options.ViewPanelPath)
        m_pathPanel->resize(m_pathPanel->width(), QFontMetrics(m_pathPanel->PanelFont).height() * 3 / 2);
    // The path panel waits for the window to be on the screen.
    winId();
    windowHandle()->installEventFilter(this);
    // m_showing keeps the resizes during show from reading or writing column widths before
    // SetupGrid has run.
    m_showing = true;
    show();
    m_showing = false;
    // The grids get their header row and widths only after the window is shown and sized.
    SetupGrid(SourceList);
    SetupGrid(TargetList);
    // The progress line draws along the bottom of the client area.
    m_progressLine.targetArea = m_client;
    m_progressLine.ColorFrame = QColor(0, 255, 0);
    m_progressLine.HeightFrame = 4;
    m_progressLine.InitPLine();
    resizeControls();
}

// The handlers, the menus and the port go (in that order) before the
// widgets they work on.
MainWindow::~MainWindow() = default;

void MainWindow::buildControls()
{
    // The client widget's resizes reach eventFilter, which relays out the controls.
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("client"));
    setCentralWidget(m_client);
    m_client->installEventFilter(this);

    // Each view draws a grid held by the session.
    m_sourceList = new GridView(&m_session->lists.SourceGrid, m_client);
    m_targetList = new GridView(&m_session->lists.TargetGrid, m_client);
    for (int list : {SourceList, TargetList}) {
        view(list)->setFont(tahoma());
        view(list)->setPathColumn(pathColumn(list), SourceCol::File);
    }
    // The status cells' tips give the item's reason, read when one is shown.
    const auto reason = [this](int row) { return itemReason(row).sentence; };
    m_sourceList->setStatusColumns({SourceCol::Status}, reason);
    m_targetList->setStatusColumns({TargetCol::Status, TargetCol::Date}, reason);

    m_buttonBar = new QFrame(m_client);
    m_buttonBar->setObjectName(QStringLiteral("fraAction"));
    m_buttonBar->setFrameShape(QFrame::StyledPanel);
    auto button = [this](const QString &name, const QString &caption, int left) {
        auto *b = new QPushButton(caption, m_buttonBar);
        b->setObjectName(name);
        b->setFont(verdana());
        // Positions are given in twips: at 15 twips per pixel each button is 69 by 21 pixels, the
        // first at x 4.
        b->setGeometry(left / m_tpp, 180 / m_tpp, 1035 / m_tpp, 315 / m_tpp);
        return b;
    };
    m_startButton = button(QStringLiteral("btnStart"), QStringLiteral("Start"), 60);
    // Start stays off until the lists hold items; Cancel until a run starts.
    m_startButton->setEnabled(false);
    m_startButton->setToolTip(QStringLiteral(" F5 to start synchronize "));
    m_cancelButton = button(QStringLiteral("btnCancel"), QStringLiteral("Cancel"), 1140);
    m_cancelButton->setEnabled(false);
    m_exitButton = button(QStringLiteral("btnExit"), QStringLiteral("E&xit"), 2220);
    m_exitButton->setToolTip(QStringLiteral(" ALT+X to close program "));
    m_buttonBar->resize(3315 / m_tpp, 555 / m_tpp);
    connect(m_startButton, &QPushButton::clicked, this, [this] { StartClick(*m_session); });
    connect(m_cancelButton, &QPushButton::clicked, this, &MainWindow::CancelClick);
    connect(m_exitButton, &QPushButton::clicked, this, &QWidget::close);

    m_statusBox = new StatusBox(m_client);
    m_statusBox->resize(5385 / m_tpp, 315 / m_tpp);

    m_runStatusLine = new QLabel(m_client);
    m_runStatusLine->setObjectName(QStringLiteral("lblRunStatus"));
    m_runStatusLine->setTextFormat(Qt::PlainText);
    m_runStatusLine->hide();
}

// EnableStart(false) switches Open off during a load, and Cancel is on during a run; either counts
// as busy.
bool MainWindow::isBusy() const
{
    return !m_menus->action(QStringLiteral("mnuOpen"))->isEnabled() || m_cancelButton->isEnabled();
}

void MainWindow::followWatch()
{
    if (!m_listWatch)
        return;
    // A template without the setting leaves watching off.
    const bool on = m_session->document.Settings.WatchChanges.value_or(false);
    m_menus->action(QStringLiteral("mnuWatch"))->setChecked(on);
    // A watch already on only hears that the lists changed; otherwise it is switched to the new
    // value.
    if (on && m_listWatch->isOn())
        m_listWatch->listsChanged();
    else
        m_listWatch->setOn(on);
}

bool MainWindow::OpenTemplate(const QString &path)
{
    return OpenTemplateFile(*m_session, path);
}

// Only flags the run and the adding loop to stop; the controls are reset here at once.
void MainWindow::CancelClick()
{
    m_session->run.CancelRequested = true;
    m_session->add.KeepAdding = false;
    m_startButton->setText(QStringLiteral("Start"));
    // Start comes back only when the Source List has rows beyond the header.
    m_startButton->setEnabled(m_session->lists.SourceGrid.Rows() > 1);
    m_cancelButton->setEnabled(false);
    m_exitButton->setEnabled(true);
    m_menus->EnableSyncMenu(true);
    m_progressLine.SetPercent(0);
    m_port->HideStatusBox();
}

void MainWindow::F5Pressed()
{
    // Start's caption must read "Start" (any case), so F5 does nothing while a run is going.
    if (m_startButton->isEnabled()
        && m_startButton->text().compare(QStringLiteral("Start"), Qt::CaseInsensitive) == 0)
        m_startButton->click();
}

// ---------------------------------------------------------------------------
// Rows

void MainWindow::SelectItemRow(int row, int scope)
{
    ::SelectItemRow(*m_session, row, scope);
}

// This and the three neighbours hand the call to the free function of the same name with the
// session.
void MainWindow::RevealItemRow(int row)
{
    ::RevealItemRow(*m_session, row);
}

void MainWindow::SetItemCheck(int row, bool checked)
{
    ::SetItemCheck(*m_session, row, checked);
}

void MainWindow::SetStatusCell(int list, int row, Rgb back, Rgb fore)
{
    ::SetStatusCell(*m_session, list, row, back, fore);
}

// ---------------------------------------------------------------------------
// Columns and layout

void MainWindow::SetupGrid(int list)
{
    // One row: only the header is kept, and every item row is dropped.
    GridModel &g = grid(list);
    g.SetRows(1);
    if (list == SourceList) {
        g.SetTextMatrix(0, SourceCol::Path, QStringLiteral("Source Path"));
        g.SetTextMatrix(0, SourceCol::File, QStringLiteral("File"));
        g.SetTextMatrix(0, SourceCol::Date, QStringLiteral("Date/Time"));
        for (int c : {SourceCol::Path, SourceCol::File, SourceCol::Date})
            g.SetColAlignment(c, 1);
        // Only the Source List has a check column; both have a status column with a header
        // picture.
        g.SetPictureAt(0, SourceCol::Check, HeaderTickPicture());
        g.SetPictureAt(0, SourceCol::Status, RedSquarePicture());
    } else {
        g.SetTextMatrix(0, TargetCol::Path, QStringLiteral("Target Path"));
        g.SetTextMatrix(0, TargetCol::File, QStringLiteral("File"));
        g.SetTextMatrix(0, TargetCol::Date, QStringLiteral("Date/Time"));
        for (int c : {TargetCol::Path, TargetCol::File, TargetCol::Date})
            g.SetColAlignment(c, 1);
        g.SetPictureAt(0, TargetCol::Status, YellowSquarePicture());
    }
    // Widths are applied after the header is set, from the stored percent shares.
    ApplyColumnWidths(list);
}

int MainWindow::dateMinimumTwips() const
{
    // The sample is today's date in the column's format, so its width follows the current font.
    const QString sample = QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm"));
    // With an advance of 100 pixels and 15 twips per pixel, the minimum date width is (100 + 10) ×
    // 15 = 1650 twips.
    return (QFontMetrics(font()).horizontalAdvance(sample) + 10) * m_tpp;
}

int MainWindow::availableShare(int list) const
{
    const GridView *v = view(list);
    const GridModel &g = *v->grid();
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // 550 twips are the Source List's fixed columns (check 300 plus status 250); 250 is the Target
    // List's status column.
    return AvailableShare(v->width() * m_tpp, v->height() * m_tpp, g.RowHeight(0), g.Rows(), scrollBar, m_tpp,
                          list == SourceList ? 550 : 250);
}

void MainWindow::ApplyColumnWidths(int list)
{
    GridModel &g = grid(list);
    if (list == SourceList) {
        // The fixed columns are set first, before the shared ones take what is left.
        g.SetColWidth(SourceCol::Check, 300);
        g.SetColWidth(SourceCol::Status, 250);
    } else {
        g.SetColWidth(TargetCol::Status, 250);
    }
    const ColumnWidths w = ApplyPercents(m_columns[list], availableShare(list), dateMinimumTwips());
    g.SetColWidth(pathColumn(list), w.path);
    // The File and Date columns take their index from SourceCol in both lists.
    g.SetColWidth(SourceCol::File, w.file);
    g.SetColWidth(SourceCol::Date, w.date);
    if (list == TargetList)
        g.SetColWidth(TargetCol::SourcePath, 0);
    // Column 0 is always hidden, in both lists.
    g.SetColWidth(0, 0);
}

void MainWindow::ReadColumnPercents(int list)
{
    GridModel &g = grid(list);
    // The inverse of ApplyColumnWidths: reads the current widths into the percent shares of
    // m_columns.
    ReadPercents(m_columns[list], g.ColWidth(pathColumn(list)), g.ColWidth(SourceCol::File),
                 g.ColWidth(SourceCol::Date), availableShare(list), dateMinimumTwips());
}

void MainWindow::resizeControls()
{
    // Skipped while grid events are suppressed, and during construction before the lists exist.
    if (m_session->events.SuppressGridEvents || !m_sourceList)
        return;
    // Minimized: the path panel is hidden with the window and nothing is laid out.
    if (isMinimized()) {
        if (m_session->options.ViewPanelPath)
            m_pathPanel->hide();
        return;
    }
    placePathPanel();
    m_progressLine.FillCorrectSize();

    const int t = m_tpp;
    const int innerW = m_client->width() * t, innerH = m_client->height() * t;
    const int fraW = 3315, fraH = 555;
    // The button bar sits 90 twips in from the bottom right: a 13000 by 5000 twip client puts it
    // at left 9595 and top 4355.
    const int fraTop = innerH - fraH - 90;
    const int fraLeft = innerW - fraW - 90;
    m_buttonBar->setGeometry(fraLeft / t, fraTop / t, fraW / t, fraH / t);

    const int listLeft = 60, listTop = 150;
    // With that client the lists are 4130 twips high and (13000 - 240) / 2 = 6380 wide, the Target
    // List starting at 6530; max keeps a tiny window from giving negative sizes.
    const int listH = std::max(0, fraTop - listTop * 3 / 2);
    const int listW = std::max(0, (innerW - 4 * listLeft) / 2);
    m_sourceList->setGeometry(listLeft / t, listTop / t, listW / t, listH / t);
    m_targetList->setGeometry((listLeft + listW + 90) / t, listTop / t, listW / t, listH / t);

    // The status box is centred horizontally, just above the button bar.
    m_statusBox->move((innerW - m_statusBox->width() * t) / 2 / t, (fraTop - 60) / t);
    m_runStatusLine->setGeometry(listLeft / t, fraTop / t, std::max(0, fraLeft - 2 * listLeft) / t, fraH / t);

    // Column shares are read from the widths and applied again at the new size, except during the
    // first show.
    if (!m_showing) {
        ReadColumnPercents(SourceList);
        ReadColumnPercents(TargetList);
        ApplyColumnWidths(SourceList);
        ApplyColumnWidths(TargetList);
    }
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Minimize, restore and maximize change the layout without always resizing the client.
    if (event->type() == QEvent::WindowStateChange)
        resizeControls();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_client && event->type() == QEvent::Resize)
        resizeControls();
    // Shown first when the window is: later exposures leave a panel the
    // user moved where it is.
    if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed()
        && !m_pathPanel->isVisible() && !isMinimized())
        placePathPanel();
    // The application-wide filter sees F5 in any widget; only widgets of this window act on it.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F5) {
        auto *widget = qobject_cast<QWidget *>(watched);
        // An auto-repeated F5 passes on, so holding the key starts one run only; the handled press
        // is consumed.
        if (widget && widget->window() == this && !static_cast<QKeyEvent *>(event)->isAutoRepeat()) {
            F5Pressed();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Exit is off during a run, so the window refuses to close and beeps.
    if (!m_exitButton->isEnabled()) {
        m_port->Beep();
        event->ignore();
        return;
    }
    // Cancel in the save question keeps the window open.
    if (CheckSaved(*m_session, QStringLiteral("Exit")) == Msg::Cancel) {
        event->ignore();
        return;
    }
    // Settings are saved before the run and the adding loop are told to stop and the panel is
    // closed.
    SaveSettingsAtExit(*this);
    m_session->run.CancelRequested = true;
    m_session->run.Closing = true;
    m_session->add.KeepAdding = false;
    m_pathPanel->close();
    EndSplitMode(*m_session);
    event->accept();
}


// ---------------------------------------------------------------------------
// The path panel, the legend and the about box

void MainWindow::buildPathPanel()
{
    m_pathPanel = new PathPanel(this);
    // Closed by its own close box: the View item follows.
    m_pathPanel->onHide = [this] {
        m_menus->action(QStringLiteral("mnuPanel"))->setChecked(false);
        hidePathPanel();
    };
    // Single-shot with zero interval: many model signals in one pass start it repeatedly but
    // refresh the panel once, after control returns to the event loop.
    m_panelRefresh = new QTimer(this);
    m_panelRefresh->setSingleShot(true);
    m_panelRefresh->setInterval(0);
    connect(m_panelRefresh, &QTimer::timeout, this, &MainWindow::RefreshPathPanel);
    watchRowsForPathPanel(SourceList);
    watchRowsForPathPanel(TargetList);
}

void MainWindow::placePathPanel()
{
    // The panel waits until the option is on and the window is exposed on the screen.
    if (!m_session->options.ViewPanelPath || !windowHandle() || !windowHandle()->isExposed())
        return;
    const bool shown = m_pathPanel->isVisible();
    showPathPanel();
    SetTop();
    // What was selected while it waited.
    if (!shown)
        RefreshPathPanel();
}

// Refreshes the panel when the selected row's data changes, the rows are reset, rearranged or
// removed.
void MainWindow::watchRowsForPathPanel(int list)
{
    GridModel &g = grid(list);
    // Hidden panels are not refreshed.
    const auto refresh = [this] {
        if (m_pathPanel->isVisible())
            m_panelRefresh->start();
    };
    connect(&g, &QAbstractItemModel::dataChanged, this, [&g, refresh](const QModelIndex &first, const QModelIndex &last) {
        // Model rows count from the first item row.
        const int row = g.RowSel();
        // Model rows leave out the header: grid row 3 is model row 2, so a change over model rows
        // 2 to 4 covers it.
        if (row >= first.row() + 1 && row <= last.row() + 1)
            refresh();
    });
    connect(&g, &QAbstractItemModel::modelReset, this, refresh);
    connect(&g, &QAbstractItemModel::layoutChanged, this, refresh);
    connect(&g, &QAbstractItemModel::rowsRemoved, this, refresh);
}

void MainWindow::showPathPanel()
{
    // Load runs once after each closePathPanel.
    if (!m_panelLoaded) {
        m_pathPanel->Load();
        m_panelLoaded = true;
    }
    if (m_pathPanel->isMinimized())
        m_pathPanel->showNormal();
    m_pathPanel->show();
}

void MainWindow::closePathPanel()
{
    m_pathPanel->hide();
    m_panelLoaded = false;
}

void MainWindow::hidePathPanel()
{
    // The top is stored in twips, as SetTop reads it back.
    PanelTop = m_pathPanel->y() * m_tpp;
    m_session->store.write(SettingsKeys::PanelWindow, SettingsKeys::Top, NumberToText(PanelTop));
    m_session->options.ViewPanelPath = false;
    m_session->store.write(SettingsKeys::Settings, SettingsKeys::ViewPanelPath, BooleanToText(false));
    closePathPanel();
}

void MainWindow::SetTop()
{
    // A stored top wins over the computed one.
    if (PanelTop > 0) {
        m_pathPanel->move(m_pathPanel->x(), PanelTop / m_tpp);
        return;
    }
    if (isMinimized())
        return;
    // The panel's bottom edge on the bottom of the lists' header row.
    const int headerBottom = m_sourceList->mapToGlobal(QPoint(0, grid(SourceList).RowHeight(0) / m_tpp)).y();
    m_pathPanel->move(m_pathPanel->x(), headerBottom - m_pathPanel->height());
}

void MainWindow::UpdatePathPanel(int list)
{
    GridModel &g = grid(list), &other = grid(1 - list);
    // Lists with equal row counts scroll together; the flag is raised during the move and then
    // restored to its former value, so nested calls keep the outer setting.
    if (grid(SourceList).Rows() == grid(TargetList).Rows() && g.TopRow() != other.TopRow()) {
        const bool suppress = m_session->events.SuppressGridEvents;
        m_session->events.SuppressGridEvents = true;
        other.SetTopRow(g.TopRow());
        m_session->events.SuppressGridEvents = suppress;
    }
    // A selection made while the mouse is over the Source List's header
    // (a click that inverted every item) leaves the panel alone.
    if (list == SourceList && m_sourceList->underMouse() && g.MouseRow() <= 0)
        return;
    // Nothing more while the panel is unticked, minimized or hidden.
    if (!m_menus->action(QStringLiteral("mnuPanel"))->isChecked() || m_pathPanel->isMinimized()
        || !m_pathPanel->isVisible())
        return;
    const int row = g.RowSel();
    // The header row or a row past the end clears the panel.
    if (row < 1 || row >= g.Rows()) {
        m_pathPanel->Clear();
        return;
    }
    // A conflict is the item's, whichever list shows it.
    QString word = g.TextMatrix(row, SourceCol::Date);
    // The conflict word is shown for a Source List row when the Target List's Date cell of that
    // row holds it.
    if (list == SourceList && row < other.Rows() && other.TextMatrix(row, TargetCol::Date) == ConflictWord)
        word = ConflictWord;
    m_pathPanel->ShowPath(ItemFilePath(*m_session, list, row), word, m_session->colors, itemReason(row).sentence);
    m_pathPanel->PlaceLeft(view(list)->mapToGlobal(QPoint(0, 0)).x());
}

void MainWindow::RefreshPathPanel()
{
    const QString &popup = m_session->events.PopupSource;
    // The popup's list comes first, then the focused one; with none focused the Source List is
    // used.
    int list = popup == u"T" ? TargetList : popup == u"S" ? SourceList : m_port->FocusedList();
    UpdatePathPanel(list < 0 ? SourceList : list);
}

PairFactTable MainWindow::itemReason(int row)
{
    // Both lists hold the item, and no run or add is changing them.
    const SyncLists &lists = m_session->lists;
    // Returns an empty table, so an empty sentence, for the header, a row missing from either
    // list, or while busy.
    if (row < 1 || row >= lists.SourceGrid.Rows() || row >= lists.TargetGrid.Rows() || isBusy())
        return {};
    return ExplainItem(*m_session, row);
}

void MainWindow::ShowWhy()
{
    const QString &popup = m_session->events.PopupSource;
    // With no popup list and no focus, a negative FocusedList becomes the Source List.
    const int list = popup == u"T" ? TargetList : popup == u"S" ? SourceList : std::max(0, m_port->FocusedList());
    const PairFactTable facts = itemReason(grid(list).RowSel());
    // An item with no reason opens no dialog.
    if (facts.sentence.isEmpty())
        return;
    WhyDialog why(facts, this);
    why.exec();
}

void MainWindow::ShowLegend()
{
    // The legend reads the session's colours and the settings store, and blocks until closed.
    LegendDialog legend(m_session->colors, m_session->store, this);
    legend.exec();
}

void MainWindow::ShowAbout()
{
    // The about box is modal to the window and uses its icon.
    ShowAboutBox(*m_shell, this, QString(), windowIcon());
}
