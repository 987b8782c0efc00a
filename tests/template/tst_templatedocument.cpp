/*
 * Drives the document commands (open, save, close, new and the unsaved-changes check) through a
 * SessionFixture that holds the session, a scratch folder, a settings store and a scripted window
 * port. The port plays the user: answers and save-picker names are queued before a command, and
 * messages, captions, picker titles, status texts and enabled commands are recorded. Opening reads
 * a template and builds both grids, moving overflow into split files once the fixture's row limit
 * is reached. onYield callbacks run while work yields, which lets tests cancel midway or watch the
 * locked state.
 */
#include "FaultyFileSystem.h"
#include "SessionFixture.h"
#include "files/NumberedError.h"
#include "files/PathCodec.h"
#include "settings/ProgramSettings.h"
#include "synclist/BuildLists.h"
#include "synclist/ItemStatus.h"
#include "synclist/SplitFiles.h"
#include "synclist/TemplateFormat.h"
#include "template/TemplateDocument.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace SettingsKeys;

namespace {

// Lines are copied as given, UTF-8 encoded and each ended by CRLF, with no flag added. Callers
// include '1>' or '0>' themselves when a line needs one.
QByteArray templateOf(const QStringList &items)
{
    QByteArray out("[Files]\r\n");
    for (const QString &i : items)
        out += i.toUtf8() + "\r\n";
    return out;
}

// The question CheckSaved asks when a document has unsaved changes.
const QString NotSaved = QStringLiteral("Corvel Template not saved.\r\rDo you want to save it now?");

} // namespace

class TestTemplateDocument : public QObject
{
    Q_OBJECT

private slots:
    void openMissingOrFolder_data();
    void openMissingOrFolder();
    void openBuildsTheLists();
    void openEmptyFile();
    void rowsOfOneFolderShareItsText();
    void openInvalidKeepsTheGoodLines();
    void invalidTemplateIsNotSavedOverUnasked_data();
    void invalidTemplateIsNotSavedOverUnasked();
    void openUnreadableLeavesAnEnabledWindow();
    void cancelWhileReadingClosesTheDocument();
    void longTemplateKeepsEveryPath();
    void templateSettingsApply();
    void templateSettingsHoldForTheirTemplate();
    void lastTemplateIsStoredAbsolute();
    void splitFilesWhenTheGridIsFull();
    void splitFilesWithoutATemplate();
    void checkSaved();
    void yesThenCancelledSaveStopsTheCommand();
    void saveAsksForANameAndKeepsABackup();
    void failedSaveKeepsThePreviousTemplate();
    void saveRefusesUnequalLists();
    void closeAndNew();
    void openAfterSplitModeBuildsItsOwnRows();
    void namesSurviveOpenAndSave_data();
    void namesSurviveOpenAndSave();
    void saveGoesThroughALink();
    void saveRefusesNamesItCannotKeep_data();
    void saveRefusesNamesItCannotKeep();
    void saveRefusesAReadOnlyTemplate();
    void saveLocksTheListCommands();
};

void TestTemplateDocument::openMissingOrFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("folder");
    QTest::newRow("missing") << "missing.syn" << false;
    QTest::newRow("folder") << "folder.syn" << true;
}

// A missing file and a folder both give the critical 'File not found.' message titled 'Open'. The
// current template path set beforehand must still be there after the failed open.
void TestTemplateDocument::openMissingOrFolder()
{
    QFETCH(QString, name);
    QFETCH(bool, folder);
    SessionFixture f;
    const QString path = folder ? f.files.makeFolder(name) : f.files.file(name);
    f.session.document.CurrentTemplatePath = QStringLiteral("/kept.syn");
    QVERIFY(!OpenTemplateFile(f.session, path));
    QCOMPARE(f.port.messages.size(), 1);
    QCOMPARE(f.port.messages[0].text, path + QStringLiteral("\r\rFile not found."));
    QCOMPARE(f.port.messages[0].icon(), Msg::Critical);
    QCOMPARE(f.port.messages[0].title, QStringLiteral("Open"));
    QCOMPARE(f.session.document.CurrentTemplatePath, QStringLiteral("/kept.syn"));
}

void TestTemplateDocument::openBuildsTheLists()
{
    SessionFixture f;
    const QString a = f.files.create("src/a.txt", "a", 1700000000000000000LL);
    const QString b = f.files.create("src/b.txt", "b");
    f.files.create("dst/a.txt", "a", 1700000000000000000LL);
    const QString path = f.files.create("t.syn", templateOf({"1>" + a + "=" + f.files.file("dst/a.txt"),
                                                              "0>" + b + "=" + f.files.file("dst/b.txt")}));
    QVERIFY(OpenTemplateFile(f.session, path));
    QCOMPARE(f.session.lists.ItemCount(), 2);
    QVERIFY(f.session.lists.ItemChecked(1));
    QVERIFY(!f.session.lists.ItemChecked(2));
    QCOMPARE(f.word(2), QStringLiteral("(missing)"));
    QCOMPARE(f.session.document.CurrentTemplatePath, path);
    QCOMPARE(f.port.captions.last(), QStringLiteral("Corvel - ") + path);
    QCOMPARE(f.store.read(DynData, Velcor), path);
    // LastTemplateFolder is the folder that holds the template, here the scratch folder itself.
    QCOMPARE(f.session.document.LastTemplateFolder, f.files.path());
    QVERIFY(!f.session.document.Modified);
    QVERIFY(!f.session.run.ListLoading);
    QVERIFY(!f.port.cancelEnabled);
    QVERIFY(f.port.startEnabled);
    QVERIFY(!f.port.statusVisible);
    // One open is expected to save the column state once and lay the columns out once.
    QCOMPARE(f.port.columnSaves, 1);
    QCOMPARE(f.port.columnLayouts, 1);
    // The reading progress stays under 100 %: line ends are not counted.
    const QStringList reading = f.port.statusTexts.filter(QStringLiteral("Please wait, reading Sync File...    "));
    QVERIFY(!reading.isEmpty());
    QVERIFY(reading.last().endsWith(u'%'));
    QVERIFY(!reading.contains(QStringLiteral("Please wait, reading Sync File...    100%")));
    // The item of the unchecked line is there too, sets and all.
    QVERIFY(f.session.lists.SourceFiles.Contains(b));
}

void TestTemplateDocument::rowsOfOneFolderShareItsText()
{
    // Items that jump between two folders at every line: each folder's text
    // is kept once for all its rows (a list of tens of thousands of rows
    // would otherwise hold one copy per row).
    SessionFixture f;
    QStringList lines;
    for (int i = 0; i < 6; ++i) {
        const QString folder = i % 2 ? QStringLiteral("odd") : QStringLiteral("even");
        lines << "1>" + f.files.file(QStringLiteral("src/%1/%2.txt").arg(folder).arg(i)) + "="
                + f.files.file(QStringLiteral("dst/%1/%2.txt").arg(folder).arg(i));
    }
    QVERIFY(OpenTemplateFile(f.session, f.files.create("t.syn", templateOf(lines))));
    const GridModel &g1 = f.session.lists.SourceGrid, &g2 = f.session.lists.TargetGrid;
    // Seven rows: row 0 is not an item and rows 1 to 6 hold the six items, with the 'even' folder
    // on the odd rows.
    QCOMPARE(g1.Rows(), 7);
    for (int row = 3; row <= 6; ++row) {
        QCOMPARE(g1.TextMatrix(row, SourceCol::Path), g1.TextMatrix(row - 2, SourceCol::Path));
        // Comparing data() pointers, not just the texts, shows that rows of the same folder share
        // one stored string. Row and row - 2 are always in the same folder here.
        QCOMPARE(g1.TextView(row, SourceCol::Path).data(), g1.TextView(row - 2, SourceCol::Path).data());
        QCOMPARE(g2.TextView(row, TargetCol::Path).data(), g2.TextView(row - 2, TargetCol::Path).data());
        QCOMPARE(g2.TextView(row, TargetCol::SourcePath).data(), g2.TextView(row - 2, TargetCol::SourcePath).data());
        QCOMPARE(g2.TextMatrix(row, TargetCol::SourcePath), g1.TextMatrix(row, SourceCol::Path));
    }
    // Neighbouring rows differ, so the sharing is per folder, not one text for every row.
    QVERIFY(g1.TextMatrix(1, SourceCol::Path) != g1.TextMatrix(2, SourceCol::Path));
}

void TestTemplateDocument::openEmptyFile()
{
    SessionFixture f;
    f.store.write(DynData, Velcor, QStringLiteral("/before.syn"));
    // An empty file is a valid empty template. It opens with no message and its path goes into the
    // caption, but the stored last template stays '/before.syn'.
    const QString path = f.files.create("empty.syn", "");
    QVERIFY(OpenTemplateFile(f.session, path));
    QCOMPARE(f.session.lists.ItemCount(), 0);
    QCOMPARE(f.port.captions.last(), QStringLiteral("Corvel - ") + path);
    QCOMPARE(f.store.read(DynData, Velcor), QStringLiteral("/before.syn"));
    QVERIFY(f.port.messages.isEmpty());
}

void TestTemplateDocument::openInvalidKeepsTheGoodLines()
{
    SessionFixture f;
    const QString path = f.files.create("bad.syn", templateOf({"/s/1=/t/1", "/s/2=/t/2", "/s/3=/t/b>c", "/s/4=/t/4"}));
    QVERIFY(OpenTemplateFile(f.session, path));
    QCOMPARE(f.port.messages.size(), 1);
    QCOMPARE(f.port.messages[0].text, path + QStringLiteral("\r\rIt's not a valid Corvel Template (line 4)."));
    QCOMPARE(f.sourceFiles(), (QStringList{"1", "2"}));
    QCOMPARE(f.store.read(DynData, Velcor), path);

    // Binary data: the message, nothing built, a usable window.
    SessionFixture g;
    // The length is given so the NUL bytes stay in the file.
    const QString binary = g.files.create("bin.syn", QByteArray("\x7f" "ELF\0\0\x01=>", 9));
    QVERIFY(OpenTemplateFile(g.session, binary));
    QCOMPARE(g.port.messages.size(), 1);
    QCOMPARE(g.session.lists.ItemCount(), 0);
    // After a bad read the window must be usable again: Start and the sync menu enabled, Cancel
    // disabled.
    QVERIFY(g.port.startEnabled && g.port.syncMenuEnabled && !g.port.cancelEnabled);
}

void TestTemplateDocument::invalidTemplateIsNotSavedOverUnasked_data()
{
    QTest::addColumn<QString>("picked"); // "same", "other" or "" (picker cancelled)
    QTest::addColumn<int>("answer");     // to the question before saving over it
    QTest::newRow("picker cancelled") << "" << 0;
    QTest::newRow("saved under another name") << "other" << 0;
    QTest::newRow("over itself, declined") << "same" << int(Msg::No);
    QTest::newRow("over itself, confirmed") << "same" << int(Msg::Yes);
}

void TestTemplateDocument::invalidTemplateIsNotSavedOverUnasked()
{
    // Eight lines, line 5 bad: three items are read.
    QFETCH(QString, picked);
    QFETCH(int, answer);
    const QByteArray original("[Files]\r\n/s/1=/t/1\r\n/s/2=/t/2\r\n/s/3=/t/3\r\n/s/4=x>y\r\n/s/5=/t/5\r\n"
                              "/s/6=/t/6\r\n/s/7=/t/7\r\n");
    // What the first save of those three items writes: the writer adds a flag of 1 to each enabled
    // item.
    const QByteArray threeItems("[Files]\r\n1>/s/1=/t/1\r\n1>/s/2=/t/2\r\n1>/s/3=/t/3\r\n");
    SessionFixture f;
    f.session.options.SaveBakFile = true;
    const QString path = f.files.create("bad.syn", original);
    QVERIFY(OpenTemplateFile(f.session, path));
    QCOMPARE(f.session.lists.ItemCount(), 3);
    // The title tells the lists hold part of the file; nothing the user did
    // is lost by closing.
    QCOMPARE(f.port.captions.last(), QStringLiteral("Corvel - ") + path + QStringLiteral(" (nothing read from line 5 on)"));
    // Closing right after the open asks nothing, because nothing has been modified.
    QCOMPARE(CheckSaved(f.session, QStringLiteral("Close")), NoPromptNeeded);

    // Save asks for a name; over the file itself only after a question that
    // names the line.
    const QString other = f.files.file("other.syn");
    // The queued picker answer is the same path, another name, or empty for a cancelled picker.
    f.port.answerSave(picked == u"same" ? path : picked == u"other" ? other : QString());
    if (answer)
        f.port.answer(answer);
    const bool saved = SaveTemplate(f.session, false);
    // Saving under another name needs no question; saving over the partly read file happens only
    // after Yes.
    QCOMPARE(saved, picked == u"other" || answer == Msg::Yes);
    QCOMPARE(f.port.pickerTitles, QStringList{QStringLiteral("Save Corvel Template as...")});
    if (answer) {
        QCOMPARE(f.port.messages.last().text,
                 path + QStringLiteral("\r\rThe lists hold only part of this template (nothing read from line 5 on). "
                                       "Saving them over it loses the rest, but for its backup ")
                     + f.files.file("bad.bak") + QStringLiteral(".\r\rSave over it?"));
        QCOMPARE(f.port.messages.last().buttons(), Msg::YesNo);
        QCOMPARE(f.port.messages.last().defaultButton(), Msg::DefaultButton2);
        QCOMPARE(f.port.messages.last().title, QStringLiteral("Save"));
    }
    // After a successful save the caption drops the partial-read suffix and shows the path saved
    // to.
    const QString savedPath = picked == u"other" ? other : path;
    QCOMPARE(f.port.captions.last(), saved ? QStringLiteral("Corvel - ") + savedPath
                                           : QStringLiteral("Corvel - ") + path
                                                 + QStringLiteral(" (nothing read from line 5 on)"));

    // A change, and Save again: a saved document is saved as any other; one
    // still in part asks for a name again.
    f.session.lists.SourceGrid.SetPictureAt(1, SourceCol::Check, UncheckedPicture());
    f.session.document.Modified = true;
    // Only a document still read in part needs another picker answer; a saved one writes to its
    // own path without asking.
    if (!saved)
        f.port.answerSave(QString());
    QCOMPARE(SaveTemplate(f.session, false), saved);
    QVERIFY(f.port.allAnswered());

    const QByteArray changed("[Files]\r\n0>/s/1=/t/1\r\n1>/s/2=/t/2\r\n1>/s/3=/t/3\r\n");
    // The original file changes only when saving over it was confirmed. In every other case it
    // keeps all eight lines.
    QCOMPARE(f.files.read("bad.syn"), answer == Msg::Yes ? changed : original);
    // The backup of the file read in part keeps the whole of it.
    QCOMPARE(QFile::exists(f.files.file("bad.bak")), answer == Msg::Yes);
    if (answer == Msg::Yes)
        QCOMPARE(f.files.read("bad.bak"), original);
    if (picked == u"other") {
        // other.syn held threeItems after the first save, so the second save backed that content
        // up into other.bak before writing the unchecked first item.
        QCOMPARE(f.files.read("other.syn"), changed);
        QCOMPARE(f.files.read("other.bak"), threeItems);
    }
}

void TestTemplateDocument::openUnreadableLeavesAnEnabledWindow()
{
    TestFiles files;
    LocalFileSystem local;
    FaultyFileSystem faulty(local);
    SessionFixture f(MaxGridRows, &faulty);
    const QString path = f.files.create("t.syn", templateOf({"/s/1=/t/1"}));
    // Opening this path fails with 70. The message is the error's description, shown with the
    // exclamation icon, the controls are enabled again, and the current path still names the file
    // that failed.
    faulty.failOn(FaultyFileSystem::Op::Open, path, 70);
    QVERIFY(!OpenTemplateFile(f.session, path));
    QCOMPARE(f.port.messages.size(), 1);
    QCOMPARE(f.port.messages[0].text, QStringLiteral("Permission denied"));
    QCOMPARE(f.port.messages[0].icon(), Msg::Exclamation);
    QCOMPARE(f.port.messages[0].title, QStringLiteral("Open"));
    QVERIFY(!f.session.run.ListLoading);
    QVERIFY(!f.port.cancelEnabled);
    QVERIFY(f.port.syncMenuEnabled);
    QCOMPARE(f.session.document.CurrentTemplatePath, path);
}

void TestTemplateDocument::cancelWhileReadingClosesTheDocument()
{
    SessionFixture f;
    QStringList items;
    for (int i = 0; i < 2000; ++i)
        items << QStringLiteral("/s/%1=/t/%1").arg(i);
    const QString path = f.files.create("big.syn", templateOf(items));
    f.store.write(DynData, Velcor, QStringLiteral("/before.syn"));
    int yields = 0;
    // Cancelling at the 500th yield, while the 2000 lines are still being read, closes the
    // document entirely. The stored last template is cleared rather than put back to
    // '/before.syn', and the request flag is reset so the next command does not see it.
    f.port.onYield = [&] {
        if (++yields == 500)
            f.session.run.CancelRequested = true;
    };
    QVERIFY(!OpenTemplateFile(f.session, path));
    QCOMPARE(f.session.lists.ItemCount(), 0);
    QCOMPARE(f.session.document.CurrentTemplatePath, QString());
    QCOMPARE(f.port.captions.last(), QStringLiteral("Corvel"));
    QCOMPARE(f.store.read(DynData, Velcor), QString());
    QVERIFY(!f.session.run.CancelRequested);
    QVERIFY(!f.session.run.ListLoading);

    // Cancel during the build keeps the rows built so far.
    SessionFixture g;
    const QString path2 = g.files.create("big.syn", templateOf(items));
    yields = 0;
    bool building = false;
    // Yields are counted only once a status text starting with 'Please wait, checking' has
    // appeared, so the cancel lands in the build after reading has finished.
    g.port.onYield = [&] {
        if (!g.port.statusTexts.isEmpty() && g.port.statusTexts.last().startsWith(QStringLiteral("Please wait, checking")))
            building = true;
        if (building && ++yields == 20)
            g.session.run.CancelRequested = true;
    };
    g.session.options.SortList = true;
    QVERIFY(OpenTemplateFile(g.session, path2));
    QVERIFY(g.session.lists.ItemCount() > 0);
    QVERIFY(g.session.lists.ItemCount() < 2000);
    QCOMPARE(g.session.document.CurrentTemplatePath, path2);
    // Those rows are not the template: it is not saved over with them unasked.
    QCOMPARE(g.port.captions.last(), QStringLiteral("Corvel - %1 (only %2 of 2000 items loaded)")
                                         .arg(path2)
                                         .arg(g.session.lists.ItemCount()));
    // The picker is queued empty: a partly built list must ask for a name instead of writing over
    // big.syn, and the cancelled picker leaves the file as it was.
    g.port.answerSave(QString());
    QVERIFY(!SaveTemplate(g.session, false));
    QVERIFY(g.port.allAnswered());
    QCOMPARE(g.files.read("big.syn"), templateOf(items));
}

void TestTemplateDocument::longTemplateKeepsEveryPath()
{
    // Enough items for the template's paths to fill several blocks, which
    // the build lets go of behind it while readers stat the items ahead.
    SessionFixture f;
    QStringList items;
    auto source = [](int i) { return QStringLiteral("/s/folder%1/a-rather-long-file-name-é-%2.txt").arg(i % 7).arg(i); };
    auto target = [](int i) { return QStringLiteral("/t/folder%1/a-rather-long-file-name-€-%2.txt").arg(i % 7).arg(i); };
    // 4000 items over seven folders, with non-ASCII characters in every name. Each row's source
    // and target must still match the line it came from.
    for (int i = 0; i < 4000; ++i)
        items << source(i) + u'=' + target(i);
    QVERIFY(OpenTemplateFile(f.session, f.files.create("long.syn", templateOf(items))));
    QCOMPARE(f.session.lists.ItemCount(), 4000);
    for (int i = 0; i < 4000; ++i) {
        // A failure reports the first wrong row once instead of logging 8000 comparisons.
        if (f.session.lists.SourcePath(i + 1) != source(i) || f.session.lists.TargetPath(i + 1) != target(i))
            QFAIL(qPrintable(QStringLiteral("row %1: %2 = %3").arg(i + 1).arg(f.session.lists.SourcePath(i + 1),
                                                                                f.session.lists.TargetPath(i + 1))));
    }
    // The source set ignores letter case, so the upper-case form of the last source is found.
    QVERIFY(f.session.lists.SourceFiles.Contains(source(3999).toUpper()));
}

void TestTemplateDocument::templateSettingsApply()
{
    SessionFixture f;
    f.store.write(Settings, SortList, QStringLiteral("False"));
    // The program's SortList is False, but the template's 'SortList=1' takes effect, so the rows
    // come sorted a, b, c.
    const QString path = f.files.create("t.syn", "[Settings]\r\nSortList=1\r\n[Files]\r\n/s/c=/t/c\r\n/s/a=/t/x\r\n/s/b=/t/b\r\n");
    QVERIFY(OpenTemplateFile(f.session, path));
    QVERIFY(f.session.options.SortList);
    QCOMPARE(f.sourceFiles(), (QStringList{"a", "b", "c"}));
    // Sorted by the Source List's key: the pair a -> x stays on one row.
    QCOMPARE(f.session.lists.TargetPath(1), QStringLiteral("/t/x"));
    QCOMPARE(f.session.lists.TargetPath(3), QStringLiteral("/t/c"));
}

void TestTemplateDocument::templateSettingsHoldForTheirTemplate()
{
    // The program does not add new entries; one template does, for itself.
    SessionFixture f;
    f.store.write(Settings, AddNewEntry, QStringLiteral("False"));
    const QString own = f.files.create("own.syn", "[Settings]\r\nAddNewEntry=true\r\n[Files]\r\n/s/a=/t/a\r\n");
    const QString plain = f.files.create("plain.syn", templateOf({"/s/b=/t/b"}));
    const QString empty = f.files.create("empty.syn", "");
    QVERIFY(OpenTemplateFile(f.session, own));
    QVERIFY(f.session.options.AddNewEntry);

    // The user's change of it while it is open is the template's.
    KeepOption(f.session, AddNewEntry, false);
    QVERIFY(f.session.document.Modified);
    QCOMPARE(f.store.read(Settings, AddNewEntry), QStringLiteral("False"));
    KeepOption(f.session, AddNewEntry, true);
    // The save writes back only the option the template set, AddNewEntry, in its '[Settings]'
    // block.
    QVERIFY(SaveTemplate(f.session, false));
    QCOMPARE(f.files.read("own.syn"), QByteArray("[Settings]\r\nAddNewEntry=true\r\n[Files]\r\n1>/s/a=/t/a\r\n"));
    // An option it leaves to the program is the program's.
    KeepOption(f.session, SortList, true);
    QCOMPARE(f.store.read(Settings, SortList), QStringLiteral("True"));
    f.store.write(Settings, SortList, QStringLiteral("False"));

    // Any other document has the program's options, whichever way it comes.
    for (const QString &next : {plain, empty}) {
        // Each next document is opened straight after the template with its own setting.
        // AddNewEntry must fall back to the program's False, both for a plain template and for an
        // empty file.
        QVERIFY(OpenTemplateFile(f.session, own));
        QVERIFY(OpenTemplateFile(f.session, next));
        QVERIFY2(!f.session.options.AddNewEntry, qPrintable(next));
    }
    QVERIFY(OpenTemplateFile(f.session, own));
    // Closing also returns to the program's options, and the template's value never reached the
    // store.
    QVERIFY(CloseTemplate(f.session, QStringLiteral("Close")));
    QVERIFY(!f.session.options.AddNewEntry);
    QCOMPARE(f.store.read(Settings, AddNewEntry), QStringLiteral("False"));
}

void TestTemplateDocument::lastTemplateIsStoredAbsolute()
{
    // Opened by a relative name, as typed on a command line: stored so that
    // a start from another folder finds it.
    SessionFixture f;
    const QString path = f.files.create("sub/t.syn", templateOf({"/s/a=/t/a"}));
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(f.files.path()));
    // The result is kept and the working folder restored before any check, so a failing QVERIFY
    // cannot leave the process in the scratch folder.
    const bool opened = OpenTemplateFile(f.session, QStringLiteral("./sub/../sub/t.syn"));
    QDir::setCurrent(before);
    QVERIFY(opened);
    // Stored as the absolute path with '.', '..' and the repeated 'sub' resolved away.
    QCOMPARE(f.store.read(DynData, Velcor), path);
    QCOMPARE(f.session.document.LastTemplateFolder, f.files.file("sub"));
}

void TestTemplateDocument::splitFilesWhenTheGridIsFull()
{
    SessionFixture f(3);
    // big000.syn already exists, so the split files must start at the next free number and leave
    // it untouched.
    f.files.create("big000.syn", "taken");
    QStringList items;
    // Every line carries flag 0, so finding '1>' in the split files shows they are written
    // enabled.
    for (int i = 1; i <= 58300 + 5; ++i)
        items << QStringLiteral("0>/s/%1=/t/%1").arg(i);
    const QString path = f.files.create("big.syn", templateOf(items));
    QVERIFY(OpenTemplateFile(f.session, path));
    QCOMPARE(f.session.lists.ItemCount(), 3);
    QCOMPARE(f.port.messages.size(), 1);
    QCOMPARE(f.port.messages[0].text,
             QStringLiteral("You have reached the max Grid Rows number, then will be created a splitted Sync template."));
    QCOMPARE(f.port.messages[0].icon(), Msg::Information);
    QCOMPARE(f.port.messages[0].title, QStringLiteral("Add"));
    // Split mode stays on while the document is open; closing it finishes the split files.
    QVERIFY(f.session.split.Active);

    // 58,302 items went to split files: 58,300 in the first free name, the
    // rest in the next one. Every item is enabled there.
    CloseTemplate(f.session, QStringLiteral("Close"));
    QVERIFY(!f.session.split.Active);
    QCOMPARE(f.files.read("big000.syn"), QByteArray("taken"));
    const QByteArray first = f.files.read("big001.syn");
    // The three grid rows take items 1 to 3. big001.syn holds items 4 to 58,303, and big002.syn
    // holds 58,304 and 58,305.
    QVERIFY(first.startsWith("[Settings]\r\nAddNewEntry=false\r\nPromptIFAdd=false\r\n[Files]\r\n1>/s/4=/t/4\r\n"));
    QCOMPARE(first.count("\r\n1>"), 58300);
    const QByteArray second = f.files.read("big002.syn");
    QCOMPARE(second, QByteArray("[Settings]\r\nAddNewEntry=false\r\nPromptIFAdd=false\r\n[Files]\r\n"
                                "1>/s/58304=/t/58304\r\n1>/s/58305=/t/58305\r\n"));

    // A split file reads back as a template of its own.
    SessionFixture g;
    // A fresh fixture opens the second split file as an ordinary template, and its header turns
    // AddNewEntry off.
    QVERIFY(OpenTemplateFile(g.session, f.files.file("big002.syn")));
    QCOMPARE(g.sourceFiles(), (QStringList{"58304", "58305"}));
    QVERIFY(!g.session.options.AddNewEntry);
}

void TestTemplateDocument::splitFilesWithoutATemplate()
{
    // With no template path, the split files go to the home folder under a time-stamped base,
    // which is why the test removes the file itself. A one-row grid leaves two of the three items
    // for the split file.
    SessionFixture f(1);
    for (int i = 1; i <= 3; ++i)
        f.addItem(QStringLiteral("/s/%1").arg(i), QStringLiteral("/t/%1").arg(i));
    QVERIFY(f.build());
    EndSplitMode(f.session);
    QCOMPARE(f.port.messages.size(), 1); // the overflow notice, no failure
    const QString base = f.session.split.BasePath;
    QVERIFY(base.startsWith(QDir::homePath() + u'/'));
    QVERIFY(QFileInfo(base + QStringLiteral("000.syn")).fileName().contains(QRegularExpression("^\\d{8}-\\d{4}-000\\.syn$")));
    QCOMPARE(f.files.read(base + QStringLiteral("000.syn")).count("1>/s/"), 2);
    QFile::remove(base + QStringLiteral("000.syn"));
}

void TestTemplateDocument::checkSaved()
{
    SessionFixture f;
    // An unnamed, empty document has nothing to save.
    QCOMPARE(CheckSaved(f.session, QStringLiteral("Open")), NoPromptNeeded);
    f.session.document.CurrentTemplatePath = f.files.create("t.syn", templateOf({}));
    f.addItem(QStringLiteral("/s/1"), QStringLiteral("/t/1"));
    f.build();
    // A named document that is not modified is not asked about, even with items in it.
    QCOMPARE(CheckSaved(f.session, QStringLiteral("Open")), NoPromptNeeded);

    f.session.document.Modified = true;
    f.port.answer(Msg::No);
    QCOMPARE(CheckSaved(f.session, QStringLiteral("Close")), Msg::No);
    QCOMPARE(f.port.messages.last().text, NotSaved);
    QCOMPARE(f.port.messages.last().buttons(), Msg::YesNoCancel);
    QCOMPARE(f.port.messages.last().icon(), Msg::Question);
    QCOMPARE(f.port.messages.last().title, QStringLiteral("Close"));
    f.port.answer(Msg::Cancel);
    QCOMPARE(CheckSaved(f.session, QStringLiteral("Exit")), Msg::Cancel);
    f.port.answer(Msg::Yes);
    // Yes saves to the current path without a picker, clears Modified and returns Yes.
    QCOMPARE(CheckSaved(f.session, QStringLiteral("New")), Msg::Yes);
    QVERIFY(!f.session.document.Modified);
    QCOMPARE(f.files.read("t.syn"), QByteArray("[Files]\r\n1>/s/1=/t/1\r\n"));

    // An unnamed list with items asks even when unchanged.
    SessionFixture g;
    g.addItem(QStringLiteral("/s/1"), QStringLiteral("/t/1"));
    g.build();
    g.port.answer(Msg::No);
    QCOMPARE(CheckSaved(g.session, QStringLiteral("Open")), Msg::No);
    QVERIFY(g.port.allAnswered());
}

// Yes to the question followed by a cancelled picker stops the close, leaving the items and the
// Modified flag as they were.
void TestTemplateDocument::yesThenCancelledSaveStopsTheCommand()
{
    SessionFixture f;
    f.addItem(QStringLiteral("/s/1"), QStringLiteral("/t/1"));
    f.build();
    f.session.document.Modified = true;
    f.port.answer(Msg::Yes);
    f.port.answerSave(QString()); // the save-as picker is cancelled
    QVERIFY(!CloseTemplate(f.session, QStringLiteral("Close")));
    QCOMPARE(f.session.lists.ItemCount(), 1);
    QVERIFY(f.session.document.Modified);
    QVERIFY(f.port.allAnswered());
}

void TestTemplateDocument::saveAsksForANameAndKeepsABackup()
{
    SessionFixture f;
    f.session.options.SaveBakFile = true;
    f.addItem(QStringLiteral("/s/a"), QStringLiteral("/t/a"));
    f.addItem(QStringLiteral("/s/b"), QStringLiteral("/t/other"), false);
    f.build();
    f.session.document.Modified = true;

    // Never saved: the picker is asked; a cancel writes nothing.
    f.port.answerSave(QString());
    QVERIFY(!SaveTemplate(f.session, false));
    QVERIFY(f.session.document.Modified);
    QVERIFY(QDir(f.files.path()).entryList({"*.syn"}).isEmpty());
    QCOMPARE(f.port.pickerTitles, QStringList{QStringLiteral("Save Corvel Template as...")});

    const QString path = f.files.file("mine.syn");
    f.port.answerSave(path);
    QVERIFY(SaveTemplate(f.session, false));
    QCOMPARE(f.files.read("mine.syn"), QByteArray("[Files]\r\n1>/s/a=/t/a\r\n0>/s/b=/t/other\r\n"));
    QVERIFY(!f.session.document.Modified);
    QCOMPARE(f.session.document.CurrentTemplatePath, path);
    QCOMPARE(f.store.read(DynData, Velcor), path);
    QCOMPARE(f.port.captions.last(), QStringLiteral("Corvel - ") + path);
    QVERIFY(f.port.saveEnabled);
    // The first save makes no backup, because no file existed under that name before.
    QVERIFY(!QFile::exists(f.files.file("mine.bak")));

    // Later saves keep the previous content as the backup.

    f.session.lists.SourceGrid.SetPictureAt(2, 1, CheckedPicture());
    QVERIFY(SaveTemplate(f.session, false));
    QCOMPARE(f.files.read("mine.bak"), QByteArray("[Files]\r\n1>/s/a=/t/a\r\n0>/s/b=/t/other\r\n"));
    QCOMPARE(f.files.read("mine.syn"), QByteArray("[Files]\r\n1>/s/a=/t/a\r\n1>/s/b=/t/other\r\n"));
    QVERIFY(SaveTemplate(f.session, false));
    // A second save with no change in between leaves the backup equal to the file.
    QCOMPARE(f.files.read("mine.bak"), f.files.read("mine.syn"));

    // In split mode the settings block goes first.
    f.session.split.Active = true;
    QVERIFY(SaveTemplate(f.session, false));
    QVERIFY(f.files.read("mine.syn").startsWith("[Settings]\r\nAddNewEntry=false\r\nPromptIFAdd=false\r\nSortList=false\r\n[Files]\r\n"));
    QVERIFY(f.port.allAnswered());
}

void TestTemplateDocument::failedSaveKeepsThePreviousTemplate()
{
    LocalFileSystem local;
    FaultyFileSystem faulty(local);
    SessionFixture f(MaxGridRows, &faulty);
    f.session.options.SaveBakFile = true;
    const QString path = f.files.create("t.syn", "[Files]\r\n1>/s/old=/t/old\r\n");
    QVERIFY(OpenTemplateFile(f.session, path));
    // The 100 extra rows make the new file far longer than the 200 bytes the disk will take. The
    // backup, 9 header bytes plus the 16-byte item line, still fits.
    for (int i = 0; i < 100; ++i)
        f.session.lists.SourceGrid.AddItem(SourceRowText("/s/", QStringLiteral("n%1").arg(i), "")),
            f.session.lists.TargetGrid.AddItem(TargetRowText("/t/", "/s/", QStringLiteral("n%1").arg(i), ""));
    f.session.document.Modified = true;

    faulty.diskFullAfter(200); // the backup is 25 bytes; the new file needs more
    QVERIFY(!SaveTemplate(f.session, false));
    QCOMPARE(f.port.messages.last().text, path + QStringLiteral("\r\rDisk full"));
    QCOMPARE(f.port.messages.last().icon(), Msg::Critical);
    QCOMPARE(f.port.messages.last().title, QStringLiteral("Save"));
    // The old content survives in both the template and its new backup.
    QCOMPARE(f.files.read("t.syn"), QByteArray("[Files]\r\n1>/s/old=/t/old\r\n"));
    QCOMPARE(f.files.read("t.bak"), QByteArray("[Files]\r\n1>/s/old=/t/old\r\n"));
    QVERIFY(f.session.document.Modified);
    QVERIFY(!f.port.saveEnabled);
    // No temporary or partial file is left behind: the folder holds only the configuration, the
    // template and its backup.
    QCOMPARE(QDir(f.files.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"Corvel.conf", "t.bak", "t.syn"}));

    // A failure of the backup itself: nothing is written either.
    faulty.diskFullAfter(1 << 30);
    faulty.failOn(FaultyFileSystem::Op::Copy, f.files.file("t.bak"), 70);
    QVERIFY(!SaveTemplate(f.session, false));
    // A backup failure is reported with the backup's path, not the template's.
    QCOMPARE(f.port.messages.last().text, f.files.file("t.bak") + QStringLiteral("\r\rPermission denied"));
    QCOMPARE(f.files.read("t.syn"), QByteArray("[Files]\r\n1>/s/old=/t/old\r\n"));
}

void TestTemplateDocument::saveRefusesUnequalLists()
{
    SessionFixture f;
    f.session.document.CurrentTemplatePath = f.files.file("t.syn");
    // One source row and no target row: the save is refused before anything is written, and
    // AskTemplateFileName also returns no name.
    f.session.lists.SourceGrid.AddItem(SourceRowText("/s/", "a", ""));
    QVERIFY(!SaveTemplate(f.session, false));
    QCOMPARE(f.port.messages.last().text, QStringLiteral("Files in Source List not match with Files in Target List."));
    QCOMPARE(f.port.messages.last().title, QStringLiteral("Warning"));
    QVERIFY(!QFile::exists(f.files.file("t.syn")));
    QCOMPARE(AskTemplateFileName(f.session), QString());
}

void TestTemplateDocument::closeAndNew()
{
    SessionFixture f;
    const QString path = f.files.create("t.syn", templateOf({"/s/1=/t/1"}));
    QVERIFY(OpenTemplateFile(f.session, path));
    // Split mode is switched on to show that closing ends it.
    f.session.split.Active = true;
    QVERIFY(CloseTemplate(f.session, QStringLiteral("Close")));
    QCOMPARE(f.session.lists.ItemCount(), 0);
    QCOMPARE(f.session.document.CurrentTemplatePath, QString());
    QCOMPARE(f.port.captions.last(), QStringLiteral("Corvel"));
    QCOMPARE(f.store.read(DynData, Velcor), QString());
    QVERIFY(!f.session.split.Active);
    QCOMPARE(f.session.lists.SourceFiles.Count(), 0);
    // Every busy state entered during the close was left again.
    QCOMPARE(f.port.busyDepth, 0);

    // New: a name is asked; no file is written until the first save.
    const QString fresh = f.files.file("new.syn");
    f.port.answerSave(fresh);
    NewTemplate(f.session);
    QCOMPARE(f.session.document.CurrentTemplatePath, fresh);
    QCOMPARE(f.store.read(DynData, Velcor), fresh);
    QVERIFY(!QFile::exists(fresh));
    f.port.answerSave(QString());
    // A cancelled picker leaves New with no current path.
    NewTemplate(f.session);
    QCOMPARE(f.session.document.CurrentTemplatePath, QString());
    QVERIFY(f.port.allAnswered());
}

void TestTemplateDocument::openAfterSplitModeBuildsItsOwnRows()
{
    // With a one-row grid, a's three items overflow into a000.syn, so split mode is on.
    SessionFixture f(1);
    const QString a = f.files.create("a.syn", templateOf({"/s/1=/t/1", "/s/2=/t/2", "/s/3=/t/3"}));
    const QString b = f.files.create("b.syn", templateOf({"/s/b=/t/b"}));
    QVERIFY(OpenTemplateFile(f.session, a));
    QVERIFY(f.session.split.Active);

    // The next template is a document of its own: its item is a row.
    QVERIFY(OpenTemplateFile(f.session, b));
    QVERIFY(!f.session.split.Active);
    QCOMPARE(f.sourceFiles(), QStringList{"b"});
    QVERIFY(!QFile::exists(f.files.file("b000.syn")));
    // a000.syn holds the two overflow items of a and nothing from b.
    QCOMPARE(f.files.read("a000.syn").count("1>"), 2);
    QVERIFY(!f.files.read("a000.syn").contains("/s/b"));

    f.session.document.Modified = true;
    // Saving b writes only its own row, with no split settings block.
    QVERIFY(SaveTemplate(f.session, false));
    QCOMPARE(f.files.read("b.syn"), QByteArray("[Files]\r\n1>/s/b=/t/b\r\n"));
}

void TestTemplateDocument::namesSurviveOpenAndSave_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("tab") << QByteArray("notes\tcopy");
    QTest::newRow("Latin-1") << QByteArray("caf\xe9.txt");
    QTest::newRow("bytes of no encoding") << QByteArray("\xff\xfe\x80");
}

void TestTemplateDocument::namesSurviveOpenAndSave()
{
    // Open shows the existing files as existing (the name reaches the
    // disk), the row holds the whole name, and Save writes the same bytes.
    QFETCH(QByteArray, name);
    SessionFixture f;
    const QByteArray root = QFile::encodeName(f.files.path());
    f.files.makeFolder("s");
    f.files.makeFolder("t");
    // The files are created with POSIX open on the raw bytes, so their names on disk are exactly
    // the test bytes.
    for (const QByteArray &side : {QByteArray("/s/"), QByteArray("/t/")}) {
        const int fd = ::open((root + side + name).constData(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    // A file whose name is the start of the name (up to a tab).
    f.files.create("t/notes", "keep");
    const QByteArray line = "1>" + root + "/s/" + name + '=' + root + "/t/" + name;
    const QString path = f.files.create("n.syn", "[Files]\r\n" + line + "\r\n");

    QVERIFY(OpenTemplateFile(f.session, path));
    QCOMPARE(f.session.lists.ItemCount(), 1);
    // Both file name columns hold the whole name, tab included.
    QCOMPARE(PathToBytes(f.session.lists.SourceGrid.TextMatrix(1, SourceCol::File)), name);
    QCOMPARE(PathToBytes(f.session.lists.TargetGrid.TextMatrix(1, TargetCol::File)), name);
    QVERIFY(f.sourceText(1) != QStringLiteral("(missing)"));
    QVERIFY(f.word(1) != QStringLiteral("(missing)"));
    QCOMPARE(PathToBytes(f.session.lists.TargetPath(1)), root + "/t/" + name);

    f.session.document.Modified = true;
    QVERIFY(SaveTemplate(f.session, false));
    QCOMPARE(f.files.read("n.syn"), "[Files]\r\n" + line + "\r\n");
    // The file whose name is the start of the tabbed name is left untouched by the save.
    QCOMPARE(f.files.read("t/notes"), QByteArray("keep"));
}

void TestTemplateDocument::saveGoesThroughALink()
{
    SessionFixture f;
    f.session.options.SaveBakFile = true;
    const QString real = f.files.create("real/t.syn", templateOf({"/s/a=/t/a"}));
    const QString link = f.files.file("t.syn");
    // The template is opened through a symbolic link. The save must write through it to
    // real/t.syn, keep the link a link, and put the backup beside the link's name.
    QVERIFY(QFile::link(real, link));
    QVERIFY(OpenTemplateFile(f.session, link));
    f.session.lists.SourceGrid.SetPictureAt(1, SourceCol::Check, UncheckedPicture());
    f.session.document.Modified = true;
    QVERIFY(SaveTemplate(f.session, false));

    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(f.files.read("real/t.syn"), QByteArray("[Files]\r\n0>/s/a=/t/a\r\n"));
    // The backup holds what the template held before.
    QCOMPARE(f.files.read("t.bak"), templateOf({"/s/a=/t/a"}));
    QVERIFY(f.port.messages.isEmpty());
}

void TestTemplateDocument::saveRefusesNamesItCannotKeep_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("named");
    // Each row has a name the line format cannot carry back: an '=' in the source would move the
    // split point, a CR or LF would end the line, and a trailing blank would be trimmed by the
    // reader. named is the path the refusal message must start with.
    QTest::newRow("= in the source") << "/s/a=b.txt" << "/t/a=b.txt" << "/s/a=b.txt";
    QTest::newRow("line break in the source") << "/s/a\nb" << "/t/ab" << "/s/a\nb";
    QTest::newRow("carriage return in the target") << "/s/ab" << "/t/a\rb" << "/t/a\rb";
    QTest::newRow("blank at the end of the target") << "/s/ab" << "/t/ab " << "/t/ab ";
    QTest::newRow("blank at the end of the source") << "/s/ab " << "/t/ab" << "/s/ab ";
}

void TestTemplateDocument::saveRefusesNamesItCannotKeep()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(QString, named);
    SessionFixture f;
    const QString path = f.files.create("t.syn", templateOf({"/s/old=/t/old"}));
    QVERIFY(OpenTemplateFile(f.session, path));
    f.session.lists.SourceGrid.AddItem(SourceRowText(FolderOf(source), FileSystem::GetFileName(source), ""));
    f.session.lists.TargetGrid.AddItem(
        TargetRowText(FolderOf(target), FolderOf(source), FileSystem::GetFileName(target), ""));
    f.session.document.Modified = true;

    QVERIFY(!SaveTemplate(f.session, false));
    QCOMPARE(f.port.messages.size(), 1);
    QVERIFY(f.port.messages[0].text.startsWith(named + QStringLiteral("\r\rA template cannot keep this name")));
    QCOMPARE(f.port.messages[0].title, QStringLiteral("Save"));
    // The refusal comes before any write, so the old template is unchanged.
    QCOMPARE(f.files.read("t.syn"), templateOf({"/s/old=/t/old"}));
    // The names a template can keep all read back as they were.
    QVERIFY(ItemLineReadsBack(QStringLiteral("/s/a b>c\t\u00e9"), QStringLiteral("/t/x=y>z")));
}

void TestTemplateDocument::saveRefusesAReadOnlyTemplate()
{
    SessionFixture f;
    f.session.options.SaveBakFile = true;
    const QString path = f.files.create("t.syn", templateOf({"/s/a=/t/a"}));
    QVERIFY(OpenTemplateFile(f.session, path));
    ::chmod(QFile::encodeName(path).constData(), 0444);
    f.session.document.Modified = true;

    QVERIFY(!SaveTemplate(f.session, false));
    QCOMPARE(f.port.messages.size(), 1);
    QCOMPARE(f.port.messages[0].text, path + QStringLiteral("\r\rPermission denied"));
    QCOMPARE(f.port.messages[0].icon(), Msg::Critical);
    QCOMPARE(f.port.messages[0].title, QStringLiteral("Save"));
    QCOMPARE(f.files.read("t.syn"), templateOf({"/s/a=/t/a"}));
    // No backup is made either, so the folder holds only the configuration and the template.
    QVERIFY(!QFile::exists(f.files.file("t.bak")));
    QCOMPARE(QDir(f.files.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"Corvel.conf", "t.syn"}));
    QVERIFY(f.session.document.Modified);
    // The list commands work again; Save and Start wait for a change.
    QVERIFY(!f.session.run.ListLoading);
    QVERIFY(f.port.startEnabled);
    QVERIFY(!f.port.saveEnabled);
}

void TestTemplateDocument::saveLocksTheListCommands()
{
    SessionFixture f;
    for (int i = 1; i <= 5; ++i)
        f.addItem(QStringLiteral("/s/%1").arg(i), QStringLiteral("/t/%1").arg(i));
    f.build();
    f.session.document.CurrentTemplatePath = f.files.file("t.syn");
    f.session.document.Modified = true;
    int lockedYields = 0;
    // Counts the yields seen while Start and the sync menu are off and ListLoading is set.
    f.port.onYield = [&] {
        if (!f.port.startEnabled && !f.port.syncMenuEnabled && f.session.run.ListLoading)
            ++lockedYields;
    };
    QVERIFY(SaveTemplate(f.session, false));
    f.port.onYield = nullptr;
    // Five rows, five locked yields, and every list command is enabled again once the save
    // returns.
    QCOMPARE(lockedYields, 5);
    QVERIFY(f.port.startEnabled);
    QVERIFY(f.port.syncMenuEnabled);
    QVERIFY(!f.session.run.ListLoading);
    QCOMPARE(f.files.read("t.syn").count("1>"), 5);
}

QTEST_MAIN(TestTemplateDocument)
#include "tst_templatedocument.moc"
