/*
 * Drives MainWindow end to end through mouse, keyboard, menu actions and file dialogs, over a
 * LocalFileSystem, a SettingsStore and files in a temporary folder. The Window fixture fills the
 * Source and Target grids directly through the session's SyncLists. The tests then check that both
 * lists move together, what each command does to the items, the files and the store, and what the
 * window writes at exit and reads at start. Modal dialogs are answered by handlers registered with
 * onNextDialog before the action that opens them. Grid rows count from 1, with the header as row
 * 0, while view rows and scroll values start at 0.
 */
#include "FakeShell.h"
#include "DialogDriver.h"
#include "RgbText.h"
#include "TestFiles.h"
#include "files/FileSystem.h"
#include "settings/ProgramSettings.h"
#include "settings/SettingsStore.h"
#include "platform/ShellService.h"
#include "settings/TextValues.h"
#include "ui/LegendDialog.h"
#include "ui/WhyDialog.h"
#include "ui/ListHandlers.h"
#include "ui/MainMenus.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"
#include "template/TemplateDocument.h"
#include "ui/PathPanel.h"
#include "ui/QtColors.h"
#include "ui/QtWindowPort.h"
#include "ui/StatusBox.h"
#include "ui/ViewSettings.h"
#include "sync/ListWatch.h"

#include <QAction>
#include <QColorDialog>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QLabel>
#include <QTest>
#include <QWindow>

#include <climits>

using namespace SettingsKeys;

namespace {

// A window over its own settings file, with `items` rows in both lists;
// every third item (3, 6, ...) is disabled.
struct Window
{
    // Members are built in declaration order: files comes before the store opened inside it, and
    // the window, held by pointer, is made in the body once the store exists; declared last, it is
    // destroyed first.
    explicit Window(int items = 0, const QString &ini = {})
        : store(ini.isEmpty() ? files.file("Corvel.conf") : ini)
    {
        w = std::make_unique<MainWindow>(fs, store, ProgramOptions());
        w->session().options.AutoScrollLoading = false;
        // A named, unchanged list: synchronizing asks nothing first, and
        // its log of missing sources stays in the test's folder.
        w->session().document.CurrentTemplatePath = files.file("t.syn");
        w->session().log.AppFolder = files.path() + u'/';
        fill(items);
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }
    void fill(int items)
    {
        SyncLists &l = w->session().lists;
        for (int i = 1; i <= items; ++i) {
            const QString file = QStringLiteral("f%1.txt").arg(i);
            // Both grids get the same file name; the target's date text is (missing).
            l.SourceGrid.AddItem(SourceRowText("/src/", file, "01/01/2026 10:00"));
            l.TargetGrid.AddItem(TargetRowText("/dst/", "/src/", file, "(missing)"));
            // Rows 3, 6 and so on get the unchecked picture, which is what marks an item disabled.
            l.SourceGrid.SetPictureAt(i, SourceCol::Check, i % 3 == 0 ? UncheckedPicture() : CheckedPicture());
        }
        // Selects row 1 and ends the loading state, so the lists accept input; without this the
        // window would count as busy.
        w->SelectItemRow(1, 0);
        w->port().EnableStart(true);
    }
    // Opens a template of one item, s/a.txt ("old") -> t/a.txt ("newer"),
    // whose target is 50,000,000 s newer.
    bool openNewerTarget()
    {
        // Times are in nanoseconds: 1700000000 s and 1750000000 s, 50,000,000 s apart, which the
        // Why? test turns into 578 d 16 h.
        files.create("s/a.txt", "old", 1700000000LL * 1000000000LL);
        files.create("t/a.txt", "newer", 1750000000LL * 1000000000LL);
        // A template is a [Files] section of source=target lines with CRLF endings.
        return w->OpenTemplate(files.create(
            "list.syn", ("[Files]\r\n" + files.file("s/a.txt") + "=" + files.file("t/a.txt") + "\r\n").toUtf8()));
    }
    GridModel &g(int list) { return w->grid(list); }
    QWidget *viewport(int list) { return w->view(list)->viewport(); }
    // Grid row `row` is model row row - 1, because the view's header stands for grid row 0; the
    // point is the cell's centre in viewport coordinates.
    QPoint cell(int list, int row, int col) { return w->view(list)->visualRect(g(list).index(row - 1, col)).center(); }
    QPoint header(int list, int col)
    {
        QHeaderView *h = w->view(list)->horizontalHeader();
        // The centre of a header section, in the header's own viewport coordinates.
        return QPoint(h->sectionViewportPosition(col) + h->sectionSize(col) / 2, h->height() / 2);
    }
    QAction *action(const char *name) { return w->findChild<QAction *>(QString::fromLatin1(name)); }
    // One enabled item whose source is newer than its target (t/a.txt).
    void oneNewerSource()
    {
        // The source is newer by 50,000,000 s, so a run copies it over the target.
        files.create("s/a.txt", "new", 1750000000LL * 1000000000LL);
        files.create("t/a.txt", "old", 1700000000LL * 1000000000LL);
        SyncLists &l = w->session().lists;
        l.SourceGrid.AddItem(SourceRowText(files.file("s") + u'/', "a.txt", ""));
        l.TargetGrid.AddItem(TargetRowText(files.file("t") + u'/', files.file("s") + u'/', "a.txt", ""));
        l.SourceGrid.SetPictureAt(1, SourceCol::Check, CheckedPicture());
        w->port().EnableStart(true);
    }
    // The checked state as the lists hold it, not as the view draws it.
    bool checked(int row) { return w->session().lists.ItemChecked(row); }

    TestFiles files;
    LocalFileSystem fs;
    SettingsStore store;
    std::unique_ptr<MainWindow> w;
};

} // namespace

// One test per private slot; the _data slots give rows to the slot named after them.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void layoutAndMenusAtLoad();
    void selectionIsMirrored();
    void scrollingIsMirrored();
    void clickInCheckColumnInvertsTheItem();
    void headerClickInvertsEveryItem();
    void spaceInvertsTheSelectionEvenWhenBusy();
    void enterAndDoubleClick_data();
    void enterAndDoubleClick();
    void lettersDoNothing();
    void mouseIsIgnoredWhileBusy();
    void statusCellTextsInTheStatusBox();
    void popupCaptionsForEachList_data();
    void popupCaptionsForEachList();
    void rowFromY();
    void clickAfterOpenSelectsTheRowShown_data();
    void clickAfterOpenSelectsTheRowShown();
    void enableStartWithAnEmptyList();
    void fileMenuState();
    void saveAsNamesANewList();
    void startInTheSynchronizeMenu();
    void watchForChangesFollowsTheOpenTemplate();
    void syncMenuLocksShortcuts();
    void hideColumnCommands();
    void progressLineAndCaption();
    void placementAndColoursAreStoredAtExit();
    void minimisedExitKeepsPlacement();
    void outOfRangeStoredNumbersLoad();
    void exitAsksToSaveChanges();
    void messageBoxesShowNamesAsTheyAre();
    void pickers();
    void pickerArguments();
    void optionCommandsAreStored();
    void tickedOptionsHoldThroughAnOpen_data();
    void tickedOptionsHoldThroughAnOpen();
    void templateOptionsShowInTheMenu();
    void f5StartsARun();
    void runShowsItemsDoneTimeLeftAndDuration();
    void synchronizeMenuCaptions();
    void fileCommandsActOnTheRightList();
    void legendFromTheHeaderAndListColours();
    void pathPanelFollowsTheSelection();
    void pathPanelSettingsAtLoadAndExit();
    void pathPanelShowsOverItsWindowAtStart();
    void pathPanelShowsWhatTheListsHold();
    void whySaysWhatTheStatusMeans();
    void cutCellsShowAnEllipsisAndTheFullPath();
};

void TestMainWindow::layoutAndMenusAtLoad()
{
    Window t;
    MainWindow &w = *t.w;
    QCOMPARE(w.windowTitle(), QStringLiteral("Corvel"));
    auto *start = w.findChild<QPushButton *>("btnStart");
    auto *cancel = w.findChild<QPushButton *>("btnCancel");
    auto *exitButton = w.findChild<QPushButton *>("btnExit");
    // With no items, Start and Cancel stay disabled.
    QVERIFY(!start->isEnabled());
    QVERIFY(!cancel->isEnabled());
    QCOMPARE(exitButton->text(), QStringLiteral("E&xit"));
    QCOMPARE(start->toolTip(), QStringLiteral(" F5 to start synchronize "));
    // The lists side by side, 90 twips apart, buttons bottom right.
    QWidget *v1 = w.view(MainWindow::SourceList), *v2 = w.view(MainWindow::TargetList);
    // Both views get the same width, and the Target List starts to the right of the Source List.
    QCOMPARE(v1->width(), v2->width());
    QVERIFY(v2->x() > v1->x() + v1->width());
    // The Exit button lies below the bottom of the lists.
    QVERIFY(exitButton->mapTo(&w, QPoint(0, 0)).y() > v1->mapTo(&w, QPoint(0, v1->height())).y());
    // Headers.
    QCOMPARE(t.g(0).TextMatrix(0, 3), QStringLiteral("Source Path"));
    QCOMPARE(t.g(1).TextMatrix(0, 2), QStringLiteral("Target Path"));
    // Header row 0 carries pictures in columns 1 and 2 of the Source List and column 1 of the
    // Target List.
    QVERIFY(t.g(0).PictureAt(0, 1) && t.g(0).PictureAt(0, 2) && t.g(1).PictureAt(0, 1));
    // A width of 0 goes with a hidden view column: column 0 of the Source List and column 3 of the
    // Target List.
    QCOMPARE(t.g(0).ColWidth(0), 0);
    QCOMPARE(t.g(0).ColWidth(1), 300);
    QCOMPARE(t.g(0).ColWidth(2), 250);
    QCOMPARE(t.g(1).ColWidth(3), 0);
    QVERIFY(w.view(0)->isColumnHidden(0));
    QVERIFY(w.view(1)->isColumnHidden(3));
    // Menus and captions set at load.
    QCOMPARE(t.action("mnuCheck")->text(), QStringLiteral("&Check/uncheck enabled to synchronize\tSPACE"));
    QCOMPARE(t.action("mnuRemove2")->text(), QStringLiteral("Re&move item(s)\tDEL"));
    QCOMPARE(t.action("mnuOpen")->shortcut(), QKeySequence(Qt::Key_F2));
    QVERIFY(!t.action("mnuSyncSel")->isEnabled());
    QVERIFY(!t.action("mnuPrompt")->isEnabled());
    // The popup menus exist at load, but none is open.
    for (const char *popup : {"mnuPopup", "mnuGrid1", "mnuGrid2"}) {
        auto *m = w.findChild<QMenu *>(QString::fromLatin1(popup));
        QVERIFY(m);
        QVERIFY(!m->isVisible());
    }
    // First start: the column defaults.
    QCOMPARE(w.columns(0).file, 20.0f);
    QVERIFY(w.columns(0).date >= 18.0f);
}

void TestMainWindow::selectionIsMirrored()
{
    Window t(30);
    // Clicking grid row 3 in the Source List makes it the current row in both lists.
    QTest::mouseClick(t.viewport(0), Qt::LeftButton, {}, t.cell(0, 3, 3));
    QCOMPARE(t.g(0).Row(), 3);
    QCOMPARE(t.g(1).Row(), 3);
    QCOMPARE(t.g(1).RowSel(), 3);

    // Dragging a selection in the Target List selects the same rows in the
    // Source List.
    QTest::mousePress(t.viewport(1), Qt::LeftButton, {}, t.cell(1, 2, 2));
    QTest::mouseMove(t.viewport(1), t.cell(1, 5, 2));
    QTest::mouseRelease(t.viewport(1), Qt::LeftButton, {}, t.cell(1, 5, 2));
    // Row is where the drag started and RowSel where it ended.
    QCOMPARE(t.g(1).Row(), 2);
    QCOMPARE(t.g(1).RowSel(), 5);
    QCOMPARE(t.g(0).Row(), 2);
    QCOMPARE(t.g(0).RowSel(), 5);
    // ColSel 5 shows that the mirrored selection runs across the whole row.
    QCOMPARE(t.g(0).ColSel(), 5);

    // Keyboard moves keep the lists together too.
    t.w->view(0)->setFocus();
    // From the 2 to 5 selection, Down leaves row 3 as the single selected row in both lists.
    QTest::keyClick(t.w->view(0), Qt::Key_Down);
    QCOMPARE(t.g(0).RowSel(), 3);
    QCOMPARE(t.g(1).Row(), t.g(0).Row());
    QCOMPARE(t.g(1).RowSel(), 3);
}

void TestMainWindow::scrollingIsMirrored()
{
    Window t(200);
    // Scroll values start at 0 and TopRow at 1, so value 40 gives top row 41.
    t.w->view(0)->verticalScrollBar()->setValue(40);
    QCOMPARE(t.g(0).TopRow(), 41);
    QCOMPARE(t.g(1).TopRow(), 41);
    QTRY_COMPARE(t.w->view(1)->verticalScrollBar()->value(), 40); // the view follows on the next pass
    t.w->view(1)->verticalScrollBar()->setValue(7);
    // Either list drives the other: value 7 in the Target List gives top row 8 in the Source List.
    QCOMPARE(t.g(0).TopRow(), 8);
    // Selecting from code reveals the row in both lists.
    t.w->SelectItemRow(150, 0);
    QVERIFY(t.g(0).RowIsVisible(150));
    QCOMPARE(t.g(1).TopRow(), t.g(0).TopRow());
    QCOMPARE(t.g(1).Row(), 150);
}

void TestMainWindow::clickInCheckColumnInvertsTheItem()
{
    Window t(5);
    QVERIFY(t.checked(2));
    // Column 1 is the check column: a click there inverts the item and marks the template
    // modified.
    QTest::mouseClick(t.viewport(0), Qt::LeftButton, {}, t.cell(0, 2, 1));
    QVERIFY(!t.checked(2));
    QVERIFY(t.w->session().document.Modified);
    // Row 3 started unchecked, so the same click checks it.
    QTest::mouseClick(t.viewport(0), Qt::LeftButton, {}, t.cell(0, 3, 1));
    QVERIFY(t.checked(3));
    // The picture is the shared one, recognised by identity.
    QVERIFY(t.g(0).PictureAt(3, 1) == CheckedPicture());
    // A click elsewhere on the row leaves the check as it is.
    QTest::mouseClick(t.viewport(0), Qt::LeftButton, {}, t.cell(0, 4, 4));
    QVERIFY(t.checked(4));
    // The click on column 4 still selects row 4, in both lists.
    QCOMPARE(t.g(1).Row(), 4);
}

void TestMainWindow::headerClickInvertsEveryItem()
{
    Window t(6);
    // Header column 1 inverts each item: rows 1, 2, 4 and 5 become unchecked, and rows 3 and 6
    // checked.
    QTest::mouseClick(t.w->view(0)->horizontalHeader()->viewport(), Qt::LeftButton, {}, t.header(0, 1));
    for (int r = 1; r <= 6; ++r)
        QCOMPARE(t.checked(r), r % 3 == 0);
    // The selection ends on the last row, 6, in both lists.
    QCOMPARE(t.g(0).Row(), 6);
    QCOMPARE(t.g(0).RowSel(), 6);
    QCOMPARE(t.g(1).Row(), 6);
    // The header-click flag is clear again once the click has been handled.
    QVERIFY(!t.w->listHandlers().SourceHeaderClicked);
    // The Target List's header has no check column.
    QTest::mouseClick(t.w->view(1)->horizontalHeader()->viewport(), Qt::LeftButton, {}, t.header(1, 2));
    // Item 1 was unchecked by the first click and stays so.
    QCOMPARE(t.checked(1), false);
}

void TestMainWindow::spaceInvertsTheSelectionEvenWhenBusy()
{
    Window t(6);
    // Rows 2 to 4, across columns 0 to 5.
    t.g(0).SetSelection(2, 0, 4, 5);
    t.w->view(0)->setFocus();
    QTest::keyClick(t.w->view(0), Qt::Key_Space);
    // Each selected row is inverted: 2 and 4 turn off and 3 turns on; rows 1 and 5 lie outside the
    // selection and stay checked.
    QCOMPARE((QList<bool>{t.checked(1), t.checked(2), t.checked(3), t.checked(4), t.checked(5)}),
             (QList<bool>{true, false, true, false, true}));
    // An enabled Cancel button makes the window busy, yet Space still inverts, here on row 5 of
    // the Target List.
    t.w->port().SetCancelEnabled(true);
    QVERIFY(t.w->isBusy());
    t.g(1).SetSelection(5, 0, 5, 5);
    QTest::keyClick(t.w->view(1), Qt::Key_Space);
    QVERIFY(!t.checked(5));
}

void TestMainWindow::enterAndDoubleClick_data()
{
    QTest::addColumn<int>("list");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("enter");
    QTest::addColumn<bool>("synchronized");
    QTest::addColumn<int>("rowAfter");
    // rowAfter is the current row in both lists afterwards: on an enabled item, ENTER runs
    // Synchronize only and then moves one row down, from 2 to 3.
    QTest::newRow("ENTER on an enabled item") << 0 << 2 << true << true << 3;
    // Row 3 is disabled, so nothing runs, but the selection still moves on to 4.
    QTest::newRow("ENTER on a disabled item moves on") << 0 << 3 << true << false << 4;
    QTest::newRow("ENTER in the Target List") << 1 << 4 << true << true << 5;
    // Row 6 is disabled and last: nothing runs, and there is no row to move to.
    QTest::newRow("ENTER on the last, disabled item stays") << 0 << 6 << true << false << 6;
    // A double click runs the command on an enabled item and leaves the selection where it is.
    QTest::newRow("double-click on an enabled item") << 1 << 2 << false << true << 2;
    QTest::newRow("double-click on a disabled item") << 0 << 3 << false << false << 3;
}

void TestMainWindow::enterAndDoubleClick()
{
    QFETCH(int, list);
    QFETCH(int, row);
    QFETCH(bool, enter);
    QFETCH(bool, synchronized);
    QFETCH(int, rowAfter);
    Window t(6);
    // Synchronize only is a popup action, so counting its triggers shows whether the item was run.
    QSignalSpy onlyThis(t.action("mnuOnlyThis2"), &QAction::triggered);
    QTest::mouseClick(t.viewport(list), Qt::LeftButton, {}, t.cell(list, row, 4));
    if (enter) {
        QTest::keyClick(t.w->view(list), Qt::Key_Return);
    } else {
        QTest::mouseDClick(t.viewport(list), Qt::LeftButton, {}, t.cell(list, row, 4));
    }
    QCOMPARE(onlyThis.count(), synchronized ? 1 : 0);
    if (synchronized)
        QCOMPARE(t.w->session().events.PopupSource, list == 0 ? QStringLiteral("S") : QStringLiteral("T"));
    QCOMPARE(t.g(0).Row(), rowAfter);
    QCOMPARE(t.g(1).Row(), rowAfter);
}

void TestMainWindow::lettersDoNothing()
{
    Window t(6);
    QTest::mouseClick(t.viewport(0), Qt::LeftButton, {}, t.cell(0, 2, 4));
    // Typed letters and digits neither search nor move the selection, and they do not change the
    // template.
    QTest::keyClicks(t.w->view(0), QStringLiteral("f5x9"));
    QCOMPARE(t.g(0).Row(), 2);
    QCOMPARE(t.g(0).RowSel(), 2);
    QVERIFY(t.checked(2));
    QVERIFY(!t.w->session().document.Modified);
}

void TestMainWindow::mouseIsIgnoredWhileBusy()
{
    Window t(6);
    t.w->port().SetCancelEnabled(true);
    // While busy with Cancel enabled, a click on the check column of row 4 neither inverts it nor
    // moves the selection from row 1.
    QTest::mouseClick(t.viewport(0), Qt::LeftButton, {}, t.cell(0, 4, 1));
    QVERIFY(t.checked(4));
    QCOMPARE(t.g(0).Row(), 1);
    t.w->port().SetCancelEnabled(false);
    t.w->port().EnableStart(false); // Open disabled: busy as well
    QTest::mouseClick(t.viewport(0), Qt::LeftButton, {}, t.cell(0, 4, 1));
    QVERIFY(t.checked(4));
}

void TestMainWindow::statusCellTextsInTheStatusBox()
{
    Window t(4);
    const StatusColors &c = t.w->session().colors;
    // SetStatusCell takes a list, a row and a colour pair; the box text follows the pair, giving
    // "Missing File" for the missing colours and, in the Target List, "More recent Target File"
    // for the newer ones.
    t.w->SetStatusCell(0, 2, c.MissingBackColor, c.MissingForeColor);
    t.w->SetStatusCell(1, 3, c.NewerBackColor, c.NewerForeColor);
    auto *box = t.w->findChild<StatusBox *>("picProc");
    // The status box shows only while the button is held on a coloured cell, and hides on release.
    QTest::mousePress(t.viewport(0), Qt::LeftButton, {}, t.cell(0, 2, 2));
    QVERIFY(box->isVisible());
    QCOMPARE(box->text(), QStringLiteral("Missing File: f2.txt"));
    QTest::mouseRelease(t.viewport(0), Qt::LeftButton, {}, t.cell(0, 2, 2));
    QVERIFY(!box->isVisible());
    QTest::mousePress(t.viewport(1), Qt::LeftButton, {}, t.cell(1, 3, 1));
    QCOMPARE(box->text(), QStringLiteral("More recent Target File: f3.txt"));
    QTest::mouseRelease(t.viewport(1), Qt::LeftButton, {}, t.cell(1, 3, 1));
    // Ctrl + right names the item.
    QTest::mousePress(t.viewport(0), Qt::RightButton, Qt::ControlModifier, t.cell(0, 3, 4));
    // The text has two spaces before the number.
    QVERIFY(box->text().startsWith(QStringLiteral("Item  #")));
    QTest::mouseRelease(t.viewport(0), Qt::RightButton, Qt::ControlModifier, t.cell(0, 3, 4));
    // A cell without a status colour shows nothing.
    t.w->port().HideStatusBox();
    QTest::mouseClick(t.viewport(0), Qt::LeftButton, {}, t.cell(0, 4, 2));
    QVERIFY(!box->isVisible());
}

void TestMainWindow::popupCaptionsForEachList_data()
{
    QTest::addColumn<int>("list");
    QTest::addColumn<QString>("pathCaption");
    QTest::newRow("Source List") << 0 << "Set Target &Path...";
    QTest::newRow("Target List") << 1 << "Set Source &Path...";
}

void TestMainWindow::popupCaptionsForEachList()
{
    QFETCH(int, list);
    QFETCH(QString, pathCaption);
    Window t(6);
    auto *popup = t.w->findChild<QMenu *>("mnuPopup");
    QTest::mouseClick(t.viewport(list), Qt::LeftButton, {}, t.cell(list, 4, 4));
    // A right click over row 4 opens the popup for that row and records which list it came from.
    QTest::mouseClick(t.viewport(list), Qt::RightButton, {}, t.cell(list, 4, 4));
    QTRY_VERIFY(popup->isVisible());
    QCOMPARE(t.w->session().events.PopupSource, list == 0 ? QStringLiteral("S") : QStringLiteral("T"));
    // Captions are rebuilt for the row: the file name in quotes, and the path entry named after
    // the other list.
    QCOMPARE(t.action("mnuOnlyThis2")->text(), QStringLiteral("Synchronize &only \"f4.txt\""));
    QCOMPARE(t.action("mnuTargetPath")->text(), pathCaption);
    // With one row selected there is no selection to synchronize, but row 4 of 6 still has rows
    // after it.
    QVERIFY(!t.action("mnuSyncSel2")->isEnabled());
    QVERIFY(t.action("mnuThisToLast2")->isEnabled());
    QCOMPARE(popup->defaultAction(), t.action("mnuOnlyThis2"));
    popup->hide();

    // Several rows selected: a right click keeps them and enables
    // "Synchronize all selected items".
    t.g(list).SetSelection(2, 0, 6, 5);
    // Row 3 lies inside the 2 to 6 selection, so the right click leaves the selection as it was.
    QTest::mouseClick(t.viewport(list), Qt::RightButton, {}, t.cell(list, 3, 4));
    QTRY_VERIFY(popup->isVisible());
    QCOMPARE(t.g(list).Row(), 2);
    QCOMPARE(t.g(list).RowSel(), 6);
    QVERIFY(t.action("mnuSyncSel2")->isEnabled());
    QCOMPARE(t.action("mnuSyncSel2")->text(), QStringLiteral("Synchroni&ze all selected items"));
    popup->hide();

    // F1 opens the popup for the selection.
    t.w->view(list)->setFocus();
    QTest::keyClick(t.w->view(list), Qt::Key_F1);
    QTRY_VERIFY(popup->isVisible());
    popup->hide();

    // A right click on the header offers the column menu.
    QTest::mouseClick(t.w->view(list)->horizontalHeader()->viewport(), Qt::RightButton, {}, t.header(list, 4));
    auto *columns = t.w->findChild<QMenu *>(list == 0 ? "mnuGrid1" : "mnuGrid2");
    QTRY_VERIFY(columns->isVisible());
    columns->hide();
}

void TestMainWindow::rowFromY()
{
    Window t(3);
    // RowFromY maps a y position in the list's view to a grid row: the first band of height h is
    // the header, row 0, and each band below it is one row, counted from the top row shown.
    const int h = t.g(0).RowHeight(0);
    t.g(0).SetSelection(3, 0, 3, 5);
    QCOMPARE(t.w->listHandlers().RowFromY(0, h / 2), 0);          // header
    QCOMPARE(t.w->listHandlers().RowFromY(0, h + h / 2), 1);
    QCOMPARE(t.w->listHandlers().RowFromY(0, 3 * h + h / 2), 3);  // the current, last row
    // Below the last row while the last row is current: the header row.
    QCOMPARE(t.w->listHandlers().RowFromY(0, 6 * h), 0);
    t.g(0).SetSelection(1, 0, 1, 5);
    // With row 1 current, the same y past the end gives the last row, 3, so the header answer
    // above comes only while the last row is current.
    QCOMPARE(t.w->listHandlers().RowFromY(0, 6 * h), 3);
    // One pixel into the third band, at 2h + 1, is row 2.
    QCOMPARE(t.w->listHandlers().RowFromY(0, 2 * h + 1), 2);

    Window scrolled(100);
    scrolled.g(0).SetTopRow(11);
    scrolled.g(0).SetSelection(50, 0, 50, 5);
    // With top row 11, the first band below the header is row 11, and 3h + 1 is two bands further
    // down, row 13.
    QCOMPARE(scrolled.w->listHandlers().RowFromY(0, h + h / 2), 11);
    QCOMPARE(scrolled.w->listHandlers().RowFromY(0, 3 * h + 1), 13);
}

void TestMainWindow::clickAfterOpenSelectsTheRowShown_data()
{
    QTest::addColumn<int>("items");
    QTest::newRow("a few") << 3;
    QTest::newRow("40") << 40;
    QTest::newRow("280") << 280;
    QTest::newRow("3000") << 3000;
}

void TestMainWindow::clickAfterOpenSelectsTheRowShown()
{
    // An open ends scrolled to its last page: the views show the top row
    // the models have, and a click selects the item under the mouse.
    QFETCH(int, items);
    Window t;
    QByteArray content("[Files]\r\n");
    for (int i = 1; i <= items; ++i)
        content += QStringLiteral("/s/%1=/t/%1\r\n").arg(i, 5, 10, QLatin1Char('0')).toUtf8();
    const QString path = t.files.create("list.syn", content);
    QVERIFY(OpenTemplateFile(t.w->session(), path));
    // Rows counts the header row as well.
    QCOMPARE(t.g(0).Rows(), items + 1);

    for (int list : {0, 1}) {
        // Once the view has caught up, its scroll value is one less than its grid's top row.
        QTRY_COMPARE(t.w->view(list)->verticalScrollBar()->value() + 1, t.g(list).TopRow());
        QCOMPARE(t.g(list).TopRow(), t.g(0).TopRow());
    }
    const int top = t.g(0).TopRow();
    // With more items than fit, the open leaves the lists scrolled past the first row.
    if (items > t.g(0).VisibleRows())
        QVERIFY(top > 1);
    const int row = std::min(top + 3, items); // the 4th row shown, or the last
    for (int list : {0, 1}) {
        GridView *view = t.w->view(list);
        // A point 5 pixels into column 4 and 3 pixels into the row, well inside the cell.
        const QPoint at(view->columnViewportPosition(4) + 5, view->rowViewportPosition(row - 1) + 3);
        // The view must put that row under the point before the click, so a mismatch between view
        // and model shows here rather than as a wrong selection.
        QCOMPARE(view->rowAt(at.y()) + 1, row);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(t.g(0).Row(), row);
        QCOMPARE(t.g(1).Row(), row);
        QCOMPARE(t.g(list).TextMatrix(row, 4), QStringLiteral("%1").arg(row, 5, 10, QLatin1Char('0')));
        // Nothing jumped.
        QCOMPARE(t.g(0).TopRow(), top);
        QCOMPARE(t.g(1).TopRow(), top);
        QCOMPARE(view->verticalScrollBar()->value() + 1, top);
    }
}

void TestMainWindow::enableStartWithAnEmptyList()
{
    Window t;
    auto *start = t.w->findChild<QPushButton *>("btnStart");
    // EnableStart(false) starts the loading state and locks Open.
    t.w->port().EnableStart(false);
    QVERIFY(t.w->session().run.ListLoading);
    QVERIFY(!t.action("mnuOpen")->isEnabled());
    // Loading ends; Open and Add come back, while commands that need an item stay off, and so does
    // Start.
    t.w->port().EnableStart(true);
    QVERIFY(!t.w->session().run.ListLoading);
    QVERIFY(t.action("mnuOpen")->isEnabled());
    QVERIFY(t.action("mnuAdd")->isEnabled());
    for (const char *name : {"mnuRemove", "mnuSelectall", "mnuSave", "mnuClose"})
        QVERIFY2(!t.action(name)->isEnabled(), name);
    QVERIFY(!start->isEnabled());
    t.fill(1);
    // After one item is added, EnableStart(true) enables Start and Remove.
    t.w->port().EnableStart(true);
    QVERIFY(start->isEnabled());
    QVERIFY(t.action("mnuRemove")->isEnabled());
}

void TestMainWindow::fileMenuState()
{
    Window t;
    t.w->session().document.CurrentTemplatePath.clear();
    auto *file = t.w->findChild<QMenu *>("mnuFile");
    // Emitting aboutToShow updates the menu's actions as opening the menu would, without showing
    // it.
    emit file->aboutToShow();
    // With no path and no items, Save, Save As and Close stay disabled; with items alone, Save As
    // is enabled, as saveAsNamesANewList shows.
    QVERIFY(!t.action("mnuSave")->isEnabled());
    QVERIFY(!t.action("mnuSaveas")->isEnabled());
    QVERIFY(!t.action("mnuClose")->isEnabled());
    t.w->session().document.CurrentTemplatePath = QStringLiteral("/t/a.syn");
    emit file->aboutToShow();
    QVERIFY(t.action("mnuSave")->isEnabled());
    QVERIFY(t.action("mnuSaveas")->isEnabled());
    QVERIFY(t.action("mnuClose")->isEnabled());

    auto *view = t.w->findChild<QMenu *>("mnuView");
    emit view->aboutToShow();
    // Execute File needs an item in the lists.
    QVERIFY(!t.action("mnuExecute")->isEnabled());
    t.fill(1);
    emit view->aboutToShow();
    QVERIFY(t.action("mnuExecute")->isEnabled());
}

void TestMainWindow::syncMenuLocksShortcuts()
{
    Window t(2);
    QAction *save = t.action("mnuSave");
    // commandAvailable tells whether a command, its shortcut included, may run now.
    QVERIFY(t.w->menus().commandAvailable(save));
    // Locking the synchronize menu disables the File menu and its commands, but View and its Path
    // panel command stay usable.
    t.w->port().EnableSyncMenu(false);
    QVERIFY(!t.w->findChild<QMenu *>("mnuFile")->menuAction()->isEnabled());
    QVERIFY(t.w->findChild<QMenu *>("mnuView")->menuAction()->isEnabled());
    QVERIFY(!t.w->menus().commandAvailable(save));
    QVERIFY(t.w->menus().commandAvailable(t.action("mnuPanel")));
    t.w->port().EnableSyncMenu(true);
    QVERIFY(t.w->menus().commandAvailable(save));
}

void TestMainWindow::hideColumnCommands()
{
    TestFiles files;
    const QString ini = files.file("Corvel.conf");
    {
        SettingsStore before(ini);
        // Stored widths are percentages of the list: path 40, file 30, date 30.
        before.write(SourceList, PathWidePerc, "40");
        before.write(SourceList, FileWidePerc, "30");
        before.write(SourceList, DateWidePerc, "30");
    }
    Window t(0, ini);
    SettingsStore &store = t.store;
    QVERIFY(std::abs(t.w->columns(0).file - 30.0f) < 0.1f);
    // Hiding the file column splits its 30 percent evenly: path becomes 40 + 15 = 55 and date 30 +
    // 15 = 45.
    t.action("mnuHideSFile1")->trigger();
    QVERIFY(t.action("mnuHideSFile1")->isChecked());
    // The two menu entries for the same column stay in step.
    QVERIFY(t.action("mnuHideSFile2")->isChecked());
    QCOMPARE(store.read(Settings, HideSourceFileCol), QStringLiteral("True"));
    QCOMPARE(store.read(SourceList, PathWidePerc), QStringLiteral("55"));
    QCOMPARE(store.read(SourceList, FileWidePerc), QStringLiteral("0"));
    QCOMPARE(store.read(SourceList, DateWidePerc), QStringLiteral("45"));
    QCOMPARE(t.g(0).ColWidth(4), 0);
    QVERIFY(t.w->view(0)->isColumnHidden(4));

    t.action("mnuHideSFile2")->trigger();
    QVERIFY(!t.action("mnuHideSFile1")->isChecked());
    QCOMPARE(store.read(Settings, HideSourceFileCol), QStringLiteral("False"));
    // Showing the column again restores the widths stored before it was hidden: 40, 30 and 30.
    QCOMPARE(store.read(SourceList, PathWidePerc), QStringLiteral("40"));
    QCOMPARE(store.read(SourceList, FileWidePerc), QStringLiteral("30"));
    QCOMPARE(store.read(SourceList, DateWidePerc), QStringLiteral("30"));
    QVERIFY(t.g(0).ColWidth(4) > 0);

    // The hidden state comes back at the next start.
    t.action("mnuHideTDate1")->trigger();
    // Flushed, so the second window reads the hidden date column from the file.
    store.sync();
    Window again(0, t.store.fileName());
    QVERIFY(again.w->columns(1).dateHidden);
    QVERIFY(again.action("mnuHideTDate2")->isChecked());
    // Column 5 is the Target List's date column, with width 0 while hidden.
    QCOMPARE(again.g(1).ColWidth(5), 0);
}

void TestMainWindow::progressLineAndCaption()
{
    Window t;
    ProgressLine &p = t.w->progressLine();
    t.w->port().SetCaption(QStringLiteral("Corvel - /t/a.syn"));
    // The caption gets the percentage in front of it; the bar is 4 pixels high along the bottom of
    // its parent and covers that share of its width, give or take a pixel.
    t.w->port().SetPercent(45);
    t.w->port().PLineDrawing();
    QCOMPARE(t.w->windowTitle(), QStringLiteral("45% : Corvel - /t/a.syn"));
    QVERIFY(p.bar()->isVisible());
    const int full = p.bar()->parentWidget()->width();
    QVERIFY(std::abs(p.bar()->width() - full * 45 / 100) <= 1);
    QCOMPARE(p.bar()->height(), 4);
    QCOMPARE(p.bar()->y() + 4, p.bar()->parentWidget()->height());

    // 0.3 percent shows as 0%, because the caption uses a whole number.
    t.w->port().SetPercent(0.3);
    t.w->port().PLineDrawing();
    QCOMPARE(t.w->windowTitle(), QStringLiteral("0% : Corvel - /t/a.syn"));

    // 100 draws the whole bar, then removes it and restores the caption.
    t.w->port().SetPercent(100);
    t.w->port().PLineDrawing();
    QCOMPARE(t.w->windowTitle(), QStringLiteral("Corvel - /t/a.syn"));
    QVERIFY(!p.bar()->isVisible());
    // Percent goes back to 0, ready for the next operation.
    QCOMPARE(p.Percent(), 0.0);

    t.w->port().SetPercent(50);
    t.w->port().PLineDrawing();
    // Setting 0 removes the bar at once, without a drawing call.
    t.w->port().SetPercent(0);
    QVERIFY(!p.bar()->isVisible());
    QCOMPARE(t.w->windowTitle(), QStringLiteral("Corvel - /t/a.syn"));

    // A resize during an operation redraws the bar at the new size.
    t.w->port().SetPercent(50);
    t.w->port().PLineDrawing();
    // QTRY is needed because the bar is redrawn while the resize is handled, after the call
    // returns.
    t.w->resize(t.w->width() + 200, t.w->height() + 100);
    QTRY_VERIFY(std::abs(p.bar()->width() - p.bar()->parentWidget()->width() / 2) <= 1);
    QCOMPARE(p.bar()->y() + 4, p.bar()->parentWidget()->height());
}

void TestMainWindow::placementAndColoursAreStoredAtExit()
{
    Window t;
    t.w->move(150, 120);
    t.w->resize(800, 400);
    t.w->session().colors.MissingBackColor = Rgb(0, 0, 255);
    t.w->session().options.AddNewEntry = true;
    // close runs the exit save, and returns true because nothing is modified.
    QVERIFY(t.w->close());
    // Sizes are stored in twips: 800 pixels becomes 800 times the twips per pixel.
    const int tpp = t.w->twipsPerPixel();
    SettingsStore read(t.store.fileName());
    QCOMPARE(read.read(MainWindowSection, Width), QString::number(800 * tpp));
    QCOMPARE(read.read(MainWindowSection, Height), QString::number(400 * tpp));
    // State 0 is a normal window.
    QCOMPARE(read.read(MainWindowSection, WindowState), QStringLiteral("0"));
    // Colours are stored blue first in hex, so Rgb(0, 0, 255) gives &HFF0000&; unchanged colours,
    // such as the older colour, are written too.
    QCOMPARE(read.read(Settings, MissingBackColor), QStringLiteral("&HFF0000&"));
    QCOMPARE(read.read(Settings, OlderBackColor), QStringLiteral("&HFFFF&"));
    // Options are stored when the user changes them, not at Exit: those in
    // force may be a template's own.
    QCOMPARE(read.read(Settings, AddNewEntry), QString());
    QCOMPARE(read.read(Settings, PromptIFAdd), QString());
    // The column widths are written at exit as well.
    QVERIFY(!read.read(SourceList, PathWidePerc).isEmpty());
    QVERIFY(t.w->session().run.Closing);

    // The next window takes the stored size and colours.
    Window again(0, t.store.fileName());
    // The width and height stored in twips come back as the same pixel size.
    QCOMPARE(again.w->size(), QSize(800, 400));
    QCOMPARE(again.w->session().colors.MissingBackColor, Rgb(0, 0, 255));
}

void TestMainWindow::outOfRangeStoredNumbersLoad()
{
    // Values no window can take load clamped, not as undefined conversions.
    TestFiles files;
    {
        SettingsStore store(files.file("Corvel.conf"));
        // Each text parses as a number far outside what its setting can hold.
        store.write(MainWindowSection, Left, QStringLiteral("1e30"));
        store.write(MainWindowSection, Top, QStringLiteral("-1e300"));
        store.write(MainWindowSection, Width, QStringLiteral("1e400"));
        store.write(MainWindowSection, Height, QStringLiteral("9e18"));
        store.write(MainWindowSection, WindowState, QStringLiteral("4e9"));
        store.write(PanelWindow, Top, QStringLiteral("-9e99"));
        store.write(SourceList, PathWidePerc, QStringLiteral("1e300"));
        store.write(Settings, MissingBackColor, QStringLiteral("1e30"));
        store.sync();
    }
    Window t(1, files.file("Corvel.conf"));
    QVERIFY(t.w->isVisible());
    // The window stays within the screen's available size, or within 2000 pixels on a smaller
    // screen.
    QVERIFY(t.w->width() <= std::max(t.w->screen()->availableVirtualSize().width(), 2000));
    QVERIFY(t.w->height() <= std::max(t.w->screen()->availableVirtualSize().height(), 2000));
    // -9e99 becomes the smallest int instead of an undefined conversion.
    QCOMPARE(t.w->PanelTop, INT_MIN);
    // 1e30 as a colour becomes the largest 24-bit colour, 0xFFFFFF.
    QCOMPARE(t.w->session().colors.MissingBackColor.value(), 0xFFFFFFu);
}

void TestMainWindow::minimisedExitKeepsPlacement()
{
    Window t;
    // A value the window would not write itself, so any overwrite would show.
    t.store.write(MainWindowSection, Width, "9999");
    t.w->showMinimized();
    QTRY_VERIFY(t.w->isMinimized());
    // The exit save of a minimised window does not overwrite the stored placement.
    SaveSettingsAtExit(*t.w);
    QCOMPARE(t.store.read(MainWindowSection, Width), QStringLiteral("9999"));
}


void TestMainWindow::messageBoxesShowNamesAsTheyAre()
{
    // A name that reads as markup must show as named, not as another path.
    const QString name = QStringLiteral("/tmp/a<b><!--x-->c&amp;.txt");
    QString shown;
    Qt::TextFormat format = Qt::AutoText;
    onNextDialog<QMessageBox>([&](QMessageBox *box) {
        format = box->textFormat();
        shown = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    // ShowMessageBox takes CR as the line break, so the two CRs come out as two newlines.
    ShowMessageBox(nullptr, name + QStringLiteral("\r\rDelete?"), Msg::Exclamation, QStringLiteral("Delete"));
    // As plain text, the tags, comment and entity in the name are shown just as written.
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(shown, name + QStringLiteral("\n\nDelete?"));
}

void TestMainWindow::exitAsksToSaveChanges()
{
    Window t(2);
    // A modified template makes close ask first.
    t.w->session().document.Modified = true;
    QString asked;
    onNextDialog<QMessageBox>([&](QMessageBox *box) {
        asked = box->windowTitle() + u'|' + box->text();
        box->button(QMessageBox::Cancel)->click();
    });
    // Cancel refuses the close: close() returns false, the window stays, and Closing stays clear.
    QVERIFY(!t.w->close());
    QCOMPARE(asked, QStringLiteral("Exit|Corvel Template not saved.\n\nDo you want to save it now?"));
    QVERIFY(t.w->isVisible());
    QVERIFY(!t.w->session().run.Closing);

    // No closes without saving.
    onNextDialog<QMessageBox>([](QMessageBox *box) { box->button(QMessageBox::No)->click(); });
    QVERIFY(t.w->close());
    QVERIFY(t.w->session().run.Closing);

    // While a long operation runs, Exit is refused.
    Window busy(1);
    // With Exit disabled, the window refuses to close.
    busy.w->port().SetExitEnabled(false);
    QVERIFY(!busy.w->close());
}

void TestMainWindow::pickers()
{
    Window t;
    const QString a = t.files.create("pick/a.syn", "[Files]\r\n");
    const QString b = t.files.create("pick/b.syn", "[Files]\r\n");

    OpenFileRequest open;
    // Filters are given as description|pattern pairs.
    open.filter = QStringLiteral("Sync Template (*.syn)|*.syn");
    open.title = QStringLiteral("Open Corvel Template");
    open.initialFolder = t.files.file("pick");
    QString title;
    onNextDialog<QFileDialog>([&](QFileDialog *d) {
        title = d->windowTitle();
        d->reject();
    });
    // Cancel returns a list holding one empty string, not an empty list, and leaves the initial
    // folder as it was.
    QCOMPARE(t.w->port().OpenFileDialog(open), QStringList{QString()});
    QCOMPARE(title, QStringLiteral("Open Corvel Template"));
    QCOMPARE(open.initialFolder, t.files.file("pick"));

    onNextDialog<QFileDialog>([&](QFileDialog *d) {
        d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(a);
        static_cast<QDialog *>(d)->accept();
    });
    // An accepted file comes back as a full path, and fileName is set to its base name.
    QCOMPARE(t.w->port().OpenFileDialog(open), QStringList{a});
    QCOMPARE(open.fileName, QStringLiteral("a.syn"));
    QCOMPARE(open.initialFolder, t.files.file("pick"));

    // Several files from one folder (the callers start with a pattern as
    // the name, not with the file picked last).
    open.multiSelect = true;
    open.fileName = QStringLiteral("*.syn");
    onNextDialog<QFileDialog>([&](QFileDialog *d) {
        // Two names typed in quotes come back as two full paths in that folder.
        d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("\"a.syn\" \"b.syn\""));
        static_cast<QDialog *>(d)->accept();
    });
    QCOMPARE(t.w->port().OpenFileDialog(open), (QStringList{a, b}));

    SaveFileRequest save;
    save.filter = open.filter;
    save.defaultExt = QStringLiteral("syn");
    save.initialFolder = t.files.file("pick");
    onNextDialog<QFileDialog>([&](QFileDialog *d) {
        title = d->windowTitle();
        d->reject();
    });
    // Cancel gives an empty string; the dialog is titled Save As... although the request sets no
    // title.
    QCOMPARE(t.w->port().SaveFileDialog(save), QString());
    QCOMPARE(title, QStringLiteral("Save As..."));
    onNextDialog<QFileDialog>([&](QFileDialog *d) {
        d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("new"));
        static_cast<QDialog *>(d)->accept();
    });
    // A bare name gets defaultExt and the initial folder, so new becomes pick/new.syn.
    QCOMPARE(t.w->port().SaveFileDialog(save), t.files.file("pick/new.syn"));
    QCOMPARE(save.fileName, QStringLiteral("new.syn"));

    FolderRequest folder;
    folder.title = QStringLiteral("Add directory and all file will be found");
    folder.initialFolder = t.files.file("pick");
    onNextDialog<QFileDialog>([&](QFileDialog *d) {
        title = d->windowTitle();
        d->reject();
    });
    QCOMPARE(t.w->port().BrowseForFolder(folder), QString());
    QCOMPARE(title, QStringLiteral("Select Directory"));
}

void TestMainWindow::pickerArguments()
{
    Window t;
    const QString a = t.files.create("pick/a.syn", "[Files]\r\n");
    t.files.create("pick/b.txt", "text");
    t.files.makeFolder("pick/sub");
    t.files.makeFolder("other");

    // The first file name shows; the filter at the index is the chosen one
    // and the one picked comes back.
    OpenFileRequest open;
    open.filter = QStringLiteral("Sync Template (*.syn)|*.syn|All Type Files (*.*)|*.*");
    open.title = QStringLiteral("Open");
    open.fileName = QStringLiteral("*.syn");
    open.initialFolder = t.files.file("pick");
    // filterIndex counts from 1, so 2 is the All Type Files entry.
    open.filterIndex = 2;
    QString shownName, shownFilter;
    onNextDialog<QFileDialog>([&](QFileDialog *d) {
        shownName = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text();
        shownFilter = d->selectedNameFilter();
        // Choosing the first filter in the dialog is reported back through filterIndex, here as 1.
        d->selectNameFilter(d->nameFilters().first());
        d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(a);
        static_cast<QDialog *>(d)->accept();
    });
    QCOMPARE(t.w->port().OpenFileDialog(open), QStringList{a});
    QCOMPARE(shownName, QStringLiteral("*.syn"));
    // The *.* pattern is shown as *.
    QCOMPARE(shownFilter, QStringLiteral("All Type Files (*)"));
    QCOMPARE(open.filterIndex, 1);

    // A name that does not exist is refused only when it must exist.
    for (const bool mustExist : {true, false}) {
        open.mustExist = mustExist;
        // Neither branch expects Directory, so the check fails if no dialog ran.
        QFileDialog::FileMode mode = QFileDialog::Directory;
        onNextDialog<QFileDialog>([&](QFileDialog *d) {
            mode = d->fileMode();
            d->reject();
        });
        t.w->port().OpenFileDialog(open);
        QCOMPARE(mode, mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    }

    SaveFileRequest save;
    save.filter = open.filter;
    save.fileName = QStringLiteral("*.syn");
    save.initialFolder = t.files.file("pick");
    save.filterIndex = 2;
    onNextDialog<QFileDialog>([&](QFileDialog *d) {
        shownName = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text();
        shownFilter = d->selectedNameFilter();
        d->reject();
    });
    QCOMPARE(t.w->port().SaveFileDialog(save), QString());
    QCOMPARE(shownName, QStringLiteral("*.syn"));
    QCOMPARE(shownFilter, QStringLiteral("All Type Files (*)"));
    // A cancelled save leaves filterIndex as it was given.
    QCOMPARE(save.filterIndex, 2);

    // The folder browser starts at its own remembered folder, not at the
    // file pickers' last one, and returns folders with their separator.
    FolderRequest folder;
    folder.title = QStringLiteral("Pick");
    folder.initialFolder = t.files.file("other");
    QString shownFolder;
    onNextDialog<QFileDialog>([&](QFileDialog *d) {
        shownFolder = d->directory().absolutePath();
        static_cast<QDialog *>(d)->accept();
    });
    // The chosen folder comes back with a trailing slash.
    QCOMPARE(t.w->port().BrowseForFolder(folder), t.files.file("other") + u'/');
    QCOMPARE(shownFolder, t.files.file("other"));

    OpenFileRequest elsewhere = open;
    elsewhere.initialFolder = t.files.file("pick/sub");
    onNextDialog<QFileDialog>([](QFileDialog *d) { d->reject(); });
    // A file picker opened in another folder, which must not change where the folder browser
    // starts.
    t.w->port().OpenFileDialog(elsewhere);

    folder.initialFolder.clear();
    onNextDialog<QFileDialog>([&](QFileDialog *d) {
        shownFolder = d->directory().absolutePath();
        d->reject();
    });
    // With no initial folder, the browser starts where it last was, other, not pick/sub.
    QCOMPARE(t.w->port().BrowseForFolder(folder), QString());
    QCOMPARE(shownFolder, t.files.file("other"));
}

void TestMainWindow::optionCommandsAreStored()
{
    Window t;
    QAction *notNewer = t.action("mnuNotNewer");
    QAction *noPrompt = t.action("mnuNoPromptOpposite");
    // The prompt option is set first, so the next steps show what its parent does to it.
    noPrompt->trigger();
    QVERIFY(t.w->session().options.DisablePromptOppositeSynchro);
    notNewer->trigger();
    QVERIFY(t.w->session().options.DisableOppositeSynchro);
    // Turning on Disable opposite synchronize greys out the prompt option under it.
    QVERIFY(!noPrompt->isEnabled());
    QCOMPARE(t.store.read(Settings, DisableOppositeSynchro), QStringLiteral("True"));
    notNewer->trigger();
    QVERIFY(noPrompt->isEnabled());
    // Turning it off again re-enables the prompt option, unticked.
    QVERIFY(!noPrompt->isChecked());
    QVERIFY(!t.w->session().options.DisablePromptOppositeSynchro);
    // The flag it clears is stored cleared too.
    QCOMPARE(t.store.read(Settings, DisablePromptOppositeSynchro), QStringLiteral("False"));
    t.action("mnuSort")->trigger();
    QVERIFY(t.w->session().options.SortList);
    QCOMPARE(t.store.read(Settings, SortList), QStringLiteral("True"));
    // Replaced files are kept unless this is turned off.
    QVERIFY(t.action("mnuKeepReplaced")->isChecked() && t.w->session().options.KeepReplacedFiles);
    t.action("mnuKeepReplaced")->trigger();
    QVERIFY(!t.w->session().options.KeepReplacedFiles);
    QCOMPARE(t.store.read(Settings, KeepReplacedFiles), QStringLiteral("False"));

    // Scroll while loading: stored, and ignored while a list is batching.
    QAction *autoscroll = t.action("mnuAutoscroll");
    const bool before = t.w->session().options.AutoScrollLoading;
    autoscroll->trigger();
    QCOMPARE(t.w->session().options.AutoScrollLoading, !before);
    QCOMPARE(t.store.read(Settings, AutoScrollLoading), !before ? QStringLiteral("True") : QStringLiteral("False"));
    // SetRedraw(false) marks the list as batching; the command then changes neither the option nor
    // its check mark.
    t.g(0).SetRedraw(false);
    autoscroll->trigger();
    QCOMPARE(t.w->session().options.AutoScrollLoading, !before);
    QCOMPARE(autoscroll->isChecked(), !before);
    t.g(0).SetRedraw(true);
}

void TestMainWindow::tickedOptionsHoldThroughAnOpen_data()
{
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("on");
    // The clicks are triggered in order; item is the menu entry checked after the open, key is the
    // stored setting, and on is the state both should have.
    QTest::newRow("add new entry") << QStringList{"mnuAddNew"} << "mnuAddNew" << AddNewEntry << true;
    QTest::newRow("prompt when adding") << QStringList{"mnuAddNew", "mnuPrompt"} << "mnuPrompt" << PromptIFAdd << true;
    QTest::newRow("path panel") << QStringList{"mnuPanel"} << "mnuPanel" << ViewPanelPath << true;
    // Unticking "Disable opposite synchronize" clears the prompt option
    // under it: cleared it stays, or F5 would copy newer targets back
    // unasked.
    QTest::newRow("opposite prompt cleared with its parent")
        << QStringList{"mnuNoPromptOpposite", "mnuNotNewer", "mnuNotNewer"} << "mnuNoPromptOpposite"
        << DisablePromptOppositeSynchro << false;
    QTest::newRow("prompt cleared with add new entry")
        << QStringList{"mnuAddNew", "mnuPrompt", "mnuAddNew"} << "mnuPrompt" << PromptIFAdd << false;
}

void TestMainWindow::tickedOptionsHoldThroughAnOpen()
{
    // An open reads the options from the store again: what the menu shows
    // is still in force after it, and is what Exit leaves stored.
    QFETCH(QStringList, clicks);
    QFETCH(QString, item);
    QFETCH(QString, key);
    QFETCH(bool, on);
    Window t;
    for (const QString &name : clicks)
        t.action(name.toLatin1().constData())->trigger();
    const QString path = t.files.create("list.syn", "[Files]\r\n/s/a=/t/a\r\n");
    QVERIFY(t.w->OpenTemplate(path));
    const ProgramOptions &o = t.w->session().options;
    // Maps each key to its option in memory, so each row checks only its own flag.
    const std::pair<QString, const bool *> flags[] = {{AddNewEntry, &o.AddNewEntry},
                                                      {PromptIFAdd, &o.PromptIFAdd},
                                                      {ViewPanelPath, &o.ViewPanelPath},
                                                      {DisablePromptOppositeSynchro, &o.DisablePromptOppositeSynchro}};
    for (const auto &[name, flag] : flags) {
        if (name == key)
            QCOMPARE(*flag, on);
    }
    QCOMPARE(t.action(item.toLatin1().constData())->isChecked(), on);
    if (key == ViewPanelPath) {
        QVERIFY(t.w->pathPanel()->isVisible());
        // Blue, to check that the panel colour is written at close as &HFF0000&, blue first.
        t.w->pathPanel()->PanelBC = QColor(0, 0, 255);
    }
    QVERIFY(t.w->close());
    // TextToBoolean reads the stored text back as a flag.
    QCOMPARE(TextToBoolean(t.store.read(Settings, key)), on);
    if (key == ViewPanelPath)
        QCOMPARE(t.store.read(Settings, PanelBackground), QStringLiteral("&HFF0000&"));
}

void TestMainWindow::templateOptionsShowInTheMenu()
{
    // A template's own settings are in force, and shown, while it is open;
    // they stay its own: the program's options are not changed by them.
    Window t;
    // The program's own prompt option, stored before the template opens.
    t.store.write(Settings, PromptIFAdd, QStringLiteral("True"));
    const QString path = t.files.create("list.syn", "[Settings]\r\nAddNewEntry=True\r\nSortList=True\r\n[Files]\r\n/s/a=/t/a\r\n");
    QVERIFY(t.w->OpenTemplate(path));
    QVERIFY(t.w->session().options.AddNewEntry);
    QVERIFY(t.action("mnuAddNew")->isChecked());
    // Prompt is enabled because the template turns AddNewEntry on.
    QVERIFY(t.action("mnuPrompt")->isEnabled());
    QVERIFY(t.action("mnuSort")->isChecked());
    // Its own option turned off and on: the program's prompt flag stays.
    t.action("mnuAddNew")->trigger();
    t.action("mnuAddNew")->trigger();
    QVERIFY(t.w->session().options.AddNewEntry);
    // The template's option changes only in memory: AddNewEntry is not written to the program's
    // store, and the program's prompt flag is not cleared by the toggle, unlike in
    // tickedOptionsHoldThroughAnOpen.
    QCOMPARE(t.store.read(Settings, AddNewEntry), QString());
    QCOMPARE(t.store.read(Settings, PromptIFAdd), QStringLiteral("True"));

    // Unticked while it is open: the template's own setting changes.
    t.action("mnuSort")->trigger();
    QVERIFY(!t.w->session().options.SortList);
    QVERIFY(t.w->session().document.Modified);
    QCOMPARE(t.store.read(Settings, SortList), QString());
    // Close asks to save the modified template, and Yes writes it.
    onNextDialog<QMessageBox>([](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); });
    t.action("mnuClose")->trigger();
    // The saved file keeps AddNewEntry, now says SortList false, and still lists the item.
    QCOMPARE(t.files.read("list.syn"),
             QByteArray("[Settings]\r\nAddNewEntry=true\r\nSortList=false\r\n[Files]\r\n1>/s/a=/t/a\r\n"));

    // Closed: the program's own options again, and Exit keeps them.
    QVERIFY(!t.w->session().options.AddNewEntry);
    QVERIFY(!t.action("mnuAddNew")->isChecked());
    QVERIFY(!t.action("mnuPrompt")->isEnabled());
    QVERIFY(t.w->close());
    // Exit writes neither option to the program's store.
    QCOMPARE(t.store.read(Settings, AddNewEntry), QString());
    QCOMPARE(t.store.read(Settings, SortList), QString());
}

void TestMainWindow::saveAsNamesANewList()
{
    Window t(2);
    // No path but two items: Save As is still enabled.
    t.w->session().document.CurrentTemplatePath.clear();
    emit t.w->findChild<QMenu *>("mnuFile")->aboutToShow();
    QVERIFY(t.action("mnuSaveas")->isEnabled());
    const QString path = t.files.file("new.syn");
    onNextDialog<QFileDialog>([&](QFileDialog *d) {
        d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(path);
        static_cast<QDialog *>(d)->accept();
    });
    t.action("mnuSaveas")->trigger();
    // Save As names the template by the chosen path and writes the items into it.
    QCOMPARE(t.w->session().document.CurrentTemplatePath, path);
    QVERIFY(t.files.read("new.syn").contains("/src/f1.txt"));
}

void TestMainWindow::startInTheSynchronizeMenu()
{
    Window t;
    t.oneNewerSource();
    QAction *start = t.action("mnuStart");
    QVERIFY(start);
    QVERIFY(start->text().endsWith(QStringLiteral("\tF5")));
    // The menu updates its actions before it shows, which enables Start here.
    emit t.w->findChild<QMenu *>("mnuSynchronize")->aboutToShow();
    QVERIFY(start->isEnabled());
    start->trigger();
    // The newer source has been copied over the target.
    QCOMPARE(t.files.read("t/a.txt"), QByteArray("new"));
}

void TestMainWindow::watchForChangesFollowsTheOpenTemplate()
{
    Window t;
    const qint64 t0 = 1700000000LL * 1000000000LL;
    t.files.create("s/a.txt", "old", t0);
    t.files.create("t/a.txt", "old", t0);
    // One item pairs s/a.txt with t/a.txt; both have the same time, so nothing is out of step at
    // the open.
    const QString item = t.files.file("s/a.txt") + u'=' + t.files.file("t/a.txt");
    const QString watched = t.files.create("w.syn", ("[Settings]\r\nWatchChanges=true\r\n[Files]\r\n" + item + "\r\n").toUtf8());
    const QString plain = t.files.create("p.syn", ("[Files]\r\n" + item + "\r\n").toUtf8());
    QAction *watch = t.action("mnuWatch");
    QVERIFY(watch && watch->isCheckable() && !watch->isChecked());

    // Its check mark comes with the template, and the window watches.
    QVERIFY(t.w->OpenTemplate(watched));
    QVERIFY(watch->isChecked());
    QVERIFY(t.w->listWatch().isOn());
    // Two folders: the source's and the target's.
    QCOMPARE(t.w->listWatch().watchedFolders(), 2);
    // A save is copied by the event loop alone: no key, no question.
    t.files.create("s/a.txt", "saved", t0 + 60'000'000'000LL);
    QTRY_COMPARE_WITH_TIMEOUT(t.files.read("t/a.txt"), QByteArray("saved"), 10000);
    // The automatic copy does not mark the template modified.
    QVERIFY(!t.w->session().document.Modified);

    // Another template without it: not watched.
    QVERIFY(t.w->OpenTemplate(plain));
    QVERIFY(!watch->isChecked());
    QVERIFY(!t.w->listWatch().isOn());
    // Checked from the menu: kept in that template, which is then to be saved.
    emit t.w->findChild<QMenu *>("mnuSynchronize")->aboutToShow();
    // Checking it from the menu starts watching and stores the flag in the open template's
    // settings, which marks the template modified.
    watch->trigger();
    QVERIFY(t.w->listWatch().isOn());
    QCOMPARE(t.w->session().document.Settings.WatchChanges, std::optional<bool>(true));
    QVERIFY(t.w->session().document.Modified);
}

void TestMainWindow::f5StartsARun()
{
    Window t;
    t.oneNewerSource();
    t.w->view(0)->setFocus();
    // One item is no range: no report to answer.
    QTest::keyClick(t.w->view(0), Qt::Key_F5);
    QCOMPARE(t.files.read("t/a.txt"), QByteArray("new"));
    // The Start button gets its caption back once the run is over.
    QCOMPARE(t.w->findChild<QPushButton *>("btnStart")->text(), QStringLiteral("Start"));
}

void TestMainWindow::runShowsItemsDoneTimeLeftAndDuration()
{
    Window t;
    SyncLists &l = t.w->session().lists;
    for (int i = 1; i <= 3; ++i) {
        const QString name = QStringLiteral("f%1.txt").arg(i);
        // Only sources are created; the empty t folder makes each item a new entry.
        t.files.create("s/" + name, "new", 1750000000LL * 1000000000LL);
        l.SourceGrid.AddItem(SourceRowText(t.files.file("s") + u'/', name, ""));
        l.TargetGrid.AddItem(TargetRowText(t.files.file("t") + u'/', t.files.file("s") + u'/', name, ""));
        l.SourceGrid.SetPictureAt(i, SourceCol::Check, CheckedPicture());
    }
    QDir().mkpath(t.files.file("t"));
    t.w->port().EnableStart(true);
    auto *line = t.w->findChild<QLabel *>("lblRunStatus");
    // The run status line is hidden outside a run.
    QVERIFY(line && !line->isVisible());
    // The report comes while the run is still under way: the line shows
    // the last item, and the report how long it all took.
    QString shown, report;
    bool visible = false;
    // The report box arrives while the run is still on, so the handler records the status line as
    // it is at that moment.
    onNextDialog<QMessageBox>([&](QMessageBox *box) {
        visible = line->isVisible();
        shown = line->text();
        report = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    t.w->findChild<QPushButton *>("btnStart")->click();
    QVERIFY(visible);
    QCOMPARE(shown, QStringLiteral("3 of 3 items"));
    // The report has two spaces after the count and after "Time taken:", and ends with the time in
    // seconds.
    QVERIFY2(report.contains(QStringLiteral("3  files new entry, added.\n\nTime taken:  ")), qPrintable(report));
    QVERIFY(report.endsWith(QStringLiteral(" s.")));
    // The line is gone once the report is answered and the run ends.
    QVERIFY(!line->isVisible());
    QCOMPARE(t.files.read("t/f3.txt"), QByteArray("new"));
}

void TestMainWindow::synchronizeMenuCaptions()
{
    Window t(4);
    auto *menu = t.w->findChild<QMenu *>("mnuSynchronize");
    t.w->view(0)->clearFocus();
    t.w->view(1)->clearFocus();
    // A marker caption, so that any rewrite would show.
    t.action("mnuOnlyThis")->setText(QStringLiteral("unchanged"));
    emit menu->aboutToShow();
    // Neither list has the focus: the Source List gets it, nothing else changes.
    QTRY_VERIFY(t.w->view(0)->hasFocus());
    QCOMPARE(t.action("mnuOnlyThis")->text(), QStringLiteral("unchanged"));

    t.g(1).SetSelection(2, 0, 3, 5);
    t.w->view(1)->setFocus();
    QTRY_VERIFY(t.w->view(1)->hasFocus());
    emit menu->aboutToShow();
    // With rows 2 to 3 selected in the focused Target List, the caption names f3.txt, the row
    // where the selection ends.
    QCOMPARE(t.action("mnuOnlyThis")->text(), QStringLiteral("Synchronize &only \"f3.txt\""));
    // A two-row selection enables the commands for selected items and for this item to the last.
    QVERIFY(t.action("mnuSyncSel")->isEnabled());
    QVERIFY(t.action("mnuThisToLast")->isEnabled());
    QVERIFY(t.action("mnuRefresh")->isEnabled());

    t.g(1).SetSelection(4, 0, 4, 5);
    emit menu->aboutToShow();
    QVERIFY(!t.action("mnuSyncSel")->isEnabled());
    QVERIFY(!t.action("mnuThisToLast")->isEnabled()); // the last row
}

void TestMainWindow::fileCommandsActOnTheRightList()
{
    Window t(3);
    // FakeShell records what would be opened instead of opening it.
    FakeShell shell;
    t.w->setShellService(&shell);
    // The popup was last used over the Target List; the menu bar acts on
    // the focused list all the same.
    t.w->session().events.PopupSource = QStringLiteral("T");
    t.w->port().FocusList(MainWindow::SourceList);
    QTRY_COMPARE(t.w->port().FocusedList(), int(MainWindow::SourceList));
    // /src must not exist, so Open Folder reports the path as not found.
    QVERIFY(!QDir(QStringLiteral("/src")).exists());
    QString said;
    onNextDialog<QMessageBox>([&](QMessageBox *b) {
        said = b->windowTitle() + u'|' + b->text();
        b->accept();
    });
    t.action("mnuFolder")->trigger();
    // The menu bar entry used the focused Source List's folder, /src/, and cleared the popup's
    // list.
    QCOMPARE(said, QStringLiteral("Open Folder|/src/\n\nPath not found."));
    QCOMPARE(t.w->session().events.PopupSource, QString());

    // With real files: the popup's entry keeps its list.
    const QString target = t.files.create("dst/f1.txt", "x");
    t.g(1).SetTextMatrix(1, TargetCol::Path, t.files.file("dst/"));
    t.w->session().events.PopupSource = QStringLiteral("T");
    // The popup's entry uses the list set as PopupSource, T, and opens the target folder through
    // the shell.
    t.action("mnuFolder2")->trigger();
    QCOMPARE(shell.opened, QStringList{t.files.file("dst/")});
    // Ctrl + left click runs Execute File on the focused list's item.
    QApplication::setActiveWindow(t.w.get());
    t.w->port().FocusList(MainWindow::TargetList);
    QTRY_COMPARE(t.w->port().FocusedList(), int(MainWindow::TargetList));
    // Row 1 of the Target List now points at dst/f1.txt, which Execute File opens through the
    // shell.
    QTest::mouseClick(t.viewport(1), Qt::LeftButton, Qt::ControlModifier, t.cell(1, 1, 4));
    QCOMPARE(shell.opened.last(), target);
}

void TestMainWindow::legendFromTheHeaderAndListColours()
{
    Window t(2);
    QString opened;
    onNextDialog<LegendDialog>([&](LegendDialog *d) {
        opened = d->windowTitle();
        d->reject();
    });
    // Header column 2 of the Source List opens the legend.
    QTest::mouseClick(t.w->view(0)->horizontalHeader()->viewport(), Qt::LeftButton, {}, t.header(0, 2));
    QCOMPARE(opened, QStringLiteral("Legenda"));

    QString title;
    onNextDialog<QColorDialog>([&](QColorDialog *d) {
        title = d->windowTitle();
        d->setCurrentColor(QColor(0, 0, 128));
        d->accept();
    });
    // The Target List fore colour is shown in the grid, kept in the session and stored blue first:
    // Rgb(0, 0, 128) as &H800000&.
    t.action("mnuFCt")->trigger();
    QCOMPARE(title, QStringLiteral("Set Target List forecolor"));
    QCOMPARE(t.g(1).ForeColor(), Rgb(0, 0, 128));
    QCOMPARE(t.w->session().colors.NormalForeColor[1], Rgb(0, 0, 128));
    QCOMPARE(t.store.read(Settings, NormalForeColorTarget), QStringLiteral("&H800000&"));
    // The Source List keeps its own colour.
    QCOMPARE(t.g(0).ForeColor(), t.w->session().colors.NormalForeColor[0]);
}

void TestMainWindow::pathPanelFollowsTheSelection()
{
    Window t(4);
    PathPanel *panel = t.w->pathPanel();
    QVERIFY(!panel->isVisible());
    QAction *view = t.action("mnuPanel");
    // The View menu's Path panel command shows the panel and sets the option.
    view->trigger();
    QVERIFY(view->isChecked());
    QVERIFY(panel->isVisible());
    QVERIFY(t.w->session().options.ViewPanelPath);
    // Above the main window only: not over other programs or dialogs.
    QVERIFY(!(panel->windowFlags() & Qt::WindowStaysOnTopHint));
    QCOMPARE(panel->parentWidget(), t.w.get());
    QVERIFY(panel->windowFlags() & Qt::FramelessWindowHint);

    // A click on a Target List row shows its full path in its status colours.
    QTest::mouseClick(t.viewport(1), Qt::LeftButton, {}, t.cell(1, 3, 4));
    // The fill's target files do not exist, and the panel shows them in the missing colours; a
    // source row has no status colour and uses the panel's own background.
    QCOMPARE(panel->lastText(), QStringLiteral("/dst/f3.txt"));
    QCOMPARE(panel->backColor(), ToQColor(t.w->session().colors.MissingBackColor));
    QTest::mouseClick(t.viewport(0), Qt::LeftButton, {}, t.cell(0, 2, 4));
    QCOMPARE(panel->lastText(), QStringLiteral("/src/f2.txt"));
    QCOMPARE(panel->backColor(), panel->PanelBC);

    // Hidden from its own menu: the top edge is kept and comes back.
    panel->move(panel->x(), 333);
    // The panel's own Hide entry unticks the View command, clears the option and stores the
    // panel's top edge.
    panel->findChild<QAction *>(QStringLiteral("mnuHide"))->trigger();
    QVERIFY(!panel->isVisible());
    QVERIFY(!view->isChecked());
    QVERIFY(!t.w->session().options.ViewPanelPath);
    const int tpp = t.w->twipsPerPixel();
    // 333 pixels, stored as 333 times the twips per pixel.
    QCOMPARE(t.store.read(PanelWindow, Top), QString::number(333 * tpp));
    // Shown again, it shows the item selected meanwhile, in its colours.
    QTest::mouseClick(t.viewport(1), Qt::LeftButton, {}, t.cell(1, 3, 4));
    view->trigger();
    QVERIFY(panel->isVisible());
    QCOMPARE(panel->y(), 333);
    QCOMPARE(panel->lastText(), QStringLiteral("/dst/f3.txt"));
    QCOMPARE(panel->backColor(), ToQColor(t.w->session().colors.MissingBackColor));
    t.w->resize(t.w->width() + 20, t.w->height());
    // Resizing the window does not move the panel off its top edge.
    QTRY_COMPARE(panel->y(), 333);
    // It hides and comes back with the window.
    t.w->showMinimized();
    QTRY_VERIFY(!panel->isVisible());
    t.w->showNormal();
    QTRY_VERIFY(panel->isVisible());
}

void TestMainWindow::pathPanelSettingsAtLoadAndExit()
{
    TestFiles files;
    LocalFileSystem fs;
    SettingsStore store(files.file("Corvel.conf"));
    // Colours are &H hex with blue first: &HFF& is red and &HFF0000& blue.
    store.write(Settings, PanelBackground, "&HFF&");
    store.write(Settings, PanelForecolor, "&HFF0000&");
    store.write(Settings, PanelFontName, "DejaVu Serif");
    // The font size uses a comma as its decimal separator: 11,25 is 11.25 points.
    store.write(Settings, PanelFontSize, "11,25");
    store.write(Settings, PanelFontBold, "True");
    ProgramOptions options;
    options.ViewPanelPath = true;
    MainWindow w(fs, store, options);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    PathPanel *panel = w.pathPanel();
    QVERIFY(w.findChild<QAction *>("mnuPanel")->isChecked());
    QTRY_VERIFY(panel->isVisible());
    QCOMPARE(panel->PanelBC, QColor(255, 0, 0));
    QCOMPARE(panel->PanelFC, QColor(0, 0, 255));
    QCOMPARE(panel->PanelFont.family(), QStringLiteral("DejaVu Serif"));
    QCOMPARE(panel->PanelFont.pointSizeF(), 11.25);
    QVERIFY(panel->PanelFont.bold());
    QVERIFY(!panel->PanelFont.italic());
    // Its bottom edge on the bottom of the lists' header row.
    const int headerBottom = w.view(0)->mapToGlobal(QPoint(0, w.view(0)->horizontalHeader()->height())).y();
    QVERIFY(std::abs(panel->y() + panel->height() - headerBottom) <= 1);

    panel->PanelFont.setItalic(true);
    panel->move(panel->x(), 200);
    // Closing the window hides the panel and writes its settings, italic included.
    QVERIFY(w.close());
    QVERIFY(!panel->isVisible());
    const int tpp = w.twipsPerPixel();
    QCOMPARE(store.read(PanelWindow, Top), QString::number(200 * tpp));
    QCOMPARE(store.read(Settings, PanelBackground), QStringLiteral("&HFF&"));
    QCOMPARE(store.read(Settings, PanelFontName), QStringLiteral("DejaVu Serif"));
    // Compared as a number after turning the comma into a point, however the size was written.
    QCOMPARE(TextToNumber(store.read(Settings, PanelFontSize).replace(u',', u'.')), 11.25);
    QCOMPARE(store.read(Settings, PanelFontItalic), QStringLiteral("True"));
    QCOMPARE(store.read(Settings, ViewPanelPath), QStringLiteral("True"));
}

void TestMainWindow::pathPanelShowsOverItsWindowAtStart()
{
    // A window manager stacks a panel mapped before its owner under it: the
    // panel waits until the window is on the screen.
    struct FirstShow : QObject
    {
        bool seen = false;
        bool ownerExposed = false;
        // Records, at the panel's first Show event, whether its owner window was already exposed.
        bool eventFilter(QObject *o, QEvent *e) override
        {
            auto *panel = qobject_cast<PathPanel *>(o);
            if (panel && e->type() == QEvent::Show && !seen) {
                seen = true;
                QWidget *owner = panel->parentWidget();
                ownerExposed = owner->windowHandle() && owner->windowHandle()->isExposed();
            }
            // Never filters anything out.
            return false;
        }
    } firstShow;
    // Installed on the application, so it sees the panel's events from the moment the panel is
    // created.
    qApp->installEventFilter(&firstShow);
    TestFiles files;
    LocalFileSystem fs;
    SettingsStore store(files.file("Corvel.conf"));
    const QString path = files.create("list.syn", "[Files]\r\n/src/a.txt=/dst/a.txt\r\n");
    store.write(Settings, ViewPanelPath, QStringLiteral("True"));
    ProgramOptions options;
    options.ViewPanelPath = true;
    MainWindow w(fs, store, options);
    QVERIFY(w.OpenTemplate(path));
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY(w.pathPanel()->isVisible());
    qApp->removeEventFilter(&firstShow);
    QVERIFY(firstShow.seen);
    QVERIFY(firstShow.ownerExposed);
    // The panel's window is transient for the main window, which ties its stacking to that window.
    QCOMPARE(w.pathPanel()->windowHandle()->transientParent(), w.windowHandle());
    // It shows the item selected while it waited.
    QCOMPARE(w.pathPanel()->lastText(), QStringLiteral("/src/a.txt"));
}

void TestMainWindow::pathPanelShowsWhatTheListsHold()
{
    // An item whose target is newer, shown in the panel in those colours.
    Window t;
    QVERIFY(t.openNewerTarget());
    PathPanel *panel = t.w->pathPanel();
    t.action("mnuPanel")->trigger();
    QVERIFY(panel->isVisible());
    QTest::mouseClick(t.viewport(1), Qt::LeftButton, {}, t.cell(1, 1, 4));
    const StatusColors &c = t.w->session().colors;
    QCOMPARE(panel->lastText(), t.files.file("t/a.txt"));
    QCOMPARE(panel->backColor(), ToQColor(c.NewerBackColor));

    // Keep Target puts the pair in step: the panel says so.
    t.w->session().events.PopupSource = QStringLiteral("T");
    // Keep Target, from the Target List, copies the newer target back over the source.
    t.action("mnuKeepTarget2")->trigger();
    QCOMPARE(t.files.read("s/a.txt"), QByteArray("newer"));
    // The date column no longer holds a bracketed status text.
    QVERIFY(!t.g(1).TextMatrix(1, TargetCol::Date).startsWith(u'('));
    QTRY_COMPARE(panel->backColor(), panel->PanelBC);
    QCOMPARE(panel->lastText(), t.files.file("t/a.txt"));

    // Closed: no template, no path.
    t.action("mnuClose")->trigger();
    // Close empties the lists; the panel stays visible, with no text.
    QCOMPARE(t.w->session().lists.ItemCount(), 0);
    QTRY_COMPARE(panel->lastText(), QString());
    QCOMPARE(panel->backColor(), panel->PanelBC);
    QVERIFY(panel->isVisible());
}

// The status cells' tips, the path panel and Why? give the item's reason,
// read from the files as they are now.
void TestMainWindow::whySaysWhatTheStatusMeans()
{
    Window t;
    QVERIFY(t.openNewerTarget());
    // 1750000000 - 1700000000 = 50,000,000 s, which is 578 days and 60,800 s, so 578 d 16 h once
    // the rest is dropped.
    const QString newer =
        QStringLiteral("The target is 578 d 16 h newer than the source (beyond the 3 s tolerance).");
    // The same reason is the tip of both status columns and of the target date.
    QCOMPARE(t.w->view(1)->cellToolTip(1, TargetCol::Status), newer);
    QCOMPARE(t.w->view(1)->cellToolTip(1, TargetCol::Date), newer);
    QCOMPARE(t.w->view(0)->cellToolTip(1, SourceCol::Status), newer);
    // The path column still shows the path.
    QCOMPARE(t.w->view(1)->cellToolTip(1, TargetCol::Path), t.files.file("t/a.txt"));

    PathPanel *panel = t.w->pathPanel();
    t.action("mnuPanel")->trigger();
    QTest::mouseClick(t.viewport(1), Qt::LeftButton, {}, t.cell(1, 1, 4));
    QCOMPARE(panel->lastText(), t.files.file("t/a.txt"));
    QCOMPARE(panel->lastReason(), newer);

    QStringList shown;
    // For the size cells, the source holds old, 3 bytes, and the target holds newer, 5 bytes.
    onNextDialog<WhyDialog>([&](WhyDialog *d) {
        shown << d->windowTitle() << d->cell(QStringLiteral("Size"), 0) << d->cell(QStringLiteral("Size"), 1)
              << d->cell(QStringLiteral("Path"), 1) << d->decision() << d->sentence();
        d->reject();
    });
    t.w->session().events.PopupSource = QStringLiteral("T");
    t.action("mnuWhy2")->trigger();
    QCOMPARE(shown, (QStringList{QStringLiteral("Why?"), QStringLiteral("3 bytes"), QStringLiteral("5 bytes"),
                                 t.files.file("t/a.txt"),
                                 QStringLiteral("Copy the newer target back to the source, when allowed."), newer}));

    // Edited on the disk: the reason is of the files now, before any refresh.
    t.files.create("s/a.txt", "newest!", 1760000000LL * 1000000000LL);
    QCOMPARE(t.w->view(1)->cellToolTip(1, TargetCol::Status),
             QStringLiteral("The source is 115 d 17 h newer than the target (beyond the 3 s tolerance): it goes over "
                            "the target."));
}

void TestMainWindow::cutCellsShowAnEllipsisAndTheFullPath()
{
    Window t(1);
    // A folder far too long for a path column 1200 wide.
    const QString folder = QStringLiteral("/home/user/") + QString(40, u'x') + QStringLiteral("/the-end/");
    t.g(0).SetTextMatrix(1, SourceCol::Path, folder);
    t.g(0).SetColWidth(SourceCol::Path, 1200);
    GridView *v = t.w->view(0);
    const QString shown = v->shownText(1, SourceCol::Path);
    // The path column drops its start: an ellipsis, then the tail that still fits.
    QVERIFY2(shown.startsWith(QChar(0x2026)) && shown.endsWith(QStringLiteral("/the-end/")), qPrintable(shown));
    // The tip gives the full path: folder and file.
    QCOMPARE(v->cellToolTip(1, SourceCol::Path), folder + QStringLiteral("f1.txt"));
    // The stored text is unchanged; a cell that fits has no tool tip.
    QCOMPARE(t.g(0).TextMatrix(1, SourceCol::Path), folder);
    QCOMPARE(v->shownText(1, SourceCol::File), QStringLiteral("f1.txt"));
    QCOMPARE(v->cellToolTip(1, SourceCol::File), QString());
    // Other columns keep their start.
    t.g(0).SetColWidth(SourceCol::Date, 300);
    // The date column, set to 300, is cut at its end instead.
    QVERIFY(v->shownText(1, SourceCol::Date).endsWith(QChar(0x2026)));
    QCOMPARE(v->cellToolTip(1, SourceCol::Date), t.g(0).TextMatrix(1, SourceCol::Date));
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
