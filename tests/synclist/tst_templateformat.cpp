/*
 * Tests the template text format in both directions. ReadTemplateFile and TemplateReader turn
 * '[Files]' and '[Settings]' lines into the SyncLists item columns, file sets and options.
 * WriteTemplate, SplitFileHeaderLines and ItemLine write the same text from grid rows. Reader
 * tests either pass lines one at a time to a TemplateReader after a header, or write a file with
 * TestFiles and read it through readFile, which records the outcome, the thrown error number and
 * any message on the scripted window port. Writer tests compare the written bytes, then read the
 * file back to check the round trip.
 */
#include "FaultyFileSystem.h"
#include "ScriptedWindowPort.h"
#include "TestFiles.h"
#include "files/FileSystem.h"
#include "files/NumberedError.h"
#include "files/PathCodec.h"
#include "settings/ProgramSettings.h"
#include "synclist/SyncLists.h"
#include "synclist/TemplateFormat.h"
#include "template/ItemArray.h"

#include <QTest>

namespace {

// Holds everything one read needs and leaves behind, so each check starts from fresh lists,
// options and an empty message log. outcome stays Complete and error stays 0 unless the read
// changes them.
struct Read
{
    SyncLists lists{100};
    ProgramOptions options;
    ScriptedWindowPort port;
    ReadOutcome outcome = ReadOutcome::Complete;
    // Receives the extra results of ReadTemplateFile that the tests inspect: the first bad line
    // and the settings found in the template itself.
    TemplateRead read;
    int error = 0;
};

// A NumberedError thrown by ReadTemplateFile becomes its number in r.error, and the assignment to
// r.outcome never happens. Callers therefore check error as well as outcome.
void readFile(Read &r, FileSystem &fs, const QString &path, const ReadHooks &hooks = {})
{
    try {
        r.outcome = ReadTemplateFile(fs, path, r.lists, r.options, r.port, hooks, &r.read);
    } catch (const NumberedError &e) {
        r.error = e.number();
    }
}

// The one message names the program, the file and the line (from 1) that
// could not be read; `path` empty when none is expected.
bool shownInvalidMessage(const ScriptedWindowPort &port, const QString &path, int line)
{
    // With no path expected, the result only tells whether any message was shown. firstLine
    // compares it with !valid, so a valid file must show none.
    if (path.isEmpty())
        return !port.messages.isEmpty();
    // Otherwise exactly one message must be shown: critical, OK only, titled 'Open', and its text
    // is the path, two carriage returns and the bad line counted from 1.
    return port.messages.size() == 1
        && port.messages[0].text == path + QStringLiteral("\r\rIt's not a valid Corvel Template (line %1).").arg(line)
        && port.messages[0].icon() == Msg::Critical && port.messages[0].buttons() == Msg::OKOnly
        && port.messages[0].title == QStringLiteral("Open");
}

// Adds one item to both grids with '(missing)' as status; the target row also records the source
// folder. The picture goes on row Rows() - 1, the row just added, because items start at row 1 and
// row 0 is not an item.
void appendItem(SyncLists &lists, const QString &source, const QString &target, bool checked)
{
    const QString sf = FolderOf(source);
    const QString tf = FolderOf(target);
    lists.SourceGrid.AddItem(SourceRowText(sf, FileSystem::GetFileName(source), QStringLiteral("(missing)")));
    lists.TargetGrid.AddItem(TargetRowText(tf, sf, FileSystem::GetFileName(target), QStringLiteral("(missing)")));
    lists.SourceGrid.SetPictureAt(lists.SourceGrid.Rows() - 1, SourceCol::Check,
                              checked ? CheckedPicture() : UncheckedPicture());
}

} // namespace

class TestTemplateFormat : public QObject
{
    Q_OBJECT

private slots:
    void compactItemsAreTheListsItems_data();
    void compactItemsAreTheListsItems();
    void itemLines_data();
    void itemLines();
    void invalidItemLineKeepsEarlierItems();
    void firstLine_data();
    void firstLine();
    void settingsSection_data();
    void settingsSection();
    void sectionsDecideWhatIsAnItem();
    void duplicatesAreSkipped();
    void badInputNeverBreaksTheReader();
    void unreadableFiles();
    void hooksReportProgressAndCancel();
    void writtenTemplateReadsBack();
    void overlongLineMakesTheFileInvalid();
    void namesSurviveWriteAndRead_data();
    void namesSurviveWriteAndRead();
    void writerWritesOnlyRowsThatExist();
    void splitFileReadsBackEnabledWithOptionsOff();
    void relatedFileNames_data();
    void relatedFileNames();
    void splitNames();
};

// Text before the first '>' is the flag. '1', '2' and 'yes' enable the item; '0', 'no', an unknown
// word or an empty flag disable it; a line with no '>' is enabled. Blanks around the parts are
// trimmed but tabs are not. The first '=' splits source from target, and an empty target repeats
// the source.
void TestTemplateFormat::itemLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("items");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");

    QTest::newRow("flag 1") << "1>/data/a.txt=/backup/a.txt" << 1 << true << "/data/a.txt" << "/backup/a.txt";
    QTest::newRow("flag 0") << "0>/data/a.txt=/backup/a.txt" << 1 << false << "/data/a.txt" << "/backup/a.txt";
    QTest::newRow("no flag") << "/data/a.txt=/backup/a.txt" << 1 << true << "/data/a.txt" << "/backup/a.txt";
    QTest::newRow("empty target is the source") << "1>/data/a.txt=" << 1 << true << "/data/a.txt" << "/data/a.txt";
    QTest::newRow("blanks around the parts") << "yes > /data/a.txt = /d/a.txt" << 1 << true << "/data/a.txt"
                                             << "/d/a.txt";
    QTest::newRow("empty flag") << ">/data/a.txt=/d/a.txt" << 1 << false << "/data/a.txt" << "/d/a.txt";
    QTest::newRow("word flag no") << "no>/x/a=/y/a" << 1 << false << "/x/a" << "/y/a";
    QTest::newRow("numeric flag 2") << "2>/x/a=/y/a" << 1 << true << "/x/a" << "/y/a";
    QTest::newRow("unknown flag word") << "maybe>/x/a=/y/a" << 1 << false << "/x/a" << "/y/a";
    QTest::newRow("'>' in the target") << "1>/x/a=/y/b>c" << 1 << true << "/x/a" << "/y/b>c";
    QTest::newRow("second '=' belongs to the target") << "/x/a=/y/b=c" << 1 << true << "/x/a" << "/y/b=c";
    QTest::newRow("doubled separators normalised") << "1>/x//a=/y///b" << 1 << true << "/x/a" << "/y/b";
    QTest::newRow("bare names stay bare") << "a.txt=b.txt" << 1 << true << "a.txt" << "b.txt";
    QTest::newRow("tabs are not trimmed") << "1>/x/a\t=/y/a" << 1 << true << "/x/a\t" << "/y/a";
    // A bare '=' has an empty source, so it is skipped rather than kept as an item with empty
    // names, and HandleLine still returns Ok.
    QTest::newRow("'=' alone is skipped") << "=" << 0 << false << "" << "";
    QTest::newRow("'=' with blanks is skipped") << "   =  " << 0 << false << "" << "";
    QTest::newRow("no '=' is skipped") << "1>/x/a" << 0 << false << "" << "";
    QTest::newRow("empty line is skipped") << "" << 0 << false << "" << "";
    QTest::newRow("other bracketed line") << "[Other]" << 0 << false << "" << "";
}

// Each line follows a '[Files]' header because only that section turns lines into items. An
// accepted line must also enter both file sets and register its source folder.
void TestTemplateFormat::itemLines()
{
    QFETCH(QString, line);
    QFETCH(int, items);
    SyncLists lists(10);
    ProgramOptions options;
    TemplateReader reader(lists, options);
    QCOMPARE(reader.HandleLine(QStringLiteral("[Files]")), TemplateReader::LineResult::Ok);
    QCOMPARE(reader.HandleLine(line), TemplateReader::LineResult::Ok);
    QCOMPARE(lists.ItemSource.size(), items);
    // Rows that add no item leave the remaining columns unread.
    if (items == 0)
        return;
    QFETCH(bool, enabled);
    QFETCH(QString, source);
    QFETCH(QString, target);
    QCOMPARE(lists.ItemEnabled[0], enabled);
    QCOMPARE(lists.ItemSource[0], source);
    QCOMPARE(lists.ItemTarget[0], target);
    QVERIFY(lists.SourceFiles.Contains(source));
    QVERIFY(lists.TargetFiles.Contains(target));
    QVERIFY(lists.ExistSourcePath(FolderOf(source)));
}

void TestTemplateFormat::invalidItemLineKeepsEarlierItems()
{
    TestFiles files;
    LocalFileSystem fs;
    const QString path = files.create("t.syn", "[Files]\r\n1>/a/1=/b/1\r\n/a/2=/b/2\r\n/a/3=/b/c>d\r\n1>/a/4=/b/4\r\n");
    Read r;
    readFile(r, fs, path);
    QCOMPARE(r.outcome, ReadOutcome::Invalid);
    QVERIFY(shownInvalidMessage(r.port, path, 4));
    QCOMPARE(r.read.badLine, 4);
    QCOMPARE(r.lists.ItemSource.toList(), (QStringList{"/a/1", "/a/2"}));
    QVERIFY(!r.lists.SourceFiles.Contains(QStringLiteral("/a/4")));
}

// The first line must be a section header standing alone, in any letter case, with no blank and no
// byte-order mark around it. An item or an empty first line makes the file invalid. A file with no
// lines, or a header with no line end, is a valid empty template.
void TestTemplateFormat::firstLine_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("items");
    QTest::newRow("[Files]") << QByteArray("[Files]\r\n/a=/b\r\n") << true << 1;
    QTest::newRow("lower case") << QByteArray("[files]\r\n/a=/b\r\n") << true << 1;
    QTest::newRow("upper case settings") << QByteArray("[SETTINGS]\r\n[FILES]\r\n/a=/b") << true << 1;
    QTest::newRow("blank before the header") << QByteArray(" [Files]\r\n/a=/b\r\n") << false << 0;
    QTest::newRow("blank after the header") << QByteArray("[Files] \r\n/a=/b\r\n") << false << 0;
    QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf[Files]\r\n/a=/b\r\n") << false << 0;
    QTest::newRow("item first") << QByteArray("/a=/b\r\n[Files]\r\n") << false << 0;
    QTest::newRow("empty first line") << QByteArray("\r\n[Files]\r\n/a=/b") << false << 0;
    QTest::newRow("garbage") << QByteArrayLiteral("\x7f""ELF\x02\x01\x01\0\0\0=>\xff\xfe") << false << 0;
    QTest::newRow("empty file") << QByteArray() << true << 0;
    QTest::newRow("header only, no line end") << QByteArray("[Files]") << true << 0;
}

void TestTemplateFormat::firstLine()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, valid);
    QFETCH(int, items);
    TestFiles files;
    LocalFileSystem fs;
    Read r;
    const QString path = files.create("t.syn", content);
    readFile(r, fs, path);
    QCOMPARE(r.error, 0);
    QCOMPARE(r.outcome, valid ? ReadOutcome::Complete : ReadOutcome::Invalid);
    QCOMPARE(shownInvalidMessage(r.port, valid ? QString() : path, 1), !valid);
    QCOMPARE(r.lists.ItemSource.size(), items);
}

// Each row starts from AddNewEntry and PromptIFAdd true and SortList false. A key counts anywhere
// in the line, and every key on the line takes the value. '2' and 'TRUE' read as true. 'off',
// 'maybe' and '=1' do not; '=1' is what 'SortList==1' leaves after its first '='.
void TestTemplateFormat::settingsSection_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("addNewEntry");
    QTest::addColumn<bool>("promptIFAdd");
    QTest::addColumn<bool>("sortList");
    // The options start as true, true, false.
    QTest::newRow("SortList = off") << "SortList = off" << true << true << false;
    QTest::newRow("SortList=maybe") << "SortList=maybe" << true << true << false;
    QTest::newRow("SortList=2") << "SortList=2" << true << true << true;
    QTest::newRow("sortlist=TRUE") << "sortlist=TRUE" << true << true << true;
    QTest::newRow("AddNewEntry=false") << "AddNewEntry=false" << false << true << false;
    QTest::newRow("two keys on one line") << "AddNewEntry PromptIFAdd=no" << false << false << false;
    QTest::newRow("key anywhere in the line") << "xxSortListyy = yes" << true << true << true;
    QTest::newRow("no '=' sets nothing") << "SortList" << true << true << false;
    QTest::newRow("unknown key") << "Colour=1" << true << true << false;
    QTest::newRow("value after the first '='") << "SortList==1" << true << true << false;
}

void TestTemplateFormat::settingsSection()
{
    QFETCH(QString, line);
    SyncLists lists(10);
    ProgramOptions options;
    options.AddNewEntry = true;
    options.PromptIFAdd = true;
    options.SortList = false;
    TemplateReader reader(lists, options);
    // Settings lines change the ProgramOptions object handed to the reader, which is why the test
    // checks its own options after HandleLine.
    reader.HandleLine(QStringLiteral("[Settings]"));
    reader.HandleLine(line);
    QFETCH(bool, addNewEntry);
    QFETCH(bool, promptIFAdd);
    QFETCH(bool, sortList);
    QCOMPARE(options.AddNewEntry, addNewEntry);
    QCOMPARE(options.PromptIFAdd, promptIFAdd);
    QCOMPARE(options.SortList, sortList);
    QCOMPARE(lists.ItemSource.size(), 0); // never an item inside the settings section
}

// Sections may repeat, and each header switches how the lines after it are read. Item lines inside
// '[Settings]' are neither items nor errors, so only '/a/1' and '/a/3' are kept and no message
// appears, while 'SortList=1' still takes effect.
void TestTemplateFormat::sectionsDecideWhatIsAnItem()
{
    TestFiles files;
    LocalFileSystem fs;
    Read r;
    readFile(r, fs, files.create("t.syn", "[Files]\r\n/a/1=/b/1\r\n[Settings]\r\n/a/2=/b/2\r\nSortList=1\r\n"
                                           "[Files]\r\n/a/3=/b/3\r\n[Settings]\r\n/a/4=/b/4\r\n"));
    QCOMPARE(r.outcome, ReadOutcome::Complete);
    QCOMPARE(r.lists.ItemSource.toList(), (QStringList{"/a/1", "/a/3"}));
    QVERIFY(r.options.SortList);
    QVERIFY(r.port.messages.isEmpty());
}

// The rows target the rules on which two readers could differ: duplicates that differ only in
// letter case, non-ASCII and non-UTF-8 bytes, tabs and blanks, a line with no '=', a word flag,
// and doubled or trailing separators.
void TestTemplateFormat::compactItemsAreTheListsItems_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("duplicates in another case")
        << QByteArray("[Files]\r\n1>/Data/A.txt=/t/1\r\n0>/data/a.TXT=/t/2\r\n1>/data/b=/T/1\r\n1>/data/c=/t/3\r\n"
                      "/data/b=/t/4\r\n");
    QTest::newRow("accents and other scripts")
        << QByteArray("[Files]\r\n/d/\xc3\x89t\xc3\xa9=/t/\xce\xa3\r\n/d/\xc3\xa9T\xc3\x89=/t/x\r\n/d/y=/t/\xcf\x83\r\n"
                      "/d/\xf0\x90\x90\x80=/t/\xf0\x90\x90\xa8\r\n");
    QTest::newRow("bytes that are not UTF-8")
        << QByteArray("[Files]\r\n/a/\xe9t\xe9=/b/\xff\r\n/a/\xc9t\xc9=/b/2\r\n/a/3=/b/\xff\r\n");
    QTest::newRow("tabs, blanks, no target, disabled")
        << QByteArray("[Settings]\r\nSortList=1\r\n[Files]\r\n  0>  /a/tab\there  = /b/x  \r\n/a/same\r\n"
                      "false>/a/f=/b/f\r\n/a//odd=/b/odd/\r\n");
}

void TestTemplateFormat::compactItemsAreTheListsItems()
{
    // The batch tool's compact items hold what the lists hold, duplicates
    // skipped by the same rule, every name byte for byte.
    QFETCH(QByteArray, content);
    TestFiles files;
    LocalFileSystem fs;
    const QString path = files.create("t.syn", content);
    Read r;
    readFile(r, fs, path);
    ItemArray items;
    ProgramOptions options;
    ScriptedWindowPort port;
    // The ItemArray overload reads the same file with fresh options. Its outcome and resulting
    // SortList must match those of the SyncLists read.
    QCOMPARE(ReadTemplateFile(fs, path, items, options, port), r.outcome);
    QCOMPARE(options.SortList, r.options.SortList);
    QCOMPARE(items.Count(), r.lists.ItemSource.size());
    // Every data row keeps at least two items, so the loop below always compares something.
    QVERIFY(items.Count() > 1);
    for (int i = 0; i < items.Count(); ++i) {
        QCOMPARE(items.Enabled(i), r.lists.ItemEnabled[i]);
        QCOMPARE(items.Source(i), r.lists.ItemSource[i]);
        QCOMPARE(items.Target(i), r.lists.ItemTarget[i]);
        // Names are compared as bytes through PathToBytes, so names that are not valid UTF-8 must
        // come through both readers unchanged.
        QCOMPARE(items.SourceBytes(i).toByteArray(), PathToBytes(r.lists.ItemSource[i]));
        QCOMPARE(items.TargetBytes(i).toByteArray(), PathToBytes(r.lists.ItemTarget[i]));
    }
}

// Duplicates are found without regard to letter case on either side. '/data/a.TXT' repeats the
// first source and '/T/1' repeats the first target, so both lines are dropped and the first
// spelling of each is kept. The source set then answers for any case, as the '/DATA/a.txt' lookup
// shows.
void TestTemplateFormat::duplicatesAreSkipped()
{
    SyncLists lists(10);
    ProgramOptions options;
    TemplateReader reader(lists, options);
    for (const char *line : {"[Files]", "1>/Data/A.txt=/t/1", "0>/data/a.TXT=/t/2", "1>/data/b=/T/1", "1>/data/c=/t/3"})
        reader.HandleLine(QString::fromLatin1(line));
    QCOMPARE(lists.ItemSource.toList(), (QStringList{"/Data/A.txt", "/data/c"}));
    QCOMPARE(lists.ItemTarget.toList(), (QStringList{"/t/1", "/t/3"}));
    QCOMPARE(lists.ItemEnabled, (QList<bool>{true, true}));
    QVERIFY(lists.SourceFiles.Contains(QStringLiteral("/DATA/a.txt")));
    QCOMPARE(lists.SourceFolders.Count(), 1); // "/Data/" and "/data/" are one folder
}

void TestTemplateFormat::badInputNeverBreaksTheReader()
{
    TestFiles files;
    LocalFileSystem fs;
    // Line ends may be CRLF, a lone CR or a lone LF; the first two items are separated each way.
    QByteArray content("[Files]\r/a/1=/b/1\n/a/2=/b/2\r\n");
    // The explicit length keeps the NUL byte, which would otherwise end the C string early.
    content += QByteArray("/a/nul\0x=/b/nul", 15) + "\r\n";
    content += "/a/\xe9t\xe9=/b/\xff\r\n";
    // A 60 KiB source and a 64 KiB line with no '=' are still below MaxTemplateLineBytes, as the
    // Complete outcome requires. The long line without '=' gives no item, so six of the seven item
    // lines count.
    content += QByteArray(60 * 1024, 'x') + "=/b/long\r\n";
    content += QByteArray(64 * 1024, 'y') + "\r\n"; // long line without '='
    content += "/a/last=/b/last";                   // no final line end
    Read r;
    readFile(r, fs, files.create("bad.syn", content));
    QCOMPARE(r.error, 0);
    QCOMPARE(r.outcome, ReadOutcome::Complete);
    QCOMPARE(r.lists.ItemSource.size(), 6);
    QCOMPARE(r.lists.ItemSource[0], QStringLiteral("/a/1"));
    QCOMPARE(r.lists.ItemSource[1], QStringLiteral("/a/2"));
    QCOMPARE(r.lists.ItemSource[2], QString::fromUtf8("/a/nul\0x", 8));
    QCOMPARE(PathToBytes(r.lists.ItemSource[3]), QByteArray("/a/\xe9t\xe9"));
    QCOMPARE(PathToBytes(r.lists.ItemTarget[3]), QByteArray("/b/\xff"));
    QCOMPARE(r.lists.ItemSource[4].size(), 60 * 1024);
    QCOMPARE(r.lists.ItemSource[5], QStringLiteral("/a/last"));
}

// Three ways for opening to fail: a missing file throws 53, a folder 75, and an injected open
// failure 70. The reader itself shows no message in any of them and builds nothing.
void TestTemplateFormat::unreadableFiles()
{
    TestFiles files;
    LocalFileSystem local;
    FaultyFileSystem fs(local);
    const QString denied = files.create("denied.syn", "[Files]\r\n/a=/b\r\n");
    // The wrapping file system is set to fail Open on this one path with 70; every other path
    // reaches the local file system.
    fs.failOn(FaultyFileSystem::Op::Open, denied, 70);

    struct Case
    {
        QString path;
        int error;
    } cases[] = {{files.file("missing.syn"), 53}, {files.makeFolder("folder.syn"), 75}, {denied, 70}};
    for (const Case &c : cases) {
        Read r;
        readFile(r, fs, c.path);
        QCOMPARE(r.error, c.error);
        QVERIFY(r.port.messages.isEmpty());
        QVERIFY(r.lists.ItemSource.isEmpty());
    }
    QCOMPARE(NumberedError(70).description(), QStringLiteral("Permission denied"));
    QCOMPARE(NumberedError(75).description(), QStringLiteral("Path/File access error"));
    QCOMPARE(NumberedError(53).description(), QStringLiteral("File not found"));
}

// ReadHooks takes a continue hook first and afterLine second. afterLine gets the characters read
// so far and the file size.
void TestTemplateFormat::hooksReportProgressAndCancel()
{
    TestFiles files;
    LocalFileSystem fs;
    const QByteArray content("[Files]\r\n/a/1=/b/1\r\n/a/2=/b/2\r\n/a/3=/b/3\r\n");
    const QString path = files.create("t.syn", content);

    QList<qint64> chars;
    Read full;
    readFile(full, fs, path, {nullptr, [&](qint64 c, qint64 size) {
                                  chars << c;
                                  QCOMPARE(size, content.size());
                              }});
    // Line ends are not counted, so the share stays under 100 %.
    QCOMPARE(chars, (QList<qint64>{7, 16, 25, 34}));

    int asked = 0;
    Read cancelled;
    // The continue hook answers true twice, then false. The header and '/a/1' are handled, reading
    // stops before '/a/2', and the outcome is Cancelled with one item kept.
    readFile(cancelled, fs, path, {[&] { return ++asked <= 2; }, nullptr});
    QCOMPARE(cancelled.outcome, ReadOutcome::Cancelled);
    QCOMPARE(cancelled.lists.ItemSource.toList(), QStringList{"/a/1"});
}

void TestTemplateFormat::writtenTemplateReadsBack()
{
    TestFiles files;
    LocalFileSystem fs;
    SyncLists lists(10);
    appendItem(lists, "/src/a.txt", "/dst/a.txt", true);
    appendItem(lists, "/src/sub/b.txt", "/dst/other name.txt", false);
    // The third item's target equals its source and is still written out in full as
    // 'source=target'.
    appendItem(lists, "/src/c.txt", "/src/c.txt", true);

    // A template's own settings are written with it, and read back as its
    // own; in split mode the fixed ones take their place.
    TemplateSettings own;
    own.PromptIFAdd = true;
    own.SortList = false;
    struct Case
    {
        const char *name;
        bool split;
        TemplateSettings own;
        QByteArray header;
    };
    // Settings written per case: none for a plain template. In split mode, all three options
    // false, whatever the template's own settings. Otherwise, only the options the template set,
    // here PromptIFAdd and SortList.
    const Case cases[] = {
        {"plain.syn", false, {}, ""},
        {"split.syn", true, {}, "[Settings]\r\nAddNewEntry=false\r\nPromptIFAdd=false\r\nSortList=false\r\n"},
        {"own.syn", false, own, "[Settings]\r\nPromptIFAdd=true\r\nSortList=false\r\n"},
        {"split-own.syn", true, own, "[Settings]\r\nAddNewEntry=false\r\nPromptIFAdd=false\r\nSortList=false\r\n"},
    };
    for (const Case &c : cases) {
        const QString path = files.file(QString::fromLatin1(c.name));
        auto out = fs.CreateReplacingTextFile(path);
        QList<int> rows;
        // The callback reports each grid row as it is written, rows 1 to 3.
        WriteTemplate(*out, lists, c.split, [&](int row) { rows << row; }, c.own);
        out->close();
        QCOMPARE(rows, (QList<int>{1, 2, 3}));

        QByteArray expected = c.header;
        expected += "[Files]\r\n1>/src/a.txt=/dst/a.txt\r\n0>/src/sub/b.txt=/dst/other name.txt\r\n"
                    "1>/src/c.txt=/src/c.txt\r\n";
        QCOMPARE(files.read(path), expected);

        Read r;
        // SortList starts true so the read shows whether the file turned it off. Only the plain
        // file, which has no SortList line, leaves it on.
        r.options.SortList = true;
        readFile(r, fs, path);
        QCOMPARE(r.lists.ItemSource.toList(), (QStringList{"/src/a.txt", "/src/sub/b.txt", "/src/c.txt"}));
        QCOMPARE(r.lists.ItemTarget.toList(), (QStringList{"/dst/a.txt", "/dst/other name.txt", "/src/c.txt"}));
        QCOMPARE(r.lists.ItemEnabled, (QList<bool>{true, false, true}));
        QCOMPARE(r.options.SortList, !c.split && !c.own.SortList.has_value());
        const TemplateSettings &back = r.read.settings;
        // The settings read back are empty only for a plain file. A split file's fixed settings
        // are not compared field by field, since they do not depend on the template's own
        // settings.
        QCOMPARE(back.empty(), !c.split && c.own.empty());
        if (!c.split) {
            QCOMPARE(back.AddNewEntry, c.own.AddNewEntry);
            QCOMPARE(back.PromptIFAdd, c.own.PromptIFAdd);
            QCOMPARE(back.SortList, c.own.SortList);
        }
    }
}

void TestTemplateFormat::overlongLineMakesTheFileInvalid()
{
    // A file of megabytes without a line end (no text at all) is found
    // invalid at once; the items before it are kept.
    TestFiles files;
    LocalFileSystem fs;
    const QString path = files.create("big.syn", "[Files]\r\n/a/1=/b/1\r\n" + QByteArray(8 * 1024 * 1024, 'z'));
    Read r;
    int lines = 0;
    ReadHooks hooks;
    hooks.afterLine = [&](qint64, qint64) { ++lines; };
    readFile(r, fs, path, hooks);
    QCOMPARE(r.error, 0);
    QCOMPARE(r.outcome, ReadOutcome::Invalid);
    QVERIFY(shownInvalidMessage(r.port, path, 3));
    QCOMPARE(r.read.badLine, 3);
    QCOMPARE(r.lists.ItemSource.toList(), QStringList{"/a/1"});
    QCOMPARE(lines, 2);

    // A line at the limit is still a line.
    const QByteArray name(MaxTemplateLineBytes - 8, 'n');
    Read ok;
    readFile(ok, fs, files.create("ok.syn", "[Files]\r\n/" + name + "=/b/1\r\n"));
    QCOMPARE(ok.outcome, ReadOutcome::Complete);
    QCOMPARE(ok.lists.ItemSource.value(0).size(), name.size() + 1);
}

// Tabs and bytes that are not UTF-8 must pass through PathFromBytes, the grids, the writer and the
// reader unchanged.
void TestTemplateFormat::namesSurviveWriteAndRead_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("tab in the name") << QByteArray("/s/notes\tcopy") << QByteArray("/t/notes\tcopy");
    QTest::newRow("tab in a folder") << QByteArray("/s/a\tb/x") << QByteArray("/t/x\t");
    QTest::newRow("Latin-1") << QByteArray("/s/caf\xe9.txt") << QByteArray("/t/Donn\xe9""es/caf\xe9.txt");
    QTest::newRow("mixed") << QByteArray("/s/\xff\xc3\xa9\xfe") << QByteArray("/t/\xef\xbf\xbd\x80");
}

void TestTemplateFormat::namesSurviveWriteAndRead()
{
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, target);
    TestFiles files;
    LocalFileSystem fs;
    SyncLists lists(10);
    appendItem(lists, PathFromBytes(source), PathFromBytes(target), true);
    // The paths held by row 1 must give back the same bytes before any file is involved.
    QCOMPARE(PathToBytes(lists.SourcePath(1)), source);
    QCOMPARE(PathToBytes(lists.TargetPath(1)), target);

    const QString path = files.file("t.syn");
    auto out = fs.CreateReplacingTextFile(path);
    WriteTemplate(*out, lists, false);
    out->close();
    // The writer puts the raw name bytes into the file, with a flag of 1 for the checked row.
    QCOMPARE(files.read("t.syn"), "[Files]\r\n1>" + source + '=' + target + "\r\n");

    Read r;
    readFile(r, fs, path);
    QCOMPARE(r.outcome, ReadOutcome::Complete);
    QCOMPARE(r.lists.ItemSource.size(), 1);
    QCOMPARE(PathToBytes(r.lists.ItemSource[0]), source);
    QCOMPARE(PathToBytes(r.lists.ItemTarget[0]), target);
}

void TestTemplateFormat::writerWritesOnlyRowsThatExist()
{
    // Rows that go while the template is written are not written as empty
    // items.
    TestFiles files;
    LocalFileSystem fs;
    SyncLists lists(10);
    for (int i = 1; i <= 4; ++i)
        appendItem(lists, QStringLiteral("/s/%1").arg(i), QStringLiteral("/t/%1").arg(i), true);
    auto out = fs.CreateReplacingTextFile(files.file("t.syn"));
    // When the callback reports row 1, the last two rows are removed from both grids. The writer
    // must stop at the rows still present and write items 1 and 2 only.
    WriteTemplate(*out, lists, false, [&](int row) {
        if (row == 1) {
            lists.SourceGrid.RemoveRows(3, 4);
            lists.TargetGrid.RemoveRows(3, 4);
        }
    });
    out->close();
    QCOMPARE(files.read("t.syn"), QByteArray("[Files]\r\n1>/s/1=/t/1\r\n1>/s/2=/t/2\r\n"));
}

void TestTemplateFormat::splitFileReadsBackEnabledWithOptionsOff()
{
    TestFiles files;
    LocalFileSystem fs;
    const QString path = files.file("big000.syn");
    auto out = fs.CreateTextFile(path);
    // SplitFileHeaderLines writes a '[Settings]' block that turns AddNewEntry and PromptIFAdd off.
    // Unlike WriteTemplate in split mode, it writes no SortList line.
    for (const QString &line : SplitFileHeaderLines())
        out->writeLine(line);
    out->writeLine(ItemLine(true, "/s/1", "/t/1"));
    out->writeLine(ItemLine(true, "/s/2", "/t/2"));
    out->close();
    QCOMPARE(files.read(path), QByteArray("[Settings]\r\nAddNewEntry=false\r\nPromptIFAdd=false\r\n[Files]\r\n"
                                          "1>/s/1=/t/1\r\n1>/s/2=/t/2\r\n"));
    Read r;
    // All three options start true so the read shows which ones the header changes.
    r.options.AddNewEntry = r.options.PromptIFAdd = r.options.SortList = true;
    readFile(r, fs, path);
    QCOMPARE(r.lists.ItemEnabled, (QList<bool>{true, true}));
    QVERIFY(!r.options.AddNewEntry);
    QVERIFY(!r.options.PromptIFAdd);
    QVERIFY(r.options.SortList); // a split file leaves sorting as it was
}

// The backup name replaces the file name's last extension with '.bak', or adds '.bak' where there
// is none. The split base drops that extension. A dot in a folder name is not an extension.
void TestTemplateFormat::relatedFileNames_data()
{
    QTest::addColumn<QString>("templatePath");
    QTest::addColumn<QString>("backup");
    QTest::addColumn<QString>("splitBase");
    QTest::newRow("plain") << "/t/report.syn" << "/t/report.bak" << "/t/report";
    QTest::newRow("two dots") << "/t/a.b.syn" << "/t/a.b.bak" << "/t/a.b";
    QTest::newRow("no extension") << "/t/report" << "/t/report.bak" << "/t/report";
    QTest::newRow("dot only in a folder") << "/t.d/report" << "/t.d/report.bak" << "/t.d/report";
    QTest::newRow("in root") << "/r.syn" << "/r.bak" << "/r";
}

void TestTemplateFormat::relatedFileNames()
{
    QFETCH(QString, templatePath);
    QFETCH(QString, backup);
    QFETCH(QString, splitBase);
    QCOMPARE(BackupFileName(templatePath), backup);
    QCOMPARE(SplitBaseForTemplate(templatePath), splitBase);
}

void TestTemplateFormat::splitNames()
{
    // Split numbers are padded with zeros to three digits and grow beyond that, as 1234 shows.
    QCOMPARE(SplitFileName("/t/big", 0), QStringLiteral("/t/big000.syn"));
    QCOMPARE(SplitFileName("/t/big", 7), QStringLiteral("/t/big007.syn"));
    QCOMPARE(SplitFileName("/t/big", 1234), QStringLiteral("/t/big1234.syn"));
    const QDateTime when(QDate(2026, 3, 4), QTime(17, 5));
    // A base under a home folder is that folder, one '/', and a stamp of the given date and time
    // ending in '-'; a trailing '/' on the folder is not doubled.
    QCOMPARE(SplitBaseForHome("/home/ann", when), QStringLiteral("/home/ann/20260304-1705-"));
    QCOMPARE(SplitBaseForHome("/home/ann/", when), QStringLiteral("/home/ann/20260304-1705-"));
    QCOMPARE(SplitFileName(SplitBaseForHome("/root", when), 0), QStringLiteral("/root/20260304-1705-000.syn"));
}

QTEST_GUILESS_MAIN(TestTemplateFormat)
#include "tst_templateformat.moc"
