/*
 * Qt Test cases for adding files to the paired source and target lists of a sync session. They
 * cover working out a target folder from known folder mappings, the folder and new-entry
 * questions, duplicate warnings, path rewriting, directory walks, and reading file lists from
 * clipboard or drop MIME data. Each test builds an Adding fixture and queues scripted answers on
 * its window port before calling an add function or command. It then checks the grid rows, the
 * path sets, the messages and titles shown, and the window's enabled state. Answers must be queued
 * first, because most tests end by checking that every queued answer was used.
 */
#include "SessionFixture.h"
#include "SortedFileSystem.h"
#include "synclist/AddCommands.h"
#include "synclist/AddItems.h"
#include "synclist/Finder.h"
#include "synclist/ItemStatus.h"
#include "synclist/ListRows.h"
#include "synclist/PathAssignment.h"

#include <QMimeData>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QUrl>

#include <sys/stat.h>

namespace {

// Expected message texts join a path and its message with two of these, as in path + CR + CR +
// text.
const QString CR = QStringLiteral("\r");

// A session over sorted listings, with helpers for paths in its folder.
struct Adding : SessionFixture
{
    // The capacity goes to the session as its row limit; fullListBeeps passes 2 so that two items
    // fill the list.
    Adding(int capacity = MaxGridRows) : SessionFixture(capacity, &sorted) {}
    // p gives the absolute path of rel inside the test folder. dir gives the same path with a
    // trailing separator, the form used for FolderTargets keys and folder cells.
    QString p(const QString &rel) const { return files.file(rel); }
    QString dir(const QString &rel) const { return AddBackslash(files.file(rel)); }
    SyncLists &lists() { return session.lists; }
    // Row 0 of each grid is the header, so the item count is Rows() minus one, and the loops below
    // start at row 1.
    int rows() { return session.lists.SourceGrid.Rows() - 1; }
    // After a cancelled or partial add, equal row counts show that no source row was left without
    // its target row.
    bool paired() { return session.lists.SourceGrid.Rows() == session.lists.TargetGrid.Rows(); }
    // sources() strips the test folder and the following separator, so "<t>/src/a" becomes
    // "src/a"; targets() below does the same for the target grid.
    QStringList sources()
    {
        QStringList out;
        for (int r = 1; r < lists().SourceGrid.Rows(); ++r)
            out << lists().SourcePath(r).mid(files.path().size() + 1);
        return out;
    }
    QStringList targets()
    {
        QStringList out;
        for (int r = 1; r < lists().TargetGrid.Rows(); ++r)
            out << lists().TargetPath(r).mid(files.path().size() + 1);
        return out;
    }
    // Items in both lists as a template open leaves them, sets included.
    void items(const QList<QPair<QString, QString>> &pairs)
    {
        // Each pair adds one row and registers its source file, target file and source folder in
        // the sets. FolderTargets is not filled here, so later adds still need a mapping or a
        // question.
        for (const auto &pr : pairs) {
            addItem(p(pr.first), p(pr.second));
            lists().SourceFiles.Add(p(pr.first));
            lists().TargetFiles.Add(p(pr.second));
            lists().SourceFolders.Add(FolderOf(p(pr.first)));
        }
        // build() runs once, after every row is in place.
        build();
    }
    // The session keeps a pointer to this member, handed over in the constructor.
    SortedFileSystem sorted;
};

} // namespace

// Each _data slot supplies the rows for the test slot of the same name; QTest runs the slots in
// declaration order.
class TestAddItems : public QObject
{
    Q_OBJECT

private slots:
    void deriveTargetFolder_data();
    void deriveTargetFolder();
    void newFolderQuestions_data();
    void newFolderQuestions();
    void duplicateWarnings();
    void newEntryAnswers_data();
    void newEntryAnswers();
    void answersAreRemembered();
    void newEntryWithoutSkipButtons();
    void notRegularFilesAreNotItems();
    void setTargetPathRewritesTheFoldersRows();
    void setSourcePathRechecksAndKeepsSetsInStep();
    void severalFilesCancelledKeepListsPaired();
    void severalFilesSkipListedOnesSilently();
    void addDirectory();
    void targetChosenInTheFolderQuestionIsNoDuplicate();
    void cancelledAddLeavesNothingOnDisk();
    void fileListFromMimeData_data();
    void fileListFromMimeData();
    void clipboardAndDropAddSilently();
    void pastedFolderAsksItsTargetOnce_data();
    void pastedFolderAsksItsTargetOnce();
    void namesATemplateCannotKeepArePassedOver();
    void fullListBeeps();
};

// Each folderTargets entry is "source=target". A folder's own entry is used as it is. An
// ancestor's entry is extended by the rest of the path, so "/c/data/=/d/bak/" with
// "/c/data/sub/deep/" gives "/d/bak/sub/deep/". A root entry reaches only the root and its direct
// children. An empty result means nothing applies.
void TestAddItems::deriveTargetFolder_data()
{
    QTest::addColumn<QStringList>("folderTargets"); // source=target pairs
    QTest::addColumn<QString>("sourceFolder");
    QTest::addColumn<QString>("expected");
    QTest::newRow("own entry") << QStringList{"/c/data/sub/=/d/bak/x/"} << "/c/data/sub/" << "/d/bak/x/";
    QTest::newRow("parent") << QStringList{"/c/data/=/d/bak/"} << "/c/data/sub/" << "/d/bak/sub/";
    QTest::newRow("grandparent") << QStringList{"/c/data/=/d/bak/"} << "/c/data/sub/deep/" << "/d/bak/sub/deep/";
    QTest::newRow("nearest ancestor wins") << QStringList{"/c/=/x/", "/c/data/=/d/bak/"} << "/c/data/sub/"
                                           << "/d/bak/sub/";
    QTest::newRow("letter case ignored") << QStringList{"/C/Data/=/d/bak/"} << "/c/data/sub/" << "/d/bak/sub/";
    QTest::newRow("root as the parent") << QStringList{"/=/mirror/"} << "/c/" << "/mirror/c/";
    QTest::newRow("root from deeper is not reached") << QStringList{"/=/mirror/"} << "/c/data/" << "";
    QTest::newRow("nothing known") << QStringList{"/e/=/f/"} << "/c/data/" << "";
    QTest::newRow("a file in the root") << QStringList{"/=/mirror/"} << "/" << "/mirror/";
}

void TestAddItems::deriveTargetFolder()
{
    QFETCH(QStringList, folderTargets);
    QFETCH(QString, sourceFolder);
    QFETCH(QString, expected);
    Adding f;
    for (const QString &pair : folderTargets)
        f.lists().FolderTargets.AddIfAbsent(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    QCOMPARE(DeriveTargetFolder(f.session, sourceFolder), expected);
    // Deriving a folder never shows a message, whether or not a target is found.
    QVERIFY(f.port.messages.isEmpty());
}

void TestAddItems::newFolderQuestions_data()
{
    // Answers and results use <t> for the test's folder and <src> for the
    // source folder; an empty target means nothing is added.
    QTest::addColumn<QString>("lastTarget");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("titles");
    // The title quotes the source folder; the base question follows only when the folder question
    // is cancelled.
    const QString newTitle = QStringLiteral("Set New Target Path for \"<src>\"");
    const QString baseTitle = QStringLiteral("Set Base Target Path");
    QTest::newRow("folder chosen") << "" << QStringList{"<t>/dst"} << "<t>/dst/" << QStringList{newTitle};
    // An empty first answer cancels the folder question. The second answer sets a base, and the
    // target becomes the base followed by the source folder without its leading separator.
    QTest::newRow("base chosen mirrors the folder") << "" << QStringList{"", "<t>/base"} << "<t>/base<src>"
                                                    << QStringList{newTitle, baseTitle};
    QTest::newRow("both cancelled") << "" << QStringList{"", ""} << "" << QStringList{newTitle, baseTitle};
    // Choosing the source folder itself as the target adds nothing, just like cancelling.
    QTest::newRow("the source folder itself") << "" << QStringList{"<src>"} << "" << QStringList{newTitle};
    // With LastTargetFolder already set, the base is mirrored at once and no question is asked.
    QTest::newRow("base known: no question") << "<t>/base/" << QStringList{} << "<t>/base<src>" << QStringList{};
}

void TestAddItems::newFolderQuestions()
{
    QFETCH(QString, lastTarget);
    QFETCH(QStringList, answers);
    QFETCH(QString, target);
    QFETCH(QStringList, titles);
    Adding f;
    // The file name mixes a space, '>', a tab and an accented letter, so titles and paths must
    // carry such characters through unchanged.
    const QString file = f.files.create("src/a b>d\té.txt", "x");
    const QString src = f.dir("src");
    // The order of replacements matters. "base<src>" must be replaced before plain "<src>", or the
    // mirrored form would keep the root separator. For example, src "/tmp/q/src/" turns
    // "<t>/base<src>" into "<t>/base/tmp/q/src/".
    auto fill = [&](QString text) {
        text.replace(QStringLiteral("<t>"), f.files.path());
        // Mirrored under a base folder, the source folder loses its root.
        text.replace(QStringLiteral("base<src>"), QStringLiteral("base/") + src.mid(1));
        return text.replace(QStringLiteral("<src>"), src);
    };
    f.lists().LastTargetFolder = fill(lastTarget);
    for (const QString &a : answers)
        f.port.answerFolder(fill(a));
    // KeepAdding is set beforehand so that the empty-target case can show it being cleared. The
    // false argument marks the file as one of a list rather than a single-file add.
    f.session.add.KeepAdding = true;
    AddSourceItem(f.session, file, false);

    QVERIFY(f.port.allAnswered());
    QStringList expectedTitles;
    for (const QString &t : titles)
        expectedTitles << fill(t);
    QCOMPARE(f.port.folderTitles, expectedTitles);
    QVERIFY(f.paired());
    // With no target, no row and no set entry are made, and KeepAdding drops to stop the rest of
    // the list.
    if (target.isEmpty()) {
        QCOMPARE(f.rows(), 0);
        QVERIFY(!f.session.add.KeepAdding);
        QCOMPARE(f.lists().SourceFiles.Count(), 0);
        return;
    }
    QCOMPARE(f.rows(), 1);
    QCOMPARE(f.lists().SourcePath(1), file);
    // The target path is the chosen folder plus the source file name, while the target grid's Path
    // cell holds only the folder.
    QCOMPARE(f.lists().TargetPath(1), fill(target) + FileSystem::GetFileName(file));
    QCOMPARE(f.lists().TargetGrid.TextMatrix(1, TargetCol::Path), fill(target));
    // The target file does not exist yet, so its date cell shows MissingWord.
    QCOMPARE(f.lists().TargetGrid.TextMatrix(1, TargetCol::Date), MissingWord);
    // The answer is stored as the folder's mapping, so later files of the same folder need no
    // question.
    QCOMPARE(f.lists().FolderTargets.Get(src), fill(target));
    QVERIFY(f.lists().SourceFiles.Contains(file));
    QVERIFY(f.lists().TargetFiles.Contains(fill(target) + FileSystem::GetFileName(file)));
    QVERIFY(f.lists().ItemChecked(1));
    QVERIFY(f.session.document.Modified);
}

void TestAddItems::duplicateWarnings()
{
    Adding f;
    const QString a = f.files.create("src/a.txt", "x");
    const QString b = f.files.create("other/a.txt", "y");
    // Both folders map to dst, so b's target dst/a.txt is the same as a's.
    f.lists().FolderTargets.AddIfAbsent(f.dir("src"), f.dir("dst"));
    f.lists().FolderTargets.AddIfAbsent(f.dir("other"), f.dir("dst"));
    AddSourceItem(f.session, a, true);
    QCOMPARE(f.rows(), 1);
    QVERIFY(f.port.messages.isEmpty());

    // The same source again: one warning, OK only for the one-file add.
    AddSourceItem(f.session, a, true);
    QCOMPARE(f.port.messages.size(), 1);
    QCOMPARE(f.port.messages[0].text, a + CR + CR + "This file already exists in source file list !");
    QCOMPARE(f.port.messages[0].flags, Msg::Exclamation | Msg::OKOnly);
    QCOMPARE(f.port.messages[0].title, QStringLiteral("Add"));

    // From a list of files it may be cancelled, which stops the add.
    f.session.add.KeepAdding = true;
    // The Cancel answer is queued for the OK/Cancel warning that a list add shows.
    f.port.answer(Msg::Cancel);
    AddSourceItem(f.session, a, false);
    QCOMPARE(f.port.messages[1].flags, Msg::Exclamation | Msg::OKCancel);
    QVERIFY(!f.session.add.KeepAdding);

    // Another source with a listed target: from a list of files, Cancel
    // stops the add here too.
    f.session.add.KeepAdding = true;
    f.port.answer(Msg::Cancel);
    AddSourceItem(f.session, b, false);
    QCOMPARE(f.port.messages.size(), 3);
    QCOMPARE(f.port.messages[2].text, f.dir("dst") + "a.txt" + CR + CR + "This file already exists in target file list !");
    QCOMPARE(f.port.messages[2].flags, Msg::Exclamation | Msg::OKCancel);
    QVERIFY(!f.session.add.KeepAdding);

    // Drops and clipboard lists pass duplicates over without a word.
    f.session.add.SilentDuplicates = true;
    AddSourceItem(f.session, a, false);
    AddSourceItem(f.session, b, false);
    QCOMPARE(f.port.messages.size(), 3);
    QCOMPARE(f.rows(), 1);
    QVERIFY(f.paired());
    QVERIFY(f.port.allAnswered());
}

void TestAddItems::newEntryAnswers_data()
{
    // Answers are used in order. YesAll takes the rest of the folder without more questions, Skip
    // leaves the rest of the folder, and Cancel stops the scan.
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("yes to each") << QList<int>{Msg::Yes, Msg::Yes, Msg::Yes} << QStringList{"a", "b", "c"} << false;
    QTest::newRow("yes all") << QList<int>{Msg::YesAll} << QStringList{"a", "b", "c"} << false;
    QTest::newRow("no, then yes") << QList<int>{Msg::No, Msg::Yes, Msg::Yes} << QStringList{"b", "c"} << false;
    QTest::newRow("skip the folder") << QList<int>{Msg::Yes, Msg::Skip} << QStringList{"a"} << false;
    QTest::newRow("cancel") << QList<int>{Msg::Yes, Msg::Cancel} << QStringList{"a"} << true;
}

void TestAddItems::newEntryAnswers()
{
    QFETCH(QList<int>, answers);
    QFETCH(QStringList, added);
    QFETCH(bool, cancelled);
    Adding f;
    for (const char *name : {"new/a", "new/b", "new/c"})
        f.files.create(QString::fromLatin1(name), "x");
    f.files.create("new/sub/d", "x"); // a subfolder is not a file of the folder
    f.session.options.PromptIFAdd = true;
    f.session.options.AllowSkip = true;
    f.lists().FolderTargets.AddIfAbsent(f.dir("new"), f.dir("dst"));
    for (int a : answers)
        f.port.answer(a);

    // ScanFolderFiles returns true only when the scan was cancelled.
    QCOMPARE(ScanFolderFiles(f.session, f.p("new"), false), cancelled);
    QVERIFY(f.port.allAnswered());
    // Each question is preceded by one beep, so the beep count equals the number of answers used.
    QCOMPARE(f.port.questionBeeps, answers.size());
    const ScriptedWindowPort::Message &q = f.port.messages.first();
    QCOMPARE(q.text, f.p("new/a") + "\r\n\r\nFound new entry file. Add it into Source List?");
    QCOMPARE(q.title, QStringLiteral("Add new entry"));
    QStringList expected;
    for (const QString &name : added)
        expected << "new/" + name;
    QCOMPARE(f.sources(), expected);
    QVERIFY(f.paired());
    // The Found flag is cleared once the scan ends, whatever the answers were.
    QVERIFY(!f.session.add.Found);
}

void TestAddItems::answersAreRemembered()
{
    Adding f;
    for (const char *name : {"x/a", "x/b", "y/a", "y/b", "z/a"})
        f.files.create(QString::fromLatin1(name), "x");
    f.session.options.PromptIFAdd = true;
    f.session.options.AllowSkip = true;
    for (const char *folder : {"x", "y", "z"})
        f.lists().FolderTargets.AddIfAbsent(f.dir(QString::fromLatin1(folder)), f.dir("dst/" + QString::fromLatin1(folder)));
    // In x, No declines a and Skip passes over the rest of the folder; both are remembered for
    // later scans.
    f.port.answer(Msg::No);
    f.port.answer(Msg::Skip);
    ScanFolderFiles(f.session, f.p("x"), false); // No to a, Skip on b
    f.port.answer(Msg::YesAll);
    ScanFolderFiles(f.session, f.p("y"), false); // the whole folder
    QCOMPARE(f.sources(), (QStringList{"y/a", "y/b"}));
    // Asked again: the declined file and the skipped folder stay out
    // without a question, and a new file of an accepted folder comes in.
    f.files.create("y/c", "x");
    ScanFolderFiles(f.session, f.p("x"), false);
    ScanFolderFiles(f.session, f.p("y"), false);
    QCOMPARE(f.sources(), (QStringList{"y/a", "y/b", "y/c"}));
    // The next folder is asked again.
    f.port.answer(Msg::Yes);
    ScanFolderFiles(f.session, f.p("z"), false);
    // Four rows: y/a, y/b, y/c and z/a.
    QCOMPARE(f.sources().size(), 4);
    QVERIFY(f.port.allAnswered());
}

void TestAddItems::newEntryWithoutSkipButtons()
{
    Adding f;
    f.files.create("n/a", "x");
    f.files.create("n/b", "x");
    f.session.options.PromptIFAdd = true;
    // Without AllowSkip the question offers only Yes, No and Cancel, as the flags checked below
    // show.
    f.session.options.AllowSkip = false;
    f.lists().FolderTargets.AddIfAbsent(f.dir("n"), f.dir("dst"));
    f.port.answer(Msg::No);
    f.port.answer(Msg::Yes);
    ScanFolderFiles(f.session, f.p("n"), false);
    QCOMPARE(f.port.messages[0].text, f.p("n/a") + CR + CR + "Found new entry file. Add it into Source List?");
    QCOMPARE(f.port.messages[0].flags, Msg::Question | Msg::YesNoCancel);
    QCOMPARE(f.port.messages[0].title, QStringLiteral("Add new entry"));
    QCOMPARE(f.sources(), QStringList{"n/b"});
    // The declined a is neither asked about nor added again, so the message count stays at two.
    ScanFolderFiles(f.session, f.p("n"), false); // a stays declined
    QCOMPARE(f.port.messages.size(), 2);

    // With the prompt off a found file is simply added.
    f.session.options.PromptIFAdd = false;
    f.files.create("n/c", "x");
    ScanFolderFiles(f.session, f.p("n"), false);
    // With the prompt off, the earlier refusal no longer applies. a and c are appended after b in
    // listing order.
    QCOMPARE(f.sources(), (QStringList{"n/b", "n/a", "n/c"}));
    QVERIFY(f.port.allAnswered());
}

void TestAddItems::notRegularFilesAreNotItems()
{
    Adding f;
    const QString fifo = f.p("src/pipe");
    f.files.makeFolder("src");
    // mkfifo makes a named pipe; encodeName turns the path into local file name bytes for the C
    // call.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    f.lists().FolderTargets.AddIfAbsent(f.dir("src"), f.dir("dst"));
    // Neither the pipe nor the folder path becomes a row, and neither causes a message.
    AddSourceItem(f.session, fifo, true);
    AddSourceItem(f.session, f.p("src"), true);
    QCOMPARE(f.rows(), 0);
    QVERIFY(f.port.messages.isEmpty());
}

void TestAddItems::setTargetPathRewritesTheFoldersRows()
{
    Adding f;
    // t is in nanoseconds, as the division by 1'000'000'000 for DateText below shows. The shared
    // time and content make the rows compare equal.
    const qint64 t = 1'700'000'000'000'000'000LL;
    for (const char *name : {"x/1", "x/2", "y/3", "x/4", "x/5"})
        f.files.create(QString::fromLatin1(name), "same", t);
    f.files.create("new/2", "same", t);
    f.items({{"x/1", "old/1"}, {"x/2", "old/2"}, {"y/3", "old/3"}, {"x/4", "old/4"}, {"x/5", "old/5"}});
    GridModel &g1 = f.lists().SourceGrid;
    // Rows 1 to 4 are selected. Only x's rows among them are rewritten, so y/3 keeps old/3, and
    // x/5, outside the selection, keeps old/5.
    g1.SetSelection(1, 0, 4, 5);
    f.port.answerFolder(f.p("new"));
    // The "S" argument starts from the source grid; the question's title names the source folder
    // x.
    SetPathCommand(f.session, QStringLiteral("S"));

    QVERIFY(f.port.allAnswered());
    QCOMPARE(f.port.folderTitles, QStringList{"Target Path for Path \"" + f.p("x") + "\" ?"});
    QCOMPARE(f.targets(), (QStringList{"new/1", "new/2", "old/3", "new/4", "old/5"}));
    // new/1 does not exist, so its row shows MissingWord and the missing colour. new/2 does exist,
    // so its date is shown.
    QCOMPARE(f.lists().TargetGrid.TextMatrix(1, TargetCol::Date), MissingWord);
    QCOMPARE(f.targetCell(1), f.session.colors.MissingBackColor);
    QCOMPARE(f.lists().TargetGrid.TextMatrix(2, TargetCol::Date), DateText(t / 1'000'000'000));
    // The sets follow the rewritten paths.
    QVERIFY(f.lists().TargetFiles.Contains(f.p("new/1")));
    QVERIFY(!f.lists().TargetFiles.Contains(f.p("old/1")));
    QVERIFY(f.lists().TargetFiles.Contains(f.p("old/5")));
    QCOMPARE(f.lists().FolderTargets.Get(f.dir("x")), f.dir("new"));
    QVERIFY(f.session.document.Modified);
    QVERIFY(f.port.startEnabled);
    QVERIFY(f.port.syncMenuEnabled);

    // A later add into the new folder meets the listed target.
    f.files.create("z/1", "x");
    f.lists().FolderTargets.AddIfAbsent(f.dir("z"), f.dir("new"));
    AddSourceItem(f.session, f.p("z/1"), true);
    QCOMPARE(f.port.messages.last().text, f.p("new/1") + CR + CR + "This file already exists in target file list !");
    QCOMPARE(f.rows(), 5);
}

void TestAddItems::setSourcePathRechecksAndKeepsSetsInStep()
{
    Adding f;
    const qint64 t = 1'700'000'000'000'000'000LL;
    f.files.create("x/1", "a", t);
    // moved/1 is ten seconds newer than d/1, which makes the row's source cell show
    // OlderBackColor.
    f.files.create("moved/1", "a", t + 10'000'000'000LL); // newer than its target
    f.files.create("d/1", "a", t);
    f.items({{"x/1", "d/1"}, {"x/2", "e/2"}});
    // Row 1 starts unchecked, so the check seen after the command comes from the recheck.
    f.lists().SourceGrid.SetPictureAt(1, SourceCol::Check, UncheckedPicture());
    f.lists().TargetGrid.SetSelection(2, 0, 1, 5);
    f.port.answerFolder(f.p("moved"));
    // The "T" argument starts from the target grid selection; the question's title names the
    // target folder d.
    SetPathCommand(f.session, QStringLiteral("T"));

    QVERIFY(f.port.allAnswered());
    QCOMPARE(f.port.folderTitles, QStringList{"Source Path for Path \"" + f.p("d") + "\" ?"});
    QCOMPARE(f.sources(), (QStringList{"moved/1", "x/2"}));
    QVERIFY(f.lists().ItemChecked(1));
    QCOMPARE(f.sourceCell(1), f.session.colors.OlderBackColor);
    QCOMPARE(f.lists().TargetGrid.TextMatrix(1, TargetCol::SourcePath), f.dir("moved"));
    QVERIFY(f.lists().SourceFiles.Contains(f.p("moved/1")));
    QVERIFY(!f.lists().SourceFiles.Contains(f.p("x/1")));
    QVERIFY(f.lists().ExistSourcePath(f.dir("moved")));
    // x/2 still lists folder x, so the folder stays a known source path even though x/1 moved.
    QVERIFY(f.lists().ExistSourcePath(f.dir("x"))); // x/2 is still there
}

void TestAddItems::severalFilesCancelledKeepListsPaired()
{
    Adding f;
    QStringList picked;
    for (int i = 1; i <= 6; ++i)
        picked << f.files.create(QStringLiteral("src/f%1").arg(i), "x");
    f.lists().FolderTargets.AddIfAbsent(f.dir("src"), f.dir("dst"));
    f.port.answerOpen(picked);
    int yields = 0;
    // onYield is called as the add progresses; on the third call it requests cancel, so the add
    // stops part way.
    f.port.onYield = [&] {
        if (++yields == 3)
            f.session.run.CancelRequested = true;
    };
    AddFilesCommand(f.session);
    QVERIFY(f.port.allAnswered());
    QVERIFY(f.rows() > 0);
    QVERIFY(f.rows() < 6);
    QVERIFY(f.paired());
    for (int r = 1; r <= f.rows(); ++r)
        QCOMPARE(f.lists().TargetPath(r), f.dir("dst") + f.lists().SourceGrid.TextMatrix(r, SourceCol::File));
    // The cancel request is reset at the end, the start control is enabled again and the cancel
    // control is disabled.
    QVERIFY(!f.session.run.CancelRequested);
    QVERIFY(f.port.startEnabled);
    QVERIFY(!f.port.cancelEnabled);
}

void TestAddItems::severalFilesSkipListedOnesSilently()
{
    Adding f;
    QStringList picked;
    for (int i = 1; i <= 4; ++i)
        picked << f.files.create(QStringLiteral("src/f%1").arg(i), "x");
    // f2 is already listed, so the four-file add passes it over without a message and appends the
    // other three after it.
    f.items({{"src/f2", "dst/f2"}});
    f.port.answerOpen(picked);
    AddFilesCommand(f.session);
    QVERIFY(f.port.messages.isEmpty());
    QCOMPARE(f.sources(), (QStringList{"src/f2", "src/f1", "src/f3", "src/f4"}));
    QCOMPARE(f.targets(), (QStringList{"dst/f2", "dst/f1", "dst/f3", "dst/f4"}));
    // The last appended row ends up selected, and the column layout is applied once for the whole
    // command.
    QCOMPARE(f.lists().SourceGrid.RowSel(), 4);
    QCOMPARE(f.port.columnLayouts, 1);

    // One file: a listed file is warned about, OK only.
    f.port.answerOpen({picked[0]});
    AddFilesCommand(f.session);
    QCOMPARE(f.port.messages.size(), 1);
    QCOMPARE(f.port.messages[0].flags, Msg::Exclamation | Msg::OKOnly);
    QCOMPARE(f.rows(), 4);
}

void TestAddItems::addDirectory()
{
    Adding f;
    f.files.create("tree/top", "x");
    f.files.create("tree/a/fa", "x");
    f.files.create("tree/a/x/fx", "x");
    f.files.create("tree/b/fb", "x");
    // The first folder answer is the tree to walk; the second is the target folder its layout is
    // mirrored under.
    f.port.answerFolder(f.p("tree"));
    f.port.answerFolder(f.p("dst"));
    AddDirectoryCommand(f.session);
    QVERIFY(f.port.allAnswered());
    QCOMPARE(f.port.folderTitles[0], QStringLiteral("Add directory and all file will be found"));
    // Files first, then the subfolders depth first in reverse listing order.
    QCOMPARE(f.sources(), (QStringList{"tree/top", "tree/b/fb", "tree/a/x/fx", "tree/a/fa"}));
    // Below the chosen folder, each folder mirrors its place.
    QCOMPARE(f.targets(), (QStringList{"dst/top", "dst/b/fb", "dst/a/x/fx", "dst/a/fa"}));
    QVERIFY(f.port.startEnabled);
    QVERIFY(!f.port.cancelEnabled);
    // Busy is cleared when the walk ends.
    QVERIFY(!f.session.run.Busy);

    // Both folder questions cancelled: nothing, and the walk stops.
    Adding g;
    g.files.create("t/a/1", "x");
    g.files.create("t/b/2", "x");
    // After the tree is chosen, both target questions for its first folder are cancelled. That
    // ends the walk, so no further questions are asked and all three answers are used.
    g.port.answerFolder(g.p("t"));
    g.port.answerFolder({});
    g.port.answerFolder({});
    AddDirectoryCommand(g.session);
    QVERIFY(g.port.allAnswered());
    QCOMPARE(g.rows(), 0);
    QVERIFY(g.paired());
    QVERIFY(g.port.startEnabled);
}

void TestAddItems::targetChosenInTheFolderQuestionIsNoDuplicate()
{
    // Two folders sent to one target folder: the second one's file would
    // take the first one's target.
    Adding f;
    f.files.create("big/a.txt", "1");
    f.files.create("big2/a.txt", "2");
    f.port.answerFolder(f.p("big"));
    f.port.answerFolder(f.p("bigtarget"));
    AddDirectoryCommand(f.session);
    f.port.answerFolder(f.p("big2"));
    f.port.answerFolder(f.p("bigtarget"));
    // OK answers the warning about bigtarget/a.txt being listed already.
    f.port.answer(Msg::OK);
    AddDirectoryCommand(f.session);
    QVERIFY(f.port.allAnswered());
    QCOMPARE(f.sources(), QStringList{"big/a.txt"});
    QCOMPARE(f.targets(), QStringList{"bigtarget/a.txt"});
    QCOMPARE(f.port.messages.last().text,
             f.p("bigtarget/a.txt") + CR + CR + QStringLiteral("This file already exists in target file list !"));
}

void TestAddItems::cancelledAddLeavesNothingOnDisk()
{
    // An empty folder whose item is not added gets no file of ours.
    Adding f;
    f.files.makeFolder("empty");
    f.port.answerFolder(f.p("empty"));
    f.port.answerFolder({});
    f.port.answerFolder({});
    AddDirectoryCommand(f.session);
    QVERIFY(f.port.allAnswered());
    QCOMPARE(f.rows(), 0);
    // The empty folder is listed through a desktop.ini made inside it, and that file is only made
    // once the item is added.
    QVERIFY(!QFile::exists(f.p("empty/desktop.ini")));
    // Added, it gets one.
    f.port.answerFolder(f.p("empty"));
    f.port.answerFolder(f.p("dst"));
    AddDirectoryCommand(f.session);
    QCOMPARE(f.sources(), QStringList{"empty/desktop.ini"});
    QVERIFY(QFile::exists(f.p("empty/desktop.ini")));

    // A pasted path whose folder is gone: the folder question starts
    // nearby, and no folder is made for it.
    Adding g;
    g.files.makeFolder("here");
    g.port.answerFolder({});
    g.port.answerFolder({});
    g.session.add.KeepAdding = true;
    // Only the two target questions are answered, and neither missing folder is created on disk.
    AddSourceItem(g.session, g.p("here/gone/deeper/x.txt"), true);
    QVERIFY(g.port.allAnswered());
    QCOMPARE(g.rows(), 0);
    QVERIFY(!QFileInfo::exists(g.p("here/gone")));
}

void TestAddItems::fileListFromMimeData_data()
{
    // gnome-copied-files needs a leading copy or cut line, or nothing is read. uri-list skips
    // comment lines and non-file URIs and decodes escapes such as %09 into a tab. Plain text is
    // taken only when every line is an existing path. Any other format gives an empty list.
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("expected"); // <t> is the test's folder
    QTest::newRow("copied files") << "x-special/gnome-copied-files"
                                  << QByteArray("copy\nfile://<t>/a%20b\nfile://<t>/dir") << QStringList{"<t>/a b", "<t>/dir"};
    QTest::newRow("cut files") << "x-special/gnome-copied-files" << QByteArray("cut\nfile://<t>/a%20b")
                               << QStringList{"<t>/a b"};
    QTest::newRow("copied files, no verb") << "x-special/gnome-copied-files" << QByteArray("file://<t>/a%20b")
                                           << QStringList{};
    QTest::newRow("uri list, remote skipped") << "text/uri-list"
                                              << QByteArray("# comment\r\nhttps://example.org/x\r\nfile://<t>/tab%09name\r\n")
                                              << QStringList{"<t>/tab\tname"};
    QTest::newRow("paths as text") << "text/plain" << QByteArray("<t>/a b\n<t>/dir\n") << QStringList{"<t>/a b", "<t>/dir"};
    QTest::newRow("text with a missing path") << "text/plain" << QByteArray("<t>/a b\n<t>/nothing\n") << QStringList{};
    QTest::newRow("text that is not paths") << "text/plain" << QByteArray("hello\n<t>/a b") << QStringList{};
    QTest::newRow("garbage") << "application/octet-stream" << QByteArray("\x01\x02\xff") << QStringList{};
}

void TestAddItems::fileListFromMimeData()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, data);
    QFETCH(QStringList, expected);
    Adding f;
    f.files.create("a b", "x");
    f.files.create("tab\tname", "x");
    f.files.makeFolder("dir");
    // The placeholder is replaced in the raw bytes using encodeName, so the data matches the local
    // file names.
    data.replace("<t>", QFile::encodeName(f.files.path()));
    QMimeData mime;
    mime.setData(format, data);
    for (QString &e : expected)
        e.replace(QStringLiteral("<t>"), f.files.path());
    QCOMPARE(FileListFromMimeData(&mime, &f.local), expected);
}

void TestAddItems::clipboardAndDropAddSilently()
{
    Adding f;
    const QString one = f.files.create("src/one", "x");
    f.files.create("src/more/two", "x");
    f.files.create("src/more/three", "x");
    f.lists().FolderTargets.AddIfAbsent(f.dir("src"), f.dir("dst"));
    // The duplicate of one is passed over silently, and the folder is expanded into its files in
    // listing order.
    AddClipboardFiles(f.session, {one, f.p("src/more"), one});
    QVERIFY(f.port.messages.isEmpty());
    QCOMPARE(f.sources(), (QStringList{"src/one", "src/more/three", "src/more/two"}));
    QCOMPARE(f.targets(), (QStringList{"dst/one", "dst/more/three", "dst/more/two"}));
    QVERIFY(f.port.startEnabled);
    // SilentDuplicates is turned off again once the clipboard add ends.
    QVERIFY(!f.session.add.SilentDuplicates);

    // Dropped again: nothing new, no word.
    AddDroppedFiles(f.session, {one, f.p("src/more")});
    QVERIFY(f.port.messages.isEmpty());
    QCOMPARE(f.rows(), 3);

    // A clipboard without files: the window is locked and given back.
    f.port.startEnabled = false;
    AddClipboardFiles(f.session, {});
    QCOMPARE(f.rows(), 3);
    QVERIFY(f.port.startEnabled);
    QVERIFY(!f.port.cancelEnabled);
}

void TestAddItems::pastedFolderAsksItsTargetOnce_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QStringList>("added");
    // The listed folder under another name: its files are listed, and so
    // are their targets in the folder chosen.
    QTest::newRow("listed files through a link") << "link" << QStringList{};
    QTest::newRow("a copy with one new file") << "copy" << QStringList{"copy/c"};
}

void TestAddItems::pastedFolderAsksItsTargetOnce()
{
    QFETCH(QString, pasted);
    QFETCH(QStringList, added);
    Adding f;
    for (const char *name : {"src/a", "src/b", "copy/a", "copy/b", "copy/c"})
        f.files.create(QString::fromLatin1(name), "x");
    QVERIFY(QFile::link(f.p("src"), f.p("link")));
    f.items({{"src/a", "dst/a"}, {"src/b", "dst/b"}});
    // One question for the folder, whatever becomes of its files.
    f.port.answerFolder(f.p("dst"));
    AddClipboardFiles(f.session, {f.p(pasted)});
    QVERIFY(f.port.allAnswered());
    // The title names the pasted folder, written with a trailing separator.
    QCOMPARE(f.port.folderTitles, QStringList{"Target Path for Path \"" + f.dir(pasted) + "\" ?"});
    QCOMPARE(f.sources(), QStringList({"src/a", "src/b"}) + added);
    QVERIFY(f.paired());
    QVERIFY(f.port.messages.isEmpty());

    // The answer is the command's: with no item of that folder kept, the
    // next command asks again (both questions cancelled here).
    if (added.isEmpty()) {
        f.port.answerFolder(QString());
        f.port.answerFolder(QString());
        AddClipboardFiles(f.session, {f.p(pasted)});
        QVERIFY(f.port.allAnswered());
        // Three titles in all: the first command's one and this command's folder and base
        // questions.
        QCOMPARE(f.port.folderTitles.size(), 3);
    }
}

void TestAddItems::namesATemplateCannotKeepArePassedOver()
{
    Adding f;
    // Names with '=', a trailing space or a line break are refused; of these files only ok.txt is
    // added.
    f.files.create("src/a=b.txt", "x");
    f.files.create("src/c=d.txt", "x");
    f.files.create("src/trailing ", "x");
    f.files.create("src/ok.txt", "x");
    const QString broken = f.files.create("other/line\nbreak", "x");
    const QString fine = f.files.create("other/fine", "x");
    f.lists().FolderTargets.AddIfAbsent(f.dir("src"), f.dir("dst"));
    f.lists().FolderTargets.AddIfAbsent(f.dir("other"), f.dir("dst2"));
    AddDroppedFiles(f.session, {f.p("src")});
    // One word for the whole command, naming the first such file met.
    QCOMPARE(f.port.messages.size(), 1);
    QVERIFY(f.port.messages[0].text.startsWith(f.p("src/")));
    QVERIFY(f.port.messages[0].text.contains(QStringLiteral("A template cannot keep this name")));
    QCOMPARE(f.port.messages[0].title, QStringLiteral("Add"));
    QCOMPARE(f.sources(), QStringList{"src/ok.txt"});

    // The next command names its own, and adds what it can: several files
    // of one folder take their own way in.
    f.port.answerOpen({broken, fine});
    // The two files of other are added one by one. broken is reported and fine is added.
    AddFilesCommand(f.session);
    QCOMPARE(f.port.messages.size(), 2);
    QVERIFY(f.port.messages[1].text.startsWith(broken + CR));
    QCOMPARE(f.sources(), (QStringList{"src/ok.txt", "other/fine"}));
    QVERIFY(f.paired());
}

void TestAddItems::fullListBeeps()
{
    // A capacity of 2 filled by two items makes every add entry point beep and add nothing.
    Adding f(2);
    f.files.create("src/a", "x");
    f.files.create("src/b", "x");
    const QString c = f.files.create("src/c", "x");
    f.items({{"src/a", "dst/a"}, {"src/b", "dst/b"}});
    f.port.startEnabled = true;
    AddDroppedFiles(f.session, {c});
    AddClipboardFiles(f.session, {c});
    AddFilesCommand(f.session);
    AddDirectoryCommand(f.session);
    // One beep for each of the four commands called, and no message for any of them.
    QCOMPARE(f.port.beeps, 4);
    QCOMPARE(f.rows(), 2);
    QVERIFY(f.port.messages.isEmpty());
    QVERIFY(!f.port.cancelEnabled);
}

// QTEST_GUILESS_MAIN supplies a main with a QCoreApplication; the moc include is needed because
// the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestAddItems)
#include "tst_additems.moc"
