/*
 * Tests GridModel, a list of six-column text rows under a header row 0, through two faces at once:
 * its own grid calls, where data rows start at 1 and Rows() counts the header, and its Qt
 * item-model side, where model row r is grid row r + 1 and the header is served as headerData. Qt
 * Test runs each private slot as one test, and each _data slot feeds named rows of arguments to
 * the slot of the same name. Several tests turn SetRedraw off to check that the grid changes at
 * once while the views hear of inserts, removals and changes only on FlushPendingRows or when
 * redraw is turned back on.
 */
#include "RgbText.h"
#include "grid/GridModel.h"
#include "files/NumberedError.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QRandomGenerator>
#include <QTest>

namespace {

// Shared colours, compared with == against what the grid reports per cell.
constexpr Rgb Red{255, 0, 0}, Green{0, 255, 0}, Blue{0, 0, 255};

// Reads one column of every data row, starting at grid row 1 so the header is left out. The index
// into the result plus one is therefore the grid row.
QStringList column(const GridModel &g, int col)
{
    QStringList out;
    for (int r = 1; r < g.Rows(); ++r)
        out << g.TextMatrix(r, col);
    return out;
}

// Appends each string as one row; AddItem splits it into cells at tabs.
void fill(GridModel &g, const QStringList &rows)
{
    for (const QString &r : rows)
        g.AddItem(r);
}

} // namespace

class TestGridModel : public QObject
{
    Q_OBJECT

private slots:
    void addItemSplitsCellsAtTabs();
    void fullGridRefusesWithError7();
    void picturesComeBackByIdentity();
    void fillStyleAppliesToSelection();
    void selectionAndScrollState();
    void sort_data();
    void sort();
    void applyOrderMovesWholeRowsAndViewState();
    void redrawOffBatchesRowNotifications();
    void removeAndEmpty();
    void removalsFromTheBottomUpAreToldAsOneBlock();
    void modelContract();
    void cellsKeepWhatWasSetInAnyOrder();
    void manyColoursOverTime();
    void longTextsComeBackWhole_data();
    void longTextsComeBackWhole();
};

// Rows() is 1 before any AddItem because it counts the header. Beyond six pieces the extra text
// lands in no column, and short lines leave their later cells empty.
void TestGridModel::addItemSplitsCellsAtTabs()
{
    GridModel g(10);
    QCOMPARE(g.Rows(), 1);
    QCOMPARE(g.Cols(), 6);
    g.AddItem(QStringLiteral("\t\t\t/data/\ta.txt\t01/02/2024 10:00"));
    g.AddItem(QStringLiteral("x"));
    g.AddItem(QStringLiteral("0\t1\t2\t3\t4\t5\textra"));
    QCOMPARE(g.Rows(), 4);
    // The model side leaves the header out, so three added rows give rowCount 3 against Rows 4.
    QCOMPARE(g.rowCount(), 3);
    QCOMPARE(g.TextMatrix(1, 0), QString());
    QCOMPARE(g.TextMatrix(1, 3), QStringLiteral("/data/"));
    QCOMPARE(g.TextMatrix(1, 4), QStringLiteral("a.txt"));
    QCOMPARE(g.TextMatrix(1, 5), QStringLiteral("01/02/2024 10:00"));
    QCOMPARE(g.TextMatrix(2, 0), QStringLiteral("x"));
    QCOMPARE(g.TextMatrix(2, 5), QString());
    QCOMPARE(g.TextMatrix(3, 5), QStringLiteral("5"));
    // Model row 0 is grid row 1.
    QCOMPARE(g.data(g.index(0, 4)).toString(), QStringLiteral("a.txt"));

    g.SetTextMatrix(0, 3, QStringLiteral("Source Path"));
    // Texts set in grid row 0 come back to the views as horizontal header data.
    QCOMPARE(g.headerData(3, Qt::Horizontal).toString(), QStringLiteral("Source Path"));
    g.SetTextMatrix(2, 4, QStringLiteral("changed"));
    QCOMPARE(g.TextMatrix(2, 4), QStringLiteral("changed"));
    // Out-of-range reads are empty, not a crash.
    QCOMPARE(g.TextMatrix(99, 1), QString());
}

// Capacity 2 takes two rows; the third AddItem throws error number 7 and leaves the rows as they
// were.
void TestGridModel::fullGridRefusesWithError7()
{
    GridModel g(2);
    g.AddItem(QStringLiteral("a"));
    g.AddItem(QStringLiteral("b"));
    int number = 0;
    try {
        g.AddItem(QStringLiteral("c"));
    } catch (const NumberedError &e) {
        number = e.number();
    }
    QCOMPARE(number, 7);
    QCOMPARE(g.Rows(), 3);
    QCOMPARE(column(g, 0), (QStringList{"a", "b"}));
}

void TestGridModel::picturesComeBackByIdentity()
{
    // PictureKey is matched by address, so a copy with the same name must not count as the same
    // picture.
    const PictureKey checked{"checked"};
    const PictureKey alsoChecked = checked; // equal name, another object
    GridModel g(10);
    fill(g, {"a", "b"});
    g.SetRow(2);
    g.SetCol(1);
    g.SetCellPicture(&checked);
    // The test expects alignment value 4 to reach the views as Qt::AlignCenter, and cells without
    // a picture to stay left and vertically centred.
    g.SetCellPictureAlignment(4);
    QCOMPARE(g.CellPicture(), &checked);
    QVERIFY(g.PictureAt(2, 1) == &checked);
    QVERIFY(g.PictureAt(2, 1) != &alsoChecked);
    QVERIFY(g.PictureAt(1, 1) == nullptr);
    // The views see the picture's cell (model row 1) centred, its
    // neighbour above as text.
    QCOMPARE(g.data(g.index(1, 1), Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    QCOMPARE(g.data(g.index(0, 1), Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft | Qt::AlignVCenter));

    // Header pictures live in row 0, apart from the data rows.
    g.SetPictureAt(0, 1, &checked);
    QVERIFY(g.PictureAt(0, 1) == &checked);
    QVERIFY(g.PictureAt(1, 1) == nullptr);
    QVERIFY(g.PictureAt(2, 1) == &checked);
}

void TestGridModel::fillStyleAppliesToSelection()
{
    GridModel g(10);
    fill(g, {"a", "b", "c", "d"});
    // Arguments are row, col, rowSel, colSel: rows 2–3, columns 1–2, with the current cell at
    // (2,1).
    g.SetSelection(2, 1, 3, 2);
    // FillStyle 1 makes SetCellBackColor colour the whole selection; the loop checks that exactly
    // those four cells turned red.
    g.SetFillStyle(1);
    g.SetCellBackColor(Red);
    g.SetFillStyle(0);
    for (int r = 1; r <= 4; ++r)
        for (int c = 0; c < 6; ++c) {
            const bool inside = r >= 2 && r <= 3 && c >= 1 && c <= 2;
            QCOMPARE(g.BackColorAt(r, c) == Red, inside);
        }
    // Only the current cell with FillStyle 0.
    g.SetCellBackColor(Blue);
    QCOMPARE(g.BackColorAt(2, 1), Blue);
    QCOMPARE(g.BackColorAt(3, 2), Red);
    QCOMPARE(g.CellBackColor(), Blue);
    // Cells without their own colour show the list's colour; the views,
    // which paint it, are told to paint every cell again.
    QSignalSpy changed(&g, &QAbstractItemModel::dataChanged);
    g.SetBackColor(Green);
    QCOMPARE(g.BackColor(), Green);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed[0][0].toModelIndex(), g.index(0, 0));
    QCOMPARE(changed[0][1].toModelIndex(), g.index(3, 5));
    QCOMPARE(g.CellBackColor(), Blue);
    // Cell (4,4) has no colour of its own: BackColorAt is invalid, while CellBackColor falls back
    // to the list colour.
    g.SetSelection(4, 4, 4, 4);
    QVERIFY(!g.BackColorAt(4, 4).isValid());
    QCOMPARE(g.CellBackColor(), Green);
    g.SetForeColor(Blue);
    QCOMPARE(g.ForeColor(), Blue);
    // SetForeColor adds one more dataChanged.
    QCOMPARE(changed.count(), 2);
}

void TestGridModel::selectionAndScrollState()
{
    GridModel g(100);
    QSignalSpy sel(&g, &GridModel::SelChange);
    QSignalSpy scroll(&g, &GridModel::Scroll);
    g.SetVisibleRows(10);
    for (int i = 0; i < 30; ++i)
        g.AddItem(QString::number(i));
    // The header row is never current once there are data rows.
    QCOMPARE(g.Row(), 1);
    // Drops the SelChange signals from the appends so that only the calls below are counted.
    sel.clear();

    g.SetRow(5);
    QCOMPARE(g.Row(), 5);
    QCOMPARE(g.RowSel(), 5);
    g.SetRowSel(8);
    QCOMPARE(g.Row(), 5);
    QCOMPARE(g.RowSel(), 8);
    // SetRow and SetRowSel each emit one SelChange.
    QCOMPARE(sel.count(), 2);
    // Setting Row collapses the selection again.
    g.SetRow(7);
    QCOMPARE(g.RowSel(), 7);
    g.SetSelection(7, 0, 7, 5);
    QCOMPARE(g.ColSel(), 5);
    const int before = sel.count();
    g.SetSelection(7, 0, 7, 5);
    QCOMPARE(sel.count(), before); // no change, no event
    // Row is clamped to the last data row, 30.
    g.SetRow(500);
    QCOMPARE(g.Row(), 30);

    // With 10 visible rows and top row 1, rows 1–10 are visible.
    QCOMPARE(g.TopRow(), 1);
    QVERIFY(g.RowIsVisible(10));
    QVERIFY(!g.RowIsVisible(11));
    g.SetTopRow(15);
    QCOMPARE(g.TopRow(), 15);
    QCOMPARE(scroll.count(), 1);
    QVERIFY(g.RowIsVisible(15));
    QVERIFY(!g.RowIsVisible(14));
    // The header row counts as visible whatever the scroll.
    QVERIFY(g.RowIsVisible(0));
    // Cannot scroll past the last page.
    g.SetTopRow(1000);
    // The last page starts at 30 − 10 + 1 = 21.
    QCOMPARE(g.TopRow(), 21);

    // With heights 300 and 240, top row 21 sits at 300 and row 22 one step of 240 lower at 540.
    // Rows above the top go the other way: row 20 at 60, and row 19 at or above 0.
    g.SetRowHeights(300, 240);
    QCOMPARE(g.RowPos(0), 0);
    QCOMPARE(g.RowPos(21), 300);
    QCOMPARE(g.RowPos(22), 540);
    QCOMPARE(g.RowPos(20), 60);
    QVERIFY(g.RowPos(19) <= 0);
}

// Columns are the selected row range (first to last), the key columns (col to colSel), and the
// expected first column after sorting.
void TestGridModel::sort_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("col");
    QTest::addColumn<int>("colSel");
    QTest::addColumn<QStringList>("expectedCol0");

    // Worked case for columns 1 then 2: the "a"/"A" group d(3) and b(5) comes first, then the
    // "b"/"B" group c(1), a(2), e(4). That gives d b c a e.
    const QStringList rows{"e\tb\t4", "a\tB\t2", "d\ta\t3", "c\tb\t1", "b\tA\t5"};
    QTest::newRow("all rows by col 1 then 2: stable, case ignored")
        << rows << 1 << 5 << 1 << 2 << QStringList{"d", "b", "c", "a", "e"};
    QTest::newRow("by col 1 alone keeps file order of equals")
        << rows << 1 << 5 << 1 << 1 << QStringList{"d", "b", "e", "a", "c"};
    QTest::newRow("by col 0") << rows << 1 << 5 << 0 << 0 << QStringList{"a", "b", "c", "d", "e"};
    // Only rows 2–4 (a, d, c) are reordered; e and b stay in rows 1 and 5.
    QTest::newRow("only the selected rows") << rows << 2 << 4 << 0 << 0 << QStringList{"e", "a", "c", "d", "b"};
    QTest::newRow("selection given bottom-up") << rows << 4 << 2 << 0 << 0 << QStringList{"e", "a", "c", "d", "b"};
    // Key columns given as 2..1 sort the same as 1..2.
    QTest::newRow("columns given right to left") << rows << 1 << 5 << 2 << 1
                                                 << QStringList{"d", "b", "c", "a", "e"};
}

void TestGridModel::sort()
{
    QFETCH(QStringList, rows);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(int, col);
    QFETCH(int, colSel);
    QFETCH(QStringList, expectedCol0);
    GridModel g(10);
    fill(g, rows);
    const PictureKey pic{"pic"};
    // Grid row 1 holds "e"; the picture must follow that row through the sort.
    g.SetPictureAt(1, 5, &pic); // row "e" carries a picture with it
    g.SetSelection(first, col, last, colSel);
    g.Sort(1);
    QCOMPARE(column(g, 0), expectedCol0);
    // Adding one turns the index into column() into a grid row.
    const int rowOfE = int(column(g, 0).indexOf(QStringLiteral("e"))) + 1;
    QVERIFY(g.PictureAt(rowOfE, 5) == &pic);
}

void TestGridModel::applyOrderMovesWholeRowsAndViewState()
{
    GridModel g(10);
    fill(g, {"a\t1", "b\t2", "c\t3"});
    // Points at grid row 2 ("b"), column 1, to check that the views' persistent indexes follow a
    // moved row.
    const QPersistentModelIndex onB(g.index(1, 1));
    // Rows already in order by column 1 give the identity order of 1-based grid rows.
    const std::vector<int> order = g.SortOrder(1, 3, 1, 1);
    QCOMPARE(order, (std::vector<int>{1, 2, 3}));
    // The new row k comes from old row order[k−1]: c, a, b.
    g.ApplyOrder(1, {3, 1, 2});
    QCOMPARE(column(g, 0), (QStringList{"c", "a", "b"}));
    QCOMPARE(column(g, 1), (QStringList{"3", "1", "2"}));
    QCOMPARE(onB.row(), 2);
    QCOMPARE(onB.data().toString(), QStringLiteral("2"));
}

void TestGridModel::redrawOffBatchesRowNotifications()
{
    GridModel g(1000);
    QSignalSpy inserted(&g, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&g, &QAbstractItemModel::dataChanged);
    // With redraw off, appends and cell edits reach the grid's own counts at once but are held
    // back from the views.
    g.SetRedraw(false);
    for (int i = 0; i < 500; ++i)
        g.AddItem(QStringLiteral("\t\t\t/folder/\tf%1").arg(i));
    g.SetTextMatrix(3, 5, QStringLiteral("x"));
    QCOMPARE(g.Rows(), 501);          // the grid knows its rows at once
    QCOMPARE(g.rowCount(), 0);        // the views are told later
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(changed.count(), 0);
    // The 500 held-back appends reach the views as a single rowsInserted.
    g.FlushPendingRows();
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(g.rowCount(), 500);
    g.AddItem(QStringLiteral("last"));
    // Turning redraw on flushes the one append made since, plus one dataChanged.
    g.SetRedraw(true);
    QCOMPARE(inserted.count(), 2);
    QCOMPARE(g.rowCount(), 501);
    QCOMPARE(changed.count(), 1);
    g.AddItem(QStringLiteral("shown at once"));
    QCOMPARE(inserted.count(), 3);
    QCOMPARE(g.rowCount(), 502);
}

void TestGridModel::removeAndEmpty()
{
    GridModel g(10);
    fill(g, {"a", "b", "c", "d"});
    g.SetRow(4);
    // Removing grid row 2 pulls the current row 4 down to 3, now the last row.
    g.RemoveItem(2);
    QCOMPARE(column(g, 0), (QStringList{"a", "c", "d"}));
    QCOMPARE(g.Row(), 3); // clamped to the last row
    // Here it removes grid rows 1 and 2 (a and c), leaving d.
    g.RemoveRows(1, 2);
    QCOMPARE(column(g, 0), (QStringList{"d"}));
    // SetRows(1) keeps only the header, and the current row becomes 0.
    g.SetRows(1);
    QCOMPARE(g.Rows(), 1);
    QCOMPARE(g.rowCount(), 0);
    QCOMPARE(g.Row(), 0);
    int number = 0;
    try {
        // Removing from a grid with no data rows throws error number 381.
        g.RemoveItem(1);
    } catch (const NumberedError &e) {
        number = e.number();
    }
    QCOMPARE(number, 381);
    // Emptied grids take rows again up to their capacity.
    for (int i = 0; i < 10; ++i)
        g.AddItem(QString::number(i));
    QCOMPARE(g.Rows(), 11);
}

void TestGridModel::removalsFromTheBottomUpAreToldAsOneBlock()
{
    GridModel g(100);
    for (int i = 1; i <= 10; ++i)
        g.AddItem(QString::number(i));
    QSignalSpy removed(&g, &QAbstractItemModel::rowsRemoved);
    g.SetRedraw(false);
    // Rows 8 down to 5 are removed bottom-up while redraw is off, so the views can be told of them
    // as one contiguous block.
    for (int r = 8; r >= 5; --r)
        g.RemoveItem(r);
    // The grid has its new rows at once; the views still count the old ones
    // and see the survivors where they were.
    QCOMPARE(column(g, 0), (QStringList{"1", "2", "3", "4", "9", "10"}));
    QCOMPARE(g.rowCount(), 10);
    QCOMPARE(g.data(g.index(3, 0)).toString(), QStringLiteral("4"));
    // Model rows 4–7, already gone from the grid but not yet from the views, read as invalid.
    QVERIFY(!g.data(g.index(5, 0)).isValid());
    QCOMPARE(g.data(g.index(8, 0)).toString(), QStringLiteral("9"));
    QCOMPARE(removed.count(), 0);
    g.FlushPendingRows();
    QCOMPARE(removed.count(), 1);
    // The block covers model rows 4 to 7, i.e. grid rows 5–8.
    QCOMPARE(removed[0][1].toInt(), 4);
    QCOMPARE(removed[0][2].toInt(), 7);
    QCOMPARE(g.rowCount(), 6);
    QCOMPARE(g.data(g.index(4, 0)).toString(), QStringLiteral("9"));

    // A removal elsewhere, then an append: each told in order.
    g.RemoveItem(1);
    g.AddItem(QStringLiteral("11"));
    g.SetRedraw(true);
    QCOMPARE(column(g, 0), (QStringList{"2", "3", "4", "9", "10", "11"}));
    QCOMPARE(g.rowCount(), 6);
    QCOMPARE(g.data(g.index(5, 0)).toString(), QStringLiteral("11"));
    // Cells after the removals are still found by their row number.
    g.SetTextMatrix(4, 1, QStringLiteral("x"));
    QCOMPARE(g.data(g.index(3, 1)).toString(), QStringLiteral("x"));
}

void TestGridModel::modelContract()
{
    GridModel g(100);
    // Qt's model tester checks every signal and count the views see across the mixed held-back and
    // immediate changes below; its failures become test failures.
    QAbstractItemModelTester tester(&g, QAbstractItemModelTester::FailureReportingMode::QtTest);
    fill(g, {"b\t2", "a\t1", "c\t3"});
    g.SetRedraw(false);
    fill(g, {"e\t5", "d\t4"});
    g.SetRedraw(true);
    g.SetSelection(1, 0, 5, 0);
    g.Sort(1);
    g.RemoveItem(2);
    g.SetRedraw(false);
    fill(g, {"f", "g", "h", "i"});
    g.FlushPendingRows();
    for (int r = 7; r >= 5; --r)
        g.RemoveItem(r);
    g.RemoveItem(1);
    g.SetRedraw(true);
    g.SetTextMatrix(1, 1, QStringLiteral("z"));
    g.SetBackColorAt(1, 2, Red);
    g.SetRows(1);
    fill(g, {"x"});
    QCOMPARE(g.rowCount(), 1);
}

// Generates main() without a GUI application to run every private slot above.
QTEST_GUILESS_MAIN(TestGridModel)
void TestGridModel::cellsKeepWhatWasSetInAnyOrder()
{
    // Rows keep numbers into a shared table of texts that reuses what is
    // freed and packs itself when replaced texts pile up; a random series of
    // sets and clears of short and long texts, checked against a plain table,
    // through sorts that move rows.
    GridModel g(100);
    // The expected table is indexed by grid row, so entry 0 is unused.
    const int rows = 40;
    std::vector<std::array<QString, 6>> expected(rows + 1);
    for (int r = 0; r < rows; ++r)
        g.AddItem(GridModel::RowCells{});
    // A fixed seed makes any failing step repeat exactly.
    QRandomGenerator random(11);
    for (int step = 0; step < 4000; ++step) {
        const int r = 1 + int(random.bounded(rows)), c = int(random.bounded(6));
        // Texts of Latin-1 (kept a byte a character) and wider ones, lone
        // surrogates (from names that are not UTF-8) among them.
        const int variant = int(random.bounded(2000));
        static const QChar marks[] = {u'é', QChar(0x20AC), QChar(0xDC80), u'x'};
        // One text in three is empty; otherwise a short unit is repeated 1 + (variant % 50) * 3
        // times, so from 1 to 148 copies.
        const QString text = random.bounded(3) == 0
            ? QString()
            : (QStringLiteral("t%1;").arg(variant) + marks[variant % 4]).repeated(1 + variant % 50 * 3);
        g.SetTextMatrix(r, c, text);
        expected[size_t(r)][size_t(c)] = text;
        // Every 500th step sorts and reorders the expected table the same way.
        if (step % 500 == 499) {
            // Sorting by the last column reorders the rows; follow it.
            const std::vector<int> order = g.SortOrder(1, rows, 5, 5);
            g.ApplyOrder(1, order);
            std::vector<std::array<QString, 6>> moved(rows + 1);
            for (int k = 0; k < rows; ++k)
                moved[size_t(k + 1)] = expected[size_t(order[size_t(k)])];
            expected = moved;
        }
        // Every cell is checked after every step, so a fault shows up at the step that caused it.
        for (int row = 1; row <= rows; ++row)
            for (int col = 0; col < 6; ++col)
                if (g.TextMatrix(row, col) != expected[size_t(row)][size_t(col)])
                    QFAIL(qPrintable(QStringLiteral("step %1: row %2 col %3").arg(step).arg(row).arg(col)));
    }
    // Model row 0 shows grid row 1.
    QCOMPARE(g.data(g.index(0, 2)).toString(), expected[1][2]);
    // Emptying the list keeps the header's texts.
    g.SetTextMatrix(0, 4, QStringLiteral("Header"));
    // Removes some rows before SetRows clears the rest, so both paths run before the header is
    // checked.
    g.RemoveRows(1, 10);
    g.SetRows(1);
    QCOMPARE(g.TextMatrix(0, 4), QStringLiteral("Header"));
    g.AddItem(QStringLiteral("\ta\t\t\tHeader"));
    QCOMPARE(g.TextMatrix(1, 1), QStringLiteral("a"));
    QCOMPARE(g.TextMatrix(1, 4), QStringLiteral("Header"));
}

void TestGridModel::manyColoursOverTime()
{
    // Cells keep numbers into a table of colours; colours no cell uses any
    // more are dropped when the table fills, and the rest keep their cells.
    GridModel g(10);
    // Two empty rows to carry colours and pictures.
    g.AddItem(GridModel::RowCells{});
    g.AddItem(GridModel::RowCells{});
    g.SetBackColorAt(1, 2, Rgb(1, 2, 3));
    const PictureKey a{"a"}, b{"b"};
    g.SetPictureAt(2, 1, &a);
    for (int i = 0; i < 70000; ++i)
        g.SetBackColorAt(2, 3, Rgb::fromValue(quint32(i * 37 + 5)));
    QCOMPARE(g.BackColorAt(1, 2), Rgb(1, 2, 3));
    QCOMPARE(g.BackColorAt(2, 3), Rgb::fromValue(quint32(69999 * 37 + 5)));
    g.SetSelection(1, 2, 1, 2);
    QCOMPARE(g.CellBackColor(), Rgb(1, 2, 3));
    // The picture set before the colour churn is still in place.
    QCOMPARE(g.PictureAt(2, 1), &a);
    g.SetPictureAt(1, 1, &b);
    QCOMPARE(g.PictureAt(1, 1), &b);
    QCOMPARE(g.PictureAt(2, 1), &a);
    // An invalid Rgb clears the cell's own colour.
    g.SetBackColorAt(1, 2, Rgb());
    QVERIFY(!g.BackColorAt(1, 2).isValid());
    // Black is a colour like any other, not "not set".
    g.SetBackColorAt(1, 2, Rgb(0, 0, 0));
    QVERIFY(g.BackColorAt(1, 2).isValid());
    QCOMPARE(g.BackColorAt(1, 2), Rgb(0, 0, 0));
}

void TestGridModel::longTextsComeBackWhole_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QChar>("fill");
    // Around the longest length kept in two bytes and the size of a block.
    for (int size : {0x7FFE, 0x7FFF, 0x8000, 70000}) {
        QTest::addRow("Latin-1, %d", size) << size << QChar(u'é');
        QTest::addRow("wide, %d", size) << size << QChar(0x20AC);
    }
}

void TestGridModel::longTextsComeBackWhole()
{
    QFETCH(int, size);
    QFETCH(QChar, fill);
    GridModel g(10);
    // The final 'z' shows whether the text came back cut short.
    const QString text = QString(size - 1, fill) + u'z';
    g.AddItem(GridModel::RowCells{QStringLiteral("a"), text, QStringLiteral("b")});
    // The second row stores a text one character longer, in another column, next to short cells.
    g.AddItem(GridModel::RowCells{QStringLiteral("c"), QStringLiteral("d"), text + u'!'});
    QCOMPARE(g.TextMatrix(1, 0), QStringLiteral("a"));
    QCOMPARE(g.TextMatrix(1, 1), text);
    QCOMPARE(g.TextMatrix(1, 2), QStringLiteral("b"));
    QCOMPARE(g.TextMatrix(2, 1), QStringLiteral("d"));
    QCOMPARE(g.TextMatrix(2, 2), text + u'!');
}

#include "tst_gridmodel.moc"
