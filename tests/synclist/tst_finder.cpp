/*
 * Tests the folder walk through AddFolder, ScanFolderTree, ListSubfolders and the discovery pass
 * that build() runs. Each test makes files under a temporary root and runs a walk. It then
 * compares the source paths left in the source grid, relative to that root, and the boxes recorded
 * by the fixture's port. Listings come back sorted, or reversed, through SortedFileSystem. A
 * FaultyFileSystem can wrap it to fail chosen listings. The port's onYield hook and its queued
 * answers let a test cancel, close or answer at a chosen point of the walk.
 */
#include "FaultyFileSystem.h"
#include "SessionFixture.h"
#include "SortedFileSystem.h"
#include "synclist/Finder.h"

#include <QFile>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A session over sorted listings whose new sources all mirror under one
// base target folder, so that no folder question is asked.
struct Walking : SessionFixture
{
    // Uses the fixture's own sorted listing unless a file system is passed; the fault tests pass a
    // FaultyFileSystem wrapping their own SortedFileSystem.
    explicit Walking(FileSystem *fs = nullptr) : SessionFixture(MaxGridRows, fs ? fs : &sorted)
    {
        session.lists.LastTargetFolder = AddBackslash(files.file("base"));
        // The walk goes on only while KeepAdding stays set; cancelStopsEveryFolder clears it
        // during a walk to stop it.
        session.add.KeepAdding = true;
    }
    QString p(const QString &rel) const { return files.file(rel); }
    QString dir(const QString &rel) const { return AddBackslash(files.file(rel)); }
    SyncLists &lists() { return session.lists; }
    QStringList sources()
    {
        QStringList out;
        // Row 0 is skipped, so rows 1 to Rows()-1 hold items; each path loses the root prefix and
        // the separator after it, so <root>/t/top becomes t/top.
        for (int r = 1; r < lists().SourceGrid.Rows(); ++r)
            out << lists().SourcePath(r).mid(files.path().size() + 1);
        return out;
    }
    void link(const QString &target, const QString &name)
    {
        // symlink(target, link) makes name point at target; a failed QVERIFY returns only from
        // this helper, and the test then fails on its later checks.
        QVERIFY(::symlink(QFile::encodeName(p(target)).constData(), QFile::encodeName(p(name)).constData()) == 0);
    }
    // Items of a template, as its reader leaves them.
    void items(const QStringList &sources)
    {
        // Each source rel gets the target dst/rel in the grid and in the file lists, and its
        // folder goes into SourceFolders, which the discovery tests start from.
        for (const QString &rel : sources) {
            addItem(p(rel), p("dst/" + rel));
            lists().SourceFiles.Add(p(rel));
            lists().TargetFiles.Add(p("dst/" + rel));
            lists().SourceFolders.Add(FolderOf(p(rel)));
        }
    }
    SortedFileSystem sorted;
};

} // namespace

class TestFinder : public QObject
{
    Q_OBJECT

private slots:
    void treeIsWalkedDepthFirstInReverse_data();
    void treeIsWalkedDepthFirstInReverse();
    void fileLessFolderGetsDesktopIni();
    void linksBackToAncestorsEnd();
    void pipesAndSourceFoldersAreSkipped();
    void unreadableFolderIsToldAndPassedOver();
    void cancelStopsEveryFolder();
    void closingStopsTheWalkAtOnce_data();
    void closingStopsTheWalkAtOnce();
    void rangeScan_data();
    void rangeScan();
    void deepTreeEnds();
    void discoveryWalk();
    void discoveryGoesOnAfterAVanishedFolder();
    void discoveryFindsTheOtherSubfoldersOfAFolderLeftDownwards();
    void discoveryOffScansNothing();
};

void TestFinder::treeIsWalkedDepthFirstInReverse_data()
{
    QTest::addColumn<bool>("reversed");
    QTest::addColumn<QStringList>("expected");
    // With a listed before b, the top file comes first, b is entered before a, and inside a the
    // file of its subfolder x comes before a's own file.
    QTest::newRow("listed a, b") << false << QStringList{"t/top", "t/b/fb", "t/a/x/fx", "t/a/fa"};
    // Reversed listing puts b before a, so a is entered first and b comes last.
    QTest::newRow("listed b, a") << true << QStringList{"t/top", "t/a/x/fx", "t/a/fa", "t/b/fb"};
}

void TestFinder::treeIsWalkedDepthFirstInReverse()
{
    QFETCH(bool, reversed);
    QFETCH(QStringList, expected);
    Walking f;
    f.sorted.reversed = reversed;
    for (const char *name : {"t/top", "t/a/fa", "t/a/x/fx", "t/b/fb"})
        f.files.create(QString::fromLatin1(name), "x");
    AddFolder(f.session, f.p("t"));
    QCOMPARE(f.sources(), expected);
    QVERIFY(f.port.messages.isEmpty());
    // The walk adds one target row for each source row, so both grids stay the same length.
    QCOMPARE(f.lists().TargetGrid.Rows(), f.lists().SourceGrid.Rows());
}

void TestFinder::fileLessFolderGetsDesktopIni()
{
    Walking f;
    f.files.create("t/sub/s", "x");
    f.files.makeFolder("t/empty");
    AddFolder(f.session, f.p("t"));
    // Only the walked folder t gets the empty desktop.ini, listed first; t/empty, with no files
    // and no subfolders, gets none.
    QCOMPARE(f.sources(), (QStringList{"t/desktop.ini", "t/sub/s"}));
    QVERIFY(QFile::exists(f.p("t/desktop.ini")));
    QCOMPARE(QFile(f.p("t/desktop.ini")).size(), 0);
    QVERIFY(!QFile::exists(f.p("t/empty/desktop.ini")));
}

void TestFinder::linksBackToAncestorsEnd()
{
    Walking f;
    f.files.create("t/top", "x");
    f.files.create("t/a/fa", "x");
    f.files.create("t/b/fb", "x");
    // up and self lead back to t and to a itself and add nothing; t/c is a second way into b, so
    // fb is counted once, under either name.
    f.link("t", "t/a/up");      // back to the top
    f.link("t/a", "t/a/self");  // to itself
    f.link("t/b", "t/c");       // a second way into b
    AddFolder(f.session, f.p("t"));
    const QStringList got = f.sources();
    // Three files in all: any link loop would repeat them or never end.
    QCOMPARE(got.size(), 3);
    QVERIFY(got.contains("t/top"));
    QVERIFY(got.contains("t/a/fa"));
    QVERIFY(got.contains("t/c/fb") || got.contains("t/b/fb"));
}

void TestFinder::pipesAndSourceFoldersAreSkipped()
{
    Walking f;
    f.files.create("t/file", "x");
    f.files.create("t/listed/old", "x");
    f.files.create("t/listed/deeper/d", "x");
    // The FIFO is neither a file nor a folder to walk, so it adds nothing.
    QCOMPARE(::mkfifo(QFile::encodeName(f.p("t/pipe")).constData(), 0600), 0);
    // A folder already in SourceFolders is passed over with everything below it, so neither old
    // nor deeper/d is added.
    f.lists().SourceFolders.Add(f.dir("t/listed"));
    AddFolder(f.session, f.p("t"));
    QCOMPARE(f.sources(), QStringList{"t/file"});
}

void TestFinder::unreadableFolderIsToldAndPassedOver()
{
    SortedFileSystem sorted;
    FaultyFileSystem faulty(sorted);
    Walking f(&faulty);
    f.files.create("t/a/fa", "x");
    f.files.create("t/b/fb", "x");
    f.files.create("t/c/fc", "x");
    // Listing t/b fails; the walk should report it once and go on with the other folders.
    faulty.failOn(FaultyFileSystem::Op::List, f.dir("t/b"), 70);
    // ScanFolderTree returns false here and in rangeScan, where the walk runs to its end; the
    // cancel and closing tests expect true.
    QVERIFY(!ScanFolderTree(f.session, f.p("t"), {}, {}, false, true));
    // Subfolders come in reverse listing order, c before a, and b adds nothing.
    QCOMPARE(f.sources(), (QStringList{"t/c/fc", "t/a/fa"}));
    QCOMPARE(f.port.messages.size(), 2);
    QCOMPARE(f.port.messages[0].title, QStringLiteral("Subdirectory counter"));
    QCOMPARE(f.port.messages[1].title, QStringLiteral("Scanning files"));
    // The message text is the failing folder, two carriage returns, then the error text.
    QCOMPARE(f.port.messages[1].text, f.dir("t/b") + "\r\rPermission denied");
    QCOMPARE(f.port.messages[1].flags, Msg::Exclamation);
}

void TestFinder::cancelStopsEveryFolder()
{
    Walking f;
    for (const char *name : {"t/a/1", "t/a/2", "t/b/3", "t/b/4"})
        f.files.create(QString::fromLatin1(name), "x");
    // Every new file is asked about. b is walked first, so 3 gets Yes and 4 gets Cancel, and a is
    // never entered.
    f.session.options.PromptIFAdd = true;
    f.session.options.AllowSkip = true;
    f.port.answer(Msg::Yes);
    f.port.answer(Msg::Cancel);
    QVERIFY(ScanFolderTree(f.session, f.p("t"), {}, {}, false, false));
    QVERIFY(f.port.allAnswered());
    QCOMPARE(f.sources(), QStringList{"t/b/3"});
    // Found stays false even though t/b/3 was added before the Cancel.
    QVERIFY(!f.session.add.Found);

    // The Cancel button during a walk without questions.
    Walking g;
    for (const char *name : {"t/a/1", "t/a/2", "t/b/3", "t/b/4"})
        g.files.create(QString::fromLatin1(name), "x");
    int yields = 0;
    // On the fourth yield KeepAdding is cleared, as the Cancel button does, and the walk must stop
    // with fewer than all four files.
    g.port.onYield = [&] {
        if (++yields == 4)
            g.session.add.KeepAdding = false;
    };
    AddFolder(g.session, g.p("t"));
    QVERIFY(g.sources().size() < 4);
    // Even after stopping part way, the target grid has a row for each source row.
    QCOMPARE(g.lists().TargetGrid.Rows(), g.lists().SourceGrid.Rows());
}

void TestFinder::closingStopsTheWalkAtOnce_data()
{
    // Numbers count the port's yields; the rows stop the walk at different stages of the same
    // tree.
    QTest::addColumn<int>("atYield"); // when the window starts closing; 0: after the first box
    QTest::newRow("listing the top folder") << 1;
    QTest::newRow("entering the subfolders") << 3;
    QTest::newRow("adding a folder's files") << 7;
    QTest::newRow("after a box") << 0;
}

void TestFinder::closingStopsTheWalkAtOnce()
{
    QFETCH(int, atYield);
    SortedFileSystem sorted;
    FaultyFileSystem faulty(sorted);
    Walking f(&faulty);
    for (const char *name : {"t/a/fa", "t/b/fb", "t/c/fc", "t/c/fc2", "t/d/fd", "t/e/fe"})
        f.files.create(QString::fromLatin1(name), "x");
    faulty.failOn(FaultyFileSystem::Op::List, f.dir("t/b"), 70);
    // Both failures raise boxes, so the atYield 0 case can close right after the first one.
    faulty.failOn(FaultyFileSystem::Op::List, f.dir("t/e"), 70); // walked first
    QStringList sourcesThen;
    qsizetype messagesThen = -1;
    f.port.onYield = [&] {
        // The snapshot is taken once, guarded by messagesThen < 0; it records sources and boxes at
        // the moment Closing is set.
        if (messagesThen < 0 && (f.port.yields == atYield || (atYield == 0 && !f.port.messages.isEmpty()))) {
            f.session.run.Closing = true;
            sourcesThen = f.sources();
            messagesThen = f.port.messages.size();
        }
    };
    QVERIFY(ScanFolderTree(f.session, f.p("t"), {}, {}, false, true));
    QVERIFY(messagesThen >= 0);
    // Nothing is added and no box is shown after Closing is set: the walk stops at once, not at
    // the next folder.
    QCOMPARE(f.sources(), sourcesThen);
    QCOMPARE(f.port.messages.size(), messagesThen);
    // Six files exist, so fewer than four shows the walk ended early in every case.
    QVERIFY(f.sources().size() < 4); // there was more to walk
}

void TestFinder::rangeScan_data()
{
    QTest::addColumn<bool>("reversed");
    QTest::addColumn<QStringList>("subfolders");
    QTest::addColumn<QStringList>("added");
    QTest::newRow("listed b before c") << false << QStringList{"p/B", "p/c"}
                                       << QStringList{"p/c/fc", "p/B/x/fx", "p/B/fb", "p/fp"};
    QTest::newRow("listed c before b") << true << QStringList{"p/c", "p/B"}
                                       << QStringList{"p/B/x/fx", "p/B/fb", "p/c/fc", "p/fp"};
}

void TestFinder::rangeScan()
{
    QFETCH(bool, reversed);
    QFETCH(QStringList, subfolders);
    QFETCH(QStringList, added);
    Walking f;
    f.sorted.reversed = reversed;
    for (const char *name : {"p/a/fa", "p/B/fb", "p/B/x/fx", "p/c/fc", "p/d/fd", "p/e/fe", "p/fp"})
        f.files.create(QString::fromLatin1(name), "x");
    // Only B and c are returned: the bounds a and d are left out, and e lies past d. B sorts
    // between a and d in the listing despite its capital.
    QStringList subs = ListSubfolders(f.session, f.p("p"), f.dir("p/a"), f.dir("p/d"));
    for (QString &s : subs)
        s = s.mid(f.files.path().size() + 1);
    QCOMPARE(subs, subfolders);
    QVERIFY(!ScanFolderTree(f.session, f.p("p"), f.dir("p/a"), f.dir("p/d"), true, true));
    QCOMPARE(f.sources(), added);
}

void TestFinder::deepTreeEnds()
{
    Walking f;
    QString rel = QStringLiteral("t");
    for (int i = 0; i < 300; ++i)
        rel += QStringLiteral("/d");
    f.files.create(rel + "/bottom", "x");
    AddFolder(f.session, f.p("t"));
    // Only t gets desktop.ini; none of the 300 nested d folders, each holding just a subfolder,
    // gets one, and the walk reaches bottom.
    QCOMPARE(f.sources(), (QStringList{"t/desktop.ini", rel + "/bottom"}));
}

void TestFinder::discoveryWalk()
{
    Walking f;
    for (const char *name : {"p/a/1.txt", "p/a/2.txt", "p/a/new_a.txt", "p/a/sub/s.txt", "p/b/b.txt", "p/c/c.txt",
                             "p/d/3.txt", "p/d/new_d.txt", "p/d/dsub/ds.txt", "p/e/e.txt", "p/fp.txt", "q/4.txt",
                             "q/new_q.txt", "q/qs/qs.txt"})
        f.files.create(QString::fromLatin1(name), "x");
    f.items({"p/a/1.txt", "p/a/2.txt", "p/d/3.txt", "q/4.txt"});
    f.session.options.AddNewEntry = true;
    QVERIFY(f.build());
    // Each item folder is followed by its new files and then its subfolders. Between item folders
    // a and d, c and b are walked in reverse and fp.txt follows; p/e/e.txt is never added.
    QCOMPARE(f.sources(), (QStringList{"p/a/1.txt", "p/a/2.txt", "p/a/new_a.txt", "p/a/sub/s.txt", "p/c/c.txt",
                                       "p/b/b.txt", "p/fp.txt", "p/d/3.txt", "p/d/new_d.txt", "p/d/dsub/ds.txt",
                                       "q/4.txt", "q/new_q.txt", "q/qs/qs.txt"}));
    QCOMPARE(f.lists().TargetGrid.Rows(), f.lists().SourceGrid.Rows());
    QVERIFY(f.port.messages.isEmpty());

    // Asked about each: the answers decide.
    Walking g;
    g.files.create("one/a", "x");
    g.files.create("one/b", "x");
    g.files.create("one/c", "x");
    g.items({"one/a"});
    g.session.options.AddNewEntry = true;
    g.session.options.PromptIFAdd = true;
    g.session.options.AllowSkip = true;
    // One answer is queued for each new file in one: No for b, Yes for c.
    g.port.answer(Msg::No);
    g.port.answer(Msg::Yes);
    QVERIFY(g.build());
    QVERIFY(g.port.allAnswered());
    QCOMPARE(g.sources(), (QStringList{"one/a", "one/c"}));
}

void TestFinder::discoveryGoesOnAfterAVanishedFolder()
{
    Walking f;
    f.files.create("p/d/3.txt", "x");
    f.files.create("p/d/new.txt", "x");
    // p/gone has no files on disk; its item stays in the list and discovery still finds
    // p/d/new.txt.
    f.items({"p/gone/1.txt", "p/d/3.txt"});
    f.session.options.AddNewEntry = true;
    QVERIFY(f.build());
    QCOMPARE(f.sources(), (QStringList{"p/gone/1.txt", "p/d/3.txt", "p/d/new.txt"}));
}

void TestFinder::discoveryFindsTheOtherSubfoldersOfAFolderLeftDownwards()
{
    // The walk goes from a folder into one of its subfolders: the others
    // (before and after it) hold new files too.
    Walking f;
    for (const char *name : {"dc/a/1.txt", "dc/a/sub2/x.txt", "dc/a/n0.txt", "dc/a/sub1/n1.txt", "dc/a/sub3/n3.txt"})
        f.files.create(QString::fromLatin1(name), "x");
    // Items in a and a/sub2; n0.txt, sub1/n1.txt and sub3/n3.txt are the new files.
    f.items({"dc/a/1.txt", "dc/a/sub2/x.txt"});
    f.session.options.AddNewEntry = true;
    QVERIFY(f.build());
    // The folder's files, then its subfolders in reverse listing order.
    QCOMPARE(f.sources(),
             (QStringList{"dc/a/1.txt", "dc/a/n0.txt", "dc/a/sub3/n3.txt", "dc/a/sub1/n1.txt", "dc/a/sub2/x.txt"}));
}

void TestFinder::discoveryOffScansNothing()
{
    Walking f;
    f.files.create("p/a/1.txt", "x");
    f.files.create("p/a/new.txt", "x");
    f.items({"p/a/1.txt"});
    f.session.options.AddNewEntry = false;
    // With AddNewEntry off, build() adds only the template items, and new.txt stays out.
    QVERIFY(f.build());
    QCOMPARE(f.sources(), QStringList{"p/a/1.txt"});
}

QTEST_GUILESS_MAIN(TestFinder)
#include "tst_finder.moc"
