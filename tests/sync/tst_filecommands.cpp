/*
 * Tests the file commands of the lists and the text helpers they use. The commands covered are the
 * size, date and attribute boxes, free space, opening an item's file or folder through a shell,
 * and deleting to the trash. Each test builds a Files fixture: three items over real files in a
 * temporary folder, seen through a FaultyFileSystem so that errors and free space can be forced,
 * with a ScriptedWindowPort that records each message box and answers prompts from its script.
 * Commands read the selection and PopupSource set by select(); the tests then check the recorded
 * messages, the shell's opened paths and the trash calls.
 */
#include "FakeShell.h"
#include "FaultyFileSystem.h"
#include "SessionFixture.h"
#include "files/NumberedError.h"
#include "platform/ShellService.h"
#include "sync/FileCommands.h"
#include "synclist/ItemStatus.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>

namespace {

// Items a, b, c with real sources; targets as given (empty: missing).
struct Files : SessionFixture
{
    explicit Files(const QStringList &targets = {"A", "B", "C"}) : SessionFixture(MaxGridRows, &faulty)
    {
        const QStringList names{"a.txt", "b.txt", "c.txt"};
        for (int i = 0; i < names.size(); ++i) {
            // Every source holds "source". A target file is created only for a non-empty entry, so
            // an empty one leaves that row showing as missing.
            const QString source = files.create("src/" + names[i], "source");
            QString target = files.file("dst/" + names[i]);
            if (!targets.value(i).isEmpty())
                target = files.create("dst/" + names[i], targets[i].toUtf8());
            addItem(source, target);
        }
        build();
        // Cleared after the build, so each test starts from an unmodified document.
        session.document.Modified = false;
    }
    void select(const QString &popup, int first, int last, int focused = -1)
    {
        // Both grids get the same rows selected, across columns 0 to 5.
        session.lists.SourceGrid.SetSelection(first, 0, last, 5);
        session.lists.TargetGrid.SetSelection(first, 0, last, 5);
        // With an empty popup the commands go by the port's focused list: in informationBoxes,
        // focus 1 picks the Target List.
        session.events.PopupSource = popup;
        port.focusedList = focused;
    }

    // realFs is declared before faulty, so it already exists when faulty is built over it.
    LocalFileSystem realFs;
    FaultyFileSystem faulty{realFs};
};

const QLocale English(QLocale::English, QLocale::UnitedStates);
const QLocale German(QLocale::German, QLocale::Germany);

} // namespace

class TestFileCommands : public QObject
{
    Q_OBJECT

private slots:
    // English is the default, so helpers called without a locale format as in the English rows.
    void initTestCase() { QLocale::setDefault(English); }
    void sizeTexts_data();
    void sizeTexts();
    void attributeWords_data();
    void attributeWords();
    void freeSpaceText();
    void generalDate();
    void informationBoxes_data();
    void informationBoxes();
    void informationNeedsAList();
    void freeSpaceBox();
    void openItemFile_data();
    void openItemFile();
    void shellResultTexts_data();
    void shellResultTexts();
    void deleteOneFile_data();
    void deleteOneFile();
    void deleteSeveralWithAMissingMiddleFile();
    void deleteSeveralNoneFound();
    void deleteNeedsMatchingLists();
};

void TestFileCommands::sizeTexts_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("size");
    QTest::addColumn<double>("megabytes");
    QTest::addColumn<QString>("decimals");
    QTest::newRow("English") << English << qint64(1200000) << "1,200,000" << 1234.5 << "1,234.50";
    QTest::newRow("German") << German << qint64(1200000) << "1.200.000" << 1234.5 << "1.234,50";
    // 0.004 rounds to 0.00 at two places; in the next row, 999 bytes have no group separator.
    QTest::newRow("empty file") << English << qint64(0) << "0" << 0.004 << "0.00";
    QTest::newRow("below a thousand") << German << qint64(999) << "999" << 0.5 << "0,50";
    // 2199023255552 bytes over 1048576 is 2097152, though the two columns are checked separately.
    QTest::newRow("terabytes") << English << qint64(2199023255552) << "2,199,023,255,552" << 2097152.0
                               << "2,097,152.00";
}

void TestFileCommands::sizeTexts()
{
    QFETCH(QLocale, locale);
    QFETCH(qint64, bytes);
    QFETCH(QString, size);
    QFETCH(double, megabytes);
    QFETCH(QString, decimals);
    QCOMPARE(SizeText(bytes, locale), size);
    QCOMPARE(TwoDecimalsText(megabytes, locale), decimals);
}

void TestFileCommands::attributeWords_data()
{
    QTest::addColumn<int>("attributes");
    QTest::addColumn<QString>("words");
    QTest::newRow("none") << 0 << "Normal";
    QTest::newRow("read-only") << int(FileStat::ReadOnly) << "ReadOnly";
    QTest::newRow("hidden") << int(FileStat::Hidden) << "Hidden";
    QTest::newRow("system") << int(FileStat::System) << "System";
    QTest::newRow("directory") << int(FileStat::Directory) << "Directory";
    QTest::newRow("archive") << int(FileStat::Archive) << "Archive";
    QTest::newRow("archived read-only") << (FileStat::Archive | FileStat::ReadOnly) << "Archive-ReadOnly";
    // The words always come in this fixed order, whatever bits are set; a single bit yields only
    // its own word.
    QTest::newRow("all, in their order") << (1 | 2 | 4 | 16 | 32) << "Archive-ReadOnly-System-Hidden-Directory";
    // None of 8, 64 or 128 adds a word, so the text stays Normal.
    QTest::newRow("other bits are ignored") << (8 | 64 | 128) << "Normal";
}

void TestFileCommands::attributeWords()
{
    QFETCH(int, attributes);
    QFETCH(QString, words);
    QCOMPARE(AttributeWords(attributes), words);
}

void TestFileCommands::freeSpaceText()
{
    // 5 GiB plus 512 MiB is 5905580032 bytes. The expected 5,632.00 MB and 5.50 GB show that both
    // units are 1024-based.
    const qint64 bytes = qint64(5) * 1024 * 1024 * 1024 + 512 * 1024 * 1024;
    QCOMPARE(FreeSpaceText("/media/Backup", bytes, English),
             QStringLiteral("Drive: ''/media/Backup''\r\rFree space:\r5,905,580,032 byte                \r"
                            "5,632.00 MB\r5.50 GB"));
    // 1536 bytes rounds to 0,00 in both MB and GB, with German group and decimal separators.
    QCOMPARE(FreeSpaceText("/", 1536, German),
             QStringLiteral("Drive: ''/''\r\rFree space:\r1.536 byte                \r0,00 MB\r0,00 GB"));
}

void TestFileCommands::generalDate()
{
    const QDateTime t(QDate(2026, 3, 4), QTime(15, 7, 9));
    const QString en = GeneralDateText(t, English);
    // Only the date prefix and the time are checked, because the short date format differs between
    // locales. English must give the 12-hour 3:07:09, German the 24-hour 15:07:09.
    QVERIFY2(en.startsWith(English.toString(t.date(), QLocale::ShortFormat) + u' '), qPrintable(en));
    QVERIFY2(en.contains(QStringLiteral("3:07:09")), qPrintable(en));
    const QString de = GeneralDateText(t, German);
    QVERIFY2(de.startsWith(German.toString(t.date(), QLocale::ShortFormat) + u' '), qPrintable(de));
    QVERIFY2(de.endsWith(QStringLiteral("15:07:09")), qPrintable(de));
}

void TestFileCommands::informationBoxes_data()
{
    QTest::addColumn<QString>("popup");
    QTest::addColumn<int>("focused");
    QTest::addColumn<int>("box");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    // box indexes the function array in informationBoxes: 0 is size, 1 date, 2 attributes. Every
    // row looks at row 2, the b.txt item.
    QTest::newRow("size, Source List by popup") << "S" << 1 << 0 << "src/b.txt" << "Size: 1,200,000 byte" << "File Size";
    // With no popup, the focused list decides; targets A, BB, C give dst/b.txt its 2 bytes.
    QTest::newRow("size, Target List by focus") << "" << 1 << 0 << "dst/b.txt" << "Size: 2 byte" << "File Size";
    QTest::newRow("attributes of a read-only file")
        << "T" << -1 << 2 << "dst/b.txt" << "Attributes: ReadOnly" << "File Attributes";
    QTest::newRow("attributes, Source List") << "S" << -1 << 2 << "src/b.txt" << "Attributes: Normal" << "File Attributes";
    QTest::newRow("date") << "S" << -1 << 1 << "src/b.txt" << "Last modified: %1" << "Last modified date/time";
}

void TestFileCommands::informationBoxes()
{
    QFETCH(QString, popup);
    QFETCH(int, focused);
    QFETCH(int, box);
    QFETCH(QString, path);
    QFETCH(QString, text);
    QFETCH(QString, title);
    Files f({"A", "BB", "C"});
    QFile::resize(f.files.file("src/b.txt"), 1200000);
    const qint64 mtime = 1772636829LL * 1000000000LL; // 2026-03-04 15:07:09 UTC
    TestFiles::setMtime(f.files.file("src/b.txt"), mtime);
    // Owner-read only makes the target read-only, which the attributes box reports as ReadOnly.
    QFile::setPermissions(f.files.file("dst/b.txt"), QFile::ReadOwner);
    f.select(popup, 2, 2, focused);
    // Ordered to match the box column of the data.
    void (*const boxes[])(Session &) = {ShowFileSize, ShowFileDate, ShowFileAttributes};
    boxes[box](f.session);
    if (text.contains(u"%1"))
        text = text.arg(GeneralDateText(QDateTime::fromMSecsSinceEpoch(mtime / 1000000)));
    QCOMPARE(f.port.messages.size(), 1);
    QCOMPARE(f.port.messages[0].text, QStringLiteral("File: ") + f.files.file(path) + QStringLiteral("\r\r") + text);
    QCOMPARE(f.port.messages[0].title, title);

    // A file that went away shows its path and the error.
    QFile::remove(f.files.file(path));
    boxes[box](f.session);
    QCOMPARE(f.port.messages.size(), 2);
    QCOMPARE(f.port.messages[1].text, f.files.file(path) + QStringLiteral("\r\rFile not found"));
    // The error box is marked critical and keeps the command's own title.
    QCOMPARE(f.port.messages[1].icon(), Msg::Critical);
    QCOMPARE(f.port.messages[1].title, title);
}

void TestFileCommands::informationNeedsAList()
{
    Files f;
    // Row 1 is selected, but with no popup and no focused list, no list is named.
    f.select(QString(), 1, 1, -1);
    ShowFileSize(f.session);
    ShowFreeSpace(f.session);
    QCOMPARE(f.port.messages.size(), 2);
    QCOMPARE(f.port.messages[0].text, QStringLiteral("Select a file item to get."));
    QCOMPARE(f.port.messages[0].flags, Msg::Information);
    QCOMPARE(f.port.messages[0].title, QStringLiteral("File Size"));
    QCOMPARE(f.port.messages[1].text, QStringLiteral("Select a drive item to get."));
    QCOMPARE(f.port.messages[1].title, QStringLiteral("Free space"));

    // An empty list shows nothing.
    SessionFixture empty;
    // An empty session with a focused list: none of the three commands shows a message.
    empty.port.focusedList = 0;
    ShowFileDate(empty.session);
    ShowFreeSpace(empty.session);
    // The FakeShell is a temporary that lives to the end of this statement, long enough for the
    // call.
    OpenItemFile(empty.session, *std::make_unique<FakeShell>(), false);
    QVERIFY(empty.port.messages.isEmpty());
}

void TestFileCommands::freeSpaceBox()
{
    Files f;
    // Every free-space query now answers 3 GiB, whatever the disk holds.
    f.faulty.setFreeSpace(qint64(3) * 1024 * 1024 * 1024);
    f.select("T", 1, 1);
    ShowFreeSpace(f.session);
    QCOMPARE(f.port.messages.size(), 1);
    // The drive shown is the real mount point of the temporary folder, since MountPoint passes
    // through when no failure is set.
    const QString drive = f.realFs.MountPoint(f.files.path());
    QCOMPARE(f.port.messages[0].text, FreeSpaceText(drive, qint64(3) * 1024 * 1024 * 1024));
    QVERIFY(f.port.messages[0].text.startsWith(QStringLiteral("Drive: ''") + drive + QStringLiteral("''\r\r")));
    QCOMPARE(f.port.messages[0].title, QStringLiteral("Free space"));

    // A file system that cannot be asked: its error alone.
    f.faulty.failOn(FaultyFileSystem::Op::Any, f.files.file("dst") + u'/', NumberedError::DeviceIoError);
    // failOn matches paths exactly, so this fails only because the command asks about the target's
    // folder with its trailing slash. The box then holds the error text alone.
    ShowFreeSpace(f.session);
    QCOMPARE(f.port.messages.size(), 2);
    QCOMPARE(f.port.messages[1].text, QStringLiteral("Device I/O error"));
    QCOMPARE(f.port.messages[1].flags, Msg::Critical);
    QCOMPARE(f.port.messages[1].title, QStringLiteral("Free space"));
}

void TestFileCommands::openItemFile_data()
{
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("item");  // "" for a missing target
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("title");
    // opened names the path the shell should get; a row with an empty message expects no box at
    // all.
    QTest::newRow("a file opens") << false << "dst/a.txt" << ShellResult::Success << "dst/a.txt" << "" << 0 << "";
    QTest::newRow("no program for its type")
        << false << "dst/a.txt" << ShellResult::NoAssociation << "dst/a.txt"
        << "File: \"a.txt\"\r\rMissing association type of file." << int(Msg::Exclamation) << "Execute File";
    // With item empty all targets are missing: the shell is never called, and the box names the
    // target's path.
    QTest::newRow("a missing file is not opened")
        << false << "" << ShellResult::Success << "" << "%1\r\rFile not found." << int(Msg::Critical) << "Execute File";
    // For a folder, the shell is given dst/ with its trailing slash.
    QTest::newRow("its folder opens") << true << "dst/a.txt" << ShellResult::Success << "dst/" << "" << 0 << "";
    QTest::newRow("a folder that cannot be opened")
        << true << "dst/a.txt" << ShellResult::GenericFailure << "dst/"
        << "%1\r\rGeneric access file error." << int(Msg::Exclamation) << "Open Folder";
}

void TestFileCommands::openItemFile()
{
    QFETCH(bool, folder);
    QFETCH(QString, item);
    QFETCH(int, result);
    QFETCH(QString, opened);
    QFETCH(QString, message);
    QFETCH(int, flags);
    QFETCH(QString, title);
    Files f(item.isEmpty() ? QStringList{"", "", ""} : QStringList{"A", "B", "C"});
    FakeShell shell;
    shell.result = result;
    f.select("T", 1, 1);
    OpenItemFile(f.session, shell, folder);
    QCOMPARE(shell.opened, opened.isEmpty() ? QStringList() : QStringList{f.files.file(opened)});
    // LastShellResult is checked only when the shell was actually called.
    if (!opened.isEmpty())
        QCOMPARE(f.session.run.LastShellResult, result);
    // A depth of 0 shows that every busy cursor turned on was turned off again, on the error paths
    // too.
    QCOMPARE(f.port.busyDepth, 0);
    if (message.isEmpty()) {
        QVERIFY(f.port.messages.isEmpty());
        return;
    }
    QCOMPARE(f.port.messages.size(), 1);
    // %1 in the message becomes the folder with its slash, or the file's path.
    const QString subject = folder ? f.files.file("dst/") : f.files.file("dst/a.txt");
    QCOMPARE(f.port.messages[0].text, message.contains(u"%1") ? message.arg(subject) : message);
    QCOMPARE(f.port.messages[0].flags, flags);
    QCOMPARE(f.port.messages[0].title, title);
}

void TestFileCommands::shellResultTexts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    // 33 and 42 give no text, while 32 and 0 both give the generic text.
    QTest::newRow("success") << 42 << "";
    QTest::newRow("33 is success") << 33 << "";
    QTest::newRow("2") << 2 << "File not found.";
    QTest::newRow("3") << 3 << "Path not found.";
    QTest::newRow("5") << 5 << "Access denied.";
    QTest::newRow("27") << 27 << "Incomplete association type of file.";
    QTest::newRow("31") << 31 << "Missing association type of file.";
    QTest::newRow("0") << 0 << "Generic access file error.";
    QTest::newRow("32") << 32 << "Generic access file error.";
}

void TestFileCommands::shellResultTexts()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(ShellResultText(code), text);
}

void TestFileCommands::deleteOneFile_data()
{
    QTest::addColumn<QString>("popup");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("question");
    QTest::newRow("Target file, Yes") << "T" << int(Msg::Yes) << "dst/b.txt"
                                      << "Are you sure you want to delete selected Target File ?";
    QTest::newRow("Source file, Yes") << "S" << int(Msg::Yes) << "src/b.txt"
                                      << "Are you sure you want to delete selected Source File ?";
    QTest::newRow("No keeps it") << "T" << int(Msg::No) << "dst/b.txt"
                                 << "Are you sure you want to delete selected Target File ?";
}

void TestFileCommands::deleteOneFile()
{
    QFETCH(QString, popup);
    QFETCH(int, answer);
    QFETCH(QString, path);
    QFETCH(QString, question);
    Files f;
    // Reads the row-2 word of whichever list the popup names, to compare before and after.
    auto cell = [&f, popup] { return popup == u"T" ? f.word(2) : f.sourceText(2); };
    const QString before = cell();
    // Both sides of b exist at first, so the word is not MissingWord.
    QVERIFY(before != MissingWord);
    f.select(popup, 2, 2);
    // One script entry, for the Yes/No question.
    f.port.answer(answer);
    DeleteFilesCommand(f.session);
    QVERIFY(f.port.allAnswered());
    QCOMPARE(f.port.messages.size(), 1);
    QCOMPARE(f.port.messages[0].text, QStringLiteral("Filename: ") + f.files.file(path) + QStringLiteral("\r\r") + question);
    // DefaultButton2 puts the default on the second button, No.
    QCOMPARE(f.port.messages[0].flags, Msg::Question | Msg::YesNo | Msg::DefaultButton2);
    QCOMPARE(f.port.messages[0].title, QStringLiteral("Delete File"));
    const bool yes = answer == Msg::Yes;
    QCOMPARE(QFile::exists(f.files.file(path)), !yes);
    // Yes sends exactly this one path to the trash, in a single call; No makes no call.
    QCOMPARE(f.faulty.trashCalls, yes ? QList<QStringList>{{f.files.file(path)}} : QList<QStringList>());
    // The row shows what is left; the item stays in the lists.
    QCOMPARE(f.session.lists.ItemCount(), 3);
    QCOMPARE(cell(), yes ? MissingWord : before);
    // The command leaves focus on list 0 whether the answer was Yes or No.
    QCOMPARE(f.port.focusedList, 0);
    QVERIFY(f.port.exitEnabled);
    QVERIFY(f.port.syncMenuEnabled);
    QCOMPARE(f.port.busyDepth, 0);

    // Yes on a file that went away meanwhile.
    if (yes) {
        f.port.answer(Msg::Yes);
        DeleteFilesCommand(f.session);
        QCOMPARE(f.port.messages.last().text, f.files.file(path) + QStringLiteral("\r\rFile not found."));
        QCOMPARE(f.port.messages.last().flags, Msg::Critical);
        QCOMPARE(f.port.messages.last().title, QStringLiteral("Delete File"));
        // trashCalls still holds one call, so the missing file never reached RecycleFiles.
        QCOMPARE(f.faulty.trashCalls.size(), 1);
    }
}

void TestFileCommands::deleteSeveralWithAMissingMiddleFile()
{
    // b has no target, so row 2 already shows MissingWord before the delete.
    Files f({"A", "", "C"});
    QCOMPARE(f.word(2), MissingWord);
    f.select("T", 1, 3);
    f.port.answer(Msg::Yes);
    DeleteFilesCommand(f.session);
    QVERIFY(f.port.allAnswered());
    QCOMPARE(f.port.messages.size(), 1);
    // With several rows selected, the question names no file and the title is plural.
    QCOMPARE(f.port.messages[0].text, QStringLiteral("Are you sure you want to delete all selected Target Files ?"));
    QCOMPARE(f.port.messages[0].flags, Msg::Question | Msg::YesNo | Msg::DefaultButton2);
    QCOMPARE(f.port.messages[0].title, QStringLiteral("Delete File(s)"));
    // One trash call, bottom row first, the missing file left out.
    QCOMPARE(f.faulty.trashCalls, (QList<QStringList>{{f.files.file("dst/c.txt"), f.files.file("dst/a.txt")}}));
    // Every row ends missing: a and c were trashed, and b never existed.
    for (int row = 1; row <= 3; ++row)
        QCOMPARE(f.word(row), MissingWord);
    // Only the target side is touched; the sources stay.
    QVERIFY(QFile::exists(f.files.file("src/a.txt")));
    QCOMPARE(f.session.lists.ItemCount(), 3);
    QVERIFY(f.port.exitEnabled);
    QVERIFY(f.port.syncMenuEnabled);
    // After the command, Cancel is off and no cancel is pending.
    QVERIFY(!f.port.cancelEnabled);
    QVERIFY(!f.session.run.CancelRequested);

    // A trash that refuses a file: the rows are refreshed and the user told.
    Files g;
    // The Delete failure keeps b out of the inner call and makes RecycleFiles return false, which
    // triggers the summary message.
    g.faulty.failOn(FaultyFileSystem::Op::Delete, g.files.file("dst/b.txt"), NumberedError::PermissionDenied);
    g.select("T", 1, 3);
    g.port.answer(Msg::Yes);
    DeleteFilesCommand(g.session);
    QCOMPARE(g.word(1), MissingWord);
    // b's row still shows its word because its file is still there.
    QVERIFY(g.word(2) != MissingWord);
    QCOMPARE(g.word(3), MissingWord);
    QCOMPARE(g.port.messages.last().text, QStringLiteral("Some of the files could not be moved to the trash."));
    QCOMPARE(g.port.messages.last().title, QStringLiteral("Delete File(s)"));
}

void TestFileCommands::deleteSeveralNoneFound()
{
    // There are no targets, and all sources are removed after the lists were built, so every
    // selected source is gone.
    Files f({"", "", ""});
    f.select("S", 1, 3);
    QFile::remove(f.files.file("src/a.txt"));
    QFile::remove(f.files.file("src/b.txt"));
    QFile::remove(f.files.file("src/c.txt"));
    f.port.answer(Msg::Yes);
    DeleteFilesCommand(f.session);
    QCOMPARE(f.port.messages.size(), 2);
    QCOMPARE(f.port.messages[0].text, QStringLiteral("Are you sure you want to delete all selected Source Files ?"));
    // The question is still asked. Only after Yes does the command find nothing and report it,
    // without any trash call.
    QCOMPARE(f.port.messages[1].text, QStringLiteral("No File found."));
    QCOMPARE(f.port.messages[1].flags, Msg::Critical);
    QCOMPARE(f.port.messages[1].title, QStringLiteral("Delete File"));
    QVERIFY(f.faulty.trashCalls.isEmpty());
}

void TestFileCommands::deleteNeedsMatchingLists()
{
    Files f;
    f.select("T", 1, 1);
    // Removing row 3 from the Target grid alone leaves the two grids with different row counts, so
    // the command refuses before asking anything.
    f.session.lists.TargetGrid.RemoveItem(3);
    DeleteFilesCommand(f.session);
    QCOMPARE(f.port.messages.size(), 1);
    QCOMPARE(f.port.messages[0].text, QStringLiteral("Files in Source List not match with Files in Target List."));
    QCOMPARE(f.port.messages[0].flags, Msg::Exclamation);
    QCOMPARE(f.port.messages[0].title, QStringLiteral("Warning"));
    QVERIFY(f.faulty.trashCalls.isEmpty());
    // dst/a.txt, the selected row's target, is still there.
    QVERIFY(QFile::exists(f.files.file("dst/a.txt")));
}

// The moc include is needed because this Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestFileCommands)
#include "tst_filecommands.moc"
