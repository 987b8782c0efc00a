/*
 * fmain is the main window and also the session's window port: the core calls back into it for
 * boxes, pickers, yields, progress and button states. The constructor builds the list views over
 * the session's two grid models, the action frame, the status box and the menus, then wires each
 * command through onCommand to free functions that take the Session. A command runs only when
 * commandAvailable finds its action enabled and its top-level menu enabled, shortcuts included.
 * Lengths are worked in twips and divided by m_tpp. SuppressGridEvents is shared by the grid
 * handlers so that mirroring one list onto the other does not fire the same handlers back.
 */
#include "fmain.h"

#include "AboutBox.h"
#include "ColorFontPickers.h"
#include "LegendDialog.h"
#include "MessageBox.h"
#include "PathPanel.h"
#include "NewEntryBox.h"
#include "Pictures.h"
#include "platform/FileSystem.h"
#include "platform/ProgramSettings.h"
#include "platform/SettingsStore.h"
#include "platform/ShellService.h"
#include "platform/TextValues.h"
#include "synclist/AddCommands.h"
#include "synclist/ItemStatus.h"
#include "synclist/ListRows.h"
#include "sync/FileCommands.h"
#include "synclist/PathAssignment.h"
#include "sync/ListCommands.h"
#include "sync/Synchronize.h"
#include "template/SplitFiles.h"
#include "template/TemplateDocument.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDropEvent>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QFontDialog>
#include <QFrame>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <cmath>

using namespace SettingsKeys;

namespace {

// Both helper fonts are 8.25 points; the window, the lists and the action buttons use them.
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

const QString &sectionOf(int list)
{
    // Any list other than SourceList maps to the target section.
    return list == fmain::SourceList ? SourceList : TargetList;
}

// Only the path column has its own index per list; File and Date are addressed with SourceCol
// indices in both lists throughout this file.
int pathColumn(int list)
{
    return list == fmain::SourceList ? int(SourceCol::Path) : int(TargetCol::Path);
}

// The caption of "Synchronize only this item" for the item's file name.
QString onlyThisCaption(const QString &file)
{
    // For "a.txt" this gives: Synchronize &only "a.txt".
    return QStringLiteral("Synchronize &only \"") + file + u'"';
}

QString boolText(bool value)
{
    // The same "True"/"False" text is written for every flag this file stores.
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace

// ---------------------------------------------------------------------------
// Load

fmain::fmain(FileSystem &fs, SettingsStore &store, const ProgramOptions &options, int capacity)
    : m_session(std::make_unique<Session>(fs, store, capacity))
{
    setObjectName(QStringLiteral("fmain"));
    m_session->options = options;
    // From here on the session's core calls reach this window through the port.
    m_session->port = this;
    // Carried with a trailing separator.
    m_session->AppFolder = QCoreApplication::applicationDirPath() + u'/';
    m_session->ProgramName = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    setFont(tahoma());

    // Twips per pixel is 1440 per inch divided by the logical DPI, with 96 DPI assumed without a
    // screen: 96 gives 15, 120 gives 12, and 192 gives 7.5, rounded to 8. It is never below 1, so
    // it is always safe to divide by.
    const int dpi = screen() ? int(std::lround(screen()->logicalDotsPerInchX())) : 96;
    m_tpp = std::max(1, int(std::lround(1440.0 / std::max(dpi, 1))));

    // Controls come first: connectCommands uses btnStart and btnCancel, connectAddCommands uses
    // fxGrd1, and the defaults below read the grids' colours.
    buildControls();
    // 1. The progress line object.
    m_pline.setParent(this);
    // 2. Menus with their load-time captions and states.
    buildMenus();
    connectCommands();
    // This also creates fpanel, which step 7 below needs.
    connectFileCommandsAndWindows();
    // 3. The answer sets of the new-entry question.
    if (m_session->options.AllowSkip)
        m_session->lists.CreateSkipSets();
    // 4. Caption.
    setWindowTitle(AppTitle);
    // 5-6. Initial list colours and the status colours' defaults.
    StatusColors &c = m_session->colors;
    // The status colours are reset, then the normal list colours are taken from what the grids
    // show now.
    c = StatusColors();
    c.NormalBackColor[0] = grid(SourceList).BackColor();
    c.NormalForeColor[0] = grid(SourceList).ForeColor();
    c.NormalBackColor[1] = grid(TargetList).BackColor();
    c.NormalForeColor[1] = grid(TargetList).ForeColor();
    // 7. The path panel starts from the window's font and the Source List's colours.
    fpanel->PanelFont = font();
    fpanel->PanelBC = c.NormalBackColor[0];
    fpanel->PanelFC = c.NormalForeColor[0];
    // 8. Stored colours, placement, columns.
    move(100 / m_tpp, 100 / m_tpp);
    resize(13425 / m_tpp, 5835 / m_tpp);
    LoadViewSettings();
    // 9. Option check marks.
    setOptionChecks();
    // With the panel on, its height is one and a half lines of its font: a 14 px line gives 21 px.
    if (m_session->options.ViewPanelPath)
        fpanel->resize(fpanel->width(), QFontMetrics(fpanel->PanelFont).height() * 3 / 2);
    // 10. Show.
    ShowingWindow = true;
    show();
    ShowingWindow = false;
    // 11. The lists' columns and headers.
    SetupGrid(SourceList);
    SetupGrid(TargetList);
    // 12. The progress line draws in the client area.
    m_pline.hWndTarget = m_client;
    m_pline.ColorFrame = QColor(0, 255, 0);
    m_pline.HeightFrame = 4;
    // The progress line is set up once the client area has its size, and Form_Resize then sizes it
    // with the rest of the layout.
    m_pline.InitPLine();
    Form_Resize();
    // A Yield within 33 ms of this returns at once.
    m_sinceEvents.start();
}

fmain::~fmain()
{
    // Each true passed to SetBusyCursor pushed one override cursor; they are all popped so none
    // outlives the window.
    while (m_busyCursor > 0)
        SetBusyCursor(false);
}

void fmain::buildControls()
{
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("client"));
    setCentralWidget(m_client);
    // Resizes of the client area reach eventFilter, which runs Form_Resize.
    m_client->installEventFilter(this);

    // The views draw the session's own grid models, so the models must live as long as the views.
    fxGrd1 = new GridView(&m_session->lists.fxGrd1, m_client);
    fxGrd2 = new GridView(&m_session->lists.fxGrd2, m_client);
    for (int list : {SourceList, TargetList}) {
        GridView *v = view(list);
        v->setFont(tahoma());
        v->setPathColumn(pathColumn(list), SourceCol::File);
        // Mouse input on the lists is dropped while isBusy holds.
        v->ignoreMouse = [this] { return isBusy(); };
        connect(&grid(list), &GridModel::SelChange, this, [this, list] { GridSelChange(list); });
        connect(&grid(list), &GridModel::Scroll, this, [this, list] { GridScroll(list); });
        connect(v, &GridView::MouseDown, this,
                [this, list](int b, int s, int x, int y) { GridMouseDown(list, b, s, x, y); });
        connect(v, &GridView::MouseUp, this, [this, list](int b, int s, int x, int y) { GridMouseUp(list, b, s, x, y); });
        connect(v, &GridView::KeyDown, this, [this, list](int k, int s) { GridKeyDown(list, k, s); });
        // Whether the key was used comes back through consumed, from GridKeyPress's result.
        connect(v, &GridView::KeyPress, this, [this, list](int a, bool &consumed) { consumed = GridKeyPress(list, a); });
        connect(v, &GridView::DblClick, this, [this, list] { GridDblClick(list); });
    }

    fraAction = new QFrame(m_client);
    fraAction->setObjectName(QStringLiteral("fraAction"));
    fraAction->setFrameShape(QFrame::StyledPanel);
    // Given in twips: top 180, size 1035 by 315, which is 69 by 21 px at 15 twips per pixel; left
    // steps of 1080 set the buttons side by side.
    auto button = [this](const QString &name, const QString &caption, int left) {
        auto *b = new QPushButton(caption, fraAction);
        b->setObjectName(name);
        b->setFont(verdana());
        b->setGeometry(left / m_tpp, 180 / m_tpp, 1035 / m_tpp, 315 / m_tpp);
        return b;
    };
    btnStart = button(QStringLiteral("btnStart"), QStringLiteral("Start"), 60);
    // Stays off until EnableStart finds items to synchronize.
    btnStart->setEnabled(false);
    btnStart->setToolTip(QStringLiteral(" F5 to start synchronize "));
    btnCancel = button(QStringLiteral("btnCancel"), QStringLiteral("Cancel"), 1140);
    btnCancel->setEnabled(false);
    btnExit = button(QStringLiteral("btnExit"), QStringLiteral("E&xit"), 2220);
    btnExit->setToolTip(QStringLiteral(" ALT+X to close program "));
    // Exit goes through close(), so closeEvent's checks and the settings save apply.
    connect(btnExit, &QPushButton::clicked, this, &QWidget::close);
    fraAction->resize(3315 / m_tpp, 555 / m_tpp);

    picProc = new StatusBox(m_client);
    picProc->resize(5385 / m_tpp, 315 / m_tpp);
    // Single shot, 33 ms: texts that come faster are collected in m_statusText, and only the
    // latest is drawn when the timer fires, as long as the box still shows.
    m_statusTimer.setSingleShot(true);
    m_statusTimer.setInterval(33);
    connect(&m_statusTimer, &QTimer::timeout, this, [this] {
        if (picProc->isVisible())
            applyStatusText(m_statusText);
    });
}

QAction *fmain::addItem(QMenu *menu, const QString &name, const QString &caption, const QKeySequence &shortcut)
{
    auto *a = menu->addAction(caption);
    a->setObjectName(name);
    // Window context: the shortcut works from any widget of this window, not only while the menu
    // is open.
    if (!shortcut.isEmpty()) {
        a->setShortcut(shortcut);
        a->setShortcutContext(Qt::WindowShortcut);
    }
    return a;
}

QMenu *fmain::addMenu(QMenu *parent, const QString &name, const QString &caption)
{
    QMenu *m = parent ? parent->addMenu(caption) : menuBar()->addMenu(caption);
    // Both the menu and the action that shows it carry the name, so action(name) finds the entry
    // in its parent menu.
    m->setObjectName(name);
    m->menuAction()->setObjectName(name);
    return m;
}

QAction *fmain::action(const QString &name) const
{
    // Searches all descendants; null when no object has the name.
    return findChild<QAction *>(name);
}

void fmain::buildMenus()
{
    mnuFile = addMenu(nullptr, QStringLiteral("mnuFile"), QStringLiteral("&File"));
    addItem(mnuFile, QStringLiteral("mnuNew"), QStringLiteral("&New..."), QKeySequence(Qt::CTRL | Qt::Key_N));
    addItem(mnuFile, QStringLiteral("mnuOpen"), QStringLiteral("&Open..."), QKeySequence(Qt::Key_F2));
    addItem(mnuFile, QStringLiteral("mnuClose"), QStringLiteral("&Close"));
    mnuFile->addSeparator();
    addItem(mnuFile, QStringLiteral("mnuSave"), QStringLiteral("&Save"), QKeySequence(Qt::CTRL | Qt::Key_S));
    addItem(mnuFile, QStringLiteral("mnuSaveas"), QStringLiteral("Save &as..."));
    mnuFile->addSeparator();
    addItem(mnuFile, QStringLiteral("mnuExit"), QStringLiteral("&Exit"));
    // Connected directly rather than through onCommand, so Exit from the menu is not checked by
    // commandAvailable; closeEvent decides.
    connect(action(QStringLiteral("mnuExit")), &QAction::triggered, this, &QWidget::close);

    mnuEdit = addMenu(nullptr, QStringLiteral("mnuEdit"), QStringLiteral("&Edit"));
    addItem(mnuEdit, QStringLiteral("mnuAdd"), QStringLiteral("&Add file(s)..."), QKeySequence(Qt::Key_F3));
    addItem(mnuEdit, QStringLiteral("mnuNewDir"), QStringLiteral("Add &directory..."));
    addItem(mnuEdit, QStringLiteral("mnuRemove"), QStringLiteral("&Remove item(s)..."), QKeySequence(Qt::Key_Delete));
    addItem(mnuEdit, QStringLiteral("mnuCheck"), QStringLiteral("&Check/uncheck enabled to synchronize\tSPACE"));
    mnuEdit->addSeparator();
    addItem(mnuEdit, QStringLiteral("mnuSelectall"), QStringLiteral("Select all items"),
            QKeySequence(Qt::CTRL | Qt::Key_A));
    mnuEdit->addSeparator();
    addItem(mnuEdit, QStringLiteral("mnuTarget"), QStringLiteral("Set &Target Path..."));
    addItem(mnuEdit, QStringLiteral("mnuSource"), QStringLiteral("Set &Source Path..."));
    mnuEdit->addSeparator();
    addItem(mnuEdit, QStringLiteral("mnuClipfile"), QStringLiteral("&Get Source List from Clipboard"),
            QKeySequence(Qt::CTRL | Qt::Key_V));

    mnuView = addMenu(nullptr, QStringLiteral("mnuView"), QStringLiteral("&View"));
    addItem(mnuView, QStringLiteral("mnuPanel"), QStringLiteral("&View panel for complete path"))->setCheckable(true);
    QAction *autoscroll = addItem(mnuView, QStringLiteral("mnuAutoscroll"), QStringLiteral("Scroll &List while loading"));
    autoscroll->setCheckable(true);
    // Checked as built; setOptionChecks later sets it from the options.
    autoscroll->setChecked(true);
    connect(autoscroll, &QAction::triggered, this, &fmain::onAutoscroll);
    mnuView->addSeparator();
    addItem(mnuView, QStringLiteral("mnuHideSFile1"), QStringLiteral("Hide &Source File column"));
    addItem(mnuView, QStringLiteral("mnuHideSDate1"), QStringLiteral("Hide Source &date/time column"));
    mnuView->addSeparator();
    addItem(mnuView, QStringLiteral("mnuHideTFile1"), QStringLiteral("Hide Target &File column"));
    addItem(mnuView, QStringLiteral("mnuHideTDate1"), QStringLiteral("Hide &Target date/time column"));
    mnuView->addSeparator();
    QMenu *get1 = addMenu(mnuView, QStringLiteral("mnuGet1"), QStringLiteral("&Get information"));
    addItem(get1, QStringLiteral("mnuSize"), QStringLiteral("&Size"));
    addItem(get1, QStringLiteral("mnuDate"), QStringLiteral("&Date/time"));
    addItem(get1, QStringLiteral("mnuAttribute"), QStringLiteral("File &attribute"));
    addItem(get1, QStringLiteral("mnuFree"), QStringLiteral("Disk &free space"));
    addItem(mnuView, QStringLiteral("mnuExecute"), QStringLiteral("&Execute File"));
    addItem(mnuView, QStringLiteral("mnuFolder"), QStringLiteral("&Open Folder"));

    mnuSynchronize = addMenu(nullptr, QStringLiteral("mnuSynchronize"), QStringLiteral("&Synchronize"));
    addItem(mnuSynchronize, QStringLiteral("mnuOnlyThis"), QStringLiteral("Synchronize &only this item"));
    addItem(mnuSynchronize, QStringLiteral("mnuThisToLast"), QStringLiteral("Synchronize from this to &Last item"));
    // Starts disabled; onSynchronizeMenu enables it when several rows are selected.
    addItem(mnuSynchronize, QStringLiteral("mnuSyncSel"), QStringLiteral("Synchroni&ze all selected items"))
        ->setEnabled(false);
    mnuSynchronize->addSeparator();
    addItem(mnuSynchronize, QStringLiteral("mnuRefresh"), QStringLiteral("&Refresh item(s)"));

    mnuOptions = addMenu(nullptr, QStringLiteral("mnuOptions"), QStringLiteral("&Options"));
    addItem(mnuOptions, QStringLiteral("mnuNotNewer"), QStringLiteral("&Disable opposite synchronize"))->setCheckable(true);
    addItem(mnuOptions, QStringLiteral("mnuNoPromptOpposite"), QStringLiteral("Disable prompt in &opposite synchronize"))
        ->setCheckable(true);
    addItem(mnuOptions, QStringLiteral("mnuNoPromptAttrib"), QStringLiteral("Disable prompt in File &Attribute change"))
        ->setCheckable(true);
    mnuOptions->addSeparator();
    QMenu *entry = addMenu(mnuOptions, QStringLiteral("mnuEntry"), QStringLiteral("&New entry found action"));
    addItem(entry, QStringLiteral("mnuAddNew"), QStringLiteral("&Add new entry"))->setCheckable(true);
    QAction *prompt = addItem(entry, QStringLiteral("mnuPrompt"), QStringLiteral("&Prompt when add new entry"));
    prompt->setCheckable(true);
    // Disabled until Add new entry is on, as the mnuAddNew command and setOptionChecks keep it.
    prompt->setEnabled(false);
    addItem(mnuOptions, QStringLiteral("mnuSort"), QStringLiteral("Sort &List"))->setCheckable(true);
    mnuOptions->addSeparator();
    QMenu *src = addMenu(mnuOptions, QStringLiteral("mnuSrcColor"), QStringLiteral("&Source List color"));
    addItem(src, QStringLiteral("mnuBGs"), QStringLiteral("Set &Backcolor"));
    addItem(src, QStringLiteral("mnuFCs"), QStringLiteral("Set &Forecolor"));
    QMenu *trg = addMenu(mnuOptions, QStringLiteral("mnuTrgColor"), QStringLiteral("&Target List color"));
    addItem(trg, QStringLiteral("mnuBGt"), QStringLiteral("Set &Backcolor"));
    addItem(trg, QStringLiteral("mnuFCt"), QStringLiteral("Set &Forecolor"));

    mnuHelp = addMenu(nullptr, QStringLiteral("mnuHelp"), QStringLiteral("&Help"));
    addItem(mnuHelp, QStringLiteral("mnuLegend"), QStringLiteral("Legenda"));
    mnuHelp->addSeparator();
    addItem(mnuHelp, QStringLiteral("mnuAbout"), QStringLiteral("About..."));
    // Both are emitted as signals; connectFileCommandsAndWindows ties them to ShowLegend and
    // ShowAbout.
    connect(action(QStringLiteral("mnuLegend")), &QAction::triggered, this, &fmain::legendRequested);
    connect(action(QStringLiteral("mnuAbout")), &QAction::triggered, this, &fmain::aboutRequested);

    // Popup-only menus: never in the menu bar.
    mnuPopup = new QMenu(this);
    // The popups belong to the window, so action() finds their entries as well.
    mnuPopup->setObjectName(QStringLiteral("mnuPopup"));
    addItem(mnuPopup, QStringLiteral("mnuTargetPath"), QStringLiteral("Set Target &Path..."));
    mnuPopup->addSeparator();
    addItem(mnuPopup, QStringLiteral("mnuOnlyThis2"), QStringLiteral("Synchronize &only this item"));
    addItem(mnuPopup, QStringLiteral("mnuThisToLast2"), QStringLiteral("Synchronize from this to &Last item"));
    addItem(mnuPopup, QStringLiteral("mnuSyncSel2"), QStringLiteral("Synchroni&ze all selected items"))->setEnabled(false);
    mnuPopup->addSeparator();
    addItem(mnuPopup, QStringLiteral("mnuSelectall2"), QStringLiteral("Select all items\tCTRL+A"));
    mnuPopup->addSeparator();
    addItem(mnuPopup, QStringLiteral("mnuCheck2"), QStringLiteral("&Check/uncheck enabled to synchronize\tSPACE"));
    addItem(mnuPopup, QStringLiteral("mnuRefresh2"), QStringLiteral("&Refresh item(s)"));
    addItem(mnuPopup, QStringLiteral("mnuRemove2"), QStringLiteral("Re&move item(s)\tDEL"));
    mnuPopup->addSeparator();
    QMenu *get2 = addMenu(mnuPopup, QStringLiteral("mnuGet2"), QStringLiteral("&Get information"));
    addItem(get2, QStringLiteral("mnuSize2"), QStringLiteral("&Size"));
    addItem(get2, QStringLiteral("mnuDate2"), QStringLiteral("&Date/time"));
    addItem(get2, QStringLiteral("mnuAttribute2"), QStringLiteral("File &attribute"));
    addItem(get2, QStringLiteral("mnuFree2"), QStringLiteral("Disk &free space"));
    addItem(mnuPopup, QStringLiteral("mnuExecute2"), QStringLiteral("Execute File\tCTRL+Click"));
    addItem(mnuPopup, QStringLiteral("mnuFolder2"), QStringLiteral("Open &Folder"));
    mnuPopup->addSeparator();
    addItem(mnuPopup, QStringLiteral("mnuDelete2"), QStringLiteral("&Delete File(s)"));
    // The default action shows in bold and is the one GridMouseUp places under the pointer.
    mnuPopup->setDefaultAction(action(QStringLiteral("mnuOnlyThis2")));

    mnuGrid1 = new QMenu(this);
    mnuGrid1->setObjectName(QStringLiteral("mnuGrid1"));
    addItem(mnuGrid1, QStringLiteral("mnuHideSFile2"), QStringLiteral("Hide Source File column"));
    addItem(mnuGrid1, QStringLiteral("mnuHideSDate2"), QStringLiteral("Hide Source date/time column"));
    mnuGrid2 = new QMenu(this);
    mnuGrid2->setObjectName(QStringLiteral("mnuGrid2"));
    addItem(mnuGrid2, QStringLiteral("mnuHideTFile2"), QStringLiteral("Hide Target File column"));
    addItem(mnuGrid2, QStringLiteral("mnuHideTDate2"), QStringLiteral("Hide Target date/time column"));

    struct Hide
    {
        const char *first;
        const char *second;
        int list;
        HideColumn column;
    };
    // Each hidden column has two entries, in the View menu and in the list's header popup; both
    // toggle the same column, and setHideChecks keeps their checks together.
    const Hide hides[] = {{"mnuHideSFile1", "mnuHideSFile2", SourceList, HideColumn::File},
                          {"mnuHideSDate1", "mnuHideSDate2", SourceList, HideColumn::Date},
                          {"mnuHideTFile1", "mnuHideTFile2", TargetList, HideColumn::File},
                          {"mnuHideTDate1", "mnuHideTDate2", TargetList, HideColumn::Date}};
    for (const Hide &h : hides) {
        for (const char *name : {h.first, h.second}) {
            QAction *a = action(QString::fromLatin1(name));
            a->setCheckable(true);
            // Connected directly, so these toggles are not gated by commandAvailable.
            connect(a, &QAction::triggered, this, [this, h] { ToggleHideColumn(h.list, h.column); });
        }
    }

    // Enabled states and captions are worked out just before each of these menus opens.
    connect(mnuFile, &QMenu::aboutToShow, this, &fmain::onFileMenu);
    connect(mnuEdit, &QMenu::aboutToShow, this, &fmain::onEditMenu);
    connect(mnuView, &QMenu::aboutToShow, this, &fmain::onViewMenu);
    connect(mnuPopup, &QMenu::aboutToShow, this, &fmain::onPopupMenu);

    // Commands stay quiet while their top-level menu is disabled, also when
    // reached through a shortcut.
    for (QAction *a : findChildren<QAction *>()) {
        // Adding the action to the window ties its shortcut to the window itself, while onCommand
        // still refuses it when the entry's menu is disabled.
        if (!a->shortcut().isEmpty())
            addAction(a);
    }
}

void fmain::onCommand(const char *name, std::function<void()> handler)
{
    // The action must exist under this name, since the lambda captures the pointer found here.
    QAction *a = action(QString::fromLatin1(name));
    connect(a, &QAction::triggered, this, [this, a, handler = std::move(handler)] {
        // A shortcut triggers the action just as a click does, so both paths pass through this
        // check.
        if (commandAvailable(a))
            handler();
    });
}

void fmain::connectCommands()
{
    Session &s = *m_session;
    onCommand("mnuNew", [&s] { NewTemplate(s); });
    onCommand("mnuOpen", [&s] {
        // A leftover cancel flag is cleared before the open.
        s.CancelRequested = false;
        ChooseAndOpenTemplate(s);
    });
    onCommand("mnuClose", [&s] { CloseTemplate(s, QStringLiteral("Close")); });
    onCommand("mnuSave", [&s] { SaveTemplate(s, false); });
    onCommand("mnuSaveas", [&s] { SaveTemplate(s, true); });
    onCommand("mnuRemove", [&s] {
        // Menu-bar commands clear PopupSource so they act on the focused list; their popup twins
        // keep the list the popup opened over.
        s.PopupSource.clear();
        RemoveCommand(s);
    });
    onCommand("mnuRemove2", [&s] { RemoveCommand(s); });
    onCommand("mnuCheck", [&s] { CheckCommand(s); });
    onCommand("mnuCheck2", [&s] { CheckCommand(s); });
    onCommand("mnuSelectall", [&s] { SelectAllCommand(s); });
    onCommand("mnuSelectall2", [&s] { SelectAllCommand(s); });
    onCommand("mnuRefresh", [&s] {
        s.PopupSource.clear();
        RefreshCommand(s);
    });
    onCommand("mnuRefresh2", [&s] { RefreshCommand(s); });

    struct Option
    {
        const char *menu;
        bool ProgramOptions::*flag;
        const QString &key;
    };
    // Each option entry binds a menu, the ProgramOptions flag it sets and the settings key under
    // which it is stored.
    const Option options[] = {{"mnuNotNewer", &ProgramOptions::DisableOppositeSynchro, DisableOppositeSynchro},
                              {"mnuNoPromptOpposite", &ProgramOptions::DisablePromptOppositeSynchro,
                               DisablePromptOppositeSynchro},
                              {"mnuNoPromptAttrib", &ProgramOptions::DisablePromptAttributeChange,
                               DisablePromptAttributeChange},
                              {"mnuSort", &ProgramOptions::SortList, SortList}};
    for (const Option &o : options) {
        QAction *a = action(QString::fromLatin1(o.menu));
        onCommand(o.menu, [this, a, o] {
            // A checkable action has already flipped its check when triggered, so the new state is
            // read from it.
            const bool on = a->isChecked();
            m_session->options.*o.flag = on;
            m_session->store.write(Settings, o.key, boolText(on));
            // Turning Disable opposite synchronize on disables the no-prompt entry and leaves its
            // check alone; turning it off clears that flag, unchecks it and enables it again.
            if (a == action(QStringLiteral("mnuNotNewer"))) {
                QAction *noPrompt = action(QStringLiteral("mnuNoPromptOpposite"));
                if (on) {
                    noPrompt->setEnabled(false);
                } else {
                    m_session->options.DisablePromptOppositeSynchro = false;
                    noPrompt->setChecked(false);
                    noPrompt->setEnabled(true);
                }
            }
        });
    }

    connect(btnCancel, &QPushButton::clicked, this, &fmain::CancelClick);
    // A click on Start calls StartClick with the session; F5 reaches it through F5Pressed.
    connect(btnStart, &QPushButton::clicked, this, [this] { StartClick(*m_session); });
    // The window sees keys before its controls (F5 from any of them).
    qApp->installEventFilter(this);

    // The bool is false for the menu-bar entries and true for the popup ones.
    onCommand("mnuOnlyThis", [&s] { SynchronizeOnlyThis(s, false); });
    onCommand("mnuThisToLast", [&s] { SynchronizeThisToLast(s, false); });
    onCommand("mnuSyncSel", [&s] { SynchronizeSelected(s, false); });
    onCommand("mnuOnlyThis2", [&s] { SynchronizeOnlyThis(s, true); });
    onCommand("mnuThisToLast2", [&s] { SynchronizeThisToLast(s, true); });
    onCommand("mnuSyncSel2", [&s] { SynchronizeSelected(s, true); });
    connect(mnuSynchronize, &QMenu::aboutToShow, this, &fmain::onSynchronizeMenu);
    connectAddCommands();
}

// ---------------------------------------------------------------------------
// Adding items: the add commands, the path commands, the new-entry options,
// the clipboard and drops on the Source List.

void fmain::connectAddCommands()
{
    Session &s = *m_session;
    onCommand("mnuAdd", [&s] { AddFilesCommand(s); });
    onCommand("mnuNewDir", [&s] { AddDirectoryCommand(s); });
    onCommand("mnuClipfile", [&s] {
        // The clipboard's files are listed with the file system, and AddClipboardFiles adds them.
        AddClipboardFiles(s, FileListFromMimeData(QApplication::clipboard()->mimeData(), &s.fs));
    });
    onCommand("mnuTarget", [&s] {
        // mnuTarget passes "S" and mnuSource "T"; the popup entry passes the list it opened over.
        // Each clears the cancel flag afterwards.
        SetPathCommand(s, QStringLiteral("S"));
        s.CancelRequested = false;
    });
    onCommand("mnuSource", [&s] {
        SetPathCommand(s, QStringLiteral("T"));
        s.CancelRequested = false;
    });
    onCommand("mnuTargetPath", [&s] {
        SetPathCommand(s, s.PopupSource);
        s.CancelRequested = false;
    });
    QAction *addNew = action(QStringLiteral("mnuAddNew"));
    QAction *prompt = action(QStringLiteral("mnuPrompt"));
    onCommand("mnuAddNew", [&s, addNew, prompt] {
        // Turning Add new entry off also clears and unchecks Prompt, so Prompt is never on without
        // it.
        s.options.AddNewEntry = addNew->isChecked();
        prompt->setEnabled(s.options.AddNewEntry);
        if (!s.options.AddNewEntry) {
            s.options.PromptIFAdd = false;
            prompt->setChecked(false);
        }
    });
    onCommand("mnuPrompt", [&s, prompt] { s.options.PromptIFAdd = prompt->isChecked(); });

    // Drops reach the window's event filter, which sees every event.
    fxGrd1->setAcceptDrops(true);
    // Both the view and its viewport accept drops; the viewport's drag events are handled in
    // eventFilter through dropOnSourceList.
    fxGrd1->viewport()->setAcceptDrops(true);
}

bool fmain::dropOnSourceList(QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *e = static_cast<QDropEvent *>(event);
        // A null file system is passed for a quick check of whether the data names files; nothing
        // is accepted while busy.
        if (!FileListFromMimeData(e->mimeData(), nullptr).isEmpty() && !isBusy())
            e->acceptProposedAction();
        else
            e->ignore();
        // True for every drag event, so the view does no drop handling of its own.
        return true;
    }
    case QEvent::Drop: {
        auto *e = static_cast<QDropEvent *>(event);
        // The full list is built with the file system only on the drop.
        const QStringList paths = FileListFromMimeData(e->mimeData(), &m_session->fs);
        e->acceptProposedAction();
        // The drop ends in the file manager before the files are added.
        QTimer::singleShot(0, this, [this, paths] { AddDroppedFiles(*m_session, paths); });
        return true;
    }
    default:
        return false;
    }
}

void fmain::F5Pressed()
{
    // Runs only when Start is enabled and its caption reads Start, ignoring case; with any other
    // caption F5 does nothing.
    if (btnStart->isEnabled() && btnStart->text().compare(QStringLiteral("Start"), Qt::CaseInsensitive) == 0)
        btnStart->click();
}

void fmain::onSynchronizeMenu()
{
    GridModel &g1 = grid(SourceList);
    // A single row is the header alone, so there are no items and these three entries are
    // disabled.
    const bool items = g1.Rows() != 1;
    for (const char *name : {"mnuThisToLast", "mnuOnlyThis", "mnuRefresh"})
        action(QString::fromLatin1(name))->setEnabled(items);
    const int list = FocusedList();
    // With neither list focused, the Source List takes the focus and the remaining entries keep
    // their states.
    if (list < 0) {
        FocusList(SourceList);
        return;
    }
    GridModel &g = grid(list);
    // Row and RowSel differ only when several rows are selected.
    action(QStringLiteral("mnuSyncSel"))->setEnabled(g.Row() != g.RowSel());
    // Disabled when the current row is the last one.
    action(QStringLiteral("mnuThisToLast"))->setEnabled(g.Row() + 1 != g.Rows());
    // No items, or the header selected, leaves the caption unchanged.
    if (g.Rows() == 1 || g.RowSel() == 0)
        return;
    action(QStringLiteral("mnuOnlyThis"))
        ->setText(onlyThisCaption(g.TextMatrix(g.RowSel(), SourceCol::File)));
}

void fmain::CancelClick()
{
    // Loops that test these flags stop at their next check.
    m_session->CancelRequested = true;
    m_session->KeepAdding = false;
    btnStart->setText(QStringLiteral("Start"));
    // Start is on again only if the Source List has a row beyond the header.
    btnStart->setEnabled(m_session->lists.fxGrd1.Rows() > 1);
    btnCancel->setEnabled(false);
    btnExit->setEnabled(true);
    EnableSyncMenu(true);
    // The progress line returns to 0 and the status box hides.
    m_pline.SetPercent(0);
    HideStatusBox();
}

bool fmain::OpenTemplate(const QString &path)
{
    // Opens the template at path through the session, returning its result.
    return OpenVelcor(*m_session, path);
}

void fmain::setOptionChecks()
{
    const ProgramOptions &o = m_session->options;
    action(QStringLiteral("mnuAddNew"))->setChecked(o.AddNewEntry);
    action(QStringLiteral("mnuPrompt"))->setEnabled(o.AddNewEntry);
    // Prompt is checked only when PromptIFAdd is set; when it is false, the check is left as
    // built.
    if (o.PromptIFAdd)
        action(QStringLiteral("mnuPrompt"))->setChecked(o.AddNewEntry && o.PromptIFAdd);
    action(QStringLiteral("mnuNotNewer"))->setChecked(o.DisableOppositeSynchro);
    // With Disable opposite synchronize on, the no-prompt entry is disabled and its check left
    // alone; otherwise it is checked from its own flag.
    if (o.DisableOppositeSynchro)
        action(QStringLiteral("mnuNoPromptOpposite"))->setEnabled(false);
    else
        action(QStringLiteral("mnuNoPromptOpposite"))->setChecked(o.DisablePromptOppositeSynchro);
    action(QStringLiteral("mnuNoPromptAttrib"))->setChecked(o.DisablePromptAttributeChange);
    action(QStringLiteral("mnuAutoscroll"))->setChecked(o.AutoScrollLoading);
    action(QStringLiteral("mnuSort"))->setChecked(o.SortList);
    action(QStringLiteral("mnuPanel"))->setChecked(o.ViewPanelPath);
}

// ---------------------------------------------------------------------------
// Columns and layout

void fmain::SetupGrid(int list)
{
    GridModel &g = grid(list);
    // One row leaves the header only, then the captions and header pictures are set.
    g.SetRows(1);
    if (list == SourceList) {
        g.SetTextMatrix(0, SourceCol::Path, QStringLiteral("Source Path"));
        g.SetTextMatrix(0, SourceCol::File, QStringLiteral("File"));
        g.SetTextMatrix(0, SourceCol::Date, QStringLiteral("Date/Time"));
        for (int c : {SourceCol::Path, SourceCol::File, SourceCol::Date})
            g.SetColAlignment(c, 1);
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
    // Widths are applied last, so the shares loaded into m_columns take effect.
    ApplyColumnWidths(list);
}

int fmain::dateMinimumTwips() const
{
    // Measures today's date and time in this format with the window font, plus 10 px, in twips:
    // 100 px at 15 twips per pixel gives 1650.
    const QString sample = QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm"));
    return (QFontMetrics(font()).horizontalAdvance(sample) + 10) * m_tpp;
}

int fmain::availableShare(int list) const
{
    const GridView *v = view(list);
    const GridModel &g = *v->grid();
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // The view's size is handed over in twips. 550 reserves the Source List's check and status
    // columns (300 + 250) and 250 the Target List's status column, the fixed widths that
    // ApplyColumnWidths sets.
    return AvailableShare(v->width() * m_tpp, v->height() * m_tpp, g.RowHeight(0), g.Rows(), scrollBar, m_tpp,
                          list == SourceList ? 550 : 250);
}

void fmain::ApplyColumnWidths(int list)
{
    GridModel &g = grid(list);
    if (list == SourceList) {
        // The fixed columns are set first, and the shares fill the rest.
        g.SetColWidth(SourceCol::Check, 300);
        g.SetColWidth(SourceCol::Status, 250);
    } else {
        g.SetColWidth(TargetCol::Status, 250);
    }
    // ApplyPercents turns the shares into widths, keeping the date column at least as wide as
    // dateMinimumTwips.
    const ColumnWidths w = ApplyPercents(m_columns[list], availableShare(list), dateMinimumTwips());
    g.SetColWidth(pathColumn(list), w.path);
    g.SetColWidth(SourceCol::File, w.file);
    g.SetColWidth(SourceCol::Date, w.date);
    // The Target List's source-path column and column 0 of both lists are kept at width 0, out of
    // sight.
    if (list == TargetList)
        g.SetColWidth(TargetCol::SourcePath, 0);
    g.SetColWidth(0, 0);
}

void fmain::ReadColumnPercents(int list)
{
    GridModel &g = grid(list);
    // The inverse of ApplyColumnWidths: the present widths become shares in m_columns.
    ReadPercents(m_columns[list], g.ColWidth(pathColumn(list)), g.ColWidth(SourceCol::File),
                 g.ColWidth(SourceCol::Date), availableShare(list), dateMinimumTwips());
}

void fmain::setHideChecks(int list, HideColumn column, bool hidden)
{
    // TargetList and Date give "mnuHideTDate", and the two entries found are mnuHideTDate1 and
    // mnuHideTDate2.
    const QString base = QStringLiteral("mnuHide") + (list == SourceList ? u'S' : u'T')
        + (column == HideColumn::File ? QStringLiteral("File") : QStringLiteral("Date"));
    action(base + u'1')->setChecked(hidden);
    action(base + u'2')->setChecked(hidden);
}

void fmain::ToggleHideColumn(int list, HideColumn column)
{
    SettingsStore &store = m_session->store;
    ListColumns &cols = m_columns[list];
    // The new state is the opposite of the present flag, and it is stored at once under Settings.
    const bool wasHidden = column == HideColumn::File ? cols.fileHidden : cols.dateHidden;
    const bool nowHidden = !wasHidden;
    setHideChecks(list, column, nowHidden);
    const QString flagKey = list == SourceList
        ? (column == HideColumn::File ? HideSourceFileCol : HideSourceDateCol)
        : (column == HideColumn::File ? HideTargetFileCol : HideTargetDateCol);
    store.write(Settings, flagKey, boolText(nowHidden));

    const QString &section = sectionOf(list);
    // Toggling File reads the stored Date share and toggling Date reads the File share.
    const QString otherKey = column == HideColumn::File ? DateWidePerc : FileWidePerc;
    // Fallbacks of 40 and 30 are used when nothing is stored; ToggleHidePercents rewrites
    // m_columns from these and the new state.
    const float storedPath = NumberToFloat(TextToNumber(store.read(section, PathWidePerc, QStringLiteral("40"))));
    const float storedOther = NumberToFloat(TextToNumber(store.read(section, otherKey, QStringLiteral("30"))));
    ToggleHidePercents(cols, column, nowHidden, storedPath, storedOther);

    // The widths are applied before the shares left in m_columns are stored.
    ApplyColumnWidths(list);
    store.write(section, PathWidePerc, NumberToText(cols.path));
    store.write(section, FileWidePerc, NumberToText(cols.file));
    store.write(section, DateWidePerc, NumberToText(cols.date));
}

void fmain::SaveColumnPercents()
{
    for (int list : {SourceList, TargetList}) {
        // Each list's shares are refreshed from the present widths before they are written.
        ReadColumnPercents(list);
        const QString &section = sectionOf(list);
        m_session->store.write(section, PathWidePerc, NumberToText(m_columns[list].path));
        m_session->store.write(section, FileWidePerc, NumberToText(m_columns[list].file));
        m_session->store.write(section, DateWidePerc, NumberToText(m_columns[list].date));
    }
}

void fmain::Form_Resize()
{
    // Returns early while grid events are suppressed and before buildControls has made the lists.
    if (m_session->SuppressGridEvents || !fxGrd1)
        return;
    // A minimised window only hides the panel; the layout is left for the next restore.
    if (isMinimized()) {
        if (m_session->options.ViewPanelPath)
            fpanel->hide();
        return;
    }
    if (m_session->options.ViewPanelPath) {
        showPathPanel();
        SetTop();
    }
    m_pline.FillCorrectSize();

    const int t = m_tpp;
    // Layout is worked in twips. A 900 by 500 px client at 15 twips per pixel is 13500 by 7500, so
    // the frame goes to the left at 10095 and the top at 6855, each 90 twips from the edge.
    const int innerW = m_client->width() * t, innerH = m_client->height() * t;
    const int fraW = 3315, fraH = 555;
    const int fraTop = innerH - fraH - 90;
    const int fraLeft = innerW - fraW - 90;
    fraAction->setGeometry(fraLeft / t, fraTop / t, fraW / t, fraH / t);

    const int listLeft = 60, listTop = 150;
    // Each list gets half the width less four margins, and the height above the frame less 225:
    // with the numbers above that is 6630 wide and 6630 high. The second list starts at 6780. Both
    // are clamped at 0 for a tiny window.
    const int listH = std::max(0, fraTop - listTop * 3 / 2);
    const int listW = std::max(0, (innerW - 4 * listLeft) / 2);
    fxGrd1->setGeometry(listLeft / t, listTop / t, listW / t, listH / t);
    fxGrd2->setGeometry((listLeft + listW + 90) / t, listTop / t, listW / t, listH / t);

    // The status box is centred across the client, 60 twips above the frame.
    picProc->move((innerW - picProc->width() * t) / 2 / t, (fraTop - 60) / t);

    // Reading the shares before applying them keeps each column's share when the lists change
    // size.
    if (!ShowingWindow) {
        ReadColumnPercents(SourceList);
        ReadColumnPercents(TargetList);
        ApplyColumnWidths(SourceList);
        ApplyColumnWidths(TargetList);
    }
}

void fmain::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Minimising, maximising and restoring lay the window out again.
    if (event->type() == QEvent::WindowStateChange)
        Form_Resize();
}

bool fmain::eventFilter(QObject *watched, QEvent *event)
{
    // Installed on the client and on the whole application, so this sees the client's resizes, the
    // Source List's drops and keys sent to any widget.
    if (watched == m_client && event->type() == QEvent::Resize)
        Form_Resize();
    if (fxGrd1 && watched == fxGrd1->viewport() && dropOnSourceList(event))
        return true;
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F5) {
        auto *widget = qobject_cast<QWidget *>(watched);
        // Only F5 sent to a widget of this window counts, and an auto-repeat is swallowed by
        // neither branch, so holding the key starts once.
        if (widget && widget->window() == this && !static_cast<QKeyEvent *>(event)->isAutoRepeat()) {
            F5Pressed();
            // Consumed, so the widget with focus never sees the F5.
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Settings

void fmain::LoadViewSettings()
{
    SettingsStore &store = m_session->store;
    StatusColors &c = m_session->colors;
    auto colour = [&](const QString &key, QColor &target) {
        const QString text = store.read(Settings, key);
        // Only a stored colour replaces the present one, and the present colour is also passed to
        // ColorFromText as its fallback.
        if (!text.isEmpty())
            target = QColorFromValue(ColorFromText(text, ColorFromQColor(target)));
    };
    colour(MissingBackColor, c.MissingBackColor);
    colour(MissingForeColor, c.MissingForeColor);
    colour(OlderBackColor, c.OlderBackColor);
    colour(OlderForeColor, c.OlderForeColor);
    colour(NewerBackColor, c.NewerBackColor);
    colour(NewerForeColor, c.NewerForeColor);
    colour(DiffSizeBackColor, c.DiffSizeBackColor);
    colour(DiffSizeForeColor, c.DiffSizeForeColor);

    // Raised while the window is moved, resized and maximised, so Form_Resize, which these events
    // call, returns early.
    m_session->SuppressGridEvents = true;
    auto number = [&](const QString &section, const QString &key, int fallback) {
        const QString text = store.read(section, key);
        return text.isEmpty() ? fallback : NumberToInt(TextToNumber(text));
    };
    const int left = number(MainWindow, Left, 100), top = number(MainWindow, Top, 100);
    const int height = number(MainWindow, Height, this->height() * m_tpp);
    const int width = number(MainWindow, Width, this->width() * m_tpp);
    // Stored twips become pixels, and the size is clamped below to the desktop.
    move(left / m_tpp, top / m_tpp);
    if (width > 0 && height > 0) {
        // A stored size larger than the desktop (and than the window as
        // built) would ask for a window buffer no memory can hold.
        const QSize desktop = (screen() ? screen()->availableVirtualSize() : QSize()).expandedTo(size());
        resize(std::min(width / m_tpp, desktop.width()), std::min(height / m_tpp, desktop.height()));
    }
    // Only a stored 2 maximises, the value SaveSettingsAtExit writes for a maximised window.
    if (number(MainWindow, WindowState, 0) == 2)
        setWindowState(windowState() | Qt::WindowMaximized);
    // Kept in twips; SetTop uses a value above 0 instead of aligning the panel to the header.
    PanelTop = number(PanelWindow, Top, 0);
    m_session->SuppressGridEvents = false;

    const QString colourKeys[2][2] = {{NormalBackColorSource, NormalForeColorSource},
                                      {NormalBackColorTarget, NormalForeColorTarget}};
    // Indexed by list, then 0 for back and 1 for fore, so SourceList and TargetList must be 0 and
    // 1.
    for (int list : {SourceList, TargetList}) {
        colour(colourKeys[list][0], c.NormalBackColor[list]);
        colour(colourKeys[list][1], c.NormalForeColor[list]);
        grid(list).SetBackColor(c.NormalBackColor[list]);
        grid(list).SetForeColor(c.NormalForeColor[list]);
    }

    // The path panel's colours and font.
    colour(PanelBackground, fpanel->PanelBC);
    colour(PanelForecolor, fpanel->PanelFC);
    if (const QString name = store.read(Settings, PanelFontName); !name.isEmpty())
        fpanel->PanelFont.setFamily(name);
    QString size = store.read(Settings, PanelFontSize);
    // Only the first comma becomes a point, so "8,25" reads as 8.25; an empty, zero or negative
    // size leaves the font as it is.
    if (const qsizetype comma = size.indexOf(u','); comma >= 0)
        size[comma] = u'.';
    if (const double points = TextToNumber(size); points > 0)
        fpanel->PanelFont.setPointSizeF(points);
    if (const QString bold = store.read(Settings, PanelFontBold); !bold.isEmpty())
        fpanel->PanelFont.setBold(TextToBoolean(bold));
    if (const QString italic = store.read(Settings, PanelFontItalic); !italic.isEmpty())
        fpanel->PanelFont.setItalic(TextToBoolean(italic));

    const QString hideKeys[2][2] = {{HideSourceFileCol, HideSourceDateCol}, {HideTargetFileCol, HideTargetDateCol}};
    for (int list : {SourceList, TargetList}) {
        const QString &section = sectionOf(list);
        ListColumns &cols = m_columns[list];
        // Reset, then read with fallbacks of 62, 20 and 18, which sum to 100.
        cols = ListColumns();
        cols.path = NumberToFloat(TextToNumber(store.read(section, PathWidePerc, QStringLiteral("62"))));
        cols.file = NumberToFloat(TextToNumber(store.read(section, FileWidePerc, QStringLiteral("20"))));
        cols.date = NumberToFloat(TextToNumber(store.read(section, DateWidePerc, QStringLiteral("18"))));
        ApplyHideFlagsAtLoad(cols, TextToBoolean(store.read(Settings, hideKeys[list][0])),
                             TextToBoolean(store.read(Settings, hideKeys[list][1])));
        // The checks follow the flags as ApplyHideFlagsAtLoad left them in m_columns.
        setHideChecks(list, HideColumn::File, cols.fileHidden);
        setHideChecks(list, HideColumn::Date, cols.dateHidden);
    }
    m_session->options.AutoScrollLoading = TextToBoolean(store.read(Settings, AutoScrollLoading));
}

void fmain::SaveSettingsAtExit()
{
    SettingsStore &store = m_session->store;
    const ProgramOptions &o = m_session->options;
    // The panel's colours and font are stored only while the panel option is on; its top is also
    // skipped for a minimised window.
    if (o.ViewPanelPath) {
        if (!isMinimized())
            store.write(PanelWindow, Top, NumberToText(fpanel->y() * m_tpp));
        store.write(Settings, PanelBackground, ColorToText(ColorFromQColor(fpanel->PanelBC)));
        store.write(Settings, PanelForecolor, ColorToText(ColorFromQColor(fpanel->PanelFC)));
        store.write(Settings, PanelFontName, fpanel->PanelFont.family());
        store.write(Settings, PanelFontSize, NumberToText(fpanel->PanelFont.pointSizeF()));
        store.write(Settings, PanelFontBold, boolText(fpanel->PanelFont.bold()));
        store.write(Settings, PanelFontItalic, boolText(fpanel->PanelFont.italic()));
    }
    // A minimised window stores no placement; a maximised one stores only state 2, keeping the
    // earlier position and size.
    if (!isMinimized()) {
        if (isMaximized()) {
            store.write(MainWindow, WindowState, QStringLiteral("2"));
        } else {
            // Pixels become twips: x = 20 px at 15 twips per pixel is stored as 300.
            store.write(MainWindow, Left, NumberToText(x() * m_tpp));
            store.write(MainWindow, Top, NumberToText(y() * m_tpp));
            store.write(MainWindow, Height, NumberToText(height() * m_tpp));
            store.write(MainWindow, Width, NumberToText(width() * m_tpp));
            store.write(MainWindow, WindowState, QStringLiteral("0"));
        }
    }
    store.write(Settings, AddNewEntry, boolText(o.AddNewEntry));
    store.write(Settings, PromptIFAdd, boolText(o.PromptIFAdd));
    store.write(Settings, ViewPanelPath, boolText(o.ViewPanelPath));
    // ListLoading is set by EnableStart(false); during a load the shares are not stored.
    if (!m_session->ListLoading)
        SaveColumnPercents();
    const StatusColors &c = m_session->colors;
    const std::pair<QString, QColor> colours[] = {
        {MissingBackColor, c.MissingBackColor}, {MissingForeColor, c.MissingForeColor},
        {OlderBackColor, c.OlderBackColor},     {OlderForeColor, c.OlderForeColor},
        {NewerBackColor, c.NewerBackColor},     {NewerForeColor, c.NewerForeColor},
        {DiffSizeBackColor, c.DiffSizeBackColor}, {DiffSizeForeColor, c.DiffSizeForeColor}};
    for (const auto &[key, value] : colours)
        store.write(Settings, key, ColorToText(ColorFromQColor(value)));
    // Every value is flushed together at the end.
    store.sync();
}

void fmain::closeEvent(QCloseEvent *event)
{
    // Exit is disabled while the core keeps the window from closing, so a close request only
    // beeps.
    if (!btnExit->isEnabled()) {
        Beep();
        event->ignore();
        return;
    }
    // The user may cancel the close when asked about unsaved work.
    if (CheckSaved(*m_session, QStringLiteral("Exit")) == Msg::Cancel) {
        event->ignore();
        return;
    }
    // Settings are saved before the cancel and closing flags are raised, while ListLoading still
    // shows whether the shares can be read.
    SaveSettingsAtExit();
    m_session->CancelRequested = true;
    m_session->Closing = true;
    m_session->KeepAdding = false;
    fpanel->close();
    EndSplitMode(*m_session);
    event->accept();
}

// ---------------------------------------------------------------------------
// Command state

void fmain::EnableStart(bool flag)
{
    // ListLoading follows the inverse of flag, which SaveSettingsAtExit and isBusy depend on.
    m_session->ListLoading = !flag;
    action(QStringLiteral("mnuOpen"))->setEnabled(flag);
    action(QStringLiteral("mnuAdd"))->setEnabled(flag);
    // Open and Add follow flag alone; Remove, Select all, Save, Close and Start also need at least
    // one item.
    if (flag && m_session->lists.ItemCount() == 0)
        flag = false;
    for (const char *name : {"mnuRemove", "mnuSelectall", "mnuSave", "mnuClose"})
        action(QString::fromLatin1(name))->setEnabled(flag);
    btnStart->setEnabled(flag);
}

void fmain::EnableSyncMenu(bool flag)
{
    // View and Help stay enabled. Disabling a top-level menu also stops its entries' shortcuts,
    // because commandAvailable tests it.
    for (QMenu *m : {mnuFile, mnuEdit, mnuOptions, mnuSynchronize})
        m->menuAction()->setEnabled(flag);
}

bool fmain::commandAvailable(QAction *a) const
{
    // A missing or disabled action is never run.
    if (!a || !a->isEnabled())
        return false;
    // The top-level menu that holds the item, if it is in the menu bar.
    for (QObject *o = a->parent(); o; o = o->parent()) {
        auto *menu = qobject_cast<QMenu *>(o);
        if (!menu)
            break;
        if (menu == mnuFile || menu == mnuEdit || menu == mnuView || menu == mnuSynchronize || menu == mnuOptions
            || menu == mnuHelp)
            return menu->menuAction()->isEnabled();
    }
    return true;
}

bool fmain::isBusy() const
{
    // Busy while Open is disabled (a list loading through EnableStart(false)) or while Cancel is
    // enabled.
    return !action(QStringLiteral("mnuOpen"))->isEnabled() || btnCancel->isEnabled();
}

void fmain::onFileMenu()
{
    // Save as needs a template path; Save and Close need items or a path.
    const bool named = !m_session->CurrentTemplatePath.isEmpty();
    const bool items = m_session->lists.ItemCount() > 0;
    action(QStringLiteral("mnuSaveas"))->setEnabled(named);
    action(QStringLiteral("mnuSave"))->setEnabled(items || named);
    action(QStringLiteral("mnuClose"))->setEnabled(items || named);
}

void fmain::onEditMenu()
{
    const bool items = m_session->lists.ItemCount() > 0;
    for (const char *name : {"mnuRemove", "mnuSelectall", "mnuCheck", "mnuTarget", "mnuSource"})
        action(QString::fromLatin1(name))->setEnabled(items);
    // A null file system is passed, only to learn whether the clipboard names any files.
    const bool files = !FileListFromMimeData(QApplication::clipboard()->mimeData(), nullptr).isEmpty();
    action(QStringLiteral("mnuClipfile"))->setEnabled(files);
}

void fmain::onViewMenu()
{
    const bool items = m_session->lists.ItemCount() > 0;
    for (const char *name : {"mnuFolder", "mnuExecute", "mnuAttribute", "mnuDate", "mnuFree", "mnuSize"})
        action(QString::fromLatin1(name))->setEnabled(items);
}

void fmain::onPopupMenu()
{
    const QString &src = m_session->PopupSource;
    // The popup's entries are updated only when it was opened over a list.
    if (src != u"S" && src != u"T")
        return;
    const int list = src == u"S" ? SourceList : TargetList;
    GridModel &g = grid(list);
    action(QStringLiteral("mnuOnlyThis2"))
        ->setText(onlyThisCaption(g.TextMatrix(g.RowSel(), SourceCol::File)));
    // Over the Source List the entry sets the Target path, and over the Target List the Source
    // path.
    action(QStringLiteral("mnuTargetPath"))
        ->setText(list == SourceList ? QStringLiteral("Set Target &Path...") : QStringLiteral("Set Source &Path..."));
    action(QStringLiteral("mnuSyncSel2"))->setEnabled(g.Row() != g.RowSel());
    // Disabled when the current row is the last one.
    action(QStringLiteral("mnuThisToLast2"))->setEnabled(g.Row() != g.Rows() - 1);
}

void fmain::onAutoscroll()
{
    QAction *a = action(QStringLiteral("mnuAutoscroll"));
    // While either list has redraw turned off, the change is refused and the check is set back to
    // the option.
    if (!grid(SourceList).Redraw() || !grid(TargetList).Redraw()) {
        a->setChecked(m_session->options.AutoScrollLoading); // a checkable action already flipped
        return;
    }
    m_session->options.AutoScrollLoading = a->isChecked();
    // Stored at once, not only at exit.
    m_session->store.write(Settings, AutoScrollLoading, boolText(a->isChecked()));
}

// ---------------------------------------------------------------------------
// Rows

void fmain::SelectItemRow(int row, int scope)
{
    ::SelectItemRow(*m_session, row, scope);
}

// These row methods pass straight to the free functions of the same names, with the session added.
void fmain::RevealItemRow(int row)
{
    ::RevealItemRow(*m_session, row);
}

void fmain::SetItemCheck(int row, bool checked)
{
    ::SetItemCheck(*m_session, row, checked);
}

void fmain::ToggleItemChecks(int first, int last)
{
    ::ToggleItemChecks(*m_session, first, last);
}

void fmain::SetStatusCell(int list, int row, const QColor &back, const QColor &fore)
{
    ::SetStatusCell(*m_session, list, row, back, fore);
}

// Maps a y in the grid's row units (those of RowHeight and RowPos) to a row, with 0 for the header
// or when there are no items.
int fmain::RowFromY(int list, int y) const
{
    const GridModel &g = list == SourceList ? m_session->lists.fxGrd1 : m_session->lists.fxGrd2;
    const int h = g.RowHeight(0);
    const int last = g.Rows() - 1;
    if (y <= h || last < 1)
        return 0;
    const int cur = g.Row();
    if (cur != last) {
        // A y inside the current row's span returns that row without dividing.
        if (cur >= 1 && y > g.RowPos(cur) && y < g.RowPos(cur + 1))
            return cur;
        // A y below the last row's slot, counted from the top, gives the last row.
        if (y / h > last)
            return last;
    } else {
        // When the current row is the last, a y below its bottom edge is the empty area and gives
        // 0.
        const int top = g.RowPos(cur), bottom = top + g.RowHeight(cur);
        if (y > bottom)
            return 0;
        if (y >= top && y <= bottom)
            return cur;
    }
    const int top1 = g.RowPos(1);
    // When the first item row has scrolled to the top or above, y is shifted by it, and y / h then
    // counts from the first row shown.
    if (top1 <= 0)
        y = y - top1 + h;
    // Otherwise the row is y divided by the header height: 1000 with rows 240 high gives row 4,
    // never beyond the last.
    return std::min(y / h, last);
}

// ---------------------------------------------------------------------------
// List events

void fmain::GridSelChange(int list)
{
    if (m_session->SuppressGridEvents)
        return;
    // Set while the other list's selection is changed, so its SelChange does not come back here.
    m_session->SuppressGridEvents = true;
    GridModel &g = grid(list), &other = grid(1 - list);
    UpdatePathPanel(list);
    // The selection is mirrored only when both lists have the same rows and the mouse is on an
    // item row, and then the anchor is recorded for GridMouseUp.
    if (m_session->lists.fxGrd1.Rows() == m_session->lists.fxGrd2.Rows() && g.MouseRow() > 0) {
        other.SetSelection(g.Row(), 0, g.RowSel(), other.Cols() - 1);
        (list == SourceList ? SourceAnchorRow : TargetAnchorRow) = g.Row();
    }
    m_session->SuppressGridEvents = false;
}

void fmain::GridScroll(int list)
{
    if (m_session->SuppressGridEvents)
        return;
    m_session->SuppressGridEvents = true;
    GridModel &g = grid(list), &other = grid(1 - list);
    // A Target List scroll is always copied; a Source List scroll only while its top row is within
    // the Target List's rows.
    if (list == TargetList || g.TopRow() + 1 < other.Rows())
        other.SetTopRow(g.TopRow());
    m_session->SuppressGridEvents = false;
}

void fmain::GridMouseDown(int list, int button, int shift, int x, int y)
{
    if (isBusy())
        return;
    GridModel &g = grid(list);
    const StatusColors &c = m_session->colors;
    const int r = RowFromY(list, y);
    const bool plain = shift == 0;
    const bool left = button == GridView::LeftButton, right = button == GridView::RightButton;
    const bool ctrl = shift == GridView::CtrlMask;
    // Column edges from the widths: with column 0 at 0, a check column of 300 and a status column
    // of 250, the Source List's check spans 0 to 300 and its status 300 to 550. The comparisons
    // are strict, so an exact edge counts as neither.
    const int c0 = g.ColWidth(0), c1 = c0 + g.ColWidth(1), c2 = c1 + g.ColWidth(2);

    if (list == SourceList) {
        const bool inCheck = x > c0 && x < c1;
        const bool inStatus = x > c1 && x < c2;
        if (r == 0) {
            // On the header only a plain left click acts.
            if (!(plain && left))
                return;
            if (inCheck && g.Rows() > 1) {
                // A click on the check header inverts every item's check, from the first to the
                // last, and leaves the anchor on the last row.
                ToggleItemChecks(1, -1);
                SourceAnchorRow = g.Rows() - 1;
                // The header flags tell GridMouseUp to put the selection back on the anchor row.
                SourceHeaderClicked = true;
            } else if (inStatus && g.MouseRow() == 0) {
                SourceHeaderClicked = true;
                emit legendRequested();
            }
            return;
        }
        // Ctrl+left opens the item's file on the list that was clicked, since PopupSource is
        // cleared.
        if (ctrl && left) {
            m_session->PopupSource.clear();
            emit executeFileRequested();
        } else if (plain && right) {
            // A plain right click moves the selection only when a single row is selected, so a
            // range survives for the popup.
            if (g.Row() == g.RowSel())
                SelectItemRow(r, 0);
        } else if (ctrl && right) {
            ShowStatusBox(QStringLiteral("Item  #") + QString::number(g.Row()));
            StatusBoxShown = true;
        } else if (plain && left && inCheck) {
            // The check is toggled by comparing the cell's picture to the checked one.
            SetItemCheck(r, g.PictureAt(r, SourceCol::Check) != CheckedPicture());
        } else if (plain && left && inStatus) {
            const QColor back = g.BackColorAt(r, SourceCol::Status);
            QString text;
            // Only the missing and different-size colours have a text on the Source List; other
            // states show nothing.
            if (back == c.MissingBackColor)
                text = QStringLiteral("Missing File: ");
            else if (back == c.DiffSizeBackColor)
                text = QStringLiteral("Different Size File: ");
            if (!text.isEmpty()) {
                ShowStatusBox(text + g.TextMatrix(r, SourceCol::File));
                // StatusBoxShown makes GridMouseUp hide the box when the button is released.
                StatusBoxShown = true;
            }
        } else if (plain && left) {
            SelectItemRow(r, 0);
            UpdatePathPanel(SourceList);
        }
        return;
    }

    // The Target List has no check column, so its status column comes first.
    const bool inStatus = x > c0 && x < c1;
    // Tested before the header row, so ctrl+left acts on the Target List's header as well.
    if (ctrl && left) {
        m_session->PopupSource.clear();
        emit executeFileRequested();
        return;
    }
    if (r == 0) {
        if (plain && left && inStatus) {
            TargetHeaderClicked = true;
            emit legendRequested();
        }
        return;
    }
    if (plain && right) {
        if (g.Row() == g.RowSel())
            SelectItemRow(r, 0);
    } else if (ctrl && right) {
        ShowStatusBox(QStringLiteral("Item  #") + QString::number(g.Row()));
        StatusBoxShown = true;
    } else if (plain && left && inStatus) {
        const QColor back = g.BackColorAt(r, TargetCol::Status);
        QString text;
        // Four states have a text on the Target List, older and newer among them.
        if (back == c.MissingBackColor)
            text = QStringLiteral("Missing File: ");
        else if (back == c.OlderBackColor)
            text = QStringLiteral("Older File: ");
        else if (back == c.NewerBackColor)
            text = QStringLiteral("More recent Target File: ");
        else if (back == c.DiffSizeBackColor)
            text = QStringLiteral("Different Size File: ");
        if (!text.isEmpty()) {
            ShowStatusBox(text + g.TextMatrix(r, TargetCol::File));
            StatusBoxShown = true;
        }
    } else if (plain && left) {
        SelectItemRow(r, 0);
        UpdatePathPanel(TargetList);
    }
}

void fmain::GridMouseUp(int list, int button, int shift, int x, int y)
{
    Q_UNUSED(x);
    if (isBusy())
        return;
    GridModel &g = grid(list), &other = grid(1 - list);
    const bool plain = shift == 0;
    const int r = RowFromY(list, y);
    // A plain right release on the header opens that list's column popup.
    if (plain && button == GridView::RightButton && r == 0) {
        QMenu *columns = list == SourceList ? mnuGrid1 : mnuGrid2;
        columns->popup(QCursor::pos());
    }
    bool &headerClicked = list == SourceList ? SourceHeaderClicked : TargetHeaderClicked;
    // After a header click the selection returns to the anchor row, which is scrolled into view if
    // needed.
    if (headerClicked) {
        const int anchor = list == SourceList ? SourceAnchorRow : TargetAnchorRow;
        g.SetSelection(anchor, 0, anchor, g.Cols() - 1);
        headerClicked = false;
        if (!g.RowIsVisible(anchor))
            g.SetTopRow(anchor);
    }
    // Nothing more when there are no items or the release is on the header.
    if (g.Rows() <= 1 || r == 0)
        return;
    if (plain && button == GridView::RightButton) {
        m_session->PopupSource = list == SourceList ? QStringLiteral("S") : QStringLiteral("T");
        // The popup opens with its default entry under the pointer, and PopupSource tells its
        // commands which list it belongs to.
        mnuPopup->popup(QCursor::pos(), action(QStringLiteral("mnuOnlyThis2")));
    } else if (plain && button == GridView::LeftButton) {
        // A left release copies the top row and the selected range to the other list when their
        // rows match; the flag is restored to its earlier value, not cleared, since this may run
        // inside another handler.
        if (m_session->lists.fxGrd1.Rows() == m_session->lists.fxGrd2.Rows()) {
            const bool suppress = m_session->SuppressGridEvents;
            m_session->SuppressGridEvents = true;
            other.SetTopRow(g.TopRow());
            other.SetSelection(other.Row(), other.Col(), g.RowSel(), other.Cols() - 1);
            m_session->SuppressGridEvents = suppress;
        }
    }
    // A box shown by the press is hidden on release.
    if (StatusBoxShown) {
        HideStatusBox();
        StatusBoxShown = false;
    }
}

void fmain::GridKeyDown(int list, int keyCode, int)
{
    GridModel &g = grid(list), &other = grid(1 - list);
    if (g.Rows() <= 1 || g.RowSel() == 0)
        return;
    // Keyboard moves keep both lists on the same rows.
    if (g.RowSel() < other.Rows()) {
        // The flag is restored to its earlier value, and the range's start is clamped to the other
        // list's last row.
        const bool suppress = m_session->SuppressGridEvents;
        m_session->SuppressGridEvents = true;
        other.SetSelection(std::min(g.Row(), other.Rows() - 1), 0, g.RowSel(), other.Cols() - 1);
        if (other.TopRow() != g.TopRow())
            other.SetTopRow(g.TopRow());
        m_session->SuppressGridEvents = suppress;
    }
    // Key codes 112 and 93 open the row popup as a right release would at the middle of the
    // selected row.
    if (keyCode == 112 || keyCode == 93)
        GridMouseUp(list, GridView::RightButton, 0, 0, g.RowPos(g.RowSel()) + g.RowHeight(1) / 2);
}

bool fmain::GridKeyPress(int list, int ascii)
{
    GridModel &g = grid(list);
    // No items, or the header selected, leaves the key to the grid.
    if (g.Rows() <= 1 || g.RowSel() == 0)
        return false;
    if (ascii == 32) {
        // Space toggles the checks of the selected range, whichever end was selected first.
        ToggleItemChecks(std::min(g.Row(), g.RowSel()), std::max(g.Row(), g.RowSel()));
    } else if (ascii == 13) {
        const int row = g.RowSel();
        // Enter synchronizes a checked row through the popup's entry, passing commandAvailable.
        // While busy the key is not consumed, and the selection does not move.
        if (m_session->lists.ItemChecked(row)) {
            if (isBusy())
                return false;
            m_session->PopupSource = list == SourceList ? QStringLiteral("S") : QStringLiteral("T");
            action(QStringLiteral("mnuOnlyThis2"))->trigger();
        }
        // Checked or not, Enter moves the selection to the next row.
        SelectItemRow(row + 1, 0);
    }
    return true;
}

void fmain::GridDblClick(int list)
{
    GridModel &g = grid(list);
    // The header row and a double click over the Source List's header are ignored.
    if (g.Rows() <= 1 || g.RowSel() == 0 || (list == SourceList && g.MouseRow() == 0))
        return;
    if (!m_session->lists.ItemChecked(g.RowSel()))
        return;
    // While busy, a double click on a checked item shows the About box instead.
    if (isBusy()) {
        emit aboutRequested();
        return;
    }
    m_session->PopupSource = list == SourceList ? QStringLiteral("S") : QStringLiteral("T");
    // Otherwise it runs as the popup's Synchronize only this item, on the clicked list.
    action(QStringLiteral("mnuOnlyThis2"))->trigger();
}

// ---------------------------------------------------------------------------
// The window port

int fmain::MsgBox(const QString &text, int flags, const QString &title)
{
    // Both message boxes are modal over this window and return the caller's answer code.
    return ShowMessageBox(this, text, flags, title);
}

int fmain::MsgBox2(const QStringList &texts, const QString &title)
{
    return NewEntryBox::MsgBox2(texts, title, this);
}

namespace {

QStringList qtFilters(const QString &filter)
{
    // "Description|pattern|..." pairs become Qt's "Description (pattern)" lines.
    const QStringList parts = filter.split(u'|');
    // A trailing description without a pattern is dropped. "Text files
    // (*.txt)|*.txt;*.log|All|*.*" gives "Text files (*.txt *.log)" and "All (*.*)": any bracketed
    // part of the description is replaced by the pattern.
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString pattern = parts[i + 1];
        pattern.replace(u';', u' ');
        out << (parts[i].contains(u'(') ? parts[i].left(parts[i].indexOf(u'(')).trimmed() : parts[i])
                + QStringLiteral(" (") + pattern + u')';
    }
    return out;
}

// The filters, the one at `index` (from 1) chosen, and the first file name
// (a pattern such as "*.syn" shows in the name field).
void prepareFileDialog(QFileDialog &dialog, const QStringList &filters, int index, const QString &fileName,
                       const QString &defaultExt)
{
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // An index out of range, 0 included, selects the first filter.
        dialog.selectNameFilter(filters.value(index - 1, filters.first()));
    }
    if (!defaultExt.isEmpty())
        dialog.setDefaultSuffix(defaultExt);
    if (!fileName.isEmpty())
        dialog.selectFile(fileName);
}

int chosenFilterIndex(const QFileDialog &dialog, const QStringList &filters, int fallback)
{
    const qsizetype i = filters.indexOf(dialog.selectedNameFilter());
    // Filter indexes count from 1; a selected filter not in the list keeps the fallback.
    return i >= 0 ? int(i) + 1 : fallback;
}

} // namespace

QStringList fmain::OpenFileDialog(OpenFileRequest &request)
{
    const QStringList filters = qtFilters(request.filter);
    QFileDialog dialog(this, request.title, request.initialFolder);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Several files must exist; one may be a new name unless it must exist.
    dialog.setFileMode(request.multiSelect ? QFileDialog::ExistingFiles
                       : request.mustExist ? QFileDialog::ExistingFile
                                           : QFileDialog::AnyFile);
    prepareFileDialog(dialog, filters, request.filterIndex, request.fileName, request.defaultExt);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {QString()};
    const QStringList files = dialog.selectedFiles();
    // The request keeps the filter, the name and the folder chosen for the next call; the folder
    // is cleared when a multiple pick chose one file.
    request.filterIndex = chosenFilterIndex(dialog, filters, request.filterIndex);
    request.fileName = FileSystem::GetFileName(files.first());
    request.initialFolder = request.multiSelect && files.size() == 1 ? QString()
                                                                      : FileSystem::GetParentFolderName(files.first());
    return files;
}

QString fmain::SaveFileDialog(SaveFileRequest &request)
{
    const QStringList filters = qtFilters(request.filter);
    QFileDialog dialog(this, request.title.isEmpty() ? QStringLiteral("Save As...") : request.title,
                       request.initialFolder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    prepareFileDialog(dialog, filters, request.filterIndex, request.fileName, request.defaultExt);
    // A cancel returns an empty path and leaves the request unchanged.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const QString path = dialog.selectedFiles().first();
    request.filterIndex = chosenFilterIndex(dialog, filters, request.filterIndex);
    request.fileName = FileSystem::GetFileName(path);
    return path;
}

QString fmain::BrowseForFolder(const FolderRequest &request)
{
    // The browser keeps its own start folder; the file pickers' last
    // folder is not its business.
    if (!request.initialFolder.isEmpty())
        m_browseFolder = request.initialFolder;
    // Only a non-empty request folder replaces the remembered start folder, and the picked folder
    // is not kept; with neither set, the home folder is used.
    QFileDialog dialog(this, QStringLiteral("Select Directory"),
                       m_browseFolder.isEmpty() ? QDir::homePath() : m_browseFolder);
    dialog.setFileMode(QFileDialog::Directory);
    // Files show as well only when the request asks for them.
    dialog.setOption(QFileDialog::ShowDirsOnly, !request.includeFiles);
    dialog.setLabelText(QFileDialog::LookIn, request.title);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    // Folders are carried with their trailing separator.
    return AddBackslash(dialog.selectedFiles().first());
}

std::optional<QColor> fmain::PickColor(const QColor &initial)
{
    return ::PickColor(this, initial);
}

std::optional<QFont> fmain::PickFont(const QFont &initial)
{
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, initial, this);
    // A cancelled font dialog gives nullopt, so the caller keeps its font.
    if (!ok)
        return std::nullopt;
    return f;
}

void fmain::Beep()
{
    QApplication::beep();
}

void fmain::QuestionBeep()
{
    // Sounds the same beep as Beep.
    QApplication::beep();
}

void fmain::Yield()
{
    // The flags are tested after every yield; the event loop itself runs
    // about 30 times a second, so that a loop over many items stays fast
    // (each pass paints the lists again) while Pause and Cancel still
    // answer at once to the eye.
    if (m_sinceEvents.isValid() && m_sinceEvents.elapsed() < 33)
        return;
    // Rows appended in a batch reach the views a few times a second: each
    // time they lay out and paint again.
    if (!m_sinceRows.isValid() || m_sinceRows.elapsed() >= 250) {
        // Only lists with redraw turned off get their pending rows flushed; the others paint as
        // they go.
        for (int list : {SourceList, TargetList})
            if (!grid(list).Redraw())
                grid(list).FlushPendingRows();
        m_sinceRows.restart();
    }
    // Called every millisecond, this runs the event loop about once per 33 ms and flushes rows
    // about once per 250 ms.
    QCoreApplication::processEvents();
    m_sinceEvents.restart();
}

void fmain::SetPercent(double percent)
{
    // The progress methods pass straight to the progress line.
    m_pline.SetPercent(percent);
}

void fmain::PLineDrawing()
{
    m_pline.PLineDrawing();
}

void fmain::SetCaption(const QString &caption)
{
    setWindowTitle(caption);
    // The progress line's title follows the caption; SetProgressTitle changes it alone.
    m_pline.Title = caption;
}

QString fmain::Caption()
{
    return windowTitle();
}

void fmain::SetProgressTitle(const QString &title)
{
    m_pline.Title = title;
}

QString fmain::StartCaption()
{
    return btnStart->text();
}

void fmain::SetStartCaption(const QString &caption)
{
    btnStart->setText(caption);
}

void fmain::ShowStatusBox(const QString &text)
{
    // Shown at once when the box appears; while it shows, texts that come
    // per item are drawn about 30 times a second.
    m_statusText = text;
    // While the box shows, only the latest text is kept, and the timer draws it at most once per
    // 33 ms.
    if (picProc->isVisible()) {
        if (!m_statusTimer.isActive())
            m_statusTimer.start();
        return;
    }
    applyStatusText(text);
}

void fmain::applyStatusText(const QString &text)
{
    // Texts repeated per item differ in their digits only: measure again
    // when the length changes.
    if (text.size() != picProc->text().size() || !picProc->isVisible()) {
        // "Item 9" to "Item 10" changes the length, so the box is measured and centred again;
        // "Item 10" to "Item 11" only replaces the text.
        const int w = picProc->widthFor(text);
        if (w != picProc->width())
            picProc->resize(w, picProc->height());
        // A minimised window keeps the box where it was.
        if (!isMinimized())
            picProc->move((m_client->width() - w) / 2, picProc->y());
    }
    picProc->setText(text);
    if (!picProc->isVisible()) {
        // Raised above the lists before it first shows.
        picProc->raise();
        picProc->show();
    }
}

void fmain::HideStatusBox()
{
    // Stopping the timer drops a text still waiting to be drawn.
    m_statusTimer.stop();
    picProc->hide();
}

void fmain::SetCancelEnabled(bool enable)
{
    btnCancel->setEnabled(enable);
}

void fmain::SetExitEnabled(bool enable)
{
    btnExit->setEnabled(enable);
}

void fmain::SetSaveEnabled(bool enable)
{
    action(QStringLiteral("mnuSave"))->setEnabled(enable);
}

void fmain::FocusList(int list)
{
    view(list)->setFocus(Qt::OtherFocusReason);
}

int fmain::FocusedList()
{
    if (fxGrd1->hasFocus())
        return SourceList;
    if (fxGrd2->hasFocus())
        return TargetList;
    // -1 when neither list has the focus; onSynchronizeMenu then focuses the Source List.
    return -1;
}

void fmain::SetStartButtonEnabled(bool enable)
{
    btnStart->setEnabled(enable);
}

void fmain::ApplyColumnWidths()
{
    ApplyColumnWidths(SourceList);
    ApplyColumnWidths(TargetList);
}

void fmain::SetBusyCursor(bool busy)
{
    // Counted: each true pushes one override cursor, a false pops one, and a false at a count of 0
    // does nothing.
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ++m_busyCursor;
    } else if (m_busyCursor > 0) {
        QApplication::restoreOverrideCursor();
        --m_busyCursor;
    }
}

// ---------------------------------------------------------------------------
// Secondary windows and file commands

void fmain::connectFileCommandsAndWindows()
{
    m_desktopShell = std::make_unique<DesktopShell>();
    // The window owns the shell object; m_shell is the pointer the commands use.
    m_shell = m_desktopShell.get();
    Session &s = *m_session;

    // The menu-bar entries act on the focused list; the popup's on the
    // list it opened over.
    const std::pair<const char *, void (*)(Session &)> info[] = {
        {"mnuSize", ShowFileSize}, {"mnuDate", ShowFileDate}, {"mnuAttribute", ShowFileAttributes}, {"mnuFree", ShowFreeSpace}};
    // The popup's names are the menu names with '2' appended, e.g. mnuSize2; only the menu-bar
    // entries clear PopupSource.
    for (const auto &[name, show] : info) {
        onCommand(name, [&s, show = show] {
            s.PopupSource.clear();
            show(s);
        });
        onCommand((QByteArray(name) + '2').constData(), [&s, show = show] { show(s); });
    }
    onCommand("mnuExecute", [this, &s] {
        s.PopupSource.clear();
        OpenItemFile(s, *m_shell, false);
    });
    onCommand("mnuExecute2", [this, &s] { OpenItemFile(s, *m_shell, false); });
    onCommand("mnuFolder", [this, &s] {
        s.PopupSource.clear();
        OpenItemFile(s, *m_shell, true);
    });
    onCommand("mnuFolder2", [this, &s] { OpenItemFile(s, *m_shell, true); });
    onCommand("mnuDelete2", [&s] { DeleteFilesCommand(s); });
    // Emitted on ctrl+left in a list, after the mouse handler has cleared PopupSource.
    connect(this, &fmain::executeFileRequested, this, [this, &s] { OpenItemFile(s, *m_shell, false); });

    onCommand("mnuBGs", [this] { pickListColor(SourceList, true); });
    onCommand("mnuFCs", [this] { pickListColor(SourceList, false); });
    onCommand("mnuBGt", [this] { pickListColor(TargetList, true); });
    onCommand("mnuFCt", [this] { pickListColor(TargetList, false); });

    connect(this, &fmain::legendRequested, this, &fmain::ShowLegend);
    connect(this, &fmain::aboutRequested, this, &fmain::ShowAbout);

    fpanel = new PathPanel(this);
    // When the panel hides itself, its top is stored in twips, the menu check and the option are
    // cleared, and it is closed so the next show loads it again.
    fpanel->onHide = [this] {
        PanelTop = fpanel->y() * m_tpp;
        m_session->store.write(PanelWindow, Top, NumberToText(PanelTop));
        action(QStringLiteral("mnuPanel"))->setChecked(false);
        m_session->options.ViewPanelPath = false;
        closePathPanel();
    };
    connect(action(QStringLiteral("mnuPanel")), &QAction::triggered, this, [this](bool checked) {
        // Showing places the panel by SetTop; hiding stores its top first, in twips.
        if (checked) {
            showPathPanel();
            SetTop();
            m_session->options.ViewPanelPath = true;
        } else {
            PanelTop = fpanel->y() * m_tpp;
            m_session->store.write(PanelWindow, Top, NumberToText(PanelTop));
            m_session->options.ViewPanelPath = false;
            closePathPanel();
        }
    });
}

void fmain::pickListColor(int list, bool back)
{
    // Indexed by list, then by back, so true picks the backcolor caption and key.
    static const char *const captions[2][2] = {{"Set Source List forecolor", "Set Source List backcolor"},
                                               {"Set Target List forecolor", "Set Target List backcolor"}};
    const QString keys[2][2] = {{NormalForeColorSource, NormalBackColorSource},
                                {NormalForeColorTarget, NormalBackColorTarget}};
    StatusColors &c = m_session->colors;
    QColor &entry = back ? c.NormalBackColor[list] : c.NormalForeColor[list];
    const auto chosen = ::PickColor(this, entry, QString::fromLatin1(captions[list][back]));
    // A cancelled picker changes nothing.
    if (!chosen)
        return;
    entry = *chosen;
    if (back)
        grid(list).SetBackColor(entry);
    else
        grid(list).SetForeColor(entry);
    // Stored at once, not only at exit.
    m_session->store.write(Settings, keys[list][back], ColorToText(ColorFromQColor(entry)));
}

void fmain::ShowLegend()
{
    LegendDialog legend(m_session->colors, m_session->store, this);
    legend.exec();
}

void fmain::ShowAbout()
{
    ShowAboutBox(*m_shell, this, QString(), windowIcon());
}

void fmain::showPathPanel()
{
    // Load runs once per show; closePathPanel clears the flag so the next show loads again.
    if (!m_panelLoaded) {
        fpanel->Load();
        m_panelLoaded = true;
    }
    if (fpanel->isMinimized())
        fpanel->showNormal();
    fpanel->show();
}

void fmain::closePathPanel()
{
    fpanel->hide();
    m_panelLoaded = false;
}

void fmain::SetTop()
{
    // A stored top above 0 wins, converted from twips to pixels.
    if (PanelTop > 0) {
        fpanel->move(fpanel->x(), PanelTop / m_tpp);
        return;
    }
    // A minimised window leaves the panel where it is.
    if (isMinimized())
        return;
    // The panel's bottom edge on the bottom of the lists' header row.
    const int headerBottom = fxGrd1->mapToGlobal(QPoint(0, grid(SourceList).RowHeight(0) / m_tpp)).y();
    // The header height is in twips, so it is divided by m_tpp before mapping to screen
    // coordinates.
    fpanel->move(fpanel->x(), headerBottom - fpanel->height());
}

void fmain::UpdatePathPanel(int list)
{
    GridModel &g = grid(list), &other = grid(1 - list);
    // With equal rows, the other list is scrolled to the same top row, and the flag is restored
    // afterwards.
    if (grid(SourceList).Rows() == grid(TargetList).Rows() && g.TopRow() != other.TopRow()) {
        const bool suppress = m_session->SuppressGridEvents;
        m_session->SuppressGridEvents = true;
        other.SetTopRow(g.TopRow());
        m_session->SuppressGridEvents = suppress;
    }
    // A selection made while the mouse is over the Source List's header
    // (a click that inverted every item) leaves the panel alone.
    if (list == SourceList && fxGrd1->underMouse() && g.MouseRow() <= 0)
        return;
    // The panel is updated only while it is checked, shown and not minimised.
    if (!action(QStringLiteral("mnuPanel"))->isChecked() || fpanel->isMinimized() || !fpanel->isVisible())
        return;
    const int row = g.RowSel();
    // Only an item row is shown; the header and rows out of range leave the panel as it is.
    if (row < 1 || row >= g.Rows())
        return;
    fpanel->ShowPath(ItemFilePath(*m_session, list, row), g.TextMatrix(row, SourceCol::Date), m_session->colors);
    // The panel's left edge follows the left edge of the list it shows.
    fpanel->PlaceLeft(view(list)->mapToGlobal(QPoint(0, 0)).x());
}
