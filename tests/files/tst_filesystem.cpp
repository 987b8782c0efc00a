/*
 * Exercises the local file system layer of the program through Qt Test: path splitting, stat and
 * its read-ahead, the line reader and writers, how a copy is made, checked and put in place, how
 * an in-place write left half done is marked torn, and how a replaced file is kept in a trash
 * folder. Each test builds a scratch folder through TestFiles and works on a LocalFileSystem, or
 * on a subclass that overrides one hook (stat, syncFolderEntries, hardLinks, storedOwner,
 * copyChunk) to count, steer or watch what the layer does. The helpers in the unnamed namespaces
 * make raw files, probe extended attributes, find a second file system and set up a private bind
 * mount. Tests that keep replaced files point XDG_DATA_HOME into the scratch folder so the home
 * trash lands there, and unset it before they return.
 */
#include "ChunkFaultFileSystem.h"
#include "FaultyFileSystem.h"
#include "TestFiles.h"
#include "files/FileSystem.h"
#include "files/NumberedError.h"
#include "files/PathCodec.h"
#include "files/StatAhead.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTest>

#include <atomic>
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <sched.h>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <cstdio>
#include <unistd.h>

namespace {

// Name of the extended attribute the tests look for on a target left half written in place;
// hasTornAttribute reports whether a file carries it.
const char *const TornAttribute = "user.corvel.torn";

// Whether files in `folder` take extended attributes of the user's own.
bool userAttributes(const QString &folder)
{
    // The probe is made inside `folder` itself, since whether user attributes are taken depends on
    // the file system that folder lives on.
    const QByteArray probe = QFile::encodeName(folder) + "/.xattr-probe";
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // True only when the open worked and the attribute was set; a failed open short-circuits, so
    // fsetxattr never gets a negative descriptor.
    const bool ok = fd >= 0 && ::fsetxattr(fd, "user.probe", "1", 1, 0) == 0;
    if (fd >= 0)
        ::close(fd);
    ::unlink(probe.constData());
    return ok;
}

bool hasTornAttribute(const QString &path)
{
    char value[16];
    // Only presence matters: any return of zero or more counts as carrying the mark, and the bytes
    // read into `value` are never looked at.
    return ::getxattr(QFile::encodeName(path).constData(), TornAttribute, value, sizeof value) >= 0;
}

// Copies `from` over `to` in place and stops half-way, as a kill would.
void tearInPlace(ClosedFolderFileSystem &fs, const QString &from, const QString &to)
{
    // Arms the file system to fail every copy with ENOSPC after its first 4096 bytes, so the
    // target is overwritten only in part.
    fs.failCopiesAfter(4096, ENOSPC);
    bool failed = false;
    try {
        fs.CopyFile(from, to);
    } catch (const NumberedError &) {
        failed = true;
    }
    // Disarmed before the check, so that even when QVERIFY fails and returns from this helper the
    // file system is left copying normally for the caller.
    fs.failCopiesAfter(-1, 0);
    // A failing QVERIFY here returns only from this helper; the failure is recorded and the
    // calling test goes on.
    QVERIFY(failed);
}

// The refusal reason of a copy, or "copied".
QString copyOutcome(FileSystem &fs, const QString &from, const QString &to)
{
    // Folds success and refusal into one string, so a test can compare the outcome with a single
    // QCOMPARE; only NumberedError is caught, any other exception goes through.
    try {
        fs.CopyFile(from, to);
    } catch (const NumberedError &e) {
        return e.reason();
    }
    return QStringLiteral("copied");
}

// A tmpfs of its own beside the test's folder (/dev/shm), or nothing.
std::unique_ptr<QTemporaryDir> secondFileSystem(const QString &beside)
{
    struct stat here, shm;
    // Gives nothing when /dev/shm cannot be stat'ed, when `beside` cannot be, when both report the
    // same st_dev (not a second file system), or when /dev/shm is not writable.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(QFile::encodeName(beside).constData(), &here) != 0
        || shm.st_dev == here.st_dev || ::access("/dev/shm", W_OK) != 0)
        return nullptr;
    // QTemporaryDir fills in the Xs and removes the folder with everything in it when the returned
    // pointer is dropped.
    auto dir = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/corvel-test-XXXXXX"));
    // An invalid QTemporaryDir (it could not be created) is turned into nullptr, so callers test
    // only for null before skipping.
    return dir->isValid() ? std::move(dir) : nullptr;
}

// Every name in a folder, hidden ones too.
QStringList namesIn(const QString &folder)
{
    // Sorted by name so that results compare equal to expected lists written in order; Hidden and
    // System are needed to see dot-named temporaries and special files such as pipes.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray linkTarget(const QString &path)
{
    // Returns what QFile reports as the link's target; tests compare it with the absolute path
    // they linked to, so a link that was replaced by a file or another link shows up.
    return QFile::symLinkTarget(path).toUtf8();
}

// Runs `f` and gives the number of the NumberedError it threw, or 0 when it returned; other
// exceptions are not caught and fail the test.
int errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const NumberedError &e) {
        return e.number();
    }
    return 0;
}

QStringList readAllLines(FileSystem &fs, const QString &path)
{
    // Reads every line until readLine reports false, so the list holds exactly the lines the
    // reader gives, empty ones included.
    auto in = fs.OpenTextReader(path);
    QStringList lines;
    QString line;
    while (in->readLine(line))
        lines << line;
    return lines;
}

mode_t modeOf(const QString &path)
{
    // The stat result is not checked: on a failed stat the bits come from an uninitialized struct,
    // so callers use this only on paths they just made.
    struct stat st;
    ::stat(QFile::encodeName(path).constData(), &st);
    // Masks to the permission bits plus setuid, setgid and sticky (07777), dropping the file type;
    // stat follows links, so a link gives its target's bits.
    return st.st_mode & 07777;
}

// Writes a file under a name given as raw bytes (which need not be UTF-8).
void createRaw(const QByteArray &path, const QByteArray &data)
{
    // Takes the path as bytes so a name that is not valid UTF-8 reaches the file system exactly,
    // bypassing any QString encoding.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    // The whole buffer must go out in one write; a short write fails the test rather than leaving
    // a partial file behind unnoticed.
    QCOMPARE(::write(fd, data.constData(), size_t(data.size())), ssize_t(data.size()));
    ::close(fd);
}

// `folder` mounted again at `at` (one file system, two mounts: links fail
// between them), in a mount namespace of this test's own, so the machine
// sees nothing of it; not valid where the machine does not allow it.
class BindMount
{
public:
    BindMount(const QString &folder, const QString &at) : m_at(QFile::encodeName(at))
    {
        // Static, so the unshare and the remount of / as private recursive happen once per process
        // and every later BindMount shares that namespace; MS_PRIVATE keeps the bind mounts made
        // here from propagating out of it.
        static const bool own =
            ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        // The bind mount is tried only when the private namespace was had; otherwise m_valid stays
        // false and the test skips.
        m_valid = own && ::mount(QFile::encodeName(folder).constData(), m_at.constData(), nullptr, MS_BIND, nullptr) == 0;
    }
    ~BindMount()
    {
        // MNT_DETACH unmounts lazily, so handles still open under `m_at` do not make the unmount
        // fail.
        if (m_valid)
            ::umount2(m_at.constData(), MNT_DETACH);
    }
    // Not copyable, so each successful mount is unmounted exactly once by one destructor.
    BindMount(const BindMount &) = delete;
    BindMount &operator=(const BindMount &) = delete;
    bool isValid() const { return m_valid; }

private:
    QByteArray m_at;
    bool m_valid = false;
};

// The Path= line of a .trashinfo.
QByteArray infoPath(const QByteArray &info)
{
    // Gives the value after the first "Path=" line, still percent-encoded as written; an info file
    // without such a line gives an empty array.
    for (const QByteArray &line : info.split('\n')) {
        if (line.startsWith("Path="))
            return line.mid(5);
    }
    return {};
}

QByteArray readRaw(const QByteArray &path)
{
    QFile f;
    // Opened with ::open on the raw bytes because the name need not be UTF-8; QFile then takes the
    // descriptor and closes it itself through AutoCloseHandle.
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return "(unreadable)";
    return f.readAll();
}

} // namespace

// Qt Test runs the private slots in the order declared; each slot ending in _data fills the table
// of rows that the slot of the same name without the suffix runs once per row.
class TestFileSystem : public QObject
{
    Q_OBJECT

private slots:
    void pathParts_data();
    void pathParts();
    void statReadsEverythingAtOnce();
    void statAheadGivesEachItemItsOwn_data();
    void statAheadGivesEachItemItsOwn();
    void statAheadStopsWhenTheCallerLeaves();
    void readerLineEnds_data();
    void readerLineEnds();
    void readerBadBytes();
    void readerLongLineAcrossChunks();
    void readerErrors();
    void readerStopsAtAnOverlongLine();
    void pathBytesRoundTrip_data();
    void pathBytesRoundTrip();
    void namesThatAreNotUtf8();
    void replacingWriterSavesThroughLinks_data();
    void replacingWriterSavesThroughLinks();
    void replacingWriterRefusesReadOnly();
    void writerEndsLinesWithCrLf();
    void replacingWriter();
    void copyFile();
    void copyFileErrors();
    void copyRefusesWhatIsNotAFile_data();
    void copyRefusesWhatIsNotAFile();
    void copyCarriesPermissionBitsAndOwner();
    void copyLongNameAndStaleTemporaries();
    void copyInterruptedLeavesNothing();
    void copyHoldsOnlyIfNothingChangedMeanwhile_data();
    void copyHoldsOnlyIfNothingChangedMeanwhile();
    void liveCopiesCostTheCleanerNoLookThroughTheTemplate();
    void copyHashesTheBytesItWrote_data();
    void copyHashesTheBytesItWrote();
    void copyInPlaceWhenFolderRefusesTemporary();
    void inPlaceWriteCutShortReadsAsTorn_data();
    void inPlaceWriteCutShortReadsAsTorn();
    void tornFileKnownToEveryLaterRun_data();
    void tornFileKnownToEveryLaterRun();
    void fileWrittenWholeIsNotTorn_data();
    void fileWrittenWholeIsNotTorn();
    void noteOutlivesAFileOutOfReach();
    void inPlaceWriteCountsTheKeptCopy_data();
    void inPlaceWriteCountsTheKeptCopy();
    void folderThatMayNotBeEnteredIsNoAbsence();
    void syncedCopyReachesTheDiskWithItsNewFolders();
    void replacedFileKeptInTheTrash_data();
    void replacedFileKeptInTheTrash();
    void replacedFileKeptOnItsOwnFileSystem();
    void trashFullOfOneNameOrGoneMidRun();
    void longNameKeptUnderAShorterOne_data();
    void longNameKeptUnderAShorterOne();
    void replacedFileKeptAcrossMounts_data();
    void replacedFileKeptAcrossMounts();
    void keptOnADiskThatKeepsNoOwners_data();
    void keptOnADiskThatKeepsNoOwners();
    void keptCopyTakesItsNameLast_data();
    void keptCopyTakesItsNameLast();
    void trashHeldOnTheDisk();
    void copiesWrittenAhead_data();
    void copiesWrittenAhead();
    void largeCopiesOverlapTheRuns();
    void farFutureTimes_data();
    void farFutureTimes();
    void setAttributesOnlyOnRegularFiles();
    void deleteAndFolders();
    void freeSpaceAndListing();
    void faultyLayer();
    void normalizeLongPath_data();
    void normalizeLongPath();
};

void TestFileSystem::pathParts_data()
{
    // One row per path with the parent folder, the file name and the base name (the name without
    // its last extension) expected for it.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("base");
    QTest::newRow("file") << "/data/a.txt" << "/data" << "a.txt" << "a";
    // Only the last extension is cut: "report.old.syn" keeps "report.old" as its base.
    QTest::newRow("two extensions") << "/d/report.old.syn" << "/d" << "report.old.syn" << "report.old";
    // A trailing separator is dropped before splitting, so "/data/sub/" has "/data" as parent and
    // "sub" as name, not an empty name.
    QTest::newRow("trailing separator ignored") << "/data/sub/" << "/data" << "sub" << "sub";
    QTest::newRow("doubled separators") << "/data//a.txt" << "/data" << "a.txt" << "a";
    // A file directly in root has "/" as parent, while root itself has no parent and no name at
    // all.
    QTest::newRow("in root") << "/a.txt" << "/" << "a.txt" << "a";
    QTest::newRow("root") << "/" << "" << "" << "";
    QTest::newRow("bare name") << "a.txt" << "" << "a.txt" << "a";
    QTest::newRow("relative") << "x/a" << "x" << "a" << "a";
    // A leading dot does not start an extension: ".profile" is its own base name.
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
    // Each of the three static helpers is checked on its own, so one row can show which part is
    // split wrongly.
    QCOMPARE(FileSystem::GetParentFolderName(path), parent);
    QCOMPARE(FileSystem::GetFileName(path), name);
    QCOMPARE(FileSystem::GetBaseName(path), base);
}

void TestFileSystem::statReadsEverythingAtOnce()
{
    TestFiles files;
    LocalFileSystem fs;
    // A time with nanoseconds in it, so the test sees whether stat keeps them: mtimeNsOf must give
    // back every digit.
    const qint64 t = 1700000000123456789LL;
    const QString file = files.create("a.txt", "12345", t);
    const QString hidden = files.create(".hidden", "x");
    const QString folder = files.makeFolder("sub");

    const FileStat s = fs.stat(file);
    QVERIFY(s.exists);
    QVERIFY(s.isFile());
    QCOMPARE(s.size, 5);
    QCOMPARE(mtimeNsOf(s), t);
    // A plain writable regular file has no attribute bits set at all.
    QCOMPARE(s.attributes, 0);
    // lastModified keeps milliseconds only: 1700000000123456789 / 1000000 = 1700000000123.
    QCOMPARE(s.lastModified().toMSecsSinceEpoch(), t / 1000000);

    QVERIFY(fs.FileExists(file));
    QVERIFY(!fs.FolderExists(file));
    QVERIFY(fs.FolderExists(folder));
    QVERIFY(!fs.FileExists(folder));
    // GetAttributes is a bit set; only the bit under test is masked, so other bits on a folder do
    // not matter.
    QCOMPARE(fs.GetAttributes(folder) & FileStat::Directory, int(FileStat::Directory));
    QCOMPARE(fs.GetAttributes(hidden) & FileStat::Hidden, int(FileStat::Hidden));

    QVERIFY(!fs.stat(files.file("missing")).exists);
    // An empty path is reported as not existing rather than as an error.
    QVERIFY(!fs.stat(QString()).exists);
    // GetFile refuses both a missing path and a folder with the same number, 53.
    QCOMPARE(errorOf([&] { fs.GetFile(files.file("missing")); }), 53);
    QCOMPARE(errorOf([&] { fs.GetFile(folder); }), 53);

    // Setting ReadOnly and then 0 shows SetAttributes both sets and clears the bit, as
    // GetAttributes reads it back.
    fs.SetAttributes(file, FileStat::ReadOnly);
    QCOMPARE(fs.GetAttributes(file) & FileStat::ReadOnly, int(FileStat::ReadOnly));
    fs.SetAttributes(file, 0);
    QCOMPARE(fs.GetAttributes(file) & FileStat::ReadOnly, 0);
}

namespace {

// Stats made up from the path ("s17", "t17"), with the farthest any read got
// ahead of the caller.
class CountingFileSystem : public LocalFileSystem
{
public:
    // The index the caller is at; set by the test before each get so stat can measure how far
    // ahead a read happens.
    std::atomic<int> caller{0};
    // The largest (path index minus caller index) seen by any stat, raised only through
    // compare-and-swap so concurrent readers never lower it.
    std::atomic<int> farthestLead{0};
    std::atomic<int> reads{0};
    // What statIsThreadSafe reports; false lets a row check StatAhead when stat may not be called
    // from several threads.
    bool threadSafe = true;

    bool statIsThreadSafe() const override { return threadSafe; }
    FileStat stat(const QString &path) override
    {
        // Paths are "s<n>" or "t<n>": the letter is dropped and the number parsed, so "s17" gives
        // 17.
        const int index = path.mid(1).toInt();
        int lead = index - caller.load();
        // compare_exchange_weak reloads `seen` on failure, so the loop retries until the stored
        // maximum is at least `lead` or this thread wrote it; a lead not above the maximum leaves
        // it alone.
        for (int seen = farthestLead.load(); lead > seen && !farthestLead.compare_exchange_weak(seen, lead);) {
        }
        ++reads;
        FileStat st;
        st.exists = st.isRegular = true;
        // Source stats get size +n and target stats -n, so the test can tell whether an item got
        // its own pair, and whether they were swapped.
        st.size = path.startsWith(u's') ? index : -index;
        st.mtimeSec = index;
        return st;
    }
};

} // namespace

void TestFileSystem::statAheadGivesEachItemItsOwn_data()
{
    // Rows vary how many reader threads StatAhead gets, how many items it may read ahead (0: no
    // window), and whether stat may run on those threads.
    QTest::addColumn<int>("readers");
    QTest::addColumn<int>("window");
    QTest::addColumn<bool>("threadSafe");
    QTest::newRow("one reader, no window") << 1 << 0 << true;
    QTest::newRow("one reader, window") << 1 << 100 << true;
    QTest::newRow("two readers, window") << 2 << 100 << true;
    QTest::newRow("three readers, small window") << 3 << 10 << true;
    QTest::newRow("two readers, no window") << 2 << 0 << true;
    QTest::newRow("no threads") << 2 << 100 << false;
}

void TestFileSystem::statAheadGivesEachItemItsOwn()
{
    // Items the caller skips (every seventh, and a run longer than the
    // window) need no reading; the caller asks for the rest in order, and
    // the ring of a window is never outrun.
    QFETCH(int, readers);
    QFETCH(int, window);
    QFETCH(bool, threadSafe);
    CountingFileSystem fs;
    fs.threadSafe = threadSafe;
    const int count = 20000;
    // Every item with i % 7 == 3 is skipped, and so is a run of 400 items from 5000 to 5399,
    // longer than the largest window of 100, so readers must cross a gap wider than their ring.
    auto skipped = [](int i) { return i % 7 == 3 || (i >= 5000 && i < 5400); };
    // Turned on when the caller reaches item 4000; from then on item 5200, passed over until now,
    // is wanted.
    std::atomic<bool> changed{false};
    // The callback fills the two paths of an item and returns false for an item that needs no
    // stats; StatAhead calls it for items ahead of the caller and may call it again later.
    StatAhead ahead(
        fs, count,
        [&](int i, QString &source, QString &target) {
            // One item turns from skipped to wanted after it was passed over.
            if (skipped(i) && !(i == 5200 && changed.load()))
                return false;
            source = QStringLiteral("s%1").arg(i);
            target = QStringLiteral("t%1").arg(i);
            return true;
        },
        window, readers);
    for (int i = 0; i < count; ++i) {
        if (i == 4000)
            changed = true;
        if (skipped(i) && i != 5200)
            continue;
        // Set before get, so every stat made while serving item i is measured against i.
        fs.caller = i;
        // get gives the pair of stats for the source and the target of item i, read ahead or read
        // now.
        const auto [source, target] = ahead.get(i);
        // Each item must carry its own numbers: source size i, target size -i and mtime i; any
        // item served with another's stats fails at once.
        if (source.size != i || target.size != -i || source.mtimeSec != i)
            QFAIL(qPrintable(QStringLiteral("item %1 got the stats of %2").arg(i).arg(source.size)));
    }
    // Checked only with a window and threads: the readers may get ahead by the window plus a slack
    // of 128 items, so with a window of 100 the lead stays under 228.
    if (window > 0 && threadSafe)
        QVERIFY2(fs.farthestLead.load() < window + 64 * 2,
                 qPrintable(QString::number(fs.farthestLead.load())));
    // Each wanted item was read once: ahead, or by the caller when it was
    // passed over then.
    int wanted = 0;
    // Counted the same way as above: 2857 items with i % 7 == 3 and the 400-item run overlap in
    // 57, so 3200 are skipped, and item 5200 comes back, giving 16801 wanted items.
    for (int i = 0; i < count; ++i)
        wanted += !skipped(i) || i == 5200;
    // Two stats per wanted item, one for its source and one for its target, and no more: 2 * 16801
    // = 33602 reads, so nothing was read twice or read for a skipped item.
    QCOMPARE(fs.reads.load(), 2 * wanted);
}

void TestFileSystem::statAheadStopsWhenTheCallerLeaves()
{
    // A run that ends early: the readers, asleep or not, end with it.
    for (const int window : {0, 50}) {
        CountingFileSystem fs;
        {
            // 100000 items, far more than two gets need, so readers still have work when the
            // StatAhead goes away.
            StatAhead ahead(
                fs, 100000,
                [](int i, QString &source, QString &target) {
                    source = QStringLiteral("s%1").arg(i);
                    target = QStringLiteral("t%1").arg(i);
                    return true;
                },
                window, 2);
            QCOMPARE(ahead.get(0).first.size, 0);
            QCOMPARE(ahead.get(10).second.size, -10);
        }
        const int reads = fs.reads.load();
        // 20 ms for any reader still running to show itself; a reader left going would raise the
        // count.
        QTest::qWait(20);
        QCOMPARE(fs.reads.load(), reads);
    }
}

void TestFileSystem::readerLineEnds_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("lines");
    // Each row gives raw file bytes and the lines the reader must give for them, without their
    // line ends.
    QTest::newRow("empty file") << QByteArray() << QStringList();
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"};
    QTest::newRow("LF") << QByteArray("a\nb\n") << QStringList{"a", "b"};
    // A lone CR ends a line as well as LF and CR LF do.
    QTest::newRow("CR alone") << QByteArray("a\rb\r") << QStringList{"a", "b"};
    QTest::newRow("no final line end") << QByteArray("a\r\nb") << QStringList{"a", "b"};
    QTest::newRow("empty lines kept") << QByteArray("a\r\n\r\n\nb") << QStringList{"a", "", "", "b"};
    // Only CR followed by LF is one line end; LF followed by CR is two, with an empty line
    // between.
    QTest::newRow("LF CR is two ends") << QByteArray("a\n\rb") << QStringList{"a", "", "b"};
    // A file of just one line end holds one empty line, while an empty file holds none.
    QTest::newRow("only a line end") << QByteArray("\r\n") << QStringList{""};
    QTest::newRow("mixed") << QByteArray("1\r2\n3\r\n4") << QStringList{"1", "2", "3", "4"};
    // The length 6 is given so that the QByteArray keeps the NUL and the "c" after it; the NUL
    // stays inside the first line.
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
    // First the whole file through readLine alone.
    QCOMPARE(readAllLines(fs, path), lines);

    auto in = fs.OpenTextReader(path);
    QString line;
    // Then again, checking that atEndOfStream is false before each line, turns true after the
    // last, and that readLine past the end gives false.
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
    // 0xE9 and 0xFF 0xFE are not valid UTF-8; the reader must keep them so they can be written
    // back as the same bytes.
    const QByteArray bad("C:\\Donn\xe9""es\\a=b\xff\xfe");
    const QString path = files.create("bad.syn", "[Files]\r\n" + bad + "\r\nnext");
    const QStringList lines = readAllLines(fs, path);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QStringLiteral("[Files]"));
    QVERIFY(lines[1].startsWith(QStringLiteral("C:\\Donn")));
    // No byte was turned into U+FFFD, which would lose what the byte was.
    QVERIFY(!lines[1].contains(QChar(QChar::ReplacementCharacter)));
    QCOMPARE(lines[2], QStringLiteral("next"));

    // Written back through the replacing writer, which ends every line with CR LF, the last one
    // too.
    auto out = fs.CreateReplacingTextFile(files.file("copy.syn"));
    for (const QString &line : lines)
        out->writeLine(line);
    out->close();
    // Byte for byte the original, plus the final CR LF the writer adds after "next".
    QCOMPARE(files.read("copy.syn"), "[Files]\r\n" + bad + "\r\nnext\r\n");
}

void TestFileSystem::readerLongLineAcrossChunks()
{
    // A line of several megabytes, and a CR LF split across the reader's
    // 256 KiB chunks.
    TestFiles files;
    LocalFileSystem fs;
    // A 3 MiB line, twelve times the 256 KiB chunk of the reader, so one line spans many chunks.
    QByteArray content(3 * 1024 * 1024, 'x');
    content += "\r\nshort\r\n";
    // 256 KiB minus one byte of 'y', then CR LF and a last line of one byte with no line end.
    QByteArray split(256 * 1024 - 1, 'y');
    split += "\r\nz";
    content += split;
    const QString path = files.create("long.syn", content);
    const QStringList lines = readAllLines(fs, path);
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0].size(), 3 * 1024 * 1024);
    QCOMPARE(lines[1], QStringLiteral("short"));
    QCOMPARE(lines[2].size(), 256 * 1024 - 1);
    QCOMPARE(lines[3], QStringLiteral("z"));

    // The CR is the last byte of the first chunk.
    const QString edge = files.create("edge.syn", QByteArray(256 * 1024 - 1, 'e') + "\r\nnext");
    // Two lines, not three: a CR LF split across chunks is still one line end.
    QCOMPARE(readAllLines(fs, edge).size(), 2);
}

void TestFileSystem::readerStopsAtAnOverlongLine()
{
    TestFiles files;
    LocalFileSystem fs;
    // A line of exactly the limit is read; the next, one byte longer and
    // without any line end (a file that is no text), ends the reading.
    const QString path = files.create("t.syn", QByteArray(100, 'a') + "\r\n" + QByteArray(3 * 1024 * 1024 + 1, 'b'));
    auto in = fs.OpenTextReader(path);
    // A limit of exactly the first line's length: a line that long is still read.
    in->setMaxLineBytes(100);
    QString line;
    QVERIFY(in->readLine(line));
    QCOMPARE(line.size(), 100);
    QVERIFY(!in->lineTooLong());
    // The overlong line gives false, and lineTooLong tells that apart from a plain end of file.
    QVERIFY(!in->readLine(line));
    QVERIFY(in->lineTooLong());
    // Reading stays stopped: no later call gives the rest of the overlong line.
    QVERIFY(!in->readLine(line));

    // Without a limit the same line is read whole.
    auto whole = fs.OpenTextReader(path);
    QVERIFY(whole->readLine(line));
    QVERIFY(whole->readLine(line));
    QCOMPARE(line.size(), 3 * 1024 * 1024 + 1);
    QVERIFY(!whole->lineTooLong());
}

void TestFileSystem::pathBytesRoundTrip_data()
{
    // Raw path bytes, and whether they are valid UTF-8 as a whole.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("utf8");
    QTest::newRow("ascii") << QByteArray("/data/a.txt") << true;
    QTest::newRow("UTF-8 accent") << QByteArray("/data/caf\xc3\xa9.txt") << true;
    QTest::newRow("UTF-8 four bytes") << QByteArray("/\xf0\x9f\x98\x80/x") << true;
    // U+FFFD written as valid UTF-8 is an ordinary character, not a sign of a failed decoding.
    QTest::newRow("real replacement character") << QByteArray("/a\xef\xbf\xbd") << true;
    QTest::newRow("Latin-1 accent") << QByteArray("/data/caf\xe9.txt") << false;
    QTest::newRow("lone continuation") << QByteArray("/\x80\xbf") << false;
    // An overlong two-byte form of "/": not valid, and it must not turn into a separator.
    QTest::newRow("overlong slash") << QByteArray("/a\xc0\xaf""b") << false;
    QTest::newRow("encoded surrogate") << QByteArray("/\xed\xa0\x80") << false;
    QTest::newRow("past U+10FFFF") << QByteArray("/\xf4\x90\x80\x80") << false;
    QTest::newRow("cut sequence at the end") << QByteArray("/a\xe2\x82") << false;
    // Invalid bytes around a valid four-byte character; the valid part must not shift or swallow a
    // neighbour.
    QTest::newRow("valid after invalid") << QByteArray("\xff\xf0\x9f\x98\x80\xfe") << false;
    QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf/a") << true;
    // The length 7 keeps the NUL and the "c"; the row shows control characters and NUL go through
    // unchanged.
    QTest::newRow("tab and NUL") << QByteArray("/a\tb\0c", 7) << true;
}

void TestFileSystem::pathBytesRoundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, utf8);
    // PathFromBytes and PathToBytes must be exact inverses for any bytes, valid or not.
    const QString text = PathFromBytes(bytes);
    QCOMPARE(PathToBytes(text), bytes);
    if (utf8) {
        // For valid UTF-8 the text has as many characters as Qt's own decoding gives, plus one
        // when the bytes start with a byte-order mark, which PathFromBytes keeps as a character
        // where that decoding gives one fewer.
        QCOMPARE(text.size(), QString::fromUtf8(bytes).size() + (bytes.startsWith("\xef\xbb\xbf") ? 1 : 0));
    } else {
        // Nothing is replaced: a saved path is the path that was read.
        QVERIFY(!text.contains(QChar(QChar::ReplacementCharacter)));
    }
}

void TestFileSystem::namesThatAreNotUtf8()
{
    TestFiles files;
    LocalFileSystem fs;
    // The folder as raw bytes, so the names below can be joined to it without any decoding.
    const QByteArray folder = QFile::encodeName(files.path()) + '/';
    // A name holding one 0xE9 byte, not valid UTF-8.
    createRaw(folder + "caf\xe9.txt", "latin-1 name");
    // Names a lossy decoding would confuse it with.
    createRaw(folder + "caf?.txt", "question mark");
    // "?" and U+FFFD are what a lossy decoding would put for 0xE9, so these two names must not
    // collide with the first.
    createRaw(folder + "caf\xef\xbf\xbd.txt", "replacement character");

    std::vector<DirEntry> entries = fs.ListFolder(files.path());
    QStringList names;
    for (const DirEntry &e : entries)
        names << e.name;
    QCOMPARE(names.size(), 3);
    // The listing yields three distinct strings: no two names decoded to the same text.
    QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 3); // told apart
    const QString latin = PathFromBytes(folder + "caf\xe9.txt");
    // The name from the listing matches the one built from the raw bytes, so a listed name leads
    // back to the same file.
    QVERIFY(names.contains(FileSystem::GetFileName(latin)));

    const FileStat st = fs.stat(latin);
    QVERIFY(st.isFile());
    QCOMPARE(st.size, qint64(12));

    const QString copy = PathFromBytes(folder + "copie-\xe9.txt");
    // Copy, rename and delete all take non-UTF-8 names and must hit exactly the files with those
    // bytes, as readRaw checks on the bytes.
    fs.CopyFile(latin, copy);
    QCOMPARE(readRaw(folder + "copie-\xe9.txt"), QByteArray("latin-1 name"));
    fs.Rename(copy, PathFromBytes(folder + "moved-\xe9"));
    QCOMPARE(readRaw(folder + "moved-\xe9"), QByteArray("latin-1 name"));
    fs.DeleteFile(PathFromBytes(folder + "moved-\xe9"));
    QVERIFY(!fs.stat(PathFromBytes(folder + "moved-\xe9")).exists);
    // The two look-alike files are untouched by everything done to the Latin-1 ones.
    QCOMPARE(readRaw(folder + "caf?.txt"), QByteArray("question mark"));
    QCOMPARE(readRaw(folder + "caf\xef\xbf\xbd.txt"), QByteArray("replacement character"));
}

void TestFileSystem::replacingWriterSavesThroughLinks_data()
{
    // The link text: "ABS/" is replaced below by the absolute path of what follows it.
    QTest::addColumn<QString>("link");   // what the link holds
    QTest::addColumn<QString>("target"); // the file that gets the text
    QTest::newRow("absolute") << "ABS/real/t.syn" << "real/t.syn";
    QTest::newRow("relative") << "real/t.syn" << "real/t.syn";
    // chain.syn is itself a relative link to real/t.syn, so t.syn points at a link that points at
    // the file.
    QTest::newRow("link to a link") << "chain.syn" << "real/t.syn";
    // A link to a file that does not exist yet: the writer creates it at the link's target.
    QTest::newRow("dangling") << "real/new.syn" << "real/new.syn";
}

void TestFileSystem::replacingWriterSavesThroughLinks()
{
    QFETCH(QString, link);
    QFETCH(QString, target);
    TestFiles files;
    LocalFileSystem fs;
    files.create("real/t.syn", "old\r\n");
    ::chmod(QFile::encodeName(files.file("real/t.syn")).constData(), 0640);
    QVERIFY(QFile::link(QStringLiteral("real/t.syn"), files.file("chain.syn")));
    // Absolute rows link to the full path of the file; other rows keep the text as given, relative
    // to the scratch folder.
    const QString linkText = link.startsWith(QStringLiteral("ABS/")) ? files.file(link.mid(4)) : link;
    QVERIFY(QFile::link(linkText, files.file("t.syn")));

    // The replacing writer is given the link's path, not the file's.
    auto out = fs.CreateReplacingTextFile(files.file("t.syn"));
    out->writeLine(QStringLiteral("new"));
    out->close();

    // The link itself is still a link: the new text went to what it points at, not over the link.
    QVERIFY(QFileInfo(files.file("t.syn")).isSymLink());
    QCOMPARE(files.read(target), QByteArray("new\r\n"));
    QCOMPARE(files.read("t.syn"), QByteArray("new\r\n"));
    // When the existing file was replaced its mode is kept; when a new file was made, the old
    // real/t.syn is left as it was.
    if (target == u"real/t.syn")
        QCOMPARE(modeOf(files.file(target)), mode_t(0640));
    else
        QCOMPARE(files.read("real/t.syn"), QByteArray("old\r\n"));
    // No temporary file is left anywhere.
    QCOMPARE(QDir(files.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
    // In "real", t.syn alone, or t.syn and new.syn for the dangling row; again no temporary.
    QCOMPARE(QDir(files.file("real")).entryList(QDir::Files | QDir::Hidden).size(), target == u"real/t.syn" ? 1 : 2);
}

void TestFileSystem::replacingWriterRefusesReadOnly()
{
    TestFiles files;
    LocalFileSystem fs;
    const QString path = files.create("t.syn", "old\r\n");
    ::chmod(QFile::encodeName(path).constData(), 0444);
    // The refusal comes when the writer is opened, before any line is written.
    QCOMPARE(errorOf([&] { fs.CreateReplacingTextFile(path); }), 70);
    QCOMPARE(files.read("t.syn"), QByteArray("old\r\n"));
    // The file is unchanged and no temporary was left beside it.
    QCOMPARE(QDir(files.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

void TestFileSystem::readerErrors()
{
    TestFiles files;
    LocalFileSystem fs;
    // A missing file and a file in a missing folder give the same 53 when read, while a folder
    // where a file should be gives 75.
    QCOMPARE(errorOf([&] { fs.OpenTextReader(files.file("missing.syn")); }), 53);
    QCOMPARE(errorOf([&] { fs.OpenTextReader(files.makeFolder("folder.syn")); }), 75);
    QCOMPARE(errorOf([&] { fs.OpenTextReader(files.file("nofolder/x.syn")); }), 53);
}

void TestFileSystem::writerEndsLinesWithCrLf()
{
    TestFiles files;
    LocalFileSystem fs;
    const QString path = files.file("w.syn");
    auto out = fs.CreateTextFile(path);
    out->writeLine(QStringLiteral("[Files]"));
    // An accented line, to check the writer encodes text as UTF-8.
    out->writeLine(QString::fromUtf8("1>/d/é=/e/é"));
    out->close();
    // Each line ends with CR LF, the last one too.
    QCOMPARE(files.read(path), QByteArray("[Files]\r\n1>/d/\xc3\xa9=/e/\xc3\xa9\r\n"));

    // The append writer adds after what is there rather than replacing it.
    auto append = fs.OpenAppendTextFile(path);
    append->writeLine(QStringLiteral("more"));
    append->close();
    QVERIFY(files.read(path).endsWith("more\r\n"));

    // A file in a folder that does not exist gives 76.
    QCOMPARE(errorOf([&] { fs.CreateTextFile(files.file("none/x.syn")); }), 76);
    // With the second argument false an existing file is not overwritten, and the call throws 58.
    QCOMPARE(errorOf([&] { fs.CreateTextFile(path, false); }), 58);
}

void TestFileSystem::replacingWriter()
{
    TestFiles files;
    LocalFileSystem fs;
    const QString path = files.create("t.syn", "old\r\n");
    ::chmod(QFile::encodeName(path).constData(), 0640);
    {
        // Dropped without close: the old file stays and no temporary is left.
        auto out = fs.CreateReplacingTextFile(path);
        out->writeLine(QStringLiteral("new"));
    }
    // Dropping a replacing writer unclosed throws nothing away but its own temporary: the old file
    // stays whole.
    QCOMPARE(files.read(path), QByteArray("old\r\n"));
    QCOMPARE(QDir(files.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"t.syn"});

    auto out = fs.CreateReplacingTextFile(path);
    out->writeLine(QStringLiteral("new"));
    // Before close the old text is still in place: the new one takes its place only at close.
    QCOMPARE(files.read(path), QByteArray("old\r\n"));
    out->close();
    QCOMPARE(files.read(path), QByteArray("new\r\n"));
    // The 0640 set above is kept across the replacement.
    QCOMPARE(modeOf(path), mode_t(0640));
    QCOMPARE(QDir(files.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"t.syn"});

    // A folder in the file's place gives 75, a missing parent folder 76, as with the other
    // writers.
    QCOMPARE(errorOf([&] { fs.CreateReplacingTextFile(files.makeFolder("dir.syn")); }), 75);
    QCOMPARE(errorOf([&] { fs.CreateReplacingTextFile(files.file("none/x.syn")); }), 76);
}

void TestFileSystem::copyFile()
{
    TestFiles files;
    LocalFileSystem fs;
    // A time with nanoseconds, to check the copy keeps them.
    const qint64 t = 1600000000987654321LL;
    const QString from = files.create("src/a.bin", QByteArray(100000, 'a'), t);
    ::chmod(QFile::encodeName(from).constData(), 0754);
    // The target exists already, so the copy replaces rather than creates it.
    const QString to = files.create("dst/a.bin", "old target");

    fs.CopyFile(from, to);
    QCOMPARE(files.read(to), QByteArray(100000, 'a'));
    // The target takes the source's modification time to the nanosecond.
    QCOMPARE(mtimeNsOf(fs.stat(to)), t);
    QCOMPARE(modeOf(to), mode_t(0754));
    // Only the target in its folder: the temporary used for the copy is gone.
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
    // Read-only target in its own folder: the copy must refuse it rather than force it.
    const QString protectedTarget = files.create("ro/a.txt", "kept");
    ::chmod(QFile::encodeName(protectedTarget).constData(), 0444);

    // 70 for the read-only target, and its content is kept.
    QCOMPARE(errorOf([&] { fs.CopyFile(from, protectedTarget); }), 70);
    QCOMPARE(files.read(protectedTarget), QByteArray("kept"));
    // Each refusal has its own number: 53 for a missing source, 76 for a missing target folder, 75
    // for a folder as target or as source.
    QCOMPARE(errorOf([&] { fs.CopyFile(files.file("missing"), files.file("x")); }), 53);
    QCOMPARE(errorOf([&] { fs.CopyFile(from, files.file("nofolder/a.txt")); }), 76);
    QCOMPARE(errorOf([&] { fs.CopyFile(from, files.makeFolder("isdir")); }), 75);
    QCOMPARE(errorOf([&] { fs.CopyFile(files.makeFolder("srcdir"), files.file("y")); }), 75);
    const QString existing = files.create("b.txt", "b");
    // With overwrite false an existing target gives 58 and keeps its content.
    QCOMPARE(errorOf([&] { fs.CopyFile(from, existing, false); }), 58);
    QCOMPARE(files.read(existing), QByteArray("b"));
}

void TestFileSystem::copyRefusesWhatIsNotAFile_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    // Each row names a source and a target the copy must refuse, none of which is a plain regular
    // file under a plain name.
    QTest::newRow("pipe as source") << "fifo" << "dst/a";
    // A link to /dev/zero, which would read forever if copied.
    QTest::newRow("device through a link as source") << "zero-link" << "dst/a";
    QTest::newRow("folder as source") << "folder" << "dst/a";
    // A link as target: the copy must not write through it to "pointee", nor replace the link.
    QTest::newRow("link as target") << "src" << "link";
    QTest::newRow("link to a read-only file as target") << "src" << "ro-link";
    QTest::newRow("dangling link as target") << "src" << "dangling";
    QTest::newRow("pipe as target") << "src" << "fifo";
    QTest::newRow("folder as target") << "src" << "folder";
    QTest::newRow("root as target") << "src" << "/";
    // A path ending in a separator has no file name to write.
    QTest::newRow("target without a name") << "src" << "dst/";
}

void TestFileSystem::copyRefusesWhatIsNotAFile()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    TestFiles files;
    LocalFileSystem fs;
    files.create("src", "new content");
    files.create("pointee", "old content");
    files.create("ro-pointee", "protected");
    ::chmod(QFile::encodeName(files.file("ro-pointee")).constData(), 0444);
    files.makeFolder("dst");
    files.makeFolder("folder");
    QVERIFY(::mkfifo(QFile::encodeName(files.file("fifo")).constData(), 0644) == 0);
    QVERIFY(QFile::link("/dev/zero", files.file("zero-link")));
    QVERIFY(QFile::link(files.file("pointee"), files.file("link")));
    QVERIFY(QFile::link(files.file("ro-pointee"), files.file("ro-link")));
    QVERIFY(QFile::link(files.file("nowhere"), files.file("dangling")));
    // Every name in the scratch folder before the copy, to check afterwards that nothing was added
    // or removed.
    const QStringList before = namesIn(files.path());

    const QString from = files.file(source);
    // "/" is taken as given; every other target is relative to the scratch folder.
    const QString to = target.startsWith(u'/') ? target : files.file(target);
    QString reason;
    try {
        fs.CopyFile(from, to);
    } catch (const NumberedError &e) {
        QCOMPARE(e.number(), 75);
        reason = e.reason();
    }
    QVERIFY(!reason.isEmpty());

    // Nothing changed anywhere: no file, no temporary, links still links.
    QCOMPARE(namesIn(files.path()), before);
    QVERIFY(namesIn(files.file("dst")).isEmpty());
    QCOMPARE(files.read("pointee"), QByteArray("old content"));
    QCOMPARE(files.read("ro-pointee"), QByteArray("protected"));
    QCOMPARE(modeOf(files.file("ro-pointee")), mode_t(0444));
    // Both links still point at the same paths, so neither was replaced by a file.
    QCOMPARE(linkTarget(files.file("link")), files.file("pointee").toUtf8());
    QCOMPARE(linkTarget(files.file("dangling")), files.file("nowhere").toUtf8());
    struct stat st;
    QVERIFY(::lstat(QFile::encodeName(files.file("fifo")).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
    // Only regular files are files.
    QVERIFY(!fs.FileExists(files.file("fifo")));
    QVERIFY(!fs.FileExists(files.file("zero-link")));
    QVERIFY(fs.FileExists(files.file("link")));
}

void TestFileSystem::copyCarriesPermissionBitsAndOwner()
{
    TestFiles files;
    LocalFileSystem fs;
    const QString from = files.create("s/tool", "#!/bin/sh\n");
    // 06755: setuid and setgid as well as rwxr-xr-x.
    QVERIFY(::chmod(QFile::encodeName(from).constData(), 06755) == 0);
    const QString to = files.create("t/tool", "old");
    // Only root can give a file to another owner.
    const bool root = ::geteuid() == 0;
    // As root, the replaced target belongs to a user who must keep it.
    if (root)
        QVERIFY(::chown(QFile::encodeName(to).constData(), 4321, 4322) == 0);

    fs.CopyFile(from, to);
    QCOMPARE(files.read(to), QByteArray("#!/bin/sh\n"));
    // The setuid and setgid bits (06000) are dropped; 06755 gives 0755.
    QCOMPARE(modeOf(to), mode_t(0755)); // never setuid or setgid
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(to).constData(), &st) == 0);
    if (root) {
        // The replaced target keeps its owner and group, not root's.
        QCOMPARE(st.st_uid, uid_t(4321));
        QCOMPARE(st.st_gid, gid_t(4322));
    }
    // A new target is the copier's.
    fs.CopyFile(from, files.file("t/new"));
    QVERIFY(::stat(QFile::encodeName(files.file("t/new")).constData(), &st) == 0);
    // A target that did not exist belongs to the user making the copy.
    QCOMPARE(st.st_uid, ::geteuid());
    QCOMPARE(modeOf(files.file("t/new")), mode_t(0755));
}

void TestFileSystem::copyLongNameAndStaleTemporaries()
{
    TestFiles files;
    LocalFileSystem fs;
    // 255 characters, the longest name many file systems take, so any temporary name the copy uses
    // must not be built by lengthening the target's.
    const QString longName = QString(255, u'n');
    const QString from = files.create("s/" + longName, "long");
    files.makeFolder("t");
    // Left by a killed copy: nobody holds it.
    files.create("t/.corvel-tmp-AbC123", "stale");
    // Being written by another copy right now: it holds the lock.
    const QString busy = files.create("t/.corvel-tmp-Busy99", "busy");
    // Held open with an exclusive flock, as a copy under way would hold its temporary; the cleaner
    // must pass it over.
    const int held = ::open(QFile::encodeName(busy).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(held >= 0);
    QVERIFY(::flock(held, LOCK_EX) == 0);
    // A user's own files that merely look alike stay too: another shape,
    // a file the template lists, another user's file.
    const QStringList kept{".corvel-tmp", ".corvel-tmp-AbC12", ".corvel-tmp-AbC1234", ".corvel-tmp-AbC-12",
                           ".corvel-tmp-Listed"};
    for (const QString &name : kept)
        files.create("t/" + name, "mine");
    const QString listed = files.file("t/.corvel-tmp-Listed");
    const bool root = ::geteuid() == 0;
    if (root) {
        // Root only: a temporary-shaped file owned by another user stays.
        files.create("t/.corvel-tmp-Theirs", "theirs");
        QVERIFY(::chown(QFile::encodeName(files.file("t/.corvel-tmp-Theirs")).constData(), 4321, 4321) == 0);
    }
    // The template's listed paths are given through a callback that visits each; here only
    // "listed" is in it.
    fs.setListedPaths([&](const auto &visit) { visit(listed); });

    // Copying into "t" cleans stale temporaries there as part of the copy.
    fs.CopyFile(from, files.file("t/" + longName));
    ::close(held);
    QCOMPARE(files.read("t/" + longName), QByteArray("long"));
    // Everything made above survives but the stale file, plus the new long-named copy.
    QStringList expected = kept;
    expected << ".corvel-tmp-Busy99" << longName;
    if (root)
        expected << ".corvel-tmp-Theirs";
    expected.sort();
    QStringList names = namesIn(files.file("t"));
    names.sort();
    QCOMPARE(names, expected);
}

// A run's own copies written ahead sit beside their targets, locked: the
// cleaner passes them over without looking through the template's every
// path (which a large template pays in seconds, folder after folder).
void TestFileSystem::liveCopiesCostTheCleanerNoLookThroughTheTemplate()
{
    TestFiles files;
    LocalFileSystem fs;
    const QString from = files.create("s/a", "new");
    const QString busy = files.create("t/.corvel-tmp-Busy99", "busy");
    const int held = ::open(QFile::encodeName(busy).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(held >= 0);
    QVERIFY(::flock(held, LOCK_EX) == 0);
    // Counts how many times the cleaner walked the template's listed paths.
    int looks = 0;
    fs.setListedPaths([&](const auto &visit) {
        ++looks;
        visit(from);
    });
    fs.CopyFile(from, files.file("t/a"));
    // With only a locked temporary beside the target, the copy never walked the template.
    QCOMPARE(looks, 0);
    // A stale one is checked against the template once, and goes.
    files.create("t/.corvel-tmp-AbC123", "stale");
    // An unlocked one in the expected shape makes the cleaner check the template once before
    // removing it.
    fs.removeStaleTemporaries({files.file("t")});
    QCOMPARE(looks, 1);
    ::close(held);
    // The stale file is gone, the locked one and the target stay.
    QCOMPARE(namesIn(files.file("t")), (QStringList{".corvel-tmp-Busy99", "a"}));
}

void TestFileSystem::copyInterruptedLeavesNothing()
{
    TestFiles files;
    LocalFileSystem fs;
    // 20 MiB, so the copy needs many chunks and the interrupt can come between them.
    const QString from = files.create("s/big", QByteArray(20 << 20, 'b'));
    const QString to = files.create("t/big", "old");
    int asked = 0;
    // The interrupt is asked before each chunk; the second time it answers true, once the first
    // chunk is written.
    fs.setCopyInterrupt([&] { return ++asked == 2; }); // after the first chunk
    bool interrupted = false;
    try {
        fs.CopyFile(from, to);
    } catch (const CopyInterrupted &) {
        interrupted = true;
    }
    QVERIFY(interrupted);
    // The target keeps its old bytes and no temporary is left beside it.
    QCOMPARE(files.read("t/big"), QByteArray("old"));
    QCOMPARE(namesIn(files.file("t")), QStringList{"big"});
}

void TestFileSystem::copyHoldsOnlyIfNothingChangedMeanwhile_data()
{
    QTest::addColumn<bool>("targetThere");
    // Done at the second ask of the interrupt, after the first chunk, so the change falls in the
    // middle of the copy.
    QTest::addColumn<QString>("meanwhile"); // what happens after the first bytes are copied
    // The target's content after the copy; in every row but "nothing" the copy is refused and this
    // is what someone else left there.
    QTest::addColumn<QByteArray>("target"); // what the target holds afterwards
    QTest::newRow("nothing") << true << "" << QByteArray(1 << 20, 's');
    QTest::newRow("target edited") << true << "edit target" << QByteArray("edited");
    // The target does not exist at the start, and someone else makes it while the copy runs.
    QTest::newRow("target made by someone") << false << "make target" << QByteArray("someone's");
    QTest::newRow("target replaced by a rename") << true << "replace target" << QByteArray("saved by rename");
    // The source grows while being copied; the target keeps "old", since a mix of two versions is
    // never put in place.
    QTest::newRow("source written to") << true << "append to source" << QByteArray("old");
}

// Neither an edit made while a copy is under way nor a file made in the
// target's place is ever replaced, and no mix of two versions of the source
// is put in place.
void TestFileSystem::copyHoldsOnlyIfNothingChangedMeanwhile()
{
    QFETCH(bool, targetThere);
    QFETCH(QString, meanwhile);
    QFETCH(QByteArray, target);
    TestFiles files;
    LocalFileSystem fs;
    const QString from = files.create("s/a", QByteArray(1 << 20, 's'));
    QVERIFY(QDir().mkpath(files.file("t")));
    const QString to = files.file("t/a");
    if (targetThere)
        files.create("t/a", "old");
    int asked = 0;
    // Returns false every time, so the copy is never interrupted: the callback is used only to act
    // at the right moment.
    fs.setCopyInterrupt([&] {
        if (++asked != 2)
            return false;
        if (meanwhile == u"edit target") {
            QFile f(to);
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                f.write("edited");
        } else if (meanwhile == u"make target") {
            files.create("t/a", "someone's");
        } else if (meanwhile == u"replace target") {
            files.create("t/a.new", "saved by rename");
            ::rename(PathToBytes(files.file("t/a.new")).constData(), PathToBytes(to).constData());
        } else if (meanwhile == u"append to source") {
            QFile f(from);
            if (f.open(QIODevice::Append))
                f.write("more");
        }
        return false;
    });
    QString refused;
    try {
        fs.CopyFile(from, to);
    } catch (const NumberedError &e) {
        refused = e.reason();
    }
    // Every change in the middle gives the same reason; no change gives no refusal.
    QCOMPARE(refused, meanwhile.isEmpty() ? QString() : FileSystem::ChangedMeanwhileReason());
    QCOMPARE(files.read("t/a"), target);
    // Refused or not, no temporary stays in the target's folder.
    QCOMPARE(namesIn(files.file("t")), QStringList{"a"}); // no temporary left
}

void TestFileSystem::copyHashesTheBytesItWrote_data()
{
    // How the copy writes its bytes: through a temporary, from a copy written ahead, or in place.
    QTest::addColumn<QString>("way");
    QTest::addColumn<int>("size");
    QTest::newRow("small") << "temporary" << 5;
    QTest::newRow("empty") << "temporary" << 0;
    // 3 MiB plus 5 bytes, read in several pieces, so the hash must run across pieces.
    QTest::newRow("read in several pieces") << "temporary" << (3 << 20) + 5;
    QTest::newRow("written ahead") << "ahead" << 100'000;
    QTest::newRow("written in place") << "in place" << 100'000;
}

// The hash a copy gives is that of the bytes now in both files, whichever
// way it wrote them, and the same as reading either file gives.
void TestFileSystem::copyHashesTheBytesItWrote()
{
    QFETCH(QString, way);
    QFETCH(int, size);
    TestFiles files;
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 131) ^ (i >> 9));
    const QString from = files.create("s/a", bytes);
    const QString to = files.create("t/a", "old");
    // ClosedFolderFileSystem for "in place", since its folders take no temporary and the copy
    // writes the target itself.
    std::unique_ptr<LocalFileSystem> fs = way == u"in place" ? std::make_unique<ClosedFolderFileSystem>()
                                                             : std::make_unique<LocalFileSystem>();
    if (way == u"ahead") {
        // Offers item 1 to be written ahead; the wait is until its temporary sits beside the
        // target, so the copy uses what was written ahead.
        fs->offerCopy(1, from, to, size);
        QTRY_COMPARE(namesIn(files.file("t")).size(), 2);
    }
    quint64 hash = 0;
    // Overwrite on, and the hash of the bytes written given back through `hash`.
    fs->CopyFile(from, to, true, &hash);
    QCOMPARE(files.read("t/a"), bytes);
    // Even for an empty file the hash is nonzero, so 0 can stand for "no hash".
    QVERIFY(hash != 0);
    // The hash given by the copy matches reading either file afterwards.
    QCOMPARE(fs->HashContent(to), hash);
    QCOMPARE(fs->HashContent(from), hash);
    quint64 compared = 0;
    // SameContent gives true and the hash it computed, which is the same one.
    QVERIFY(fs->SameContent(from, to, &compared));
    QCOMPARE(compared, hash);
    // Other bytes, other hash.
    files.create("t/a", bytes + 'x');
    QVERIFY(fs->HashContent(to) != hash);
    QVERIFY(!fs->SameContent(from, to, &compared));
    // A path that does not exist hashes to 0.
    QCOMPARE(fs->HashContent(files.file("nothing")), quint64(0));
}

void TestFileSystem::copyInPlaceWhenFolderRefusesTemporary()
{
    TestFiles files;
    ClosedFolderFileSystem fs;
    // The source's time, to check the in-place target takes it.
    const qint64 t = 1600000000000000000LL;
    const QString from = files.create("s/a", "new and longer", t);
    // The old content is longer than the new, so any bytes past the new end must be cut off.
    const QString to = files.create("t/a", "old content that is longer still");
    struct stat before, after;
    QVERIFY(::stat(QFile::encodeName(to).constData(), &before) == 0);

    fs.CopyFile(from, to);
    QCOMPARE(files.read("t/a"), QByteArray("new and longer"));
    QCOMPARE(mtimeNsOf(fs.stat(to)), t);
    QVERIFY(::stat(QFile::encodeName(to).constData(), &after) == 0);
    // The same inode: the target was written in place, not replaced.
    QCOMPARE(after.st_ino, before.st_ino); // the file itself was written
    QCOMPARE(namesIn(files.file("t")), QStringList{"a"});
    // Without a file to write in place, the folder's refusal stands.
    QCOMPARE(errorOf([&] { fs.CopyFile(from, files.file("t/b")); }), 70);
    QCOMPARE(namesIn(files.file("t")), QStringList{"a"});
}

void TestFileSystem::inPlaceWriteCutShortReadsAsTorn_data()
{
    // The error the copy fails with, or 0 for an interruption.
    QTest::addColumn<int>("err"); // 0: the copy is interrupted
    QTest::newRow("interrupted") << 0;
    QTest::newRow("disk full half-way") << ENOSPC;
}

void TestFileSystem::inPlaceWriteCutShortReadsAsTorn()
{
    QFETCH(int, err);
    TestFiles files;
    // Where the in-place writer keeps its notes of files it left torn; a new LocalFileSystem given
    // the same folder reads them.
    const QString notes = files.file("state/in-place");
    ClosedFolderFileSystem fs(notes);
    const QByteArray data(3 << 20, 's');
    const QString from = files.create("s/a", data, 1600000000000000000LL);
    const QString to = files.create("t/a", "the old target, whole", 1500000000000000000LL);
    if (err)
        fs.failCopiesAfter(4096, err);
    else
        fs.setCopyInterrupt([asked = 0]() mutable { return ++asked == 2; });
    bool failed = false;
    try {
        fs.CopyFile(from, to);
    } catch (const NumberedError &) {
        failed = true;
    } catch (const CopyInterrupted &) {
        failed = true;
    }
    QVERIFY(failed);
    // Written since, yet older than any file: never the newer side. So too
    // for a later run, which is another process.
    for (LocalFileSystem *reader : {static_cast<LocalFileSystem *>(&fs), new LocalFileSystem(notes)}) {
        const FileStat torn = reader->stat(to);
        QVERIFY(torn.torn);
        // A torn file reports TornTime, older than anything real, so no comparison of times ever
        // takes it for the newer side.
        QCOMPARE(torn.mtimeSec, TornTime);
        // The source is always ahead of the torn target, whatever times the two had.
        QVERIFY(ModifiedAheadNs(reader->stat(from), torn) > 0);
        QVERIFY(!reader->stat(from).torn);
        // Only the reader made with new is deleted; `fs` lives on the stack.
        if (reader != &fs)
            delete reader;
    }
    // Written whole at last: the note goes, in this process and the next.
    fs.failCopiesAfter(-1, 0);
    fs.setCopyInterrupt({});
    // A whole copy in place takes away the mark for this file system and for a fresh one, and
    // leaves the notes folder empty.
    fs.CopyFile(from, to);
    QCOMPARE(files.read("t/a"), data);
    QVERIFY(!fs.stat(to).torn);
    QVERIFY(!LocalFileSystem(notes).stat(to).torn);
    QCOMPARE(namesIn(notes), QStringList{});
}

void TestFileSystem::tornFileKnownToEveryLaterRun_data()
{
    // Where the torn file lives: the scratch folder, or a tmpfs as a second file system.
    QTest::addColumn<QString>("where"); // the test's own folder, or a tmpfs
    // What the later run has: the same notes, a notes folder of its own, or the same notes after
    // the file's sticky bit was taken away.
    QTest::addColumn<QString>("later"); // what the later run has of the note
    // Two places times three cases: six rows.
    for (const char *where : {"here", "tmpfs"}) {
        QTest::addRow("%s: the same notes", where) << where << "same notes";
        QTest::addRow("%s: another state folder", where) << where << "other notes";
        QTest::addRow("%s: its sticky bit taken away", where) << where << "chmod";
    }
}

// Another user's run, root's, a timer's: their notes are not these, yet
// the torn file is known by the mark on itself.
void TestFileSystem::tornFileKnownToEveryLaterRun()
{
    QFETCH(QString, where);
    QFETCH(QString, later);
    TestFiles files;
    std::unique_ptr<QTemporaryDir> tmpfs;
    QString folder = files.path();
    if (where == u"tmpfs") {
        // A tmpfs on another device; the row is skipped where none is to be had.
        tmpfs = secondFileSystem(files.path());
        if (!tmpfs)
            QSKIP("no second writable file system at /dev/shm");
        folder = tmpfs->path();
    }
    // Where user attributes are not taken, the sticky bit is the only mark on a torn file, and the
    // chmod below would take it away.
    if (later == u"chmod" && !userAttributes(folder))
        QSKIP("no user extended attributes here: the sticky bit alone marks a torn file");
    const QString notes = files.file("state/in-place");
    ClosedFolderFileSystem fs(notes);
    const QByteArray data(3 << 20, 's');
    const QString from = files.create("s/a", data, 1600000000000000000LL);
    // The target sits directly in the chosen folder, which may be outside the scratch folder.
    const QString to = folder + QStringLiteral("/a");
    // createRaw because the folder may not belong to TestFiles.
    createRaw(QFile::encodeName(to), "the old target, whole");
    TestFiles::setMtime(to, 1500000000000000000LL);
    tearInPlace(fs, from, to);
    if (later == u"chmod")
        QVERIFY(::chmod(QFile::encodeName(to).constData(), 0644) == 0);

    // Another notes folder holds nothing about this file, so only the mark on the file can tell.
    LocalFileSystem reader(later == u"other notes" ? files.file("other-state/in-place") : notes);
    const FileStat torn = reader.stat(to);
    QVERIFY(torn.torn);
    QCOMPARE(torn.mtimeSec, TornTime);
    // Never a copy source, whatever its caller read before.
    QCOMPARE(copyOutcome(reader, to, from), FileSystem::TornReason());
    QCOMPARE(files.read(from), data);
    QCOMPARE(namesIn(files.file("s")), QStringList{"a"});
}

void TestFileSystem::fileWrittenWholeIsNotTorn_data()
{
    QTest::addColumn<QString>("how");
    // The torn file is removed and a new one made at its path, which may get the same inode
    // number.
    QTest::newRow("a new file at its path, under the same inode number") << "new file";
    QTest::newRow("replaced by a copy") << "copy";
    QTest::newRow("written whole in place") << "in place";
    QTest::newRow("written whole, then given a sticky bit of the user's") << "sticky";
}

void TestFileSystem::fileWrittenWholeIsNotTorn()
{
    QFETCH(QString, how);
    TestFiles files;
    if (how == u"sticky" && !userAttributes(files.path()))
        QSKIP("no user extended attributes here: a sticky bit alone marks a torn file");
    const QString notes = files.file("state/in-place");
    ClosedFolderFileSystem fs(notes);
    const QByteArray data(3 << 20, 's');
    const QString from = files.create("s/a", data, 1600000000000000000LL);
    ::chmod(QFile::encodeName(from).constData(), 0640);
    const QString to = files.create("t/a", "the old target, whole", 1500000000000000000LL);
    tearInPlace(fs, from, to);
    QVERIFY(fs.stat(to).torn);
    // One note for the torn file.
    QCOMPARE(namesIn(notes).size(), 1);

    struct stat st;
    if (how == u"new file") {
        // A file system that hands the inode number on (ext4 does): the
        // note now names the new file's identity.
        QVERIFY(::unlink(QFile::encodeName(to).constData()) == 0);
        files.create("t/a", "a new file, whole", 1700000000000000000LL);
        // The new file's identity as device and inode.
        QVERIFY(::stat(QFile::encodeName(to).constData(), &st) == 0);
        const QString reused = QStringLiteral("%1-%2").arg(st.st_dev).arg(st.st_ino);
        // Notes are named "<device>-<inode>"; where the file system did not reuse the inode
        // number, the note is renamed to the new file's identity so it names the new file, as on a
        // file system that hands the inode on.
        if (namesIn(notes) != QStringList{reused})
            QVERIFY(QFile::rename(notes + u'/' + namesIn(notes).value(0), notes + u'/' + reused));
    } else if (how == u"copy") {
        // A plain LocalFileSystem replaces the target with a new file through a temporary.
        LocalFileSystem(notes).CopyFile(from, to);
    } else {
        // The in-place writer writes the target whole over its torn state, which takes away its
        // note.
        fs.CopyFile(from, to);
        QCOMPARE(files.read("t/a"), data);
        QCOMPARE(namesIn(notes), QStringList());
        if (how == u"sticky")
            QVERIFY(::chmod(QFile::encodeName(to).constData(), 01640) == 0);
    }
    // Neither this file system nor a fresh one over the same notes reports the file torn.
    for (LocalFileSystem *reader : {static_cast<LocalFileSystem *>(&fs), new LocalFileSystem(notes)}) {
        QVERIFY(!reader->stat(to).torn);
        if (reader != &fs)
            delete reader;
    }
    // No mark left on it: it is a copy source again, for everyone.
    QVERIFY(::stat(QFile::encodeName(to).constData(), &st) == 0);
    // The new file has the 0644 TestFiles gives it, the sticky row keeps 01640, and the other rows
    // carry the source's 0640 with no sticky bit left.
    QCOMPARE(st.st_mode & 07777, how == u"new file" ? mode_t(0644) : how == u"sticky" ? mode_t(01640) : mode_t(0640));
    QVERIFY(!hasTornAttribute(to));
    // A notes folder that never held anything: only a mark still on the file could make it torn.
    LocalFileSystem other(files.file("other-state"));
    QVERIFY(!other.stat(to).torn);
    // It is accepted as a copy source again.
    QCOMPARE(copyOutcome(other, to, files.file("s/b")), QStringLiteral("copied"));
}

// A disk not mounted, or a folder moved away for a while: the note waits.
// Only a file gone from a folder that is there takes its note along.
void TestFileSystem::noteOutlivesAFileOutOfReach()
{
    TestFiles files;
    const QString notes = files.file("state/in-place");
    ClosedFolderFileSystem fs(notes);
    const QString from = files.create("s/a", QByteArray(3 << 20, 's'));
    const QString to = files.create("t/deep/a", "old");
    tearInPlace(fs, from, to);
    QCOMPARE(namesIn(notes).size(), 1);

    // The folder holding the torn file is moved away, as a disk unmounted would take it.
    QVERIFY(QDir().rename(files.file("t/deep"), files.file("t/away")));
    // Any stat reads the notes; the note for a file in a folder that is not there must stay.
    QVERIFY(!LocalFileSystem(notes).stat(from).torn); // any stat reads the notes
    QCOMPARE(namesIn(notes).size(), 1);
    QVERIFY(QDir().rename(files.file("t/away"), files.file("t/deep")));
    // Once the folder is back the file is torn again.
    QVERIFY(LocalFileSystem(notes).stat(to).torn);

    // The file removed from a folder that is there: the next reading of the notes drops its note.
    QVERIFY(QFile::remove(to));
    QVERIFY(!LocalFileSystem(notes).stat(from).torn);
    QCOMPARE(namesIn(notes), QStringList());
}

void TestFileSystem::inPlaceWriteCountsTheKeptCopy_data()
{
    QTest::addColumn<bool>("keep");
    // The free space the file system reports, in KiB.
    QTest::addColumn<int>("freeKiB");
    QTest::addColumn<bool>("written");
    // 64 KiB written over by 96 KiB: 32 KiB more, and 64 KiB (and a block
    // for its info file) for the copy kept in the trash.
    QTest::newRow("no copy kept: it fits") << false << 40 << true;
    QTest::newRow("no copy kept: it does not fit") << false << 28 << false;
    // With a kept copy, 32 + 64 + 4 = 100 KiB is needed: 40 does not fit, 120 does.
    QTest::newRow("the kept copy would not fit") << true << 40 << false;
    QTest::newRow("it fits with the kept copy") << true << 120 << true;
}

void TestFileSystem::inPlaceWriteCountsTheKeptCopy()
{
    QFETCH(bool, keep);
    QFETCH(int, freeKiB);
    QFETCH(bool, written);
    TestFiles files;
    // The home trash goes under "data/Trash" in the scratch folder.
    qputenv("XDG_DATA_HOME", QFile::encodeName(files.file("data")));
    const QString notes = files.file("state/in-place");
    ClosedFolderFileSystem fs(notes);
    fs.setKeepReplaced(keep);
    const QByteArray data(96 << 10, 'n'), old(64 << 10, 'o');
    const QString from = files.create("s/a", data, 1600000000000000000LL);
    const QString to = files.create("t/a", old, 1500000000000000000LL);
    struct statvfs room;
    QVERIFY(::statvfs(QFile::encodeName(to).constData(), &room) == 0);
    // The 4 KiB block of the info file is counted in the rows, so other block sizes give other
    // numbers.
    if (room.f_frsize != 4096)
        QSKIP("the sizes here are in blocks of 4 KiB");
    // The free space is taken from this number rather than from the disk.
    fs.reportFreeBytes(qint64(freeKiB) << 10);

    const int error = errorOf([&] { fs.CopyFile(from, to); });
    const QString trash = files.file("data/Trash/files");
    if (written) {
        QCOMPARE(error, 0);
        QCOMPARE(files.read(to), data);
        QCOMPARE(namesIn(trash), keep ? QStringList{"a"} : QStringList());
    } else {
        // Refused before the first byte: the file whole, not torn, no copy
        // of it left in the trash to fill the disk for the next run.
        QCOMPARE(error, 61);
        QCOMPARE(files.read(to), old);
        QVERIFY(!fs.stat(to).torn);
        QCOMPARE(namesIn(trash), QStringList());
        QCOMPARE(namesIn(files.file("data/Trash/info")), QStringList());
    }
    QCOMPARE(namesIn(notes), QStringList());
    // Unset before returning, so later tests use the real data folder.
    qunsetenv("XDG_DATA_HOME");
}

// Root is let in everywhere: it looks as a user without rights would.
void TestFileSystem::folderThatMayNotBeEnteredIsNoAbsence()
{
    // A QTemporaryDir of its own, since its mode is changed below.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString open = dir.filePath("open"), closed = dir.filePath("closed");
    QVERIFY(QDir().mkpath(open) && QDir().mkpath(closed));
    // An empty file in each folder, made before access to "closed" is taken away.
    QFile(open + "/a").open(QIODevice::WriteOnly);
    QFile(closed + "/a").open(QIODevice::WriteOnly);
    // Others may pass through the top folder but not list it.
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0711) == 0);
    QVERIFY(::chmod(QFile::encodeName(closed).constData(), 0700) == 0);
    const bool root = ::geteuid() == 0;
    if (!root)
        QVERIFY(::chmod(QFile::encodeName(closed).constData(), 0) == 0);
    LocalFileSystem fs(dir.filePath("state"));
    FileStat opened, denied, missing;
    if (root)
        ::setfsuid(65534);
    opened = fs.stat(open + "/a");
    denied = fs.stat(closed + "/a");
    missing = fs.stat(open + "/none");
    if (root)
        ::setfsuid(0);
    ::chmod(QFile::encodeName(closed).constData(), 0700);
    // The scratch folder may itself be out of reach for that other user; then nothing here says
    // anything.
    if (!opened.isFile())
        QSKIP("the test's folder is out of reach for a user without rights");
    // A file behind a folder that may not be entered is reported as denied, not as absent.
    QVERIFY(!denied.exists);
    QVERIFY(denied.denied);
    QVERIFY(!missing.exists);
    // A file that is absent in a reachable folder is not denied.
    QVERIFY(!missing.denied);
    QVERIFY(!opened.denied);
}

// Records the folders whose entries are synced.
class SyncRecordingFileSystem : public LocalFileSystem
{
public:
    QStringList synced;

protected:
    // Records each folder synced, then syncs as LocalFileSystem does.
    void syncFolderEntries(const QByteArray &folder) override
    {
        synced << QString::fromUtf8(folder);
        LocalFileSystem::syncFolderEntries(folder);
    }
};

void TestFileSystem::syncedCopyReachesTheDiskWithItsNewFolders()
{
    TestFiles files;
    SyncRecordingFileSystem fs;
    // Copies are synced to the disk, along with the folders that hold them.
    fs.setSyncCopies(true);
    const QString from = files.create("s/a", "data");
    files.makeFolder("t");
    fs.CreateFolder(files.file("t/x"));
    fs.CreateFolder(files.file("t/x/y"));
    // The copy goes into t/x/y, whose parts x and y were made within this run.
    fs.CopyFile(from, files.file("t/x/y/a"));
    // Up to the folder that existed: a power loss cannot take the new file
    // with a folder that was never on the disk.
    QCOMPARE(fs.synced, (QStringList{files.file("t"), files.file("t/x"), files.file("t/x/y")}));
}

// A file system without hard links (FAT), and one whose folders take no
// temporary file (copies in place).
class NoLinkFileSystem : public LocalFileSystem
{
protected:
    // Makes the copy behave as on a file system with no hard links.
    bool hardLinks() const override { return false; }
};

// A file system keeping replaced files that writes its copies as `kind`
// says: "fat" (no links), "in place" (notes in `notes`) or by link.
std::unique_ptr<LocalFileSystem> keepingFileSystem(const QString &kind, const QString &notes)
{
    // Anything but "fat" and "in place" gets a plain LocalFileSystem, which keeps a replaced file
    // by linking it.
    std::unique_ptr<LocalFileSystem> fs;
    if (kind == u"fat")
        fs = std::make_unique<NoLinkFileSystem>();
    else if (kind == u"in place")
        fs = std::make_unique<ClosedFolderFileSystem>(notes);
    else
        fs = std::make_unique<LocalFileSystem>();
    // Every file system made here keeps each file it replaces.
    fs->setKeepReplaced(true);
    return fs;
}

void TestFileSystem::replacedFileKeptInTheTrash_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("linked before the rename") << "link";
    QTest::newRow("no links: moved just before it") << "fat";
    QTest::newRow("written in place: its bytes copied") << "in place";
    // A file where the trash folder would be: nowhere to keep the old file, so nothing is
    // replaced.
    QTest::newRow("no trash to be had: nothing replaced") << "no trash";
}

void TestFileSystem::replacedFileKeptInTheTrash()
{
    QFETCH(QString, kind);
    TestFiles files;
    std::unique_ptr<LocalFileSystem> fs = keepingFileSystem(kind, files.file("notes"));
    const QString trash = files.file("data/Trash");
    // Set after the file system is made; it is read when a file is first kept.
    qputenv("XDG_DATA_HOME", QFile::encodeName(files.file("data")));
    if (kind == u"no trash")
        files.create("data/Trash", "a file where the trash would be");
    // A space and a percent sign, which must be percent-encoded in the info file.
    const QString from = files.create("s/a b%c", "new", 1600000000000000000LL);
    const QString to = files.create("t/a b%c", "old one", 1500000000000000000LL);

    if (kind == u"no trash") {
        // No trash: 75, the target whole, no temporary.
        QCOMPARE(errorOf([&] { fs->CopyFile(from, to); }), 75);
        QCOMPARE(files.read("t/a b%c"), QByteArray("old one"));
        QCOMPARE(namesIn(files.file("t")), QStringList{"a b%c"});
        return;
    }
    fs->CopyFile(from, to);
    // A second replacement under the same name, kept under a numbered name.
    files.create("s/a b%c", "newer", 1700000000000000000LL);
    fs->CopyFile(from, to);
    QCOMPARE(files.read("t/a b%c"), QByteArray("newer"));
    // Both replaced files, under names of their own, each with the info a
    // file manager restores it by.
    QCOMPARE(namesIn(trash + "/files"), (QStringList{"a b%c", "a b%c.2"}));
    QCOMPARE(files.read(trash + "/files/a b%c"), QByteArray("old one"));
    QCOMPARE(files.read(trash + "/files/a b%c.2"), QByteArray("new"));
    const QList<QByteArray> info = files.read(trash + "/info/a b%c.trashinfo").split('\n');
    QCOMPARE(info.value(0), QByteArray("[Trash Info]"));
    // "%" becomes "%25" before spaces become "%20"; the other order would turn every "%20" into
    // "%2520".
    QCOMPARE(info.value(1), "Path=" + QFile::encodeName(to).replace("%", "%25").replace(" ", "%20"));
    // When it was put there, in local time to the second.
    QVERIFY(info.value(2).startsWith("DeletionDate="));
    const QDateTime deleted = QDateTime::fromString(QString::fromLatin1(info.value(2).mid(13)), Qt::ISODate);
    // 13 is the length of "DeletionDate=", and 19 that of a time such as 2024-01-31T12:00:00, with
    // no zone.
    QVERIFY2(deleted.isValid() && info.value(2).size() == 13 + 19, info.value(2).constData());
    // Within two minutes of now.
    QVERIFY(qAbs(deleted.secsTo(QDateTime::currentDateTime())) < 120);
    QCOMPARE(namesIn(files.file("t")), QStringList{"a b%c"});
    qunsetenv("XDG_DATA_HOME");
}

void TestFileSystem::trashFullOfOneNameOrGoneMidRun()
{
    TestFiles files;
    qputenv("XDG_DATA_HOME", QFile::encodeName(files.file("data")));
    LocalFileSystem fs;
    fs.setKeepReplaced(true);
    const QString trash = files.file("data/Trash");
    const QString from = files.create("s/f", "new");
    // Every name a numbered search would try first is taken already.
    for (const char *taken : {"f", "f.2", "f.3", "f.4"}) {
        files.create(QStringLiteral("data/Trash/info/%1.trashinfo").arg(QLatin1String(taken)), "someone's");
        files.create(QStringLiteral("data/Trash/files/%1").arg(QLatin1String(taken)), "someone's");
    }
    files.create("t/f", "old 1");
    fs.CopyFile(from, files.file("t/f"));
    QStringList kept = namesIn(trash + "/files");
    // Four entries made here and one kept copy.
    QCOMPARE(kept.size(), 5);
    for (const char *taken : {"f", "f.2", "f.3", "f.4"})
        kept.removeAll(QLatin1String(taken));
    QCOMPARE(kept.size(), 1);
    // The kept copy has a numbered name other than the four taken.
    QVERIFY(kept[0].startsWith(QLatin1String("f.")));
    QCOMPARE(files.read(trash + "/files/" + kept[0]), QByteArray("old 1"));
    QVERIFY(QFile::exists(trash + "/info/" + kept[0] + ".trashinfo"));
    // The taken files are left as they were.
    QCOMPARE(files.read(trash + "/files/f"), QByteArray("someone's"));

    // The trash emptied by removing it while the run goes on: made anew.
    QVERIFY(QDir(trash).removeRecursively());
    files.create("t/f", "old 2");
    fs.CopyFile(from, files.file("t/f"));
    // The trash is made again, and the plain name is free once more.
    QCOMPARE(files.read(trash + "/files/f"), QByteArray("old 2"));
    QVERIFY(QFile::exists(trash + "/info/f.trashinfo"));
    QCOMPARE(files.read("t/f"), QByteArray("new"));
    qunsetenv("XDG_DATA_HOME");
}

void TestFileSystem::longNameKeptUnderAShorterOne_data()
{
    QTest::addColumn<QByteArray>("name");
    // Trash entry names, each no longer than 245 bytes, so that ".trashinfo" (10 bytes) fits
    // within 255.
    QTest::addColumn<QByteArray>("first");  // the trash entry of the first file replaced
    QTest::addColumn<QByteArray>("second"); // and of the next under that name
    const QByteArray euro("\xe2\x82\xac"); // three bytes
    // 241 + 4 = 245 bytes is kept as it is; the second takes ".2" and must lose two bytes: 239 + 4
    // + 2 = 245.
    QTest::newRow("245 bytes: as it is") << QByteArray(241, 'a') + ".txt" << QByteArray(241, 'a') + ".txt"
                                         << QByteArray(239, 'a') + ".txt.2";
    // 246 bytes is cut to 245, with ".txt" kept.
    QTest::newRow("246 bytes: cut, its extension kept") << QByteArray(242, 'a') + ".txt" << QByteArray(241, 'a') + ".txt"
                                                         << QByteArray(239, 'a') + ".txt.2";
    // 82 euro signs and ".md" make 249 bytes; 81 would make 246, so the cut falls at 80, 243
    // bytes, never inside a character.
    QTest::newRow("cut at a whole character") << euro.repeated(82) + ".md" << euro.repeated(80) + ".md"
                                              << euro.repeated(80) + ".md.2";
    // 250 bytes with no extension is cut to 245, and to 243 before ".2".
    QTest::newRow("no extension") << QByteArray(250, 'b') << QByteArray(245, 'b') << QByteArray(243, 'b') + ".2";
    // A 49-byte extension is cut like the rest: 200 + 1 + 44 = 245, and 42 before ".2".
    QTest::newRow("a long extension is cut as the rest")
        << QByteArray(200, 'c') + '.' + QByteArray(49, 'd') << QByteArray(200, 'c') + '.' + QByteArray(44, 'd')
        << QByteArray(200, 'c') + '.' + QByteArray(42, 'd') + ".2";
}

// A name of 246 bytes or more takes no ".trashinfo" after it: its trash
// entry is shorter, and its info file keeps the whole path.
void TestFileSystem::longNameKeptUnderAShorterOne()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    TestFiles files;
    qputenv("XDG_DATA_HOME", QFile::encodeName(files.file("data")));
    LocalFileSystem fs;
    fs.setKeepReplaced(true);
    const QString fileName = QString::fromUtf8(name);
    const QString from = files.create("s/" + fileName, "new");
    const QString to = files.create("t/" + fileName, "old");
    fs.CopyFile(from, to);
    files.create("s/" + fileName, "newer");
    fs.CopyFile(from, to);
    QCOMPARE(files.read(to), QByteArray("newer"));
    const QString trash = files.file("data/Trash");
    QStringList entries{QString::fromUtf8(first), QString::fromUtf8(second)};
    entries.sort();
    QCOMPARE(namesIn(trash + "/files"), entries);
    QCOMPARE(files.read(trash + "/files/" + QString::fromUtf8(first)), QByteArray("old"));
    QCOMPARE(files.read(trash + "/files/" + QString::fromUtf8(second)), QByteArray("new"));
    for (const QByteArray &entry : {first, second}) {
        const QByteArray info = files.read(trash + "/info/" + QString::fromUtf8(entry) + ".trashinfo");
        // The info file keeps the whole path, long name and all, whatever its entry was cut to.
        QCOMPARE(QByteArray::fromPercentEncoding(infoPath(info)), QFile::encodeName(to));
    }
    qunsetenv("XDG_DATA_HOME");
}

void TestFileSystem::replacedFileKeptAcrossMounts_data()
{
    QTest::addColumn<QString>("kind");    // how the target is written
    // "none", "sticky" or "plain" (a shared .Trash with or without 01777), "link" (a link to such
    // a folder) or "blocked" (a file where the mount's own trash would be made).
    QTest::addColumn<QString>("shared");  // what $topdir/.Trash is
    // The trash folder that must hold the file, relative to the scratch folder, with "%1" as the
    // user id.
    QTest::addColumn<QString>("trash");   // where it is kept ("%1": the user id)
    // True when Path= is written from the top of the mount, false when it is the whole path.
    QTest::addColumn<bool>("relative");   // its Path= from the top of the mount
    // The mount's own trash, a folder per user inside a shared .Trash, and the home trash.
    const QString own = "mnt/.Trash-%1", sharedOne = "mnt/.Trash/%1", home = "data/Trash";
    QTest::newRow("home trash across a bind mount: the mount's own") << "link" << "none" << own << true;
    QTest::newRow("an administrator's trash first") << "link" << "sticky" << sharedOne << true;
    QTest::newRow("a shared trash without the sticky bit: passed over") << "link" << "plain" << own << true;
    QTest::newRow("a shared trash that is a link: passed over") << "link" << "link" << own << true;
    QTest::newRow("no trash on that mount: a copy at home") << "link" << "blocked" << home << false;
    QTest::newRow("no links: moved into the mount's trash") << "fat" << "none" << own << true;
    QTest::newRow("written in place: copied into the mount's trash") << "in place" << "none" << own << true;
    QTest::newRow("written in place, no trash on that mount: copied home") << "in place" << "blocked" << home << false;
}

// The home trash is on the target's own file system but reached through
// another mount (a bind mount), where no link or rename reaches it.
void TestFileSystem::replacedFileKeptAcrossMounts()
{
    QFETCH(QString, kind);
    QFETCH(QString, shared);
    QFETCH(QString, trash);
    QFETCH(bool, relative);
    TestFiles files;
    qputenv("XDG_DATA_HOME", QFile::encodeName(files.file("data")));
    files.makeFolder("data");
    files.makeFolder("disk");
    files.makeFolder("mnt");
    // "disk" mounted again at "mnt": one file system seen through two mounts, where a link or
    // rename from one to the other fails.
    const BindMount mount(files.file("disk"), files.file("mnt"));
    if (!mount.isValid())
        QSKIP("no bind mount here (it takes root and a mount namespace of the test's own)");
    const QString uid = QString::number(::geteuid());
    if (shared == u"sticky" || shared == u"plain") {
        files.makeFolder("mnt/.Trash");
        // 01777 is the sticky folder a shared trash must be; 0777 is passed over.
        QVERIFY(::chmod(QFile::encodeName(files.file("mnt/.Trash")).constData(), shared == u"sticky" ? 01777 : 0777) == 0);
    } else if (shared == u"link") {
        files.makeFolder("elsewhere");
        QVERIFY(::chmod(QFile::encodeName(files.file("elsewhere")).constData(), 01777) == 0);
        // A shared trash that is a link is passed over even when what it points at is sticky.
        QVERIFY(QFile::link(files.file("elsewhere"), files.file("mnt/.Trash")));
    } else if (shared == u"blocked") {
        // A file where the mount's own trash would go: there is no trash on that mount.
        files.create("mnt/.Trash-" + uid, "a file where the mount's trash would be");
    }
    std::unique_ptr<LocalFileSystem> fs = keepingFileSystem(kind, files.file("notes"));
    const QString from = files.create("s/a b", "new");
    const QString to = files.create("mnt/sub/a b", "old one");

    fs->CopyFile(from, to);
    // Destroys the file system before the checks and before the mount goes at the end of the test.
    fs.reset(); // lets go of the trash folders before the mount goes
    QCOMPARE(files.read(to), QByteArray("new"));
    // "%1" in the row replaced by the user id.
    const QString kept = files.file(QString(trash).replace(QLatin1String("%1"), uid));
    QCOMPARE(namesIn(kept), (QStringList{"files", "info"}));
    QCOMPARE(namesIn(kept + "/files"), QStringList{"a b"});
    QCOMPARE(files.read(kept + "/files/a b"), QByteArray("old one"));
    const QByteArray info = files.read(kept + "/info/a b.trashinfo");
    // A trash on the mount writes Path= from the top of the mount, "sub/a%20b"; the home trash
    // writes the whole path.
    QCOMPARE(infoPath(info), relative ? QByteArray("sub/a%20b") : QFile::encodeName(to).replace(" ", "%20"));
    // When kept on the mount, nothing went to the home trash.
    if (trash != u"data/Trash")
        QCOMPARE(namesIn(files.file("data/Trash/files")), QStringList());
    QCOMPARE(namesIn(files.file("mnt/sub")), QStringList{"a b"});
    qunsetenv("XDG_DATA_HOME");
}

// Reports chosen owners, as a disk that keeps none would (FAT mounted for
// a user: every file is the mount's owner's, whoever made it).
class OwnersFileSystem : public LocalFileSystem
{
public:
    dev_t device = 0;
    // Which files on `device` report `owner`; 0 takes all of them.
    ino_t onlyInode = 0; // 0: every file on the device
    uid_t owner = 0;

protected:
    uid_t storedOwner(const struct ::stat &st) const override
    {
        // A file matching the device, and the inode when one is set, reports the chosen owner;
        // anything else reports its real one.
        if (st.st_dev == device && (onlyInode == 0 || st.st_ino == onlyInode))
            return owner;
        return st.st_uid;
    }
};

void TestFileSystem::keptOnADiskThatKeepsNoOwners_data()
{
    QTest::addColumn<bool>("everyFile");
    QTest::addColumn<bool>("kept");
    // Every file on the device reports the same other owner, as on a disk that keeps none; the
    // trash is used all the same.
    QTest::newRow("every file the mount's owner's: kept all the same") << true << true;
    // Only the trash folder reports another owner, so it looks like another user's folder and is
    // not used.
    QTest::newRow("another user's trash on a disk that keeps owners: not used") << false << false;
}

void TestFileSystem::keptOnADiskThatKeepsNoOwners()
{
    QFETCH(bool, everyFile);
    QFETCH(bool, kept);
    TestFiles files;
    qputenv("XDG_DATA_HOME", QFile::encodeName(files.file("data")));
    const QString trash = files.makeFolder("data/Trash");
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(trash).constData(), &st) == 0);
    OwnersFileSystem fs;
    fs.device = st.st_dev;
    // Everywhere on the device, or just the trash folder's inode.
    fs.onlyInode = everyFile ? 0 : st.st_ino;
    // An owner other than the user running the test.
    fs.owner = ::geteuid() + 1000;
    fs.setKeepReplaced(true);
    const QString from = files.create("s/a", "new");
    const QString to = files.create("t/a", "old");

    const QString outcome = copyOutcome(fs, from, to);
    if (kept) {
        QCOMPARE(outcome, QStringLiteral("copied"));
        QCOMPARE(files.read(to), QByteArray("new"));
        QCOMPARE(files.read(trash + "/files/a"), QByteArray("old"));
    } else {
        // Refused, the target kept, with a reason beginning as shown.
        QVERIFY2(outcome.startsWith(QLatin1String("The file it would replace cannot be kept")), qPrintable(outcome));
        QCOMPARE(files.read(to), QByteArray("old"));
        // Nothing was written into that folder, not even a probe.
        QCOMPARE(namesIn(trash), QStringList()); // nothing put in another's folder, no probe left
    }
    qunsetenv("XDG_DATA_HOME");
}

// Looks, at each piece a copy writes, at what a kill at that moment would
// leave in the trash: every kept file that has its .trashinfo, and its size.
class KillWatchFileSystem : public ClosedFolderFileSystem
{
public:
    using ClosedFolderFileSystem::ClosedFolderFileSystem;
    // The trash folder whose contents are looked at before each chunk.
    QString trash;
    // Each kept file seen with its info file, as "name: size".
    QStringList seen;
    int looks = 0;

protected:
    long copyChunk(int in, int out, size_t max, ContentHash *hash) override
    {
        ++looks;
        // Only entries that already have their info file count: what a file manager could restore
        // after a kill now.
        for (const QString &entry : QDir(trash + "/files").entryList(QDir::Files | QDir::Hidden)) {
            if (QFile::exists(trash + "/info/" + entry + ".trashinfo"))
                seen << entry + ": " + QString::number(QFileInfo(trash + "/files/" + entry).size());
        }
        // Chunks held to 16 KiB, so a 64 KiB or 96 KiB write takes several and is looked at in
        // between.
        return ClosedFolderFileSystem::copyChunk(in, out, std::min(max, size_t(16) << 10), hash);
    }
};

void TestFileSystem::keptCopyTakesItsNameLast_data()
{
    QTest::addColumn<bool>("full");
    QTest::newRow("kept whole") << false;
    QTest::newRow("the disk full on the way: nothing kept, nothing written") << true;
}

// A file written in place is kept as a copy, written under a temporary name
// and named last: a kill on the way leaves no part of it to be restored.
void TestFileSystem::keptCopyTakesItsNameLast()
{
    QFETCH(bool, full);
    TestFiles files;
    qputenv("XDG_DATA_HOME", QFile::encodeName(files.file("data")));
    const QString trash = files.file("data/Trash");
    KillWatchFileSystem fs(files.file("notes"));
    fs.trash = trash;
    fs.setKeepReplaced(true);
    // What a killed copy left in the trash goes; one still written stays.
    files.create("data/Trash/.corvel-tmp-AbC123", "stale");
    const QString busy = files.create("data/Trash/.corvel-tmp-Busy99", "busy");
    // Held with an exclusive flock, as a copy still under way holds it: it stays.
    const int held = ::open(QFile::encodeName(busy).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(held >= 0 && ::flock(held, LOCK_EX) == 0);
    const QByteArray old(64 << 10, 'o');
    const QString from = files.create("s/a", QByteArray(96 << 10, 'n'));
    const QString to = files.create("t/a", old);
    if (full)
        fs.failCopiesAfter(32 << 10, ENOSPC);

    const int error = errorOf([&] { fs.CopyFile(from, to); });
    ::close(held);
    // At least two chunks, so at least two looks.
    QVERIFY(fs.looks >= 2);
    for (const QString &state : std::as_const(fs.seen))
        QCOMPARE(state, QStringLiteral("a: 65536"));
    // The stale temporary is gone, the locked one stays, beside "files" and "info".
    QCOMPARE(namesIn(trash), (QStringList{".corvel-tmp-Busy99", "files", "info"}));
    if (full) {
        // Said as the full disk it is, before a byte of the target went.
        QCOMPARE(error, 61);
        QCOMPARE(files.read(to), old);
        QVERIFY(!fs.stat(to).torn);
        QCOMPARE(namesIn(trash + "/files"), QStringList());
        QCOMPARE(namesIn(trash + "/info"), QStringList());
    } else {
        QCOMPARE(error, 0);
        QCOMPARE(files.read(to), QByteArray(96 << 10, 'n'));
        QCOMPARE(files.read(trash + "/files/a"), old);
        // A look found the kept copy while the target was being written, so it had its name before
        // the target was touched.
        QVERIFY(!fs.seen.isEmpty()); // looked while the target was written
    }
    qunsetenv("XDG_DATA_HOME");
}

void TestFileSystem::trashHeldOnTheDisk()
{
    TestFiles files;
    qputenv("XDG_DATA_HOME", QFile::encodeName(files.file("data")));
    ChunkFaultFileSystem fs;
    fs.setKeepReplaced(true);
    // No trash yet: nothing counted.
    QCOMPARE(fs.KeptOnDisk(files.file("t")).bytes, 0); // no trash yet
    const QString from = files.create("s/a", "new");
    const QString to = files.create("t/a", QByteArray(64 << 10, 'o'));
    // 8 KiB in a subfolder of the trash, so folders are counted too.
    files.create("data/Trash/files/folder/b", QByteArray(8 << 10, 'b'));
    fs.CopyFile(from, to);
    // 12345 blocks of 4096 bytes: 50565120 bytes.
    fs.reportFreeBytes(12345 << 12);
    const FileSystem::KeptSpace space = fs.KeptOnDisk(files.file("t"));
    QCOMPARE(space.trash, files.file("data/Trash"));
    struct stat folder;
    QVERIFY(::stat(QFile::encodeName(files.file("data/Trash/files/folder")).constData(), &folder) == 0);
    // 64 KiB kept plus 8 KiB in the subfolder is 72 KiB, with the subfolder's own blocks added
    // (st_blocks is in 512-byte units).
    QCOMPARE(space.bytes, (72 << 10) + qint64(folder.st_blocks) * 512);
    QCOMPARE(space.free, qint64(12345) << 12);
    qunsetenv("XDG_DATA_HOME");
}

void TestFileSystem::copiesWrittenAhead_data()
{
    QTest::addColumn<QString>("then");
    QTest::newRow("put in place") << "copy";
    QTest::newRow("source changed since") << "change";
    QTest::newRow("passed over by a later copy") << "pass";
    QTest::newRow("never used") << "drop";
}

void TestFileSystem::copiesWrittenAhead()
{
    QFETCH(QString, then);
    TestFiles files;
    LocalFileSystem fs;
    const QString from = files.create("s/a", "new", 1700000000000000000LL);
    const QString to = files.create("t/a", "old", 1600000000000000000LL);
    const QString from2 = files.create("s/b", "other");
    const QString to2 = files.file("t/b");
    auto temporaries = [&] {
        // Names in "t" containing the temporary prefix.
        return namesIn(files.file("t")).filter(QLatin1String(LocalFileSystem::TempPrefix));
    };
    // Item 1 offered with its size of 3 bytes; a worker writes it ahead.
    fs.offerCopy(1, from, to, 3);
    // Written ahead beside its target, without touching the target.
    QTRY_COMPARE(temporaries().size(), 1);
    QCOMPARE(files.read("t/a"), QByteArray("old"));

    if (then == u"copy") {
        const FileStat written = fs.CopyFile(from, to);
        QCOMPARE(files.read("t/a"), QByteArray("new"));
        // CopyFile gives the stat of what it wrote, here 3 bytes with the source's time.
        QCOMPARE(written.size, 3);
        QCOMPARE(fs.stat(to).mtimeSec, 1700000000);
    } else if (then == u"change") {
        // Same size, other bytes: what was read ahead must not be used.
        files.create("s/a", "NEW", 1700000000000000000LL);
        fs.CopyFile(from, to);
        QCOMPARE(files.read("t/a"), QByteArray("NEW"));
    } else if (then == u"pass") {
        // The run did not copy item 1 (a conflict, say) but copies item 2.
        fs.offerCopy(2, from2, to2, 5);
        QTRY_COMPARE(temporaries().size(), 2);
        // Copying item 2 drops the written-ahead item 1.
        fs.CopyFile(from2, to2);
        QCOMPARE(files.read("t/b"), QByteArray("other"));
        QCOMPARE(files.read("t/a"), QByteArray("old"));
        // An offer for an item already passed is not written; the worker
        // goes on to the next one.
        fs.offerCopy(1, from, to, 3);
        fs.offerCopy(3, from2, files.file("t/c"), 5);
        QTRY_COMPARE(temporaries().size(), 1);
        // 50 ms for a late write of item 1 to show.
        QTest::qWait(50);
        QCOMPARE(temporaries().size(), 1);
        // Drops what item 3 wrote ahead.
        fs.dropCopiesAhead();
    } else {
        fs.dropCopiesAhead();
        QCOMPARE(files.read("t/a"), QByteArray("old"));
    }
    // Nothing written ahead stays in every row.
    QCOMPARE(temporaries(), QStringList());
    // Dropping again with nothing left is harmless.
    fs.dropCopiesAhead();
    QCOMPARE(temporaries(), QStringList());
}

void TestFileSystem::largeCopiesOverlapTheRuns()
{
    TestFiles files;
    LocalFileSystem fs;
    const QByteArray big(3 << 20, 'x');
    QStringList from, to;
    for (int i = 0; i < 3; ++i) {
        // Three files of 3 MiB plus a last byte of their own.
        from << files.create(QStringLiteral("s/%1").arg(i), big + char('0' + i));
        to << files.file(QStringLiteral("t/%1").arg(i));
    }
    files.makeFolder("t");
    auto temporaries = [&] {
        return namesIn(files.file("t")).filter(QLatin1String(LocalFileSystem::TempPrefix));
    };
    // Three large offers at once.
    for (int i = 0; i < 3; ++i)
        fs.offerCopy(i, from[i], to[i], big.size() + 1);
    // The run's next large copy is its own; one other is written meanwhile.
    QTRY_COMPARE(temporaries().size(), 1);
    QTest::qWait(50);
    // After 50 ms still only one.
    QCOMPARE(temporaries().size(), 1);
    for (int i = 0; i < 3; ++i) {
        fs.CopyFile(from[i], to[i]);
        QCOMPARE(files.read(to[i]), big + char('0' + i));
    }
    // Each copy used what was written ahead or wrote it anew, and no temporary stays.
    QCOMPARE(temporaries(), QStringList());

    // A stop while a large copy is written ahead leaves nothing of it.
    for (int i = 0; i < 3; ++i) {
        // New content, so a write ahead has work to do.
        files.create(QStringLiteral("s/%1").arg(i), big + char('a' + i));
        fs.offerCopy(10 + i, from[i], to[i], big.size() + 1);
    }
    QTRY_COMPARE(temporaries().size(), 1);
    // Dropped while a large copy is being written ahead.
    fs.dropCopiesAhead();
    QCOMPARE(temporaries(), QStringList());
    // The targets keep their first copy.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(files.read(to[i]), big + char('0' + i));
}

void TestFileSystem::replacedFileKeptOnItsOwnFileSystem()
{
    TestFiles files;
    const std::unique_ptr<QTemporaryDir> second = secondFileSystem(files.path());
    if (!second)
        QSKIP("no second writable file system at /dev/shm");
    const QTemporaryDir &other = *second;
    LocalFileSystem fs;
    fs.setKeepReplaced(true);
    const QString from = files.create("s/x", "new");
    // The file takes the same name as its temporary folder, so the kept copy's name in that trash
    // is predictable.
    const QString name = QFileInfo(other.path()).fileName(); // its own name there
    const QString to = other.filePath(name);
    QFile f(to);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("old");
    f.close();
    fs.CopyFile(from, to);
    // Its trash is at the top of that file system, not in the home.
    const QString trash = QStringLiteral("/dev/shm/.Trash-%1").arg(::geteuid());
    const QString kept = trash + QStringLiteral("/files/") + name;
    QCOMPARE(files.read(kept), QByteArray("old"));
    // Removed by hand, since this trash is outside the scratch folder and no QTemporaryDir removes
    // it.
    QFile::remove(kept);
    QFile::remove(trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"));
}

void TestFileSystem::farFutureTimes_data()
{
    QTest::addColumn<qint64>("aSec");
    QTest::addColumn<int>("aNsec");
    QTest::addColumn<qint64>("bSec");
    QTest::addColumn<int>("bNsec");
    // How many nanoseconds a is ahead of b, negative when behind.
    QTest::addColumn<qint64>("ahead");
    const qint64 y2026 = 1780000000LL, y2440 = 14832000000LL;
    QTest::newRow("equal") << y2026 << 5 << y2026 << 5 << qint64(0);
    // (T, 0) against (T - 1, 999999999): one nanosecond ahead.
    QTest::newRow("nanoseconds across a second") << y2026 << 0 << y2026 - 1 << 999999999 << qint64(1);
    QTest::newRow("four seconds behind") << y2026 << 0 << y2026 + 4 << 0 << qint64(-4000000000LL);
    // (14832000000 - 1780000000) s is over 1.3e19 ns, past LLONG_MAX (about 9.22e18): it saturates
    // rather than wraps.
    QTest::newRow("year 2440 after 2026") << y2440 << 0 << y2026 << 0 << LLONG_MAX;
    // The same distance behind saturates at LLONG_MIN.
    QTest::newRow("2026 before year 2440") << y2026 << 0 << y2440 << 0 << LLONG_MIN;
    // One second between two far times still fits: 1e9 ns.
    QTest::newRow("two far times a second apart") << y2440 + 1 << 0 << y2440 << 0 << qint64(1000000000LL);
    // The widest seconds the type takes, still saturating without overflow.
    QTest::newRow("ends of time_t") << LLONG_MAX << 999999999 << LLONG_MIN << 0 << LLONG_MAX;
}

void TestFileSystem::farFutureTimes()
{
    QFETCH(qint64, aSec);
    QFETCH(int, aNsec);
    QFETCH(qint64, bSec);
    QFETCH(int, bNsec);
    QFETCH(qint64, ahead);
    FileStat a, b;
    a.mtimeSec = aSec;
    a.mtimeNsec = aNsec;
    b.mtimeSec = bSec;
    b.mtimeNsec = bNsec;
    // ModifiedAheadNs compares the two times in seconds and nanoseconds.
    QCOMPARE(ModifiedAheadNs(a, b), ahead);
}

void TestFileSystem::setAttributesOnlyOnRegularFiles()
{
    TestFiles files;
    LocalFileSystem fs;
    const QString ro = files.create("ro", "x");
    ::chmod(QFile::encodeName(ro).constData(), 0444);
    QVERIFY(QFile::link(ro, files.file("link")));
    const QString folder = files.makeFolder("folder");
    ::chmod(QFile::encodeName(folder).constData(), 0555);

    // A link is refused with 75, and the read-only file it points at keeps 0444.
    QCOMPARE(errorOf([&] { fs.SetAttributes(files.file("link"), 0); }), 75);
    QCOMPARE(modeOf(ro), mode_t(0444)); // what the link points to is untouched
    // A folder is refused with 75 and keeps 0555.
    QCOMPARE(errorOf([&] { fs.SetAttributes(folder, 0); }), 75);
    QCOMPARE(modeOf(folder), mode_t(0555));
    fs.SetAttributes(ro, 0);
    // Clearing the attributes gives the read-only file 0644.
    QCOMPARE(modeOf(ro), mode_t(0644));
    ::chmod(QFile::encodeName(folder).constData(), 0755);
}

void TestFileSystem::deleteAndFolders()
{
    TestFiles files;
    LocalFileSystem fs;
    const QString ro = files.create("ro.txt", "x");
    ::chmod(QFile::encodeName(ro).constData(), 0444);
    // A read-only file is refused with 70 unless the second argument is true.
    QCOMPARE(errorOf([&] { fs.DeleteFile(ro, false); }), 70);
    QVERIFY(fs.FileExists(ro));
    fs.DeleteFile(ro, true);
    QVERIFY(!fs.FileExists(ro));
    // Deleting a file that is gone gives 53.
    QCOMPARE(errorOf([&] { fs.DeleteFile(ro); }), 53);

    fs.CreateFolder(files.file("new"));
    QVERIFY(fs.FolderExists(files.file("new")));
    // A folder made meanwhile by someone else (another run) is no failure;
    // anything else in its place is, a link to a folder too.
    QCOMPARE(errorOf([&] { fs.CreateFolder(files.file("new")); }), 0);
    QVERIFY(QFile::link(files.file("new"), files.file("linked")));
    // A link to a folder, or a file, in its place gives 58.
    QCOMPARE(errorOf([&] { fs.CreateFolder(files.file("linked")); }), 58);
    QCOMPARE(errorOf([&] { fs.CreateFolder(files.create("file", "x")); }), 58);
    // A folder whose parents are missing gives 76.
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
    // Free space on the scratch folder is above zero.
    QVERIFY(fs.FreeSpace(files.path()) > 0);
    // A folder still to be created lies on its existing ancestor.
    QCOMPARE(fs.FreeSpace(files.file("not/yet/there")) > 0, true);

    files.create("f1", "");
    files.create(".f2", "");
    files.makeFolder("d1");
    std::vector<DirEntry> entries = fs.ListFolder(files.path());
    // ListFolder gives entries in no set order, so they are sorted by name.
    std::sort(entries.begin(), entries.end(), [](const DirEntry &a, const DirEntry &b) { return a.name < b.name; });
    QCOMPARE(entries.size(), size_t(3));
    // Hidden names are listed, and isDir tells a folder from a file.
    QCOMPARE(entries[0].name, QStringLiteral(".f2"));
    QCOMPARE(entries[1].name, QStringLiteral("d1"));
    QVERIFY(entries[1].isDir);
    QCOMPARE(entries[2].name, QStringLiteral("f1"));
    QVERIFY(!entries[2].isDir);
    // A missing folder gives 76.
    QCOMPARE(errorOf([&] { fs.ListFolder(files.file("none")); }), 76);
}

void TestFileSystem::faultyLayer()
{
    TestFiles files;
    LocalFileSystem local;
    // FaultyFileSystem wraps the local one and injects failures on request.
    FaultyFileSystem fs(local);
    const QString a = files.create("a.txt", "aaaa");
    const QString b = files.create("b.txt", "bbbb");

    // Every copy onto b fails with 70; b keeps its bytes.
    fs.failOn(FaultyFileSystem::Op::Copy, b, 70);
    QCOMPARE(errorOf([&] { fs.CopyFile(a, b); }), 70);
    QCOMPARE(files.read(b), QByteArray("bbbb"));

    // Disk full in the middle of a replacing write: the old file survives.
    fs.diskFullAfter(10);
    {
        auto out = fs.CreateReplacingTextFile(b);
        // The first line is written; the second throws 61.
        out->writeLine(QStringLiteral("12345"));
        QCOMPARE(errorOf([&] { out->writeLine(QStringLiteral("67890")); }), 61);
    }
    // The old file stays, and no temporary is left.
    QCOMPARE(files.read(b), QByteArray("bbbb"));
    QCOMPARE(QDir(files.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"a.txt", "b.txt"}));

    // A file that is there for the first stat and gone for the next call.
    fs.vanishAfter(a, 1);
    QVERIFY(fs.FileExists(a));
    // The second call finds it gone, and reading it gives 53.
    QVERIFY(!fs.FileExists(a));
    QCOMPARE(errorOf([&] { fs.OpenTextReader(a); }), 53);
}

void TestFileSystem::normalizeLongPath_data()
{
    // A path relative to the scratch folder, possibly in double quotes.
    QTest::addColumn<QString>("given");    // relative to the test folder
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("result");   // relative to the test folder
    QTest::newRow("clean") << "d/f.txt" << true << "d/f.txt";
    // "." and ".." are resolved and doubled separators dropped.
    QTest::newRow("dots and doubled separators") << "d/./e/..//f.txt" << true << "d/f.txt";
    QTest::newRow("a folder with a trailing separator") << "d/" << true << "d";
    QTest::newRow("in double quotes") << "\"d/f.txt\"" << true << "d/f.txt";
    // A path that does not exist makes NormalizeLongPath return false and leaves it as it was.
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
    // For quoted rows, the opening quote goes before the absolute path.
    const QString prefix = given.startsWith(u'"') ? QStringLiteral("\"") + files.path() + u'/' : files.path() + u'/';
    QString path = prefix + (given.startsWith(u'"') ? given.mid(1) : given);
    const QString before = path;
    // NormalizeLongPath rewrites the path in place and reports whether it exists.
    QCOMPARE(fs.NormalizeLongPath(path), exists);
    // Rewritten to the clean absolute path when it exists, unchanged otherwise.
    QCOMPARE(path, exists ? files.path() + u'/' + result : before);
}

// Makes main with a QCoreApplication, without GUI, and runs the test slots in order; the moc
// include provides the meta-object code Q_OBJECT needs in a .cpp file.
QTEST_GUILESS_MAIN(TestFileSystem)
#include "tst_filesystem.moc"
