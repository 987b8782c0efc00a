/*
 * Drives the list commands (remove, check, select all, sort) on a session fixture whose port
 * stands in for the user interface. The port queues answers for prompts, records messages,
 * progress percents and status texts, and keeps the enabled state of buttons and menus. Each test
 * builds items, sets the grids' selection and the focused list, and calls one command. It then
 * checks both grids, the file lists behind them, the document's Modified flag and what the port
 * recorded. A removal that prompts needs its answer queued first.
 */
#include "SessionFixture.h"
#include "synclist/ListCommands.h"

#include <QTest>

namespace {

// A session with items /s/1.../s/n paired with /t/1.../t/n.
struct Lists : SessionFixture
{
    // Item i pairs /s/i with /t/i and is checked when i is odd, so Lists(5) checks 1, 3 and 5.
    // Modified is cleared after build so each test sees only what its command changes.
    explicit Lists(int n)
    {
        for (int i = 1; i <= n; ++i)
            addItem(QStringLiteral("/s/%1").arg(i), QStringLiteral("/t/%1").arg(i), i % 2 == 1);
        build();
        session.document.Modified = false;
    }
    QStringList targets() const
    {
        QStringList out;
        // Row 0 is skipped, so rows 1..Rows()-1 are the items; column 4 holds the short name that
        // is compared with sourceFiles().
        for (int r = 1; r < session.lists.TargetGrid.Rows(); ++r)
            out << session.lists.TargetGrid.TextMatrix(r, 4);
        return out;
    }
    // first may be larger than last, as a bottom-up drag gives. In these tests focusedList 0 is
    // the Source List and 1 the Target List.
    void select(int list, int first, int last)
    {
        // The lists mirror each other's selection.
        session.lists.SourceGrid.SetSelection(first, 0, last, 5);
        session.lists.TargetGrid.SetSelection(first, 0, last, 5);
        port.focusedList = list;
    }
};

} // namespace

class TestListCommands : public QObject
{
    Q_OBJECT

private slots:
    void removeOneItem_data();
    void removeOneItem();
    void removeTheOnlyItems();
    void removeSeveralItems();
    void cancelARemoval();
    void selectedRangeNeedsAList();
    void checkInvertsEachItem();
    void selectAll();
    void sortKeepsPairsTogether();
};

// Each row gives the list, the row removed, the names left and the row selected afterwards. For
// example, removing row 4 of 4 leaves three rows and moves the selection up to row 3.
void TestListCommands::removeOneItem_data()
{
    QTest::addColumn<int>("list");
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<int>("selected");
    QTest::newRow("a middle row: the next moves up") << 0 << 2 << QStringList{"1", "3", "4"} << 2;
    QTest::newRow("the last row: the one above") << 0 << 4 << QStringList{"1", "2", "3"} << 3;
    QTest::newRow("from the Target List") << 1 << 1 << QStringList{"2", "3", "4"} << 1;
}

void TestListCommands::removeOneItem()
{
    QFETCH(int, list);
    QFETCH(int, row);
    QFETCH(QStringList, left);
    QFETCH(int, selected);
    Lists f(4);
    f.select(list, row, row);
    f.port.answer(Msg::Yes);
    RemoveCommand(f.session);
    // There is one prompt, and it names the source path even when the row is removed from the
    // Target List: the third row expects /s/1.
    QCOMPARE(f.port.messages.size(), 1);
    QCOMPARE(f.port.messages[0].text,
             QStringLiteral("Filename: /s/%1\r\rAre you sure you want to remove selected item ?").arg(row));
    QCOMPARE(f.port.messages[0].flags, Msg::Question | Msg::YesNo | Msg::DefaultButton2);
    QCOMPARE(f.port.messages[0].title, QStringLiteral("Remove Item"));
    QCOMPARE(f.sourceFiles(), left);
    QCOMPARE(f.targets(), left);
    QVERIFY(!f.session.lists.SourceFiles.Contains(QStringLiteral("/s/%1").arg(row)));
    QVERIFY(!f.session.lists.TargetFiles.Contains(QStringLiteral("/t/%1").arg(row)));
    QCOMPARE(f.session.lists.SourceGrid.Row(), selected);
    QCOMPARE(f.session.lists.TargetGrid.Row(), selected);
    QVERIFY(f.session.document.Modified);
    // After the removal, Exit, the sync menu and Start are enabled and Cancel is disabled.
    QVERIFY(f.port.exitEnabled && !f.port.cancelEnabled && f.port.syncMenuEnabled && f.port.startEnabled);

    // No keeps everything.
    f.port.answer(Msg::No);
    // The same command runs on the new selection, and the queued No makes it remove nothing.
    RemoveCommand(f.session);
    QCOMPARE(f.sourceFiles(), left);
    QVERIFY(f.port.allAnswered());
}

void TestListCommands::removeTheOnlyItems()
{
    // Removing the last two items one by one empties the list by its row
    // count; without a template the list is then unchanged.
    Lists f(2);
    // Set first so the check below shows that emptying the list clears Modified.
    f.session.document.Modified = true;
    for (int i = 0; i < 2; ++i) {
        f.select(0, 1, 1);
        f.port.answer(Msg::Yes);
        RemoveCommand(f.session);
    }
    // One row is left in each grid: row 0, which targets() skips.
    QCOMPARE(f.session.lists.SourceGrid.Rows(), 1);
    QCOMPARE(f.session.lists.TargetGrid.Rows(), 1);
    QVERIFY(!f.session.document.Modified);
    QCOMPARE(f.port.focusedList, 0);
    // Nothing to remove: no prompt.
    RemoveCommand(f.session);
    QVERIFY(f.port.allAnswered());
}

void TestListCommands::removeSeveralItems()
{
    Lists f(10);
    f.session.document.CurrentTemplatePath = QStringLiteral("/t.syn");
    // Rows 5..8 of the Target List are selected from 8 up. The four items go, leaving 1-4, 9 and
    // 10, and the selection lands on row 4.
    f.select(1, 8, 5); // selected bottom-up
    f.session.events.PopupSource = QStringLiteral("T");
    f.port.answer(Msg::Yes);
    // Cleared so that only this removal's percents are compared; four items step the bar down by
    // 25 from 100.
    f.port.percents.clear();
    RemoveCommand(f.session);
    QCOMPARE(f.port.messages[0].text, QStringLiteral("Are you sure you want to remove all selected items ?"));
    QCOMPARE(f.port.messages[0].title, QStringLiteral("Remove item(s)"));
    QCOMPARE(f.sourceFiles(), (QStringList{"1", "2", "3", "4", "9", "10"}));
    QCOMPARE(f.targets(), f.sourceFiles());
    QCOMPARE(f.session.lists.SourceGrid.Row(), 4);
    QCOMPARE(f.session.lists.TargetGrid.Row(), 4);
    // The bar ran down from 100 towards 0, then was cleared.
    QCOMPARE(f.port.percents, (QList<double>{100, 75, 50, 25, 0}));
    QVERIFY(f.session.document.Modified);
    // The views were told: their row count is the lists'.
    f.session.lists.SourceGrid.FlushPendingRows();
    QCOMPARE(f.session.lists.SourceGrid.rowCount(), 6);
}

void TestListCommands::cancelARemoval()
{
    Lists f(10);
    f.select(0, 1, 10);
    f.port.answer(Msg::Yes);
    // onYield runs each time the removal yields, and setting CancelRequested at the fourth yield
    // stops it. Ten rows were selected and 1..7 are left, so the removal runs from the last row up
    // and three items went before the cancel was seen.
    int yields = 0;
    f.port.onYield = [&] {
        if (++yields == 4)
            f.session.run.CancelRequested = true;
    };
    RemoveCommand(f.session);
    QCOMPARE(f.sourceFiles(), (QStringList{"1", "2", "3", "4", "5", "6", "7"}));
    QCOMPARE(f.targets(), f.sourceFiles());
    // Cancelling resets the request and the loading flag, and Start is enabled again.
    QVERIFY(!f.session.run.CancelRequested);
    QVERIFY(!f.session.run.ListLoading);
    QVERIFY(f.port.startEnabled);
}

void TestListCommands::selectedRangeNeedsAList()
{
    Lists f(3);
    // With no list focused, nothing is found and the given text is shown once.
    f.port.focusedList = -1;
    QVERIFY(!GetSelectedRange(f.session, Msg::Information, QStringLiteral("Pick."), QStringLiteral("T")).found);
    QCOMPARE(f.port.messages.size(), 1);
    QCOMPARE(f.port.messages[0].text, QStringLiteral("Pick."));
    // A popup from "S" picks the Source List without focus. The bottom-up selection 3..2 comes
    // back as first 2, last 3.
    f.session.events.PopupSource = QStringLiteral("S");
    f.session.lists.SourceGrid.SetSelection(3, 0, 2, 5);
    const SelectedRange r = GetSelectedRange(f.session, Msg::Information, QStringLiteral("Pick."), QStringLiteral("T"));
    QVERIFY(r.found);
    QCOMPARE(r.first, 2);
    QCOMPARE(r.last, 3);

    // An empty list gives no range and no message, even with a list focused.
    Lists empty(0);
    empty.port.focusedList = 0;
    QVERIFY(!GetSelectedRange(empty.session, Msg::Information, QStringLiteral("Pick."), QStringLiteral("T")).found);
    QVERIFY(empty.port.messages.isEmpty());
}

void TestListCommands::checkInvertsEachItem()
{
    Lists f(5); // 1, 3, 5 checked
    // Rows 2..4 are inverted one by one: 2 and 4 become checked and 3 unchecked. The Target List's
    // current row follows to 4.
    f.session.lists.SourceGrid.SetSelection(2, 0, 4, 5);
    CheckCommand(f.session);
    QCOMPARE((QList<bool>{f.session.lists.ItemChecked(1), f.session.lists.ItemChecked(2), f.session.lists.ItemChecked(3),
                          f.session.lists.ItemChecked(4), f.session.lists.ItemChecked(5)}),
             (QList<bool>{true, true, false, true, true}));
    QVERIFY(f.session.document.Modified);
    QCOMPARE(f.session.lists.TargetGrid.Row(), 4);
}

void TestListCommands::selectAll()
{
    Lists f(30);
    f.session.lists.SourceGrid.SetVisibleRows(10);
    f.session.lists.TargetGrid.SetVisibleRows(10);
    // Only the Target List is scrolled, to row 12, and it has focus; select all brings the Source
    // List to the same top row.
    f.session.lists.TargetGrid.SetTopRow(12);
    f.port.focusedList = 1;
    SelectAllCommand(f.session);
    for (GridModel *g : {&f.session.lists.SourceGrid, &f.session.lists.TargetGrid}) {
        QCOMPARE(g->Row(), 1);
        QCOMPARE(g->RowSel(), 30);
        QCOMPARE(g->ColSel(), 5);
    }
    QCOMPARE(f.session.lists.SourceGrid.TopRow(), 12);
}

void TestListCommands::sortKeepsPairsTogether()
{
    SessionFixture f;
    // The source paths sort as /s/A/x.txt, /s/a/y.txt, /s/b/a.txt, /s/b/z.txt, so the names come
    // out x, y, a, z. Each target path, renamed or rooted elsewhere, must follow its source, and
    // so must the unchecked state.
    f.addItem(QStringLiteral("/s/b/z.txt"), QStringLiteral("/t/b/z.txt"));
    f.addItem(QStringLiteral("/s/a/y.txt"), QStringLiteral("/t/a/renamed.txt"));
    f.addItem(QStringLiteral("/s/A/x.txt"), QStringLiteral("/u/x.txt"), false);
    f.addItem(QStringLiteral("/s/b/a.txt"), QStringLiteral("/t/b/a.txt"));
    f.build();
    SortLists(f.session);
    QCOMPARE(f.sourceFiles(), (QStringList{"x.txt", "y.txt", "a.txt", "z.txt"}));
    const SyncLists &l = f.session.lists;
    QCOMPARE(l.TargetPath(1), QStringLiteral("/u/x.txt"));
    QCOMPARE(l.TargetPath(2), QStringLiteral("/t/a/renamed.txt"));
    QCOMPARE(l.TargetPath(4), QStringLiteral("/t/b/z.txt"));
    QVERIFY(!l.ItemChecked(1));
    // Every Target List row carries its source's path, so a sort that moved only one grid fails
    // here.
    for (int r = 1; r <= 4; ++r)
        QCOMPARE(l.TargetGrid.TextMatrix(r, TargetCol::SourcePath), l.SourceGrid.TextMatrix(r, SourceCol::Path));
    QCOMPARE(f.port.statusTexts.filter(QStringLiteral("sorting")),
             (QStringList{"Please wait, sorting Source File List...", "Please wait, sorting Target File List..."}));
    QVERIFY(!f.port.statusVisible);
    QVERIFY(f.port.startButtonEnabled);

    // One item: nothing happens.
    SessionFixture one;
    one.addItem(QStringLiteral("/s/1"), QStringLiteral("/t/1"));
    one.build();
    SortLists(one.session);
    QVERIFY(one.port.statusTexts.filter(QStringLiteral("sorting")).isEmpty());
}

QTEST_MAIN(TestListCommands)
#include "tst_listcommands.moc"
