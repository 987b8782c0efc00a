/*
 * Builds the main window's menu bar, its item popup and its two column popups from the MenuTree
 * table, and keeps their items enabled, checked and captioned as the session changes. build runs
 * once from the constructor: it walks the table in order, creates each menu, separator and action,
 * stores menus by object name and finds actions by name among the window's children. Handlers tied
 * to aboutToShow recompute each menu's items from the session just before it opens, and a
 * clipboard watch keeps the clipboard command current while its menu is closed. The window calls
 * EnableStart, EnableSyncMenu, setOptionChecks and setHideChecks to push its own state into the
 * items.
 */
#include "MainMenus.h"

#include "ListWindow.h"
#include "QtWindowPort.h"
#include "synclist/AddCommands.h"
#include "synclist/Session.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>

namespace {

// Bit flags of a MenuEntry; they combine, as in Checkable | Checked for an item that starts
// ticked.
enum : unsigned {
    Menu = 1,      // a menu in the menu bar, or a submenu of its parent
    Popup = 2,     // a menu of its own, shown only as a popup
    Separator = 4, // a line in its parent
    Checkable = 8,
    Checked = 16,
    Disabled = 32,
};

// One row of the menu table: a menu, a popup, a separator or an item, told apart by its flags.
struct MenuEntry
{
    // Commands and handlers look items up by this name, so two entries must not share one.
    const char *name; // object name, also of a menu's action
    const char *caption;
    // A parent must come earlier in MenuTree than its children, because build looks it up among
    // the menus already made.
    const char *parent; // object name of its menu; null for the menu bar
    // An empty string means no shortcut; build tests only its first character.
    const char *shortcut = "";
    unsigned flags = 0;
};

// A separator entry: its name and caption are empty and only its parent is used.
constexpr MenuEntry Separate(const char *parent)
{
    return {"", "", parent, "", Separator};
}

// Every menu and item in the order shown.
const MenuEntry MenuTree[] = {
    {"mnuFile", "&File", nullptr, "", Menu},
    {"mnuNew", "&New...", "mnuFile", "Ctrl+N"},
    {"mnuOpen", "&Open...", "mnuFile", "F2"},
    {"mnuClose", "&Close", "mnuFile"},
    Separate("mnuFile"),
    {"mnuSave", "&Save", "mnuFile", "Ctrl+S"},
    {"mnuSaveas", "Save &as...", "mnuFile"},
    Separate("mnuFile"),
    {"mnuExit", "&Exit", "mnuFile"},

    {"mnuEdit", "&Edit", nullptr, "", Menu},
    {"mnuAdd", "&Add file(s)...", "mnuEdit", "F3"},
    {"mnuNewDir", "Add &directory...", "mnuEdit"},
    {"mnuRemove", "&Remove item(s)...", "mnuEdit", "Del"},
    {"mnuCheck", "&Check/uncheck enabled to synchronize\tSPACE", "mnuEdit"},
    Separate("mnuEdit"),
    {"mnuSelectall", "Select all items", "mnuEdit", "Ctrl+A"},
    Separate("mnuEdit"),
    {"mnuTarget", "Set &Target Path...", "mnuEdit"},
    {"mnuSource", "Set &Source Path...", "mnuEdit"},
    Separate("mnuEdit"),
    {"mnuClipfile", "&Get Source List from Clipboard", "mnuEdit", "Ctrl+V"},

    {"mnuView", "&View", nullptr, "", Menu},
    {"mnuPanel", "&View panel for complete path", "mnuView", "", Checkable},
    {"mnuAutoscroll", "Scroll &List while loading", "mnuView", "", Checkable | Checked},
    Separate("mnuView"),
    {"mnuHideSFile1", "Hide &Source File column", "mnuView", "", Checkable},
    {"mnuHideSDate1", "Hide Source &date/time column", "mnuView", "", Checkable},
    Separate("mnuView"),
    {"mnuHideTFile1", "Hide Target &File column", "mnuView", "", Checkable},
    {"mnuHideTDate1", "Hide &Target date/time column", "mnuView", "", Checkable},
    Separate("mnuView"),
    {"mnuGet1", "&Get information", "mnuView", "", Menu},
    {"mnuSize", "&Size", "mnuGet1"},
    {"mnuDate", "&Date/time", "mnuGet1"},
    {"mnuAttribute", "File &attribute", "mnuGet1"},
    {"mnuFree", "Disk &free space", "mnuGet1"},
    {"mnuExecute", "&Execute File", "mnuView"},
    {"mnuFolder", "&Open Folder", "mnuView"},

    {"mnuSynchronize", "&Synchronize", nullptr, "", Menu},
    // F5 itself is the window's key (it must not start a run twice).
    {"mnuStart", "S&tart\tF5", "mnuSynchronize"},
    Separate("mnuSynchronize"),
    {"mnuOnlyThis", "Synchronize &only this item", "mnuSynchronize"},
    {"mnuThisToLast", "Synchronize from this to &Last item", "mnuSynchronize"},
    {"mnuSyncSel", "Synchroni&ze all selected items", "mnuSynchronize", "", Disabled},
    Separate("mnuSynchronize"),
    {"mnuRefresh", "&Refresh item(s)", "mnuSynchronize"},
    Separate("mnuSynchronize"),
    {"mnuWatch", "&Watch for changes", "mnuSynchronize", "", Checkable},

    {"mnuOptions", "&Options", nullptr, "", Menu},
    {"mnuNotNewer", "&Disable opposite synchronize", "mnuOptions", "", Checkable},
    {"mnuNoPromptOpposite", "Disable prompt in &opposite synchronize", "mnuOptions", "", Checkable},
    {"mnuNoPromptAttrib", "Disable prompt in File &Attribute change", "mnuOptions", "", Checkable},
    Separate("mnuOptions"),
    {"mnuEntry", "&New entry found action", "mnuOptions", "", Menu},
    {"mnuAddNew", "&Add new entry", "mnuEntry", "", Checkable},
    {"mnuPrompt", "&Prompt when add new entry", "mnuEntry", "", Checkable | Disabled},
    {"mnuSort", "Sort &List", "mnuOptions", "", Checkable},
    {"mnuKeepReplaced", "&Keep replaced files in the trash", "mnuOptions", "", Checkable},
    Separate("mnuOptions"),
    {"mnuSrcColor", "&Source List color", "mnuOptions", "", Menu},
    {"mnuBGs", "Set &Backcolor", "mnuSrcColor"},
    {"mnuFCs", "Set &Forecolor", "mnuSrcColor"},
    {"mnuTrgColor", "&Target List color", "mnuOptions", "", Menu},
    {"mnuBGt", "Set &Backcolor", "mnuTrgColor"},
    {"mnuFCt", "Set &Forecolor", "mnuTrgColor"},

    {"mnuHelp", "&Help", nullptr, "", Menu},
    {"mnuLegend", "Legenda", "mnuHelp"},
    Separate("mnuHelp"),
    {"mnuAbout", "About...", "mnuHelp"},

    {"mnuPopup", "", nullptr, "", Popup},
    {"mnuTargetPath", "Set Target &Path...", "mnuPopup"},
    Separate("mnuPopup"),
    {"mnuOnlyThis2", "Synchronize &only this item", "mnuPopup"},
    {"mnuThisToLast2", "Synchronize from this to &Last item", "mnuPopup"},
    {"mnuSyncSel2", "Synchroni&ze all selected items", "mnuPopup", "", Disabled},
    {"mnuKeepSource2", "Keep &Source", "mnuPopup"},
    {"mnuKeepTarget2", "Keep &Target", "mnuPopup"},
    {"mnuWhy2", "&Why?", "mnuPopup"},
    Separate("mnuPopup"),
    {"mnuSelectall2", "Select all items\tCTRL+A", "mnuPopup"},
    Separate("mnuPopup"),
    {"mnuCheck2", "&Check/uncheck enabled to synchronize\tSPACE", "mnuPopup"},
    {"mnuRefresh2", "&Refresh item(s)", "mnuPopup"},
    {"mnuRemove2", "Re&move item(s)\tDEL", "mnuPopup"},
    Separate("mnuPopup"),
    {"mnuGet2", "&Get information", "mnuPopup", "", Menu},
    {"mnuSize2", "&Size", "mnuGet2"},
    {"mnuDate2", "&Date/time", "mnuGet2"},
    {"mnuAttribute2", "File &attribute", "mnuGet2"},
    {"mnuFree2", "Disk &free space", "mnuGet2"},
    {"mnuExecute2", "Execute File\tCTRL+Click", "mnuPopup"},
    {"mnuFolder2", "Open &Folder", "mnuPopup"},
    Separate("mnuPopup"),
    {"mnuDelete2", "&Delete File(s)", "mnuPopup"},

    {"mnuGrid1", "", nullptr, "", Popup},
    {"mnuHideSFile2", "Hide Source File column", "mnuGrid1", "", Checkable},
    {"mnuHideSDate2", "Hide Source date/time column", "mnuGrid1", "", Checkable},
    {"mnuGrid2", "", nullptr, "", Popup},
    {"mnuHideTFile2", "Hide Target File column", "mnuGrid2", "", Checkable},
    {"mnuHideTDate2", "Hide Target date/time column", "mnuGrid2", "", Checkable},
};

// The caption of "Synchronize only this item" for the item's file name.
QString onlyThisCaption(const QString &file)
{
    // For the file a.txt the caption reads Synchronize &only "a.txt", with the accelerator kept on
    // "o".
    return QStringLiteral("Synchronize &only \"") + file + u'"';
}

} // namespace

// The whole menu tree exists once construction ends, so action and menu can be called from then
// on.
MainMenus::MainMenus(ListWindow &window)
    : m_window(window)
{
    build();
}

void MainMenus::build()
{
    // The table order is the shown order, and each parent is made before its children.
    for (const MenuEntry &e : MenuTree) {
        const QString name = QString::fromLatin1(e.name);
        const QString caption = QString::fromLatin1(e.caption);
        // Top-level menus have a null parent here; separators and items always name one, and menu
        // returns null for an unknown name.
        QMenu *parent = e.parent ? menu(QString::fromLatin1(e.parent)) : nullptr;
        // Separator is tested before Menu and Popup, so an entry is one kind only even if its
        // flags mixed them.
        if (e.flags & Separator) {
            parent->addSeparator();
        } else if (e.flags & (Menu | Popup)) {
            QMenu *m = nullptr;
            // A popup is a free-standing menu owned by the window, shown on demand, and never
            // added to the menu bar.
            if (e.flags & Popup) {
                m = new QMenu(&m_window.widget());
            } else {
                m = parent ? parent->addMenu(caption) : m_window.widget().menuBar()->addMenu(caption);
                // Naming the menu's own action lets action() find it by the menu's name too.
                m->menuAction()->setObjectName(name);
            }
            m->setObjectName(name);
            m_menus.insert(name, m);
        } else {
            QAction *a = parent->addAction(caption);
            a->setObjectName(name);
            // Only items with a shortcut are added to the window, which makes their keys work with
            // every menu closed.
            if (*e.shortcut) {
                a->setShortcut(QKeySequence(QString::fromLatin1(e.shortcut)));
                a->setShortcutContext(Qt::WindowShortcut);
                // Reachable while no menu is open.
                m_window.widget().addAction(a);
            }
            // Checkable is set before Checked, since a QAction ignores setChecked while it is not
            // checkable.
            a->setCheckable(e.flags & Checkable);
            a->setChecked(e.flags & Checked);
            a->setEnabled(!(e.flags & Disabled));
        }
    }
    // The default action is drawn bold in the item popup.
    itemPopup()->setDefaultAction(action(QStringLiteral("mnuOnlyThis2")));

    connect(menu(QStringLiteral("mnuFile")), &QMenu::aboutToShow, this, &MainMenus::onFileMenu);
    connect(menu(QStringLiteral("mnuEdit")), &QMenu::aboutToShow, this, &MainMenus::onEditMenu);
    connect(menu(QStringLiteral("mnuView")), &QMenu::aboutToShow, this, &MainMenus::onViewMenu);
    connect(menu(QStringLiteral("mnuSynchronize")), &QMenu::aboutToShow, this, &MainMenus::onSynchronizeMenu);
    connect(itemPopup(), &QMenu::aboutToShow, this, &MainMenus::onPopupMenu);
    // Its shortcut acts while the menu is closed: it follows the clipboard.
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &MainMenus::updateClipboardCommand);
    // Sets the clipboard command's first state before the clipboard changes at all.
    updateClipboardCommand();
}

// Searches the window's whole child tree, so it finds items of submenus and popups as well; it
// returns null for an unknown name.
QAction *MainMenus::action(const QString &name) const
{
    return m_window.widget().findChild<QAction *>(name);
}

// Returns null for a name that is not a menu or popup of the table.
QMenu *MainMenus::menu(const QString &name) const
{
    return m_menus.value(name);
}

QMenu *MainMenus::columnsPopup(int list) const
{
    // Any list value other than SourceList gets the Target List's popup.
    return menu(list == ListWindow::SourceList ? QStringLiteral("mnuGrid1") : QStringLiteral("mnuGrid2"));
}

// Each checkable option item is set from the stored options, overwriting whatever the user last
// ticked.
void MainMenus::setOptionChecks(const ProgramOptions &o)
{
    action(QStringLiteral("mnuAddNew"))->setChecked(o.AddNewEntry);
    action(QStringLiteral("mnuPrompt"))->setEnabled(o.AddNewEntry);
    // Prompt shows checked only while Add new entry is on, even if PromptIFAdd is stored as true.
    action(QStringLiteral("mnuPrompt"))->setChecked(o.AddNewEntry && o.PromptIFAdd);
    action(QStringLiteral("mnuNotNewer"))->setChecked(o.DisableOppositeSynchro);
    // Disabled while it has no effect, and still showing what is stored.
    action(QStringLiteral("mnuNoPromptOpposite"))->setEnabled(!o.DisableOppositeSynchro);
    action(QStringLiteral("mnuNoPromptOpposite"))->setChecked(o.DisablePromptOppositeSynchro);
    action(QStringLiteral("mnuNoPromptAttrib"))->setChecked(o.DisablePromptAttributeChange);
    action(QStringLiteral("mnuAutoscroll"))->setChecked(o.AutoScrollLoading);
    action(QStringLiteral("mnuSort"))->setChecked(o.SortList);
    action(QStringLiteral("mnuKeepReplaced"))->setChecked(o.KeepReplacedFiles);
    action(QStringLiteral("mnuPanel"))->setChecked(o.ViewPanelPath);
}

// Each hide item exists twice, in the View menu and in the list's column popup, and both are kept
// alike.
void MainMenus::setHideChecks(int list, HideColumn column, bool hidden)
{
    // For TargetList and the Date column the base is mnuHideTDate, which gives mnuHideTDate1 and
    // mnuHideTDate2.
    const QString base = QStringLiteral("mnuHide") + (list == ListWindow::SourceList ? u'S' : u'T')
        + (column == HideColumn::File ? QStringLiteral("File") : QStringLiteral("Date"));
    action(base + u'1')->setChecked(hidden);
    action(base + u'2')->setChecked(hidden);
}

// ---------------------------------------------------------------------------
// Command state

void MainMenus::EnableStart(bool flag)
{
    // flag false marks a list load in progress, so ListLoading is its inverse.
    Session &s = m_window.session();
    s.run.ListLoading = !flag;
    action(QStringLiteral("mnuOpen"))->setEnabled(flag);
    action(QStringLiteral("mnuAdd"))->setEnabled(flag);
    // With flag true and no items, Open and Add come on while Remove, Select all, Save, Close and
    // Start stay off.
    if (flag && s.lists.ItemCount() == 0)
        flag = false;
    for (const char *name : {"mnuRemove", "mnuSelectall", "mnuSave", "mnuClose"})
        action(QString::fromLatin1(name))->setEnabled(flag);
    m_window.startButton()->setEnabled(flag);
}

// View and Help are left alone, so they stay usable during a run.
void MainMenus::EnableSyncMenu(bool flag)
{
    for (const char *name : {"mnuFile", "mnuEdit", "mnuOptions", "mnuSynchronize"})
        menu(QString::fromLatin1(name))->menuAction()->setEnabled(flag);
}

// Only the item's own state and its top-level menu's action are checked, not the submenus in
// between.
bool MainMenus::commandAvailable(QAction *a) const
{
    if (!a || !a->isEnabled())
        return false;
    // The top-level menu that holds the item, if it is in the menu bar.
    for (QObject *o = a->parent(); o; o = o->parent()) {
        // Walks up from the item's menu; a popup's parent is the window, not a menu, so the loop
        // ends there and the popup's items count as available whenever they are enabled.
        auto *m = qobject_cast<QMenu *>(o);
        if (!m)
            break;
        // A menu whose parent is the menu bar is top-level, and its action is what EnableSyncMenu
        // switches.
        if (qobject_cast<QMenuBar *>(m->parent()))
            return m->menuAction()->isEnabled();
    }
    return true;
}

// ---------------------------------------------------------------------------
// Menus as they open

void MainMenus::onFileMenu()
{
    // A named template counts even with no items, so an emptied template can still be saved or
    // closed.
    const Session &s = m_window.session();
    const bool named = !s.document.CurrentTemplatePath.isEmpty();
    const bool items = s.lists.ItemCount() > 0;
    // A new list is saved under a name by Save As as well as by Save.
    action(QStringLiteral("mnuSaveas"))->setEnabled(items || named);
    action(QStringLiteral("mnuSave"))->setEnabled(items || named);
    action(QStringLiteral("mnuClose"))->setEnabled(items || named);
}

void MainMenus::onEditMenu()
{
    // Each of these commands needs at least one item.
    const bool items = m_window.session().lists.ItemCount() > 0;
    for (const char *name : {"mnuRemove", "mnuSelectall", "mnuCheck", "mnuTarget", "mnuSource"})
        action(QString::fromLatin1(name))->setEnabled(items);
    updateClipboardCommand();
}

void MainMenus::updateClipboardCommand()
{
    // On when the list read from the clipboard's data is not empty; the result is read again each
    // time the clipboard changes or the Edit menu opens.
    const bool files = !FileListFromMimeData(QApplication::clipboard()->mimeData(), nullptr).isEmpty();
    action(QStringLiteral("mnuClipfile"))->setEnabled(files);
}

void MainMenus::onViewMenu()
{
    const bool items = m_window.session().lists.ItemCount() > 0;
    for (const char *name : {"mnuFolder", "mnuExecute", "mnuAttribute", "mnuDate", "mnuFree", "mnuSize"})
        action(QString::fromLatin1(name))->setEnabled(items);
}

void MainMenus::onPopupMenu()
{
    // PopupSource names the list the popup was opened on: "S" or "T". With any other value the
    // popup keeps its previous captions and states.
    const QString &src = m_window.session().events.PopupSource;
    if (src != u"S" && src != u"T")
        return;
    const int list = src == u"S" ? ListWindow::SourceList : ListWindow::TargetList;
    GridModel &g = m_window.grid(list);
    // The File column of the selected row gives the caption, for either list.
    action(QStringLiteral("mnuOnlyThis2"))->setText(onlyThisCaption(g.TextMatrix(g.RowSel(), SourceCol::File)));
    // The path command always sets the other list's path: Target for the Source List, Source for
    // the Target List.
    action(QStringLiteral("mnuTargetPath"))
        ->setText(list == ListWindow::SourceList ? QStringLiteral("Set Target &Path...")
                                                 : QStringLiteral("Set Source &Path..."));
    // Synchronize all selected items is on only when the grid's Row and RowSel differ.
    action(QStringLiteral("mnuSyncSel2"))->setEnabled(g.Row() != g.RowSel());
    // With 5 rows (header and four items) and Row 4, Row equals Rows() - 1 and From this to Last
    // is off.
    action(QStringLiteral("mnuThisToLast2"))->setEnabled(g.Row() != g.Rows() - 1);
}

void MainMenus::onSynchronizeMenu()
{
    // Same test as F5Pressed: Start must be enabled and read "Start", not another caption the
    // button shows during a run.
    action(QStringLiteral("mnuStart"))
        ->setEnabled(m_window.startButton()->isEnabled()
                     && m_window.startButton()->text().compare(QStringLiteral("Start"), Qt::CaseInsensitive) == 0);
    // One row is only the header, so the list holds no items.
    const bool items = m_window.grid(ListWindow::SourceList).Rows() != 1;
    for (const char *name : {"mnuThisToLast", "mnuOnlyThis", "mnuRefresh"})
        action(QString::fromLatin1(name))->setEnabled(items);
    const int list = m_window.port().FocusedList();
    // With no list focused, the Source List takes focus and the items keep the states set above;
    // Synchronize all selected items keeps its previous state.
    if (list < 0) {
        m_window.port().FocusList(ListWindow::SourceList);
        return;
    }
    GridModel &g = m_window.grid(list);
    action(QStringLiteral("mnuSyncSel"))->setEnabled(g.Row() != g.RowSel());
    // Overrides the item-count test: off when the focused list's Row is its last row.
    action(QStringLiteral("mnuThisToLast"))->setEnabled(g.Row() + 1 != g.Rows());
    // Header only, or the header selected: the caption of Only this item is left as it was.
    if (g.Rows() == 1 || g.RowSel() == 0)
        return;
    action(QStringLiteral("mnuOnlyThis"))->setText(onlyThisCaption(g.TextMatrix(g.RowSel(), SourceCol::File)));
}
