/*
 * Connects each menu action, looked up by object name through MainMenus, to the session procedure
 * that does its command, and writes option items to the settings store as they are toggled. The
 * constructor wires four groups: commands, add and path commands, file commands with colours and
 * the panel, then options. Most go through onCommand, which drops a trigger whose command is
 * unavailable and clears a leftover cancel request while nothing runs. Exit, Legend, About,
 * Autoscroll, Start, Why, Panel and the column hides are connected directly and skip that check.
 * Handlers hold the session by reference, so it must outlive this object.
 */
#include "MenuCommands.h"

#include "ColorFontPickers.h"
#include "ListWindow.h"
#include "MainMenus.h"
#include "QtColors.h"
#include "ViewSettings.h"
#include "settings/ProgramSettings.h"
#include "settings/SettingsStore.h"
#include "settings/TextValues.h"
#include "sync/FileCommands.h"
#include "synclist/ListCommands.h"
#include "synclist/AddCommands.h"
#include "synclist/PathAssignment.h"
#include "sync/SyncCommands.h"
#include "sync/Synchronize.h"
#include "synclist/ItemStatus.h"
#include "template/TemplateDocument.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMainWindow>

using namespace SettingsKeys;

// m_menus is bound to window.menus() here, so the window's menus must already exist when this
// object is built.
MenuCommands::MenuCommands(ListWindow &window)
    : m_window(window)
    , m_menus(window.menus())
{
    connectCommands();
    connectAddCommands();
    connectFileCommands();
    connectOptions();
}

void MenuCommands::onCommand(const char *name, std::function<void()> handler)
{
    QAction *a = m_menus.action(QString::fromLatin1(name));
    // The lambda keeps the triggered action itself, so availability is judged for that very item
    // whether it came from a click or a shortcut.
    connect(a, &QAction::triggered, this, [this, a, handler = std::move(handler)] {
        // Checked at trigger time rather than at connect time, because items are enabled and
        // disabled as the state changes.
        if (!m_menus.commandAvailable(a))
            return;
        // A Cancel belongs to the operation it stopped; a command that
        // starts while none runs starts clear.
        if (!m_window.isBusy())
            m_window.session().run.CancelRequested = false;
        handler();
    });
}

void MenuCommands::connectCommands()
{
    Session &s = m_window.session();
    // Exit closes the window widget directly, with no availability check; whatever the window does
    // on close decides the rest.
    connect(m_menus.action(QStringLiteral("mnuExit")), &QAction::triggered, &m_window.widget(), &QWidget::close);
    connect(m_menus.action(QStringLiteral("mnuLegend")), &QAction::triggered, this, [this] { m_window.ShowLegend(); });
    connect(m_menus.action(QStringLiteral("mnuAbout")), &QAction::triggered, this, [this] { m_window.ShowAbout(); });
    connect(m_menus.action(QStringLiteral("mnuAutoscroll")), &QAction::triggered, this, &MenuCommands::onAutoscroll);

    onCommand("mnuNew", [&s] { NewTemplate(s); });
    onCommand("mnuOpen", [&s] {
        // Open clears the cancel request itself, even while busy, where onCommand clears it only
        // when nothing runs.
        s.run.CancelRequested = false;
        ChooseAndOpenTemplate(s);
    });
    onCommand("mnuClose", [&s] { CloseTemplate(s, QStringLiteral("Close")); });
    onCommand("mnuSave", [&s] { SaveTemplate(s, false); });
    onCommand("mnuSaveas", [&s] { SaveTemplate(s, true); });
    onCommand("mnuRemove", [&s] {
        // The menu-bar Remove clears the popup's side so it acts on the focused list; the popup
        // entry mnuRemove2 keeps it. Refresh and the file commands follow the same pattern.
        s.events.PopupSource.clear();
        RemoveCommand(s);
    });
    onCommand("mnuRemove2", [&s] { RemoveCommand(s); });
    onCommand("mnuCheck", [&s] { CheckCommand(s); });
    onCommand("mnuCheck2", [&s] { CheckCommand(s); });
    onCommand("mnuSelectall", [&s] { SelectAllCommand(s); });
    onCommand("mnuSelectall2", [&s] { SelectAllCommand(s); });
    onCommand("mnuRefresh", [&s] {
        s.events.PopupSource.clear();
        RefreshCommand(s);
    });
    onCommand("mnuRefresh2", [&s] { RefreshCommand(s); });

    // Start goes through the same path as the F5 key rather than through onCommand.
    connect(m_menus.action(QStringLiteral("mnuStart")), &QAction::triggered, this, [this] { m_window.F5Pressed(); });
    onCommand("mnuOnlyThis", [&s] { SynchronizeOnlyThis(s, false); });
    onCommand("mnuThisToLast", [&s] { SynchronizeThisToLast(s, false); });
    onCommand("mnuWatch", [this, &s] {
        // The action is checkable and has already flipped, so isChecked gives the new state;
        // followWatch runs after it is kept so the window follows that state.
        KeepWatchChanges(s, m_menus.action(QStringLiteral("mnuWatch"))->isChecked());
        m_window.followWatch();
    });
    onCommand("mnuSyncSel", [&s] { SynchronizeSelected(s, false); });
    onCommand("mnuOnlyThis2", [&s] { SynchronizeOnlyThis(s, true); });
    onCommand("mnuThisToLast2", [&s] { SynchronizeThisToLast(s, true); });
    onCommand("mnuSyncSel2", [&s] { SynchronizeSelected(s, true); });
    onCommand("mnuKeepSource2", [&s] { KeepSideOfSelected(s, KeepSide::Source); });
    onCommand("mnuKeepTarget2", [&s] { KeepSideOfSelected(s, KeepSide::Target); });
    connect(m_menus.action(QStringLiteral("mnuWhy2")), &QAction::triggered, this, [this] { m_window.ShowWhy(); });
}

void MenuCommands::connectAddCommands()
{
    Session &s = m_window.session();
    onCommand("mnuAdd", [&s] { AddFilesCommand(s); });
    onCommand("mnuNewDir", [&s] { AddDirectoryCommand(s); });
    onCommand("mnuClipfile", [&s] {
        AddClipboardFiles(s, FileListFromMimeData(QApplication::clipboard()->mimeData(), &s.fs));
    });
    // Set Target Path on the Source List's side, Set Source Path on the
    // Target List's; the popup's item names the side it opened over.
    const std::pair<const char *, QString> paths[] = {{"mnuTarget", QStringLiteral("S")},
                                                      {"mnuSource", QStringLiteral("T")},
                                                      {"mnuTargetPath", QString()}};
    // An empty side, as for mnuTargetPath, means the side stored in PopupSource, the list the
    // popup opened over.
    for (const auto &[name, side] : paths) {
        onCommand(name, [&s, side = side] {
            SetPathCommand(s, side.isEmpty() ? s.events.PopupSource : side);
            // Cleared after the path command, so a Cancel given during it does not carry into the
            // next command.
            s.run.CancelRequested = false;
        });
    }
    // Both actions are looked up once and captured by pointer in the handlers below.
    QAction *addNew = m_menus.action(QStringLiteral("mnuAddNew"));
    QAction *prompt = m_menus.action(QStringLiteral("mnuPrompt"));
    // Kept at once: an open reads the options from the store again. Both
    // flags are kept, so that what is stored is what the menu shows.
    onCommand("mnuAddNew", [&s, addNew, prompt] {
        s.options.AddNewEntry = addNew->isChecked();
        prompt->setEnabled(s.options.AddNewEntry);
        // Turning new entries off also unchecks the prompt and clears its flag; the prompt stays
        // disabled until new entries are on again.
        if (!s.options.AddNewEntry) {
            s.options.PromptIFAdd = false;
            prompt->setChecked(false);
        }
        // The prompt's flag is kept with the option it belongs to: a
        // template's own change leaves the program's prompt alone.
        const bool inTemplate = s.document.Settings.AddNewEntry.has_value();
        KeepOption(s, AddNewEntry, s.options.AddNewEntry);
        // When the template carries its own AddNewEntry and its PromptIFAdd is false, the prompt
        // flag is not written; in every other case it is.
        if (!inTemplate || s.document.Settings.PromptIFAdd)
            KeepOption(s, PromptIFAdd, s.options.PromptIFAdd);
    });
    onCommand("mnuPrompt", [&s, prompt] {
        s.options.PromptIFAdd = prompt->isChecked();
        KeepOption(s, PromptIFAdd, s.options.PromptIFAdd);
    });
}

void MenuCommands::connectFileCommands()
{
    Session &s = m_window.session();
    ListWindow &w = m_window;
    // The menu-bar entries act on the focused list; the popup's on the
    // list it opened over.
    const std::pair<const char *, void (*)(Session &)> info[] = {
        {"mnuSize", ShowFileSize}, {"mnuDate", ShowFileDate}, {"mnuAttribute", ShowFileAttributes}, {"mnuFree", ShowFreeSpace}};
    // Each entry registers two commands, for example mnuSize for the menu bar and mnuSize2 for the
    // popup.
    for (const auto &[name, show] : info) {
        onCommand(name, [&s, show = show] {
            s.events.PopupSource.clear();
            show(s);
        });
        // The temporary byte array lives until the end of this call, and onCommand copies the name
        // into a QString at once.
        onCommand((QByteArray(name) + '2').constData(), [&s, show = show] { show(s); });
    }
    // false gives the Execute pair and true the Folder pair.
    for (const bool folder : {false, true}) {
        onCommand(folder ? "mnuFolder" : "mnuExecute", [&s, &w, folder] {
            s.events.PopupSource.clear();
            // shell() is read when the command runs, so a service set later through
            // setShellService is the one used.
            OpenItemFile(s, w.shell(), folder);
        });
        onCommand(folder ? "mnuFolder2" : "mnuExecute2", [&s, &w, folder] { OpenItemFile(s, w.shell(), folder); });
    }
    onCommand("mnuDelete2", [&s, &w] {
        DeleteFilesCommand(s);
        // The panel is refreshed after the delete so it shows the lists as they are afterwards.
        w.RefreshPathPanel();
    });

    onCommand("mnuBGs", [this] { pickListColor(ListWindow::SourceList, true); });
    onCommand("mnuFCs", [this] { pickListColor(ListWindow::SourceList, false); });
    onCommand("mnuBGt", [this] { pickListColor(ListWindow::TargetList, true); });
    onCommand("mnuFCt", [this] { pickListColor(ListWindow::TargetList, false); });

    // Connected directly with the checked state; only turning the panel on writes ViewPanelPath
    // here.
    connect(m_menus.action(QStringLiteral("mnuPanel")), &QAction::triggered, this, [&s, &w](bool checked) {
        if (checked) {
            w.showPathPanel();
            w.SetTop();
            w.RefreshPathPanel();
            s.options.ViewPanelPath = true;
            s.store.write(Settings, ViewPanelPath, BooleanToText(true));
        } else {
            w.hidePathPanel();
        }
    });
}

void MenuCommands::pickListColor(int list, bool back)
{
    // Indexed [list][back]: the list picks the row, back picks the column (false fore, true back);
    // keys below use the same layout.
    static const char *const captions[2][2] = {{"Set Source List forecolor", "Set Source List backcolor"},
                                               {"Set Target List forecolor", "Set Target List backcolor"}};
    const QString keys[2][2] = {{NormalForeColorSource, NormalBackColorSource},
                                {NormalForeColorTarget, NormalBackColorTarget}};
    Session &s = m_window.session();
    // A reference into the session's colours, so the assignment below updates the session before
    // the grid and the store.
    Rgb &entry = back ? s.colors.NormalBackColor[list] : s.colors.NormalForeColor[list];
    const auto chosen = PickColor(&m_window.widget(), ToQColor(entry), QString::fromLatin1(captions[list][back]));
    // A cancelled picker returns nothing and leaves the colour, the grid and the store unchanged.
    if (!chosen)
        return;
    entry = ToRgb(*chosen);
    if (back)
        m_window.grid(list).SetBackColor(entry);
    else
        m_window.grid(list).SetForeColor(entry);
    s.store.write(Settings, keys[list][back], ColorToText(ColorFromRgb(entry)));
}

void MenuCommands::connectOptions()
{
    struct Hide
    {
        const char *first;
        const char *second;
        int list;
        HideColumn column;
    };
    const Hide hides[] = {{"mnuHideSFile1", "mnuHideSFile2", ListWindow::SourceList, HideColumn::File},
                          {"mnuHideSDate1", "mnuHideSDate2", ListWindow::SourceList, HideColumn::Date},
                          {"mnuHideTFile1", "mnuHideTFile2", ListWindow::TargetList, HideColumn::File},
                          {"mnuHideTDate1", "mnuHideTDate2", ListWindow::TargetList, HideColumn::Date}};
    // Each column has two menu items, and both toggle the same column directly, without
    // onCommand's availability check.
    for (const Hide &h : hides) {
        for (const char *name : {h.first, h.second})
            connect(m_menus.action(QString::fromLatin1(name)), &QAction::triggered, this,
                    [this, h] { ToggleHideColumn(m_window, h.list, h.column); });
    }

    struct Option
    {
        const char *menu;
        // A pointer to member, so one lambda can set whichever ProgramOptions flag the entry
        // names.
        bool ProgramOptions::*flag;
        // Each lambda copies the Option with this reference in it, so it must bind to a key that
        // lives as long as the connection.
        const QString &key;
    };
    const Option options[] = {{"mnuNotNewer", &ProgramOptions::DisableOppositeSynchro, DisableOppositeSynchro},
                              {"mnuNoPromptOpposite", &ProgramOptions::DisablePromptOppositeSynchro,
                               DisablePromptOppositeSynchro},
                              {"mnuNoPromptAttrib", &ProgramOptions::DisablePromptAttributeChange,
                               DisablePromptAttributeChange},
                              {"mnuSort", &ProgramOptions::SortList, SortList},
                              {"mnuKeepReplaced", &ProgramOptions::KeepReplacedFiles, KeepReplacedFiles}};
    for (const Option &o : options) {
        QAction *a = m_menus.action(QString::fromLatin1(o.menu));
        onCommand(o.menu, [this, a, o] {
            Session &s = m_window.session();
            const bool on = a->isChecked();
            s.options.*o.flag = on;
            KeepOption(s, o.key, on);
            // Only Not Newer has a side effect: while it is on, the No Prompt Opposite item is
            // disabled.
            if (a == m_menus.action(QStringLiteral("mnuNotNewer"))) {
                QAction *noPrompt = m_menus.action(QStringLiteral("mnuNoPromptOpposite"));
                if (on) {
                    noPrompt->setEnabled(false);
                } else {
                    // Cleared in the menu, in force and in the store alike:
                    // the next open reads the store.
                    s.options.DisablePromptOppositeSynchro = false;
                    KeepOption(s, DisablePromptOppositeSynchro, false);
                    noPrompt->setChecked(false);
                    noPrompt->setEnabled(true);
                }
            }
        });
    }
}


void MenuCommands::onAutoscroll()
{
    Session &s = m_window.session();
    QAction *a = m_menus.action(QStringLiteral("mnuAutoscroll"));
    // While either grid's Redraw() is false the toggle is undone: the checkmark is set back to the
    // option's current value and nothing is stored.
    if (!m_window.grid(ListWindow::SourceList).Redraw() || !m_window.grid(ListWindow::TargetList).Redraw()) {
        a->setChecked(s.options.AutoScrollLoading); // a checkable action already flipped
        return;
    }
    s.options.AutoScrollLoading = a->isChecked();
    s.store.write(Settings, AutoScrollLoading, BooleanToText(a->isChecked()));
}
