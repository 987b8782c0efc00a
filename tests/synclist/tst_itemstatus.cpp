/*
 * Tests how a source and target pair is judged and shown. CompareItem gives the status of two
 * FileStat records. build() writes the status word and colours into the grids. UpdateItemStatus
 * redoes one row after the disk changes. RefreshItems and RefreshCommand redo rows with progress,
 * cancel and button state. Times are nanoseconds from Base, and fileAt turns them into a FileStat.
 */
#include "SessionFixture.h"
#include "synclist/BuildLists.h"
#include "synclist/ItemStatus.h"

#include <QTest>

namespace {

const qint64 Base = 1750000000LL * 1000000000LL; // a fixed moment
// Times below are in nanoseconds, so Second is 10^9.
const qint64 Second = 1000000000LL;

FileStat fileAt(qint64 mtimeNs, qint64 size)
{
    FileStat f;
    f.exists = true;
    f.isRegular = true;
    // Splits nanoseconds into whole seconds and the rest: Base + 3500000000 gives mtimeSec
    // 1750000003 and mtimeNsec 500000000.
    f.mtimeSec = mtimeNs / 1000000000LL;
    f.mtimeNsec = qint32(mtimeNs % 1000000000LL);
    f.size = size;
    return f;
}

} // namespace

class TestItemStatus : public QObject
{
    Q_OBJECT

private slots:
    void compare_data();
    void compare();
    void buildShowsEveryStatus_data();
    void buildShowsEveryStatus();
    void updateItemStatusFollowsTheDisk();
    void refreshCancelledHalfWay();
    void refreshOfOneRowDrawsNoProgress();
    void refreshCommandNeedsAList();
};

void TestItemStatus::compare_data()
{
    QTest::addColumn<bool>("sourceExists");
    QTest::addColumn<qint64>("sourceTime");
    QTest::addColumn<qint64>("sourceSize");
    QTest::addColumn<bool>("targetExists");
    QTest::addColumn<qint64>("targetTime");
    QTest::addColumn<qint64>("targetSize");
    QTest::addColumn<int>("status");
    const int missing = int(ItemStatus::Missing), older = int(ItemStatus::Older), newer = int(ItemStatus::Newer),
              inStep = int(ItemStatus::InStep), changed = int(ItemStatus::ChangedSize);
    // Up to 3 s apart either way counts as in step, and a size difference then gives ChangedSize.
    // Past 3 s, even by 1 ns, a later source gives Older and a later target gives Newer, whatever
    // the sizes.
    QTest::newRow("equal") << true << Base << 10LL << true << Base << 10LL << inStep;
    QTest::newRow("3 s apart is within") << true << Base + 3 * Second << 10LL << true << Base << 10LL << inStep;
    QTest::newRow("target 3 s later is within") << true << Base << 10LL << true << Base + 3 * Second << 10LL << inStep;
    QTest::newRow("3 s and 1 ns is older") << true << Base + 3 * Second + 1 << 10LL << true << Base << 10LL << older;
    QTest::newRow("3.5 s older") << true << Base + 3500000000LL << 10LL << true << Base << 10LL << older;
    QTest::newRow("4 s newer, sizes ignored") << true << Base << 10LL << true << Base + 4 * Second << 99LL << newer;
    QTest::newRow("10 s in one minute") << true << Base + 10 * Second << 10LL << true << Base << 10LL << older;
    QTest::newRow("equal times, other size") << true << Base << 10LL << true << Base << 11LL << changed;
    QTest::newRow("within 3 s, other size") << true << Base + 2 * Second << 10LL << true << Base << 0LL << changed;
    // A missing target is Missing. A missing source with a target present is Newer, even for a
    // target timed before zero.
    QTest::newRow("target missing") << true << Base << 10LL << false << 0LL << 0LL << missing;
    QTest::newRow("source missing, target there") << false << 0LL << 0LL << true << 0LL << 0LL << newer;
    QTest::newRow("source missing, old empty target") << false << 0LL << 0LL << true << -Base << 0LL << newer;
    QTest::newRow("both missing") << false << 0LL << 0LL << false << 0LL << 0LL << missing;
}

void TestItemStatus::compare()
{
    QFETCH(bool, sourceExists);
    QFETCH(qint64, sourceTime);
    QFETCH(qint64, sourceSize);
    QFETCH(bool, targetExists);
    QFETCH(qint64, targetTime);
    QFETCH(qint64, targetSize);
    QFETCH(int, status);
    // A missing file is passed as a default FileStat.
    const FileStat source = sourceExists ? fileAt(sourceTime, sourceSize) : FileStat();
    const FileStat target = targetExists ? fileAt(targetTime, targetSize) : FileStat();
    QCOMPARE(int(CompareItem(source, target)), status);
}

void TestItemStatus::buildShowsEveryStatus_data()
{
    QTest::addColumn<bool>("sourceExists");
    QTest::addColumn<qint64>("targetOffset"); // target time - source time
    QTest::addColumn<QByteArray>("targetData");  // empty: no target
    QTest::addColumn<QString>("word");
    // A 3 s offset is still in step, so no word is shown.
    QTest::newRow("in step") << true << 3 * Second << QByteArray("same") << "";
    QTest::newRow("older") << true << -3500000000LL << QByteArray("same") << "(older)";
    QTest::newRow("newer") << true << 4 * Second << QByteArray("same") << "(newer)";
    QTest::newRow("changed size") << true << 0LL << QByteArray("longer") << "(changed size)";
    QTest::newRow("target missing") << true << 0LL << QByteArray() << "(missing)";
    // With no source, the target alone gives (newer).
    QTest::newRow("source missing") << false << 0LL << QByteArray("same") << "(newer)";
    QTest::newRow("both missing") << false << 0LL << QByteArray() << "(missing)";
}

void TestItemStatus::buildShowsEveryStatus()
{
    QFETCH(bool, sourceExists);
    QFETCH(qint64, targetOffset);
    QFETCH(QByteArray, targetData);
    QFETCH(QString, word);
    SessionFixture f;
    // A missing source still needs its path, so only the path is made.
    const QString src = sourceExists ? f.files.create("s/a.txt", "same", Base) : f.files.file("s/a.txt");
    const QString tgt = targetData.isEmpty() ? f.files.file("t/a.txt") : f.files.create("t/a.txt", targetData, Base + targetOffset);
    f.addItem(src, tgt);
    QVERIFY(f.build());
    const StatusColors &c = f.session.colors;

    // A present source shows its date in whole seconds on an unpainted cell; a missing one shows
    // (missing) on the missing colour.
    QCOMPARE(f.sourceText(1), sourceExists ? DateText(Base / Second) : QStringLiteral("(missing)"));
    QCOMPARE(f.sourceCell(1), sourceExists ? Rgb() : c.MissingBackColor);
    // An in-step target shows its own date and an unpainted cell; any other status shows its word,
    // with the colour picked from that word.
    if (word.isEmpty()) {
        QCOMPARE(f.word(1), DateText((Base + targetOffset) / Second));
        QVERIFY(!f.targetCell(1).isValid()); // in step: not painted
    } else {
        QCOMPARE(f.word(1), word);
        const Rgb expected = word == "(older)" ? c.OlderBackColor
            : word == "(newer)"                   ? c.NewerBackColor
            : word == "(missing)"                 ? c.MissingBackColor
                                                  : c.DiffSizeBackColor;
        QCOMPARE(f.targetCell(1), expected);
    }
    // After build, FolderTargets maps each source folder to its target folder.
    QCOMPARE(f.session.lists.FolderTargets.Get(FolderOf(src)), FolderOf(tgt));
    // The last status text counts the checked items, here 1 of 1.
    QCOMPARE(f.port.statusTexts.last(), QStringLiteral("Please wait, checking file...    1 of 1"));
}

void TestItemStatus::updateItemStatusFollowsTheDisk()
{
    SessionFixture f;
    const QString src = f.files.create("s/a.txt", "abc", Base);
    const QString tgt = f.files.create("t/a.txt", "abc", Base);
    f.addItem(src, tgt);
    f.build();
    QCOMPARE(f.word(1), DateText(Base / Second));

    // The target 10 s earlier than the source is past the 3 s window, so the row turns (older).
    TestFiles::setMtime(tgt, Base - 10 * Second);
    UpdateItemStatus(f.session, 1);
    QCOMPARE(f.word(1), QStringLiteral("(older)"));
    QCOMPARE(f.targetCell(1), f.session.colors.OlderBackColor);

    QFile::remove(src);
    UpdateItemStatus(f.session, 1);
    QCOMPARE(f.sourceText(1), QStringLiteral("(missing)"));
    QCOMPARE(f.sourceCell(1), f.session.colors.MissingBackColor);
    // Without the source, the target alone is (newer).
    QCOMPARE(f.word(1), QStringLiteral("(newer)"));

    f.files.create("s/a.txt", "abc", Base - 10 * Second);
    UpdateItemStatus(f.session, 1);
    // Recreating the source at the target's time brings the row back in step. The target then
    // shows its date, and both cells return to their grid's normal colour: index 0 for source, 1
    // for target.
    QCOMPARE(f.word(1), DateText((Base - 10 * Second) / Second));
    // Back in step: the normal colours again.
    QCOMPARE(f.targetCell(1), f.session.colors.NormalBackColor[1]);
    QCOMPARE(f.sourceCell(1), f.session.colors.NormalBackColor[0]);

    // Lists of different lengths are refused with the warning.
    f.session.lists.SourceGrid.AddItem(QStringLiteral("x"));
    UpdateItemStatus(f.session, 1);
    QCOMPARE(f.port.messages.last().text, QStringLiteral("Files in Source List not match with Files in Target List."));
}

void TestItemStatus::refreshCancelledHalfWay()
{
    SessionFixture f;
    for (int i = 1; i <= 6; ++i)
        f.addItem(f.files.create(QStringLiteral("s/%1").arg(i), "x", Base), f.files.create(QStringLiteral("t/%1").arg(i), "x", Base));
    f.build();
    // After build, every target is moved 60 s later, so each row refreshed from now on turns
    // (newer).
    for (int i = 1; i <= 6; ++i)
        TestFiles::setMtime(f.files.file(QStringLiteral("t/%1").arg(i)), Base + 60 * Second);

    // The Cancel button is pressed while row 4 is due.
    int yields = 0;
    f.port.onYield = [&] {
        // Cancel on the seventh yield leaves rows 1 to 3 redone, while rows 4 and 6 keep the date
        // set by build.
        if (++yields == 7)
            f.session.run.CancelRequested = true;
    };
    RefreshItems(f.session, 1, 6, false);
    QCOMPARE((QStringList{f.word(1), f.word(2), f.word(3), f.word(4), f.word(6)}),
             (QStringList{"(newer)", "(newer)", "(newer)", DateText(Base / Second), DateText(Base / Second)}));
    // After the cancel, the request flag is cleared, the buttons and menu are back, loading is off
    // and progress returns to 0.
    QVERIFY(!f.session.run.CancelRequested);
    QVERIFY(f.port.exitEnabled);
    QVERIFY(!f.port.cancelEnabled);
    QVERIFY(f.port.startEnabled);
    QVERIFY(f.port.syncMenuEnabled);
    QVERIFY(!f.session.run.ListLoading);
    QCOMPARE(f.port.percents.last(), 0.0);
}

void TestItemStatus::refreshOfOneRowDrawsNoProgress()
{
    SessionFixture f;
    for (int i = 1; i <= 40; ++i)
        f.addItem(f.files.create(QStringLiteral("s/%1").arg(i), "x", Base), f.files.file(QStringLiteral("t/%1").arg(i)));
    f.build();
    f.session.lists.SourceGrid.SetTopRow(1);
    f.session.lists.TargetGrid.SetTopRow(1);
    f.port.percents.clear();
    // Only target 35 is made, so only that row can change.
    f.files.create("t/35", "x", Base);
    // An end of -1 redoes just row 35: progress gets a single 0 and the grid is not scrolled from
    // row 1.
    RefreshItems(f.session, 35, -1, false);
    QCOMPARE(f.word(35), DateText(Base / Second));
    QCOMPARE(f.port.percents, QList<double>{0.0});
    QCOMPARE(f.session.lists.SourceGrid.TopRow(), 1);
}

void TestItemStatus::refreshCommandNeedsAList()
{
    SessionFixture f;
    f.addItem(f.files.create("s/1", "x", Base), f.files.file("t/1"));
    f.build();
    // With no list focused, the command only shows the information box and refreshes nothing.
    f.port.focusedList = -1;
    RefreshCommand(f.session);
    QCOMPARE(f.port.messages.size(), 1);
    QCOMPARE(f.port.messages[0].text, QStringLiteral("Select file item(s) you want to refresh."));
    QCOMPARE(f.port.messages[0].icon(), Msg::Information);
    QCOMPARE(f.port.messages[0].title, QStringLiteral("Refresh item(s)"));

    f.files.create("t/1", "x", Base);
    f.port.focusedList = 1;
    // With the target list focused and row 1 selected, that row is redone, and PopupSource records
    // T.
    f.session.lists.TargetGrid.SetSelection(1, 0, 1, 5);
    RefreshCommand(f.session);
    QCOMPARE(f.word(1), DateText(Base / Second));
    QCOMPARE(f.session.events.PopupSource, QStringLiteral("T"));
}

QTEST_MAIN(TestItemStatus)
#include "tst_itemstatus.moc"
