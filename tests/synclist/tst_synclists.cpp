/*
 * Tests the synchronization lists: path helpers, KeyedSet and its case-insensitive hash and
 * equality, FolderMap, and SyncLists with its two grids and sets. They also cover row text
 * columns, checked pictures, DateText in several locales and the row-count warning.
 * ScriptedWindowPort stands in for the window, recording its busy depth and the messages shown.
 * Tests that change the default locale rely on cleanup() to restore it.
 */
#include "ScriptedWindowPort.h"
#include "synclist/KeyedSet.h"
#include "synclist/SyncLists.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QTest>

// Each private slot is one test; each `_data` slot gives rows to its namesake.
class TestSyncLists : public QObject
{
    Q_OBJECT

private slots:
    // This runs after every test, so dateText's locale changes cannot leak into later tests.
    void cleanup() { QLocale::setDefault(QLocale::c()); }
    void addBackslash_data();
    void addBackslash();
    void keyedSetsIgnoreLetterCase();
    void caseInsensitiveHashAgreesWithCompare_data();
    void caseInsensitiveHashAgreesWithCompare();
    void keyedSetFollowsAModelThroughRemovals();
    void folderTargetsKeepTheFirstUntilRemoved();
    void clearEmptiesEverySet();
    void rowTextsFillTheirColumns();
    void findSourceRow();
    void enabledMeansTheCheckedPictureItself();
    void dateText_data();
    void dateText();
    void rowCountWarning();
};

void TestSyncLists::addBackslash_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Empty text gets no separator, and a path already ending in "/" is left as it is.
    QTest::newRow("empty stays empty") << "" << "";
    QTest::newRow("root unchanged") << "/" << "/";
    QTest::newRow("folder") << "/data" << "/data/";
    QTest::newRow("already ends in one") << "/data/" << "/data/";
    QTest::newRow("relative") << "data" << "data/";
}

void TestSyncLists::addBackslash()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(AddBackslash(text), expected);
}

// Keys compare without regard to letter case, including accented letters; the first spelling added
// is the one kept.
void TestSyncLists::keyedSetsIgnoreLetterCase()
{
    KeyedSet set;
    set.Add(QStringLiteral("/Data/Été.txt"));
    set.Add(QStringLiteral("/data/été.TXT")); // the same key: no change
    QCOMPARE(set.Count(), 1);
    QVERIFY(set.Contains(QStringLiteral("/DATA/ÉTÉ.txt")));
    // Case is folded, but accents are not removed, so "ete" is a different key.
    QVERIFY(!set.Contains(QStringLiteral("/data/ete.txt")));
    // Lookup returns the stored spelling, not the one asked with.
    QCOMPARE(set.Lookup(QStringLiteral("/data/ÉTÉ.TXT")), QStringLiteral("/Data/Été.txt"));
    QCOMPARE(set.Lookup(QStringLiteral("/absent")), QString());
    // Removing an absent key is a no-op.
    set.Remove(QStringLiteral("/absent"));
    set.Remove(QStringLiteral("/DATA/été.txt"));
    QCOMPARE(set.Count(), 0);

    // Many keys, looked up in another case.
    for (int i = 0; i < 5000; ++i)
        set.Add(QStringLiteral("/Folder%1/File.TXT").arg(i));
    // Every seventh key is probed in lower case among 5000 keys.
    for (int i = 0; i < 5000; i += 7)
        QVERIFY(set.Contains(QStringLiteral("/folder%1/file.txt").arg(i)));
}

void TestSyncLists::caseInsensitiveHashAgreesWithCompare_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    // Lengths around the four-unit blocks, other letters at every place.
    QTest::newRow("ascii, 3") << "ABC" << "abc";
    QTest::newRow("ascii, 4") << "ABCD" << "abcd";
    QTest::newRow("ascii, 9") << "/Data/X.Z" << "/dATA/x.z";
    // The characters just outside A–Z and a–z must stay unchanged by folding.
    QTest::newRow("edges of the letters") << "@AZ[`az{" << "@az[`AZ{";
    QTest::newRow("accent first") << QStringLiteral("Éabcdefgh") << QStringLiteral("éABCDEFGH");
    QTest::newRow("accent in a block") << QStringLiteral("abÉcdefgh") << QStringLiteral("ABécDEFGH");
    QTest::newRow("accent last") << QStringLiteral("abcdefghÉ") << QStringLiteral("ABCDEFGHé");
    QTest::newRow("greek") << QStringLiteral("/ΣΟΦΙΑ/Α.txt") << QStringLiteral("/σοφια/α.TXT");
    // The letters here lie outside the basic plane, encoded as surrogate pairs whose lower-case
    // forms differ from the upper-case ones.
    QTest::newRow("outside the basic plane") << QStringLiteral("x\U00010400yzW") << QStringLiteral("X\U00010428YZw");
    // An unpaired high surrogate must hash and compare like any other unit.
    QTest::newRow("lone surrogate") << QStringLiteral("ab") + QChar(0xD800) + QStringLiteral("cdEF")
                                       << QStringLiteral("AB") + QChar(0xD800) + QStringLiteral("CDef");
}

void TestSyncLists::caseInsensitiveHashAgreesWithCompare()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    // Qt's own comparison serves as the reference that the functors must agree with.
    QCOMPARE(QString::compare(a, b, Qt::CaseInsensitive), 0);
    QVERIFY(CaseInsensitiveEqual()(a, b));
    QCOMPARE(CaseInsensitiveHash()(a), CaseInsensitiveHash()(b));
    KeyedSet set;
    // Insert returns true only when the key was not present.
    QVERIFY(set.Insert(a));
    QVERIFY(!set.Insert(b));
    QCOMPARE(set.Lookup(b), a);
    // One unit more or less is another key.
    QVERIFY(set.Insert(a + u'x'));
    QVERIFY(set.Insert(a.chopped(1)));
}

void TestSyncLists::keyedSetFollowsAModelThroughRemovals()
{
    // Inserts and removals in a random order, checked against a map of the
    // folded keys: removed places are reused and the set grows and rehashes.
    KeyedSet set;
    QMap<QString, QString> model;
    // A fixed seed makes the random sequence, and any failure, reproducible.
    QRandomGenerator random(15);
    for (int step = 0; step < 40000; ++step) {
        // Only 50 × 60 = 3000 keys exist, so repeats and removals of present keys are frequent.
        const QString key = QStringLiteral("/Dir%1/F%2.txt").arg(random.bounded(50)).arg(random.bounded(60));
        const QString shown = random.bounded(2) ? key.toUpper() : key;
        const QString folded = key.toLower();
        // Two of three steps insert, so the set keeps growing despite the removals.
        switch (random.bounded(3)) {
        case 0:
        case 1:
            QCOMPARE(set.Insert(shown), !model.contains(folded));
            // The model keeps the first spelling seen, mirroring Lookup's result.
            model.insert(folded, model.value(folded, shown));
            break;
        default:
            set.Remove(shown);
            model.remove(folded);
        }
        // A full check every 997 steps keeps the test fast.
        if (step % 997 == 0) {
            QCOMPARE(set.Count(), model.size());
            for (auto it = model.cbegin(); it != model.cend(); ++it)
                QCOMPARE(set.Lookup(it.key()), it.value());
        }
    }
    QCOMPARE(set.Count(), model.size());
    // After Clear the set must accept the same keys again.
    set.Clear();
    QCOMPARE(set.Count(), 0);
    QVERIFY(!set.Contains(QStringLiteral("/dir1/f1.txt")));
    QVERIFY(set.Insert(QStringLiteral("/dir1/f1.txt")));
}

// AddIfAbsent keeps the first target for a folder key (case-insensitive); only Remove lets a new
// one in. Get gives an empty string when a key is absent.
void TestSyncLists::folderTargetsKeepTheFirstUntilRemoved()
{
    FolderMap map;
    QCOMPARE(map.Get(QStringLiteral("/s/")), QString());
    map.AddIfAbsent(QStringLiteral("/S/"), QStringLiteral("/t1/"));
    map.AddIfAbsent(QStringLiteral("/s/"), QStringLiteral("/t2/"));
    QCOMPARE(map.Get(QStringLiteral("/s/")), QStringLiteral("/t1/"));
    map.Remove(QStringLiteral("/s/"));
    map.AddIfAbsent(QStringLiteral("/s/"), QStringLiteral("/t2/"));
    QCOMPARE(map.Get(QStringLiteral("/S/")), QStringLiteral("/t2/"));
}

void TestSyncLists::clearEmptiesEverySet()
{
    SyncLists lists(10);
    // The skip sets are absent until CreateSkipSets creates them.
    QVERIFY(!lists.SkippedFolders);
    lists.CreateSkipSets();
    for (KeyedSet *set : {&lists.SourceFiles, &lists.SourceFolders, &lists.TargetFiles, &lists.DeclinedFiles,
                          &*lists.SkippedFolders, &*lists.AcceptAllFolders})
        set->Add(QStringLiteral("x"));
    lists.FolderTargets.AddIfAbsent(QStringLiteral("/s/"), QStringLiteral("/t/"));
    ScriptedWindowPort port;
    // After ClearSets every set is empty and the port's busy depth is back to 0.
    lists.ClearSets(&port);
    QCOMPARE(port.busyDepth, 0);
    for (const KeyedSet *set : {&lists.SourceFiles, &lists.SourceFolders, &lists.TargetFiles, &lists.DeclinedFiles,
                                &*lists.SkippedFolders, &*lists.AcceptAllFolders})
        QCOMPARE(set->Count(), 0);
    QCOMPARE(lists.FolderTargets.Count(), 0);
}

void TestSyncLists::rowTextsFillTheirColumns()
{
    SyncLists lists(10);
    lists.SourceGrid.AddItem(SourceRowText("/src/", "a.txt", "(missing)"));
    lists.TargetGrid.AddItem(TargetRowText("/dst/", "/src/", "b.txt", "(older)"));
    // The first item added lands in row 1. A source row leaves three leading columns empty; a
    // target row fills the third with its path.
    const QString expected1[] = {"", "", "", "/src/", "a.txt", "(missing)"};
    const QString expected2[] = {"", "", "/dst/", "/src/", "b.txt", "(older)"};
    for (int c = 0; c < 6; ++c) {
        QCOMPARE(lists.SourceGrid.TextMatrix(1, c), expected1[c]);
        QCOMPARE(lists.TargetGrid.TextMatrix(1, c), expected2[c]);
    }
    // SourcePath and TargetPath join the path and file columns of a row.
    QCOMPARE(lists.SourcePath(1), QStringLiteral("/src/a.txt"));
    QCOMPARE(lists.TargetPath(1), QStringLiteral("/dst/b.txt"));
    QCOMPARE(lists.ItemCount(), 1);

    // A name with a tab stays one cell; the joined form still splits.
    lists.SourceGrid.AddItem(SourceRowText("/s\t1/", "notes\tcopy", "(missing)"));
    QCOMPARE(lists.SourceGrid.TextMatrix(2, SourceCol::Path), QStringLiteral("/s\t1/"));
    QCOMPARE(lists.SourceGrid.TextMatrix(2, SourceCol::File), QStringLiteral("notes\tcopy"));
    QCOMPARE(lists.SourceGrid.TextMatrix(2, SourceCol::Date), QStringLiteral("(missing)"));
    QCOMPARE(lists.SourcePath(2), QStringLiteral("/s\t1/notes\tcopy"));
    // A single tab-joined string is split on tabs across the columns.
    lists.SourceGrid.AddItem(QStringLiteral("\t\t\t/a/\tb\tc"));
    QCOMPARE(lists.SourceGrid.TextMatrix(3, SourceCol::File), QStringLiteral("b"));
    QCOMPARE(lists.SourceGrid.TextMatrix(3, SourceCol::Date), QStringLiteral("c"));
}

void TestSyncLists::findSourceRow()
{
    SyncLists lists(10);
    QCOMPARE(lists.FindSourceRow(QStringLiteral("/a/b")), -1);
    lists.SourceGrid.AddItem(SourceRowText("/a/", "x", ""));
    lists.SourceGrid.AddItem(SourceRowText("/A/", "B", ""));
    lists.SourceGrid.AddItem(SourceRowText("/a/", "b", ""));
    QCOMPARE(lists.FindSourceRow(QStringLiteral("/a/b")), 2);
    QCOMPARE(lists.FindSourceRow(QStringLiteral("/a/X")), 1);
    QCOMPARE(lists.FindSourceRow(QStringLiteral("/a/bb")), -1);
    QCOMPARE(lists.FindSourceRow(QStringLiteral("/a/")), -1);
}

void TestSyncLists::enabledMeansTheCheckedPictureItself()
{
    SyncLists lists(10);
    lists.SourceGrid.AddItem(SourceRowText("/a/", "1", ""));
    lists.SourceGrid.AddItem(SourceRowText("/a/", "2", ""));
    lists.SourceGrid.AddItem(SourceRowText("/a/", "3", ""));
    const PictureKey copy = *CheckedPicture(); // same name, another picture
    lists.SourceGrid.SetPictureAt(1, SourceCol::Check, CheckedPicture());
    lists.SourceGrid.SetPictureAt(2, SourceCol::Check, &copy);
    lists.SourceGrid.SetPictureAt(3, SourceCol::Check, UncheckedPicture());
    QVERIFY(lists.ItemChecked(1));
    QVERIFY(!lists.ItemChecked(2));
    QVERIFY(!lists.ItemChecked(3));
    QVERIFY(CheckedPicture() != UncheckedPicture());
}

void TestSyncLists::dateText_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");
    QTest::newRow("C") << "C" << "04/03/2026 07:05";
    QTest::newRow("en_US keeps day first") << "en_US" << "04/03/2026 07:05";
    QTest::newRow("de_DE") << "de_DE" << "04.03.2026 07:05";
    QTest::newRow("fi_FI") << "fi_FI" << "04.03.2026 07.05";
    QTest::newRow("sv_SE") << "sv_SE" << "04-03-2026 07:05";
    // "HH 'h' mm": a quoted literal is no separator.
    QTest::newRow("fr_CA") << "fr_CA" << "04-03-2026 07:05";
    // Right-to-left marks around the "/" are invisible, not separators.
    QTest::newRow("ar_SA") << "ar_SA" << "04/03/2026 07:05";
}

void TestSyncLists::dateText()
{
    QFETCH(QString, locale);
    QFETCH(QString, expected);
    QLocale::setDefault(QLocale(locale));
    // The time is 59.999 s past the minute, yet the expected text shows the earlier minute, so
    // minutes are cut, not rounded.
    const qint64 ms = QDateTime(QDate(2026, 3, 4), QTime(7, 5, 59, 999)).toMSecsSinceEpoch();
    QCOMPARE(DateText(ms / 1000), expected);
}

void TestSyncLists::rowCountWarning()
{
    SyncLists lists(10);
    ScriptedWindowPort port;
    QVERIFY(lists.RowCountsMatch(port));
    lists.SourceGrid.AddItem(SourceRowText("/a/", "1", ""));
    QVERIFY(!lists.RowCountsMatch(port));
    QCOMPARE(port.messages.size(), 1);
    QCOMPARE(port.messages[0].text, QStringLiteral("Files in Source List not match with Files in Target List."));
    QCOMPARE(port.messages[0].icon(), int(Msg::Exclamation));
    QCOMPARE(port.messages[0].title, QStringLiteral("Warning"));
}

// Generates main() for this test object; the .moc include provides the code that Q_OBJECT needs.
QTEST_MAIN(TestSyncLists)
#include "tst_synclists.moc"
