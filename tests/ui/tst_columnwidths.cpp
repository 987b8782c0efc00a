/*
 * Tests the arithmetic behind the widths of the path, file and date columns, with no widgets
 * (QTEST_GUILESS_MAIN). A list's shares are percentages in ListColumns, together with hide flags.
 * AvailableShare gives the twips left for the three columns. ApplyPercents turns shares into
 * widths and corrects the shares in place. ReadPercents turns widths back into shares. The hide
 * functions move a hidden column's share to the others. A round trip of apply, read and apply at a
 * new width must keep the file and date widths.
 */
#include "ui/ColumnWidths.h"

#include <QTest>

// These declarations let the data tables carry the three types as columns.
Q_DECLARE_METATYPE(ListColumns)
Q_DECLARE_METATYPE(ColumnWidths)
Q_DECLARE_METATYPE(HideColumn)

namespace {

ListColumns Shares(float path, float file, float date, bool fileHidden = false, bool dateHidden = false)
{
    ListColumns list;
    list.path = path;
    list.file = file;
    list.date = date;
    list.fileHidden = fileHidden;
    list.dateHidden = dateHidden;
    return list;
}

// QCOMPARE returns from this helper on the first mismatch; callers use it
// as their last check.
void CompareShares(const ListColumns &actual, const ListColumns &expected)
{
    QCOMPARE(actual.path, expected.path);
    QCOMPARE(actual.file, expected.file);
    QCOMPARE(actual.date, expected.date);
    QCOMPARE(actual.fileHidden, expected.fileHidden);
    QCOMPARE(actual.dateHidden, expected.dateHidden);
}

// Compares the three widths. A failure returns from this helper only, which is why applyPercents
// checks currentTestFailed afterwards.
void CompareWidths(const ColumnWidths &actual, const ColumnWidths &expected)
{
    QCOMPARE(actual.path, expected.path);
    QCOMPARE(actual.file, expected.file);
    QCOMPARE(actual.date, expected.date);
}

} // namespace

class TestColumnWidths : public QObject
{
    Q_OBJECT

private slots:
    void balancePercents_data();
    void balancePercents();
    void availableShare_data();
    void availableShare();
    void applyPercents_data();
    void applyPercents();
    void scrollBarNarrowsTextColumns_data();
    void scrollBarNarrowsTextColumns();
    void readPercents_data();
    void readPercents();
    void resizeKeepsFileAndDateWidths_data();
    void resizeKeepsFileAndDateWidths();
    void hideFlagsAtLoad_data();
    void hideFlagsAtLoad();
    void toggleHide_data();
    void toggleHide();
};

void TestColumnWidths::balancePercents_data()
{
    QTest::addColumn<float>("a");
    QTest::addColumn<float>("b");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<float>("expectedA");
    QTest::addColumn<float>("expectedB");
    // From these rows: a pair is left alone when the integer part of its sum is 100 or when both
    // values are non-zero. Otherwise, a sum below 100 fills the zero side up to 100, and a sum
    // above 100 sets the larger side to 100. The return value tells whether anything changed.
    QTest::newRow("sum is 100") << 40.0f << 60.0f << false << 40.0f << 60.0f;
    QTest::newRow("integer part of sum is 100") << 0.0f << 100.7f << false << 0.0f << 100.7f;
    QTest::newRow("both non-zero") << 30.0f << 40.0f << false << 30.0f << 40.0f;
    QTest::newRow("both non-zero above 100") << 70.0f << 40.0f << false << 70.0f << 40.0f;
    QTest::newRow("below 100, a zero") << 0.0f << 45.0f << true << 55.0f << 45.0f;
    QTest::newRow("below 100, b zero") << 45.0f << 0.0f << true << 45.0f << 55.0f;
    // 0 + 99.5 has integer part 99, so a is set to 100 - 99.5 = 0.5.
    QTest::newRow("integer part 99 is below 100") << 0.0f << 99.5f << true << 0.5f << 99.5f;
    QTest::newRow("above 100, b larger") << 0.0f << 130.0f << true << 0.0f << 100.0f;
    QTest::newRow("above 100, a larger") << 130.0f << 0.0f << true << 100.0f << 0.0f;
    // When both are equal (0 and 0), b is the side set to 100.
    QTest::newRow("equal, b changes") << 0.0f << 0.0f << true << 0.0f << 100.0f;
}

void TestColumnWidths::balancePercents()
{
    QFETCH(float, a);
    QFETCH(float, b);
    QFETCH(bool, changed);
    QFETCH(float, expectedA);
    QFETCH(float, expectedB);
    QCOMPARE(BalancePercents(a, b), changed);
    QCOMPARE(a, expectedA);
    QCOMPARE(b, expectedB);
}

void TestColumnWidths::availableShare_data()
{
    QTest::addColumn<int>("listWidth");
    QTest::addColumn<int>("listHeight");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("twipsPerPixel");
    QTest::addColumn<int>("fixedColumns");
    QTest::addColumn<int>("expected");
    // Header row 240 twips high, scroll bar 17 pixels wide; 19 rows fill 4560.
    QTest::newRow("source list, header only") << 5295 << 4560 << 1 << 15 << 550 << 4625;
    QTest::newRow("target list, header only") << 5295 << 4560 << 1 << 15 << 250 << 4925;
    // 18 rows take 4320 twips, less than the 4560 height, so there is no scroll bar.
    QTest::newRow("rows just short of the height") << 5295 << 4560 << 18 << 15 << 550 << 4625;
    // Once the rows reach the height, the scroll bar takes 17 × 15 = 255 twips: 4625 - 255 = 4370.
    // At 12 twips per pixel it takes 204: 4649 - 204 = 4445.
    QTest::newRow("rows fill the height: scroll bar") << 5295 << 4560 << 19 << 15 << 550 << 4370;
    QTest::newRow("rows overflow: scroll bar") << 5295 << 4560 << 500 << 15 << 250 << 4670;
    QTest::newRow("12 twips per pixel") << 5295 << 4560 << 1 << 12 << 550 << 4649;
    QTest::newRow("12 twips per pixel, scroll bar") << 5295 << 4560 << 19 << 12 << 550 << 4445;
    // 600 - 550 - 120 is negative, and the share stops at 0.
    QTest::newRow("narrower than the fixed columns") << 600 << 4560 << 1 << 15 << 550 << 0;
}

void TestColumnWidths::availableShare()
{
    QFETCH(int, listWidth);
    QFETCH(int, listHeight);
    QFETCH(int, rows);
    QFETCH(int, twipsPerPixel);
    QFETCH(int, fixedColumns);
    QFETCH(int, expected);
    QCOMPARE(AvailableShare(listWidth, listHeight, 240, rows, 17, twipsPerPixel, fixedColumns), expected);
}

void TestColumnWidths::applyPercents_data()
{
    QTest::addColumn<ListColumns>("list");
    QTest::addColumn<int>("share");
    QTest::addColumn<int>("dateMinimum");
    QTest::addColumn<ListColumns>("expectedShares");
    QTest::addColumn<ColumnWidths>("expectedWidths");
    QTest::newRow("consistent shares")
        << Shares(62, 20, 18) << 5000 << 500 << Shares(62, 20, 18) << ColumnWidths{3100, 1000, 900};
    // Each width is share × percent / 100, rounded to the nearest twip. For example, 4633 × 0.62 =
    // 2872.46 gives 2872, and 4633 × 0.20 = 926.6 gives 927.
    QTest::newRow("widths rounded to nearest twip")
        << Shares(62, 20, 18) << 4633 << 500 << Shares(62, 20, 18) << ColumnWidths{2872, 927, 834};
    // The path share is always reset to 100 minus the file and date shares, here 100 - 20 - 18 =
    // 62.
    QTest::newRow("path takes the rest")
        << Shares(50, 20, 18) << 5000 << 500 << Shares(62, 20, 18) << ColumnWidths{3100, 1000, 900};
    // The date minimum of 1200 twips is 24% of 5000. The path drops to 100 - 20 - 24 = 56.
    QTest::newRow("date raised to its minimum")
        << Shares(62, 20, 18) << 5000 << 1200 << Shares(56, 20, 24) << ColumnWidths{2800, 1000, 1200};
    QTest::newRow("date at its minimum stays")
        << Shares(62, 20, 18) << 5000 << 900 << Shares(62, 20, 18) << ColumnWidths{3100, 1000, 900};
    // A visible file column is never below 20%. The 8 points it gains come out of the path share.
    QTest::newRow("file below 20 raised")
        << Shares(70, 12, 18) << 5000 << 500 << Shares(62, 20, 18) << ColumnWidths{3100, 1000, 900};
    QTest::newRow("hidden file gets nothing")
        << Shares(40, 30, 30, true) << 5000 << 500 << Shares(70, 0, 30, true) << ColumnWidths{3500, 0, 1500};
    QTest::newRow("hidden date skips its minimum")
        << Shares(62, 20, 18, false, true) << 5000 << 1200 << Shares(80, 20, 0, false, true)
        << ColumnWidths{4000, 1000, 0};
    QTest::newRow("both hidden")
        << Shares(40, 30, 30, true, true) << 5000 << 500 << Shares(100, 0, 0, true, true)
        << ColumnWidths{5000, 0, 0};
    // The file and date minimums claim the whole list: the path gets nothing.
    QTest::newRow("narrow list: no room for the path")
        << Shares(62, 20, 18) << 1000 << 900 << Shares(0, 20, 90) << ColumnWidths{0, 200, 900};
    QTest::newRow("date minimum wider than the list")
        << Shares(62, 20, 18) << 500 << 900 << Shares(0, 20, 180) << ColumnWidths{0, 100, 900};
    // With a share of 0 all widths are 0, and the shares are left unchanged.
    QTest::newRow("no room at all keeps the shares")
        << Shares(62, 20, 18) << 0 << 900 << Shares(62, 20, 18) << ColumnWidths{0, 0, 0};
}

void TestColumnWidths::applyPercents()
{
    QFETCH(ListColumns, list);
    QFETCH(int, share);
    QFETCH(int, dateMinimum);
    QFETCH(ListColumns, expectedShares);
    QFETCH(ColumnWidths, expectedWidths);
    const ColumnWidths widths = ApplyPercents(list, share, dateMinimum);
    CompareWidths(widths, expectedWidths);
    // Without this check, a failed width comparison would be followed by share mismatches from the
    // same cause.
    if (QTest::currentTestFailed())
        return;
    CompareShares(list, expectedShares);
}

void TestColumnWidths::scrollBarNarrowsTextColumns_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<ColumnWidths>("expected");
    // Share = 5300 - 550 - 120 = 4630. 4630 × 0.18 = 833.4 gives a date width of 833.
    QTest::newRow("rows fit") << 10 << ColumnWidths{2871, 926, 833};
    // 255 twips less; the date column stops at its minimum of 800.
    QTest::newRow("rows fill the list") << 19 << ColumnWidths{2700, 875, 800};
}

void TestColumnWidths::scrollBarNarrowsTextColumns()
{
    QFETCH(int, rows);
    QFETCH(ColumnWidths, expected);
    ListColumns list = Shares(62, 20, 18);
    const int share = AvailableShare(5300, 4560, 240, rows, 17, 15, 550);
    CompareWidths(ApplyPercents(list, share, 800), expected);
}

void TestColumnWidths::readPercents_data()
{
    QTest::addColumn<bool>("fileHidden");
    QTest::addColumn<bool>("dateHidden");
    QTest::addColumn<ColumnWidths>("widths");
    QTest::addColumn<int>("share");
    QTest::addColumn<int>("dateMinimum");
    QTest::addColumn<ListColumns>("expected");
    QTest::newRow("widths to shares")
        << false << false << ColumnWidths{2250, 1500, 1250} << 5000 << 500 << Shares(45, 30, 25);
    QTest::newRow("file narrowed below 20 comes back to 20")
        << false << false << ColumnWidths{3600, 500, 900} << 5000 << 500 << Shares(62, 20, 18);
    // A date below its 600-twip minimum is read as 600 / 5000 = 12%, and the path gets 100 - 20 -
    // 12 = 68.
    QTest::newRow("date narrower than its minimum")
        << false << false << ColumnWidths{3100, 1000, 400} << 5000 << 600 << Shares(68, 20, 12);
    QTest::newRow("path wider than the rest")
        << false << false << ColumnWidths{4500, 1000, 900} << 5000 << 500 << Shares(62, 20, 18);
    // A hidden file keeps 0 whatever width is passed, so the path gets 100 - 18 = 82.
    QTest::newRow("hidden file stays 0")
        << true << false << ColumnWidths{3100, 1000, 900} << 5000 << 500 << Shares(82, 0, 18, true);
    QTest::newRow("hidden date skips its minimum")
        << false << true << ColumnWidths{4000, 1000, 0} << 5000 << 600 << Shares(80, 20, 0, false, true);
    QTest::newRow("narrow list: no negative path share")
        << false << false << ColumnWidths{0, 200, 900} << 1000 << 900 << Shares(0, 20, 90);
    // The list's shares before the call are 62, 20, 18.
    QTest::newRow("no room at all keeps the shares")
        << false << false << ColumnWidths{3000, 1000, 800} << 0 << 500 << Shares(62, 20, 18);
}

void TestColumnWidths::readPercents()
{
    QFETCH(bool, fileHidden);
    QFETCH(bool, dateHidden);
    QFETCH(ColumnWidths, widths);
    QFETCH(int, share);
    QFETCH(int, dateMinimum);
    QFETCH(ListColumns, expected);
    ListColumns list = Shares(62, 20, 18, fileHidden, dateHidden);
    // A hidden column is given a share of 0 before the call, as the hide functions leave it.
    if (fileHidden)
        list.file = 0;
    if (dateHidden)
        list.date = 0;
    ReadPercents(list, widths.path, widths.file, widths.date, share, dateMinimum);
    CompareShares(list, expected);
}

void TestColumnWidths::resizeKeepsFileAndDateWidths_data()
{
    QTest::addColumn<ListColumns>("list");
    QTest::addColumn<int>("oldShare");
    QTest::addColumn<int>("newShare");
    QTest::addColumn<int>("dateMinimum");
    QTest::newRow("wider") << Shares(40, 35, 25) << 5000 << 6000 << 500;
    QTest::newRow("much wider") << Shares(40, 35, 25) << 5000 << 8000 << 500;
    QTest::newRow("narrower") << Shares(40, 35, 25) << 5000 << 4500 << 500;
    QTest::newRow("date at its minimum") << Shares(40, 35, 25) << 5000 << 7000 << 1250;
    QTest::newRow("odd sizes") << Shares(45, 30, 25) << 4633 << 5171 << 500;
    QTest::newRow("file hidden") << Shares(70, 0, 30, true) << 5000 << 6500 << 500;
}

void TestColumnWidths::resizeKeepsFileAndDateWidths()
{
    QFETCH(ListColumns, list);
    QFETCH(int, oldShare);
    QFETCH(int, newShare);
    QFETCH(int, dateMinimum);
    const ColumnWidths before = ApplyPercents(list, oldShare, dateMinimum);
    ReadPercents(list, before.path, before.file, before.date, newShare, dateMinimum);
    const ColumnWidths after = ApplyPercents(list, newShare, dateMinimum);
    // Only the path width follows the change in share. The file and date widths must come back
    // exactly as they were before.
    CompareWidths(after, ColumnWidths{before.path + newShare - oldShare, before.file, before.date});
}

void TestColumnWidths::hideFlagsAtLoad_data()
{
    QTest::addColumn<ListColumns>("stored");
    QTest::addColumn<bool>("hideFileFlag");
    QTest::addColumn<bool>("hideDateFlag");
    QTest::addColumn<ListColumns>("expected");
    QTest::newRow("nothing hidden") << Shares(62, 20, 18) << false << false << Shares(62, 20, 18);
    // The hidden column's share is halved between the other two. Half of 20 is 10, so path 62 + 10
    // = 72 and date 18 + 10 = 28.
    QTest::newRow("file flag: half to path and date")
        << Shares(62, 20, 18) << true << false << Shares(72, 0, 28, true);
    QTest::newRow("date flag: half to path and file")
        << Shares(62, 20, 18) << false << true << Shares(71, 29, 0, false, true);
    // Half of 31 is taken as 15 for each side, so the totals are 55 and 45, and 1 point is lost.
    QTest::newRow("odd file share drops the remainder")
        << Shares(40, 31, 30) << true << false << Shares(55, 0, 45, true);
    // 31.6 is rounded to 32 first, so each side gets 16.
    QTest::newRow("file share rounded before halving")
        << Shares(40, 31.6f, 30) << true << false << Shares(56, 0, 46, true);
    // The halves are added even though path and date already make 100, giving 70 + 50 = 120.
    QTest::newRow("path and date already 100 still get half")
        << Shares(60, 20, 40) << true << false << Shares(70, 0, 50, true);
    // With a path of 0 no halves are given out. The path becomes 100 - 70 = 30.
    QTest::newRow("balance fills a zero path instead")
        << Shares(0, 30, 70) << true << false << Shares(30, 0, 70, true);
    QTest::newRow("balance fills a zero path, date flag")
        << Shares(0, 60, 40) << false << true << Shares(40, 60, 0, false, true);
    // A stored share of 0 marks the column hidden even without its flag.
    QTest::newRow("stored file 0 hides it") << Shares(70, 0, 30) << false << false << Shares(70, 0, 30, true);
    QTest::newRow("stored file 0: nothing to hand out")
        << Shares(0, 0, 40) << false << false << Shares(0, 0, 40, true);
    QTest::newRow("stored date 0 hides it")
        << Shares(80, 20, 0) << false << false << Shares(80, 20, 0, false, true);
    QTest::newRow("both flags") << Shares(62, 20, 18) << true << true << Shares(100, 0, 0, true, true);
    QTest::newRow("file flag, date stored 0")
        << Shares(62, 20, 0) << true << false << Shares(100, 0, 0, true, true);
    QTest::newRow("date flag, file stored 0")
        << Shares(62, 0, 18) << false << true << Shares(100, 0, 0, true, true);
    // When both file and date end up hidden, the path always takes the full 100.
    QTest::newRow("both stored 0") << Shares(50, 0, 0) << false << false << Shares(100, 0, 0, true, true);
}

void TestColumnWidths::hideFlagsAtLoad()
{
    QFETCH(ListColumns, stored);
    QFETCH(bool, hideFileFlag);
    QFETCH(bool, hideDateFlag);
    QFETCH(ListColumns, expected);
    ApplyHideFlagsAtLoad(stored, hideFileFlag, hideDateFlag);
    CompareShares(stored, expected);
}

void TestColumnWidths::toggleHide_data()
{
    QTest::addColumn<ListColumns>("list");
    QTest::addColumn<HideColumn>("column");
    QTest::addColumn<bool>("nowHidden");
    QTest::addColumn<float>("storedPath");
    QTest::addColumn<float>("storedOther");
    QTest::addColumn<ListColumns>("expected");
    const HideColumn file = HideColumn::File;
    const HideColumn date = HideColumn::Date;
    // Hiding.
    QTest::newRow("hide file: half of 30 to each")
        << Shares(40, 30, 30) << file << true << 40.0f << 30.0f << Shares(55, 0, 45, true);
    QTest::newRow("hide date: half of 18 to each")
        << Shares(62, 20, 18) << date << true << 62.0f << 20.0f << Shares(71, 29, 0, false, true);
    QTest::newRow("hide date: share rounded before halving")
        << Shares(62.4f, 20, 17.6f) << date << true << 62.4f << 20.0f << Shares(71.4f, 29, 0, false, true);
    // Stored shares that already make 100 are used as they are, instead of adding halves.
    QTest::newRow("hide: stored shares already 100")
        << Shares(40, 30, 30) << file << true << 60.0f << 40.0f << Shares(60, 0, 40, true);
    // A stored path of 0 is filled to 100 - 60 = 40, the same as BalancePercents.
    QTest::newRow("hide: balance fills a zero stored path")
        << Shares(40, 30, 30) << file << true << 0.0f << 60.0f << Shares(40, 0, 60, true);
    QTest::newRow("hide a column without a share")
        << Shares(80, 0, 20) << file << true << 50.0f << 20.0f << Shares(70, 0, 30, true);
    QTest::newRow("hide file, date already hidden")
        << Shares(80, 20, 0, false, true) << file << true << 80.0f << 0.0f << Shares(100, 0, 0, true, true);
    QTest::newRow("hide date, file already hidden")
        << Shares(70, 0, 30, true) << date << true << 70.0f << 0.0f << Shares(100, 0, 0, true, true);
    // Showing.
    QTest::newRow("show file: shares do not fit")
        << Shares(55, 0, 45, true) << file << false << 55.0f << 45.0f << Shares(40, 30, 30);
    QTest::newRow("show file: stored shares fit")
        << Shares(70, 0, 30, true) << file << false << 50.0f << 20.0f << Shares(50, 30, 20);
    QTest::newRow("show date: shares do not fit")
        << Shares(71, 29, 0, false, true) << date << false << 71.0f << 29.0f << Shares(40, 30, 30);
    QTest::newRow("show file, date hidden")
        << Shares(100, 0, 0, true, true) << file << false << 100.0f << 0.0f << Shares(70, 30, 0, false, true);
    QTest::newRow("show date, file hidden: path fits")
        << Shares(100, 0, 0, true, true) << date << false << 70.0f << 10.0f << Shares(70, 0, 30, true);
}

void TestColumnWidths::toggleHide()
{
    QFETCH(ListColumns, list);
    QFETCH(HideColumn, column);
    QFETCH(bool, nowHidden);
    QFETCH(float, storedPath);
    QFETCH(float, storedOther);
    QFETCH(ListColumns, expected);
    ToggleHidePercents(list, column, nowHidden, storedPath, storedOther);
    CompareShares(list, expected);
}

QTEST_GUILESS_MAIN(TestColumnWidths)
#include "tst_columnwidths.moc"
