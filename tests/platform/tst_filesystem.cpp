/*
 * Checks the local file system layer and the FaultyFileSystem wrapper that injects errors, missing
 * files and a full disk into it. The areas covered are path splitting, stat, the line reader, the
 * CRLF writers, the replacing writer, copying, deleting, folders, free space, listing and path
 * normalising. Failures come out as NumberedError exceptions, and errorOf turns them into plain
 * numbers so each case compares as an int, with 0 meaning nothing was thrown. Each test makes its
 * own TestFiles folder, so the tests share no state.
 */
#include "FaultyFileSystem.h"
#include "TestFiles.h"
#include "platform/FileSystem.h"
#include "platform/NumberedError.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>

namespace {

// Runs f and returns the number of any NumberedError it throws, or 0 if it returns normally. Other
// exception types pass through and fail the test.
int errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const NumberedError &e) {
        return e.number();
    }
    return 0;
}

// Collects lines until readLine returns false.
QStringList readAllLines(FileSystem &fs, const QString &path)
{
    auto in = fs.OpenTextReader(path);
    QStringList lines;
    QString line;
    while (in->readLine(line))
        lines << line;
    return lines;
}

// Masking with 07777 drops the file-type bits, so the result compares directly with a chmod value.
mode_t modeOf(const QString &path)
{
    struct stat st;
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

} // namespace

class TestFileSystem : public QObject
{
    Q_OBJECT

private slots:
    void pathParts_data();
    void pathParts();
    void statReadsEverythingAtOnce();
    void readerLineEnds_data();
    void readerLineEnds();
    void readerBadBytes();
    void readerLongLineAcrossChunks();
    void readerErrors();
    void writerEndsLinesWithCrLf();
    void replacingWriter();
    void copyFile();
    void copyFileErrors();
    void deleteAndFolders();
    void freeSpaceAndListing();
    void faultyLayer();
    void normalizeLongPath_data();
    void normalizeLongPath();
};

void TestFileSystem::pathParts_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("base");
    QTest::newRow("file") << "/data/a.txt" << "/data" << "a.txt" << "a";
    // Only the last extension is dropped from the base name.
    QTest::newRow("two extensions") << "/d/report.old.syn" << "/d" << "report.old.syn" << "report.old";
    // A trailing separator is ignored, so a folder path gives the folder's own name.
    QTest::newRow("trailing separator ignored") << "/data/sub/" << "/data" << "sub" << "sub";
    QTest::newRow("doubled separators") << "/data//a.txt" << "/data" << "a.txt" << "a";
    // A file in the root has '/' as its parent, while the root itself has an empty parent and an
    // empty name.
    QTest::newRow("in root") << "/a.txt" << "/" << "a.txt" << "a";
    QTest::newRow("root") << "/" << "" << "" << "";
    QTest::newRow("bare name") << "a.txt" << "" << "a.txt" << "a";
    QTest::newRow("relative") << "x/a" << "x" << "a" << "a";
    // A leading dot is not an extension, so the base name keeps it.
    QTest::newRow("hidden file") << "/h/.profile" << "/h" << ".profile" << ".profile";
    QTest::newRow("no extension") << "/h/Makefile" << "/h" << "Makefile" << "Makefile";
    QTest::newRow("empty") << "" << "" << "" << "";
}

void TestFileSystem::pathParts()
{
    QFETCH(QString, path);
    QFETCH(QString, parent);
    QFETCH(QString, name);
    QFETCH(QString, base);
    QCOMPARE(FileSystem::GetParentFolderName(path), parent);
    QCOMPARE(FileSystem::GetFileName(path), name);
    QCOMPARE(FileSystem::GetBaseName(path), base);
}

void TestFileSystem::statReadsEverythingAtOnce()
{
    TestFiles files;
    LocalFileSystem fs;
    // The time is in nanoseconds, and lastModified keeps only milliseconds, so 1700000000123456789
    // ns reads back as 1700000000123 ms.
    const qint64 t = 1700000000123456789LL;
    const QString file = files.create("a.txt", "12345", t);
    const QString hidden = files.create(".hidden", "x");
    const QString folder = files.makeFolder("sub");

    const FileStat s = fs.stat(file);
    QVERIFY(s.exists);
    QVERIFY(s.isFile());
    QCOMPARE(s.size, 5);
    QCOMPARE(s.mtimeNs, t);
    // A plain visible file has no attribute bits.
    QCOMPARE(s.attributes, 0);
    QCOMPARE(s.lastModified().toMSecsSinceEpoch(), t / 1000000);

    QVERIFY(fs.FileExists(file));
    QVERIFY(!fs.FolderExists(file));
    QVERIFY(fs.FolderExists(folder));
    QVERIFY(!fs.FileExists(folder));
    QCOMPARE(fs.GetAttributes(folder) & FileStat::Directory, int(FileStat::Directory));
    // A leading dot sets the Hidden attribute.
    QCOMPARE(fs.GetAttributes(hidden) & FileStat::Hidden, int(FileStat::Hidden));

    QVERIFY(!fs.stat(files.file("missing")).exists);
    // An empty path reports that nothing exists instead of throwing.
    QVERIFY(!fs.stat(QString()).exists);
    QCOMPARE(errorOf([&] { fs.GetFile(files.file("missing")); }), 53);
    // GetFile gives 53 for a folder as well as for a missing path.
    QCOMPARE(errorOf([&] { fs.GetFile(folder); }), 53);

    fs.SetAttributes(file, FileStat::ReadOnly);
    QCOMPARE(fs.GetAttributes(file) & FileStat::ReadOnly, int(FileStat::ReadOnly));
    // Setting 0 clears ReadOnly again, so the flag maps to the file mode in both directions.
    fs.SetAttributes(file, 0);
    QCOMPARE(fs.GetAttributes(file) & FileStat::ReadOnly, 0);
}

void TestFileSystem::readerLineEnds_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("empty file") << QByteArray() << QStringList();
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"};
    QTest::newRow("LF") << QByteArray("a\nb\n") << QStringList{"a", "b"};
    // A CR on its own ends a line.
    QTest::newRow("CR alone") << QByteArray("a\rb\r") << QStringList{"a", "b"};
    // Text after the last line end still forms a line.
    QTest::newRow("no final line end") << QByteArray("a\r\nb") << QStringList{"a", "b"};
    QTest::newRow("empty lines kept") << QByteArray("a\r\n\r\n\nb") << QStringList{"a", "", "", "b"};
    // Only CR followed by LF merges into one end. LF followed by CR is two ends with an empty line
    // between them.
    QTest::newRow("LF CR is two ends") << QByteArray("a\n\rb") << QStringList{"a", "", "b"};
    // A single line end gives one empty line, not zero lines.
    QTest::newRow("only a line end") << QByteArray("\r\n") << QStringList{""};
    QTest::newRow("mixed") << QByteArray("1\r2\n3\r\n4") << QStringList{"1", "2", "3", "4"};
    // A NUL byte stays inside the line and does not end it.
    QTest::newRow("NUL byte") << QByteArray("a\0b\r\nc", 6) << QStringList{QString::fromUtf8("a\0b", 3), "c"};
    QTest::newRow("UTF-8") << QByteArray("/d/\xc3\xa9t\xc3\xa9.txt") << QStringList{QString::fromUtf8("/d/été.txt")};
}

void TestFileSystem::readerLineEnds()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, lines);
    TestFiles files;
    LocalFileSystem fs;
    const QString path = files.create("t.syn", content);
    QCOMPARE(readAllLines(fs, path), lines);

    // A second reader checks that atEndOfStream matches readLine: false before each expected line,
    // true after the last, and readLine fails after that.
    auto in = fs.OpenTextReader(path);
    QString line;
    for (int i = 0; i < lines.size(); ++i) {
        QVERIFY(!in->atEndOfStream());
        QVERIFY(in->readLine(line));
    }
    QVERIFY(in->atEndOfStream());
    QVERIFY(!in->readLine(line));
}

void TestFileSystem::readerBadBytes()
{
    // Bytes that are not valid UTF-8 are kept: written back, the line is
    // the same bytes. The lines around them are intact.
    TestFiles files;
    LocalFileSystem fs;
    // Invalid UTF-8 bytes sit inside the line and at its end.
    const QByteArray bad("C:\\Donn\xe9""es\\a=b\xff\xfe");
    const QString path = files.create("bad.syn", "[Files]\r\n" + bad + "\r\nnext");
    const QStringList lines = readAllLines(fs, path);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QStringLiteral("[Files]"));
    QVERIFY(lines[1].startsWith(QStringLiteral("C:\\Donn")));
    // The reader keeps invalid bytes instead of turning them into U+FFFD.
    QVERIFY(!lines[1].contains(QChar(QChar::ReplacementCharacter)));
    QCOMPARE(lines[2], QStringLiteral("next"));

    auto out = fs.CreateReplacingTextFile(files.file("copy.syn"));
    for (const QString &line : lines)
        out->writeLine(line);
    out->close();
    // The copy has the original bytes plus the CRLF the writer puts after the last line.
    QCOMPARE(files.read("copy.syn"), "[Files]\r\n" + bad + "\r\nnext\r\n");
}

void TestFileSystem::readerLongLineAcrossChunks()
{
    // A line of several megabytes, and a CR LF split across the reader's
    // 256 KiB chunks.
    TestFiles files;
    LocalFileSystem fs;
    QByteArray content(3 * 1024 * 1024, 'x');
    content += "\r\nshort\r\n";
    QByteArray split(256 * 1024 - 1, 'y');
    split += "\r\nz";
    content += split;
    const QString path = files.create("long.syn", content);
    const QStringList lines = readAllLines(fs, path);
    QCOMPARE(lines.size(), 4);
    // The content is ASCII, so the character count equals the byte count.
    QCOMPARE(lines[0].size(), 3 * 1024 * 1024);
    QCOMPARE(lines[1], QStringLiteral("short"));
    QCOMPARE(lines[2].size(), 256 * 1024 - 1);
    QCOMPARE(lines[3], QStringLiteral("z"));

    // The CR is the last byte of the first chunk.
    const QString edge = files.create("edge.syn", QByteArray(256 * 1024 - 1, 'e') + "\r\nnext");
    // 262143 'e' bytes fill offsets 0 to 262142, which puts the CR at 262143, the last byte of a
    // 262144-byte chunk. Two lines rather than three show that it joins with the LF opening the
    // next chunk.
    QCOMPARE(readAllLines(fs, edge).size(), 2);
}

void TestFileSystem::readerErrors()
{
    TestFiles files;
    LocalFileSystem fs;
    QCOMPARE(errorOf([&] { fs.OpenTextReader(files.file("missing.syn")); }), 53);
    // A folder opened as text gives a different error from a missing file.
    QCOMPARE(errorOf([&] { fs.OpenTextReader(files.makeFolder("folder.syn")); }), 75);
    // A missing parent folder reports the same error as a missing file.
    QCOMPARE(errorOf([&] { fs.OpenTextReader(files.file("nofolder/x.syn")); }), 53);
}

void TestFileSystem::writerEndsLinesWithCrLf()
{
    TestFiles files;
    LocalFileSystem fs;
    const QString path = files.file("w.syn");
    auto out = fs.CreateTextFile(path);
    out->writeLine(QStringLiteral("[Files]"));
    out->writeLine(QString::fromUtf8("1>/d/é=/e/é"));
    out->close();
    // Text is written as UTF-8 with a CRLF after each line.
    QCOMPARE(files.read(path), QByteArray("[Files]\r\n1>/d/\xc3\xa9=/e/\xc3\xa9\r\n"));

    auto append = fs.OpenAppendTextFile(path);
    append->writeLine(QStringLiteral("more"));
    append->close();
    QVERIFY(files.read(path).endsWith("more\r\n"));

    // Creating a file in a missing folder gives 76, whereas reading from one gives 53.
    QCOMPARE(errorOf([&] { fs.CreateTextFile(files.file("none/x.syn")); }), 76);
    // With false as the second argument, an existing file is not overwritten.
    QCOMPARE(errorOf([&] { fs.CreateTextFile(path, false); }), 58);
}

void TestFileSystem::replacingWriter()
{
    TestFiles files;
    LocalFileSystem fs;
    // Mode 0640 lets the test check later that the replacement keeps the original permissions.
    const QString path = files.create("t.syn", "old\r\n");
    ::chmod(QFile::encodeName(path).constData(), 0640);
    {
        // Dropped without close: the old file stays and no temporary is left.
        auto out = fs.CreateReplacingTextFile(path);
        out->writeLine(QStringLiteral("new"));
    }
    QCOMPARE(files.read(path), QByteArray("old\r\n"));
    // Hidden is included so that a dot-named temporary file would also show up.
    QCOMPARE(QDir(files.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"t.syn"});

    auto out = fs.CreateReplacingTextFile(path);
    out->writeLine(QStringLiteral("new"));
    // Until close, readers still see the old content.
    QCOMPARE(files.read(path), QByteArray("old\r\n"));
    out->close();
    QCOMPARE(files.read(path), QByteArray("new\r\n"));
    // The replacement keeps the original file's permission bits.
    QCOMPARE(modeOf(path), mode_t(0640));
    QCOMPARE(QDir(files.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"t.syn"});

    QCOMPARE(errorOf([&] { fs.CreateReplacingTextFile(files.makeFolder("dir.syn")); }), 75);
    QCOMPARE(errorOf([&] { fs.CreateReplacingTextFile(files.file("none/x.syn")); }), 76);
}

void TestFileSystem::copyFile()
{
    TestFiles files;
    LocalFileSystem fs;
    const qint64 t = 1600000000987654321LL;
    const QString from = files.create("src/a.bin", QByteArray(100000, 'a'), t);
    ::chmod(QFile::encodeName(from).constData(), 0754);
    const QString to = files.create("dst/a.bin", "old target");

    // By default the copy overwrites an existing target.
    fs.CopyFile(from, to);
    QCOMPARE(files.read(to), QByteArray(100000, 'a'));
    QCOMPARE(fs.stat(to).mtimeNs, t);
    QCOMPARE(modeOf(to), mode_t(0754));
    // No temporary file is left in the target folder.
    QCOMPARE(QDir(files.file("dst")).entryList(QDir::Files | QDir::Hidden), QStringList{"a.bin"});

    // A new target, and an empty source.
    const QString empty = files.create("src/empty", "");
    fs.CopyFile(empty, files.file("dst/empty"));
    QCOMPARE(fs.stat(files.file("dst/empty")).size, 0);
}

void TestFileSystem::copyFileErrors()
{
    TestFiles files;
    LocalFileSystem fs;
    const QString from = files.create("a.txt", "new");
    const QString protectedTarget = files.create("ro/a.txt", "kept");
    ::chmod(QFile::encodeName(protectedTarget).constData(), 0444);

    // A read-only target makes the copy fail with 70 and keeps its content.
    QCOMPARE(errorOf([&] { fs.CopyFile(from, protectedTarget); }), 70);
    QCOMPARE(files.read(protectedTarget), QByteArray("kept"));
    QCOMPARE(errorOf([&] { fs.CopyFile(files.file("missing"), files.file("x")); }), 53);
    QCOMPARE(errorOf([&] { fs.CopyFile(from, files.file("nofolder/a.txt")); }), 76);
    // A folder as the target fails with 70, and a folder as the source fails with 75.
    QCOMPARE(errorOf([&] { fs.CopyFile(from, files.makeFolder("isdir")); }), 70);
    QCOMPARE(errorOf([&] { fs.CopyFile(files.makeFolder("srcdir"), files.file("y")); }), 75);
    const QString existing = files.create("b.txt", "b");
    // With false, an existing target is refused and stays unchanged.
    QCOMPARE(errorOf([&] { fs.CopyFile(from, existing, false); }), 58);
    QCOMPARE(files.read(existing), QByteArray("b"));
}

void TestFileSystem::deleteAndFolders()
{
    TestFiles files;
    LocalFileSystem fs;
    const QString ro = files.create("ro.txt", "x");
    ::chmod(QFile::encodeName(ro).constData(), 0444);
    // Without the force flag a read-only file is not deleted. With true it is.
    QCOMPARE(errorOf([&] { fs.DeleteFile(ro, false); }), 70);
    QVERIFY(fs.FileExists(ro));
    fs.DeleteFile(ro, true);
    QVERIFY(!fs.FileExists(ro));
    // Deleting the same file again reports it as missing.
    QCOMPARE(errorOf([&] { fs.DeleteFile(ro); }), 53);

    fs.CreateFolder(files.file("new"));
    QVERIFY(fs.FolderExists(files.file("new")));
    // Creating a folder that already exists fails rather than passing silently.
    QCOMPARE(errorOf([&] { fs.CreateFolder(files.file("new")); }), 58);
    // Only one level is created, so missing parents give 76.
    QCOMPARE(errorOf([&] { fs.CreateFolder(files.file("a/b/c")); }), 76);

    const QString r1 = files.create("r1", "1");
    fs.Rename(r1, files.file("r2"));
    QVERIFY(fs.FileExists(files.file("r2")));
    QVERIFY(!fs.FileExists(r1));
}

void TestFileSystem::freeSpaceAndListing()
{
    TestFiles files;
    LocalFileSystem fs;
    QVERIFY(fs.FreeSpace(files.path()) > 0);
    // A folder still to be created lies on its existing ancestor.
    QCOMPARE(fs.FreeSpace(files.file("not/yet/there")) > 0, true);

    files.create("f1", "");
    files.create(".f2", "");
    files.makeFolder("d1");
    std::vector<DirEntry> entries = fs.ListFolder(files.path());
    // The test does not rely on ListFolder's order, so entries are sorted by name first.
    std::sort(entries.begin(), entries.end(), [](const DirEntry &a, const DirEntry &b) { return a.name < b.name; });
    // Three entries means hidden files are listed and no '.' or '..' entries appear.
    QCOMPARE(entries.size(), size_t(3));
    QCOMPARE(entries[0].name, QStringLiteral(".f2"));
    QCOMPARE(entries[1].name, QStringLiteral("d1"));
    QVERIFY(entries[1].isDir);
    QCOMPARE(entries[2].name, QStringLiteral("f1"));
    QVERIFY(!entries[2].isDir);
    // Listing a missing folder gives the same 76 as creating inside one.
    QCOMPARE(errorOf([&] { fs.ListFolder(files.file("none")); }), 76);
}

void TestFileSystem::faultyLayer()
{
    TestFiles files;
    LocalFileSystem local;
    FaultyFileSystem fs(local);
    const QString a = files.create("a.txt", "aaaa");
    const QString b = files.create("b.txt", "bbbb");

    // The injected copy failure leaves b untouched.
    fs.failOn(FaultyFileSystem::Op::Copy, b, 70);
    QCOMPARE(errorOf([&] { fs.CopyFile(a, b); }), 70);
    QCOMPARE(files.read(b), QByteArray("bbbb"));

    // Disk full in the middle of a replacing write: the old file survives.
    fs.diskFullAfter(10);
    {
        // The disk is full after 10 bytes. '12345' plus CRLF is 7 bytes, so the second line's 7
        // bytes cross the limit and fail with 61.
        auto out = fs.CreateReplacingTextFile(b);
        out->writeLine(QStringLiteral("12345"));
        QCOMPARE(errorOf([&] { out->writeLine(QStringLiteral("67890")); }), 61);
    }
    // Dropping the writer after the error leaves b intact and no temporary file behind.
    QCOMPARE(files.read(b), QByteArray("bbbb"));
    QCOMPARE(QDir(files.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"a.txt", "b.txt"}));

    // A file that is there for the first stat and gone for the next call.
    fs.vanishAfter(a, 1);
    // The first stat sees the file. Later calls see it as gone, even though it is still on disk.
    QVERIFY(fs.FileExists(a));
    QVERIFY(!fs.FileExists(a));
    // The reader treats the vanished file as missing.
    QCOMPARE(errorOf([&] { fs.OpenTextReader(a); }), 53);
}

void TestFileSystem::normalizeLongPath_data()
{
    QTest::addColumn<QString>("given");    // relative to the test folder
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("result");   // relative to the test folder
    QTest::newRow("clean") << "d/f.txt" << true << "d/f.txt";
    // '.' and 'e/..' collapse, and doubled separators merge.
    QTest::newRow("dots and doubled separators") << "d/./e/..//f.txt" << true << "d/f.txt";
    QTest::newRow("a folder with a trailing separator") << "d/" << true << "d";
    // Quotes around the path are stripped from the result.
    QTest::newRow("in double quotes") << "\"d/f.txt\"" << true << "d/f.txt";
    // A path that does not exist makes the call return false and leaves the string as it was.
    QTest::newRow("missing stays as it was") << "d/none.txt" << false << "d/none.txt";
}

void TestFileSystem::normalizeLongPath()
{
    QFETCH(QString, given);
    QFETCH(bool, exists);
    QFETCH(QString, result);
    TestFiles files;
    LocalFileSystem fs;
    files.create("d/f.txt", "x");
    files.makeFolder("d/e");
    // The test folder goes inside the leading quote, so the whole absolute path ends up quoted.
    const QString prefix = given.startsWith(u'"') ? QStringLiteral("\"") + files.path() + u'/' : files.path() + u'/';
    QString path = prefix + (given.startsWith(u'"') ? given.mid(1) : given);
    const QString before = path;
    // The call returns whether the path exists and rewrites the string in place only in that case.
    QCOMPARE(fs.NormalizeLongPath(path), exists);
    QCOMPARE(path, exists ? files.path() + u'/' + result : before);
}

QTEST_GUILESS_MAIN(TestFileSystem)
#include "tst_filesystem.moc"
