#include "RecordEdits.h"
#include "SessionFixture.h"
#include "files/PathCodec.h"
#include "files/Volumes.h"
#include "record/RealPaths.h"
#include "record/SyncState.h"
#include "sync/Synchronize.h"
#include "synclist/ItemStatus.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace {

const qint64 T0 = 1750000000LL * 1000000000LL;
const qint64 Second = 1000000000LL;

QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Goes back to the current folder when done.
struct CurrentFolder
{
    explicit CurrentFolder(const QString &folder) { QDir::setCurrent(folder); }
    ~CurrentFolder() { QDir::setCurrent(before); }
    const QString before = QDir::currentPath();
};

// Item 1 s/a -> t/a, both "v1" at T0, and item 2 always in step, over a
// record in its own store. Copies back go without a question.
struct Recorded : SessionFixture
{
    explicit Recorded(const QString &store = {}, FileSystem *fs = nullptr)
        : SessionFixture(MaxGridRows, fs), state(store.isEmpty() ? files.file("state/state.db") : store)
    {
        session.state = &state;
        session.document.CurrentTemplatePath = files.file("t.syn");
        session.log.AppFolder = files.path() + u'/';
        session.options.DisablePromptOppositeSynchro = true;
        session.options.KeepReplacedFiles = false;
        files.create("s/a", "v1", T0);
        files.create("t/a", "v1", T0);
        files.create("s/b", "b", T0);
        files.create("t/b", "b", T0);
        addItem(files.file("s/a"), files.file("t/a"));
        addItem(files.file("s/b"), files.file("t/b"));
    }
    // The first run builds the lists, as an open would.
    void run()
    {
        if (!built)
            built = build();
        port.messages.clear();
        RunSynchronize(session, 1, -1);
    }
    QString report() const
    {
        for (const auto &m : port.messages)
            if (m.title == u"Synchronize" && m.icon() == Msg::Information)
                return m.text;
        return {};
    }
    QStringList titles() const
    {
        QStringList out;
        for (const auto &m : port.messages)
            out << m.title;
        return out;
    }
    // Runs SQL on the store from a second connection.
    void sql(const char *statement)
    {
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(PathToBytes(files.file("state/state.db")).constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, statement, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

    // The record of the pair whose target ends in `target` says that its
    // target lay on another device.
    // Makes the record say that the pair's side whose path ends in `path`
    // lay on another file system, mounted at `mountPoint` (a path, or the
    // test folder's file system's own if empty).
    void recordOnAnotherDisk(const QByteArray &path, bool sourceSide, const QString &mountPoint)
    {
        state.Flush();
        RecordOnAnotherDisk(files.file("state/state.db"), path, sourceSide,
                            mountPoint.isEmpty() ? VolumeOfDevice(LocalFileSystem().stat(files.path()).device).mountPoint
                                                 : MountPointHash(PathToBytes(mountPoint)));
    }

    SqliteSyncState state;
    bool built = false;
};

// The copies a run offers to have written ahead, by target.
struct OfferLog : LocalFileSystem
{
    void offerCopy(int index, const QString &from, const QString &to, qint64 size) override
    {
        {
            std::lock_guard lock(mutex);
            targets << to;
        }
        LocalFileSystem::offerCopy(index, from, to, size);
    }
    QStringList offered()
    {
        std::lock_guard lock(mutex);
        return targets;
    }
    std::mutex mutex;
    QStringList targets;
};

// Runs `during` once, while the next copy is under way (after its first
// bytes), as another program editing a file then would.
struct EditDuringCopy : LocalFileSystem
{
    void setCopyInterrupt(std::function<bool()> check) override
    {
        LocalFileSystem::setCopyInterrupt([this, check] {
            if (during && ++asked == 2)
                std::exchange(during, {})();
            return check && check();
        });
    }
    // Nothing written ahead: the copy is made while the item's turn lasts.
    void offerCopy(int, const QString &, const QString &, qint64) override {}
    std::function<void()> during;
    int asked = 0;
};

} // namespace

class TestRecord : public QObject
{
    Q_OBJECT

private slots:
    void conflicts_data();
    void conflicts();
    void refreshReadsTheRecordAsItIsNow();
    void sideWhoseTimeAloneMovedIsReadAlone_data();
    void sideWhoseTimeAloneMovedIsReadAlone();
    void keepSourceOrTarget_data();
    void keepSourceOrTarget();
    void storeNotAvailable_data();
    void storeNotAvailable();
    void olderLayoutIsMadeAnew();
    void storeOfThePreviousLayoutKeepsItsRecords();
    void valuesOfEarlierBuildsAreRead_data();
    void valuesOfEarlierBuildsAreRead();
    void keysOfTextAndOfBytesAgree_data();
    void keysOfTextAndOfBytesAgree();
    void batchesWrittenBehindTheRun_data();
    void batchesWrittenBehindTheRun();
    void onlyTheTemplatesPairsAreLoaded_data();
    void onlyTheTemplatesPairsAreLoaded();
    void missingDisk_data();
    void missingDisk();
    void twoDisksInTurnKeepTheirRecords();
    void inStepRecordedOnlyForEqualBytes_data();
    void inStepRecordedOnlyForEqualBytes();
    void targetEditedDuringItsCopyIsKept();
    void rowsFoundInStepAreShownSo();
    void passedOverItemsAreCountedAndShown_data();
    void passedOverItemsAreCountedAndShown();
    void replacedFilesKeptBothWays();
    void copiesWrittenAheadOnlyWhereSafe_data();
    void copiesWrittenAheadOnlyWhereSafe();
    void realPaths_data();
    void realPaths();
    void realPathsOfManyFolders();
    void oneRecordHoweverSpelled_data();
    void oneRecordHoweverSpelled();
    void recordsOfAnEarlierBuild_data();
    void recordsOfAnEarlierBuild();
    void goneStoreIsToldOnce_data();
    void goneStoreIsToldOnce();
    void storeIsTheUsersAlone_data();
    void storeIsTheUsersAlone();
    void readOnlyMakesAndWritesNothing_data();
    void readOnlyMakesAndWritesNothing();
};

void TestRecord::conflicts_data()
{
    QTest::addColumn<bool>("recorded"); // a run left the pair in step before
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<qint64>("sourceTime");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<qint64>("targetTime");
    QTest::addColumn<QByteArray>("sourceAfter");
    QTest::addColumn<QByteArray>("targetAfter");
    QTest::addColumn<bool>("conflict");
    const QByteArray same = "v1";
    QTest::newRow("source changed: copied") << true << QByteArray("v2") << T0 + 10 * Second << same << T0
                                            << QByteArray("v2") << QByteArray("v2") << false;
    QTest::newRow("target changed: copied back") << true << same << T0 << QByteArray("v2") << T0 + 10 * Second
                                                 << QByteArray("v2") << QByteArray("v2") << false;
    QTest::newRow("both changed: left alone") << true << QByteArray("s2") << T0 + 10 * Second << QByteArray("t22")
                                              << T0 + 20 * Second << QByteArray("s2") << QByteArray("t22") << true;
    QTest::newRow("both changed, same size, other bytes")
        << true << QByteArray("s2") << T0 + 10 * Second << QByteArray("t2") << T0 + 20 * Second << QByteArray("s2")
        << QByteArray("t2") << true;
    QTest::newRow("both changed to the same bytes: in step")
        << true << QByteArray("v2") << T0 + 10 * Second << QByteArray("v2") << T0 + 20 * Second << QByteArray("v2")
        << QByteArray("v2") << false;
    QTest::newRow("no record: the newer file wins") << false << QByteArray("s2") << T0 + 10 * Second
                                                    << QByteArray("t22") << T0 + 20 * Second << QByteArray("t22")
                                                    << QByteArray("t22") << false;
}

void TestRecord::sideWhoseTimeAloneMovedIsReadAlone_data()
{
    QTest::addColumn<bool>("copied"); // the first run copied the pair, hashing its bytes
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<qint64>("sourceTime");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<qint64>("targetTime");
    QTest::addColumn<QString>("shown"); // before the run
    QTest::addColumn<QByteArray>("after"); // both sides, or the target's in a conflict
    QTest::addColumn<bool>("conflict");
    const qint64 hourBack = T0 - 3600 * Second;
    QTest::newRow("source edited, target's time an hour back")
        << true << QByteArray("v22") << T0 + 60 * Second << QByteArray("v1") << hourBack << QStringLiteral("(older)")
        << QByteArray("v22") << false;
    QTest::newRow("target edited, source touched")
        << true << QByteArray("v1") << T0 + 3600 * Second << QByteArray("t22") << T0 + 60 * Second
        << QStringLiteral("(newer)") << QByteArray("t22") << false;
    QTest::newRow("source edited, target touched to other bytes")
        << true << QByteArray("v22") << T0 + 60 * Second << QByteArray("x1") << hourBack << ConflictWord
        << QByteArray("x1") << true;
    // Found in step by their times: nothing read, no hash to tell by.
    QTest::newRow("never copied: both changed") << false << QByteArray("v22") << T0 + 60 * Second << QByteArray("v1")
                                                << hourBack << ConflictWord << QByteArray("v1") << true;
}

// A side whose time alone moved since a copy (a touch, a time-zone shift)
// is read and matched against the record's hash: the other side's edit
// travels instead of ending as a conflict.
void TestRecord::sideWhoseTimeAloneMovedIsReadAlone()
{
    QFETCH(bool, copied);
    QFETCH(QByteArray, source);
    QFETCH(qint64, sourceTime);
    QFETCH(QByteArray, target);
    QFETCH(qint64, targetTime);
    QFETCH(QString, shown);
    QFETCH(QByteArray, after);
    QFETCH(bool, conflict);
    Recorded f;
    if (copied)
        f.files.create("s/a", "v1", T0 + 5 * Second);
    f.run();
    QCOMPARE(f.files.read("t/a"), QByteArray("v1"));
    QVERIFY(f.state.Load());
    const PairState *before = f.state.Find(f.files.file("s/a"), f.files.file("t/a"));
    QVERIFY(before);
    QCOMPARE(before->hash != 0, copied);
    const quint64 hash = before->hash;

    f.files.create("s/a", source, sourceTime);
    f.files.create("t/a", target, targetTime);
    RefreshItems(f.session, 1, 2, false);
    QCOMPARE(f.word(1), shown);
    f.run();
    QCOMPARE(f.files.read("t/a"), after);
    QCOMPARE(f.files.read("s/a"), conflict ? source : after);
    QCOMPARE(f.report().contains(QStringLiteral("1  conflict left alone")), conflict);
    QVERIFY(f.state.Load());
    const PairState *now = f.state.Find(f.files.file("s/a"), f.files.file("t/a"));
    QVERIFY(now);
    if (!conflict)
        QVERIFY(now->hash != 0 && now->hash != hash); // the new bytes'
}

// After a run copied a pair, Refresh reads the record as it is now, not as
// the run found it: the pair is in step, not "both changed".
void TestRecord::refreshReadsTheRecordAsItIsNow()
{
    Recorded f;
    f.run();
    f.files.create("s/a", "version two", T0 + 60 * Second);
    f.run();
    QCOMPARE(f.files.read("t/a"), QByteArray("version two"));
    RefreshItems(f.session, 1, 2, false);
    // In step: the date, no status word.
    QVERIFY2(!f.word(1).startsWith(u'('), qPrintable(f.word(1)));
    // Then the target alone is edited: only it changed since that run.
    f.files.create("t/a", "the target's edit", T0 + 120 * Second);
    RefreshItems(f.session, 1, 2, false);
    QCOMPARE(f.word(1), QStringLiteral("(newer)"));
}

void TestRecord::conflicts()
{
    QFETCH(bool, recorded);
    QFETCH(QByteArray, source);
    QFETCH(qint64, sourceTime);
    QFETCH(QByteArray, target);
    QFETCH(qint64, targetTime);
    QFETCH(QByteArray, sourceAfter);
    QFETCH(QByteArray, targetAfter);
    QFETCH(bool, conflict);
    Recorded f;
    if (recorded) {
        f.run();
        QVERIFY(f.state.Load());
        QVERIFY(f.state.Find(f.files.file("s/a"), f.files.file("t/a")));
    }
    f.files.create("s/a", source, sourceTime);
    f.files.create("t/a", target, targetTime);
    f.run();

    QCOMPARE(f.files.read("s/a"), sourceAfter);
    QCOMPARE(f.files.read("t/a"), targetAfter);
    QCOMPARE(f.report().contains(QStringLiteral("1  conflict left alone")), conflict);
    // Both lists say so, now, at the next look and at the next open.
    const Rgb mark = f.session.colors.ConflictBackColor;
    QCOMPARE(f.word(1) == ConflictWord, conflict);
    QCOMPARE(f.sourceCell(1) == mark, conflict);
    QVERIFY(f.state.Load());
    UpdateItemStatus(f.session, 1);
    QCOMPARE(f.word(1) == ConflictWord, conflict);
    QCOMPARE(f.sourceCell(1) == mark, conflict);
    f.session.lists.ClearRows();
    f.session.lists.ClearSets();
    f.addItem(f.files.file("s/a"), f.files.file("t/a"));
    f.addItem(f.files.file("s/b"), f.files.file("t/b"));
    QVERIFY(f.build());
    QCOMPARE(f.word(1) == ConflictWord, conflict);
    QCOMPARE(f.sourceCell(1) == mark, conflict);
    QCOMPARE(f.targetCell(1) == mark, conflict);
    if (conflict) {
        // Still left alone by the next run.
        f.run();
        QCOMPARE(f.files.read("t/a"), targetAfter);
    } else {
        // In step, with a record that says so: nothing more to do.
        QCOMPARE(CompareItem(f.session.fs.stat(f.files.file("s/a")), f.session.fs.stat(f.files.file("t/a"))),
                 ItemStatus::InStep);
        QVERIFY(f.state.Find(f.files.file("s/a"), f.files.file("t/a")));
    }
}

void TestRecord::keepSourceOrTarget_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<bool>("forced"); // Keep Source / Keep Target, else the run's choice for conflicts
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("conflicts settled for the source") << int(KeepSide::Source) << false << QByteArray("s2");
    QTest::newRow("conflicts settled for the target") << int(KeepSide::Target) << false << QByteArray("t22");
    QTest::newRow("Keep Source") << int(KeepSide::Source) << true << QByteArray("s2");
    QTest::newRow("Keep Target") << int(KeepSide::Target) << true << QByteArray("t22");
}

void TestRecord::keepSourceOrTarget()
{
    QFETCH(int, side);
    QFETCH(bool, forced);
    QFETCH(QByteArray, after);
    Recorded f;
    f.run();
    f.files.create("s/a", "s2", T0 + 10 * Second);
    f.files.create("t/a", "t22", T0 + 20 * Second);
    (forced ? f.session.run.ForcedSide : f.session.run.ConflictChoice) = KeepSide(side);
    f.run();
    QCOMPARE(f.files.read("s/a"), after);
    QCOMPARE(f.files.read("t/a"), after);
    QVERIFY(!f.report().contains(QStringLiteral("conflict")));
    QCOMPARE(f.files.read("s/b"), QByteArray("b"));
}

void TestRecord::storeNotAvailable_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QByteArray>("sourceAfter");
    // Why, when no later run can make the store either.
    QTest::addColumn<QString>("lastingWhy");
    // Times alone decide: the newer target goes back.
    QTest::newRow("damaged") << "damaged" << QByteArray("t22") << "";
    QTest::newRow("a folder in its place") << "folder" << QByteArray("t22") << " is a folder.";
    QTest::newRow("a link in its place")
        << "link" << QByteArray("t22") << " is a symbolic link, which the record is never opened through.";
    // Read, but not written: what it knew still spoke.
    QTest::newRow("locked by another run") << "locked" << QByteArray("s2") << "";
}

void TestRecord::storeNotAvailable()
{
    QFETCH(QString, fault);
    QFETCH(QByteArray, sourceAfter);
    QFETCH(QString, lastingWhy);
    Recorded first;
    first.run();
    const QString store = first.files.file("state/state.db");
    first.files.create("s/a", "s2", T0 + 10 * Second);
    first.files.create("t/a", "t22", T0 + 20 * Second);
    first.state.Flush();

    sqlite3 *holder = nullptr;
    if (fault == u"damaged") {
        QFile::remove(store + QStringLiteral("-wal"));
        QFile::remove(store + QStringLiteral("-shm"));
        first.files.create("state/state.db", QByteArray(8192, 'x'));
    } else if (fault == u"locked") {
        QCOMPARE(sqlite3_open(PathToBytes(store).constData(), &holder), SQLITE_OK);
        QCOMPARE(sqlite3_exec(holder, "BEGIN IMMEDIATE; UPDATE pairs SET state = state;", nullptr, nullptr, nullptr),
                 SQLITE_OK);
        // Item 2 changes, so the run has a record to write.
        first.files.create("s/b", "b2", T0 + 10 * Second);
    } else if (fault == u"link") {
        QVERIFY(QFile::rename(store, store + QStringLiteral(".elsewhere")));
        QVERIFY(QFile::link(store + QStringLiteral(".elsewhere"), store));
    } else {
        QVERIFY(QFile::remove(store));
        QVERIFY(QDir().mkpath(store));
    }
    // A later run, another process: the store cannot be had.
    SqliteSyncState later(store);
    later.setBusyTimeout(200);
    first.session.state = &later;
    first.run();
    if (holder)
        sqlite3_close(holder);

    // Said once, and the run went on.
    QCOMPARE(first.titles().count(QStringLiteral("Record")), 1);
    QCOMPARE(first.files.read("s/a"), sourceAfter);
    QVERIFY(first.report().startsWith(QStringLiteral("Corvel Report")));
    // What is said is true: made anew by the next run, or why it cannot be.
    const QString told = first.port.messages[first.titles().indexOf(QStringLiteral("Record"))].text;
    if (lastingWhy.isEmpty())
        QVERIFY(told.endsWith(QStringLiteral("it is made anew at the next run.")));
    else
        QCOMPARE(told, QStringLiteral("The record of the last synchronization cannot be made:\r") + store + lastingWhy
                           + QStringLiteral("\r\rUntil that is moved out of the way, times alone decide."));
    // The next run says nothing of it: the store is back, or the user knows.
    first.run();
    QCOMPARE(first.titles().count(QStringLiteral("Record")), 0);
    QVERIFY(first.report().startsWith(QStringLiteral("Corvel Report")));
    if (fault == u"damaged") {
        // Set aside: the next run starts a new record.
        QVERIFY(QFileInfo::exists(store + QStringLiteral(".damaged")));
        SqliteSyncState next(store);
        QVERIFY(next.Load());
    }
}

void TestRecord::olderLayoutIsMadeAnew()
{
    // A store written by another build, with rows of another shape.
    Recorded f;
    QVERIFY(QDir().mkpath(f.files.file("state")));
    f.sql("CREATE TABLE pairs(source BLOB, target BLOB, stamp INTEGER)");
    f.run();
    QVERIFY(!f.titles().contains(QStringLiteral("Record")));
    QVERIFY(f.state.Load());
    QVERIFY(f.state.Find(f.files.file("s/a"), f.files.file("t/a")));
}

void TestRecord::storeOfThePreviousLayoutKeepsItsRecords()
{
    // Rows as the previous build wrote them: the same columns under keys
    // of another hash. They are given new keys, not dropped.
    Recorded f;
    QVERIFY(QDir().mkpath(f.files.file("state")));
    const QByteArray source = PathToBytes(f.files.file("s/a")), target = PathToBytes(f.files.file("t/a"));
    const QByteArray rows = "CREATE TABLE pairs(key INTEGER NOT NULL UNIQUE, source BLOB NOT NULL, target BLOB NOT NULL,"
                            " source_size INTEGER, source_mtime_ns INTEGER, source_device INTEGER, source_inode INTEGER,"
                            " target_size INTEGER, target_mtime_ns INTEGER, target_device INTEGER, target_inode INTEGER,"
                            " recorded INTEGER);"
                            "INSERT INTO pairs VALUES(12345, '"
        + source + "', '" + target + "', 2, 7, 1, 41, 2, 7, 1, 42, 0);"
                                     "INSERT INTO pairs VALUES(67890, '/other', '/pair', 1, 1, 1, 1, 1, 1, 1, 1, 0);"
                                     "PRAGMA user_version = 2;";
    f.sql(rows.constData());
    QVERIFY(f.state.Load());
    const PairState *found = f.state.Find(f.files.file("s/a"), f.files.file("t/a"));
    QVERIFY(found);
    QCOMPARE(found->source.inode, quint64(41));
    QCOMPARE(found->target.inode, quint64(42));
    QCOMPARE(found->target.mtimeNs, qint64(7));
    QVERIFY(f.state.Find(QStringLiteral("/other"), QStringLiteral("/pair")));
    // Rebuilt with the pages of a new store, and still written ahead.
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(PathToBytes(f.files.file("state/state.db")).constData(), &db), SQLITE_OK);
    for (const char *pragma : {"PRAGMA page_size", "PRAGMA journal_mode"}) {
        sqlite3_stmt *q = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db, pragma, -1, &q, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_step(q), SQLITE_ROW);
        const QByteArray value(reinterpret_cast<const char *>(sqlite3_column_text(q, 0)));
        QCOMPARE(value, QByteArray(pragma == QByteArray("PRAGMA page_size") ? "16384" : "wal"));
        sqlite3_finalize(q);
    }
    sqlite3_close(db);
}

void TestRecord::valuesOfEarlierBuildsAreRead_data()
{
    QTest::addColumn<int>("sideNumbers"); // 4: a device number, no mount point
    QTest::addColumn<bool>("hashed");
    QTest::newRow("device numbers") << 4 << false;
    QTest::newRow("volumes, no hash") << 5 << false;
    QTest::newRow("this build's") << 5 << true;
}

// Each value layout of the same table is read: each side's numbers, when
// it was recorded, and the hash where there is one.
void TestRecord::valuesOfEarlierBuildsAreRead()
{
    QFETCH(int, sideNumbers);
    QFETCH(bool, hashed);
    Recorded f;
    QVERIFY(f.state.Load()); // made
    const QString root = QFileInfo(f.files.path()).canonicalFilePath();
    const QByteArray source = PathToBytes(root + QStringLiteral("/s/a")), target = PathToBytes(root + QStringLiteral("/t/a"));
    QByteArray value((2 * sideNumbers + 1 + (hashed ? 1 : 0)) * 8, '\0');
    const auto put = [&value](int i, qint64 n) { qToLittleEndian<qint64>(n, value.data() + 8 * i); };
    put(0, 2); // source size, time, volume, inode
    put(1, 7);
    put(3, 41);
    put(sideNumbers, 2); // target
    put(sideNumbers + 1, 7);
    put(sideNumbers + 3, 42);
    if (sideNumbers == 5)
        put(sideNumbers + 4, 99); // its mount point
    if (hashed)
        put(2 * sideNumbers + 1, 0x5eed);
    f.state.Flush();
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(PathToBytes(f.files.file("state/state.db")).constData(), &db), SQLITE_OK);
    sqlite3_stmt *q = nullptr;
    QCOMPARE(sqlite3_prepare_v2(db, "INSERT INTO pairs VALUES(?, ?, ?, ?)", -1, &q, nullptr), SQLITE_OK);
    sqlite3_bind_int64(q, 1, qint64(SyncState::PairKeyOfBytes(source, target)));
    sqlite3_bind_blob(q, 2, source.constData(), int(source.size()), SQLITE_STATIC);
    sqlite3_bind_blob(q, 3, target.constData(), int(target.size()), SQLITE_STATIC);
    sqlite3_bind_blob(q, 4, value.constData(), int(value.size()), SQLITE_STATIC);
    QCOMPARE(sqlite3_step(q), SQLITE_DONE);
    sqlite3_finalize(q);
    sqlite3_close(db);
    QVERIFY(f.state.Load());
    const PairState *found = f.state.Find(f.files.file("s/a"), f.files.file("t/a"));
    QVERIFY(found);
    QCOMPARE(found->source.inode, quint64(41));
    QCOMPARE(found->target.inode, quint64(42));
    QCOMPARE(found->target.mtimeNs, qint64(7));
    QCOMPARE(found->target.mountPoint, quint64(sideNumbers == 5 ? 99 : 0));
    QCOMPARE(found->hash, quint64(hashed ? 0x5eed : 0));
}

void TestRecord::keysOfTextAndOfBytesAgree_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("plain") << QByteArray("/s/1") << QByteArray("/t/1");
    QTest::newRow("empty target") << QByteArray("/s/1") << QByteArray();
    QTest::newRow("accents and a euro sign") << QByteArray("/s/caf\xc3\xa9") << QByteArray("/t/prix \xe2\x82\xac");
    QTest::newRow("not UTF-8") << QByteArray("/s/\xff\xfe") << QByteArray("/t/\x80");
    QTest::newRow("longer than a step, and than the narrowing buffer")
        << QByteArray("/s/") + QByteArray(1500, 'a') << QByteArray("/t/") + QByteArray(17, 'b');
    QTest::newRow("sixteen bytes exactly") << QByteArray("/sixteen/bytes/x") << QByteArray("/t/thirty-two/bytes/exactly/xxxx");
}

void TestRecord::keysOfTextAndOfBytesAgree()
{
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, target);
    const uint64_t key = SyncState::PairKeyOfBytes(source, target);
    const QString sourceText = PathFromBytes(source), targetText = PathFromBytes(target);
    QCOMPARE(SyncState::PairKey(sourceText, targetText), key);
    // The window's packed lists hand over Latin-1 views.
    const QByteArray sourceLatin1 = sourceText.toLatin1(), targetLatin1 = targetText.toLatin1();
    if (QString::fromLatin1(sourceLatin1) == sourceText && QString::fromLatin1(targetLatin1) == targetText)
        QCOMPARE(SyncState::PairKey(QLatin1StringView(sourceLatin1), QLatin1StringView(targetLatin1)), key);
    // Neither path nor order may be swapped or cut without another key.
    QVERIFY(SyncState::PairKeyOfBytes(target, source) != key || source == target);
    QVERIFY(SyncState::PairKeyOfBytes(source + target, {}) != key || target.isEmpty());
    QVERIFY(SyncState::PairKeyOfBytes(source, target + '\0') != key);
}

void TestRecord::batchesWrittenBehindTheRun_data()
{
    QTest::addColumn<bool>("locked");
    QTest::newRow("all written") << false;
    QTest::newRow("locked by another run") << true;
}

void TestRecord::batchesWrittenBehindTheRun()
{
    QFETCH(bool, locked);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.db"));
    const int count = 2 * SqliteSyncState::BatchSize + 100;
    auto pair = [](int i) {
        return std::pair{QStringLiteral("/s/%1").arg(i), QStringLiteral("/t/%1").arg(i)};
    };
    SqliteSyncState store(path);
    store.setBusyTimeout(50);
    QVERIFY(store.Load());
    sqlite3 *holder = nullptr;
    if (locked) {
        QCOMPARE(sqlite3_open(PathToBytes(path).constData(), &holder), SQLITE_OK);
        QCOMPARE(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    for (int i = 0; i < count; ++i) {
        const qint64 n = i;
        store.Record(pair(i).first, pair(i).second, PairState{{n, n, 1, quint64(n)}, {n, n + 1, 1, quint64(n)}});
    }
    // Free again before the last batch: the failed ones still count.
    if (holder) {
        sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(holder);
    }
    store.Flush();
    // A failed batch ends the store's use for the run, with the reason.
    QCOMPARE(store.Available(), !locked);
    QCOMPARE(store.Problem().startsWith(QStringLiteral("Cannot write the record: ")), locked);
    if (locked)
        QVERIFY(store.Problem().contains(QStringLiteral("locked")));

    SqliteSyncState later(path);
    QVERIFY(later.Load());
    for (int i = 0; i < count; ++i) {
        const PairState *found = later.Find(pair(i).first, pair(i).second);
        QCOMPARE(found != nullptr, !locked);
        if (found) {
            QCOMPARE(found->source.inode, quint64(i));
            QCOMPARE(found->target.mtimeNs, qint64(i + 1));
        }
    }
}

void TestRecord::onlyTheTemplatesPairsAreLoaded_data()
{
    QTest::addColumn<int>("wanted"); // the first this many of twelve pairs
    QTest::addColumn<bool>("prefetch");
    QTest::newRow("one of many: looked up alone") << 1 << false;
    QTest::newRow("half: one pass") << 6 << false;
    QTest::newRow("none") << 0 << false;
    QTest::newRow("read ahead whole, then kept") << 3 << true;
}

void TestRecord::onlyTheTemplatesPairsAreLoaded()
{
    QFETCH(int, wanted);
    QFETCH(bool, prefetch);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.db"));
    auto pair = [](int i) {
        return std::pair{QStringLiteral("/s/%1").arg(i), QStringLiteral("/t/%1").arg(i)};
    };
    {
        SqliteSyncState store(path);
        QVERIFY(store.Load());
        for (int i = 0; i < 12; ++i)
            store.Record(pair(i).first, pair(i).second, PairState{{i, i, 1, quint64(i)}, {i, i, 1, quint64(i)}});
        store.Flush();
    }
    SqliteSyncState store(path);
    if (prefetch)
        store.Prefetch();
    PairKeys keys;
    // Asked in reverse and once more, as a template that lists a pair twice.
    for (int i = wanted - 1; i >= 0; --i)
        keys.Add(pair(i).first, pair(i).second);
    if (wanted > 0)
        keys.Add(pair(wanted - 1).first, pair(wanted - 1).second);
    // A pair of the template with no record: known at its place as none.
    keys.Add(pair(40).first, pair(40).second);
    QVERIFY(store.LoadOnly(std::move(keys)));
    QVERIFY(!store.Find(pair(40).first, pair(40).second, qsizetype(wanted + (wanted > 0))));
    if (wanted > 0) {
        const PairState *again = store.Find(pair(wanted - 1).first, pair(wanted - 1).second, qsizetype(wanted));
        QVERIFY(again);
        QCOMPARE(again->source.inode, quint64(wanted - 1));
    }
    for (int i = 0; i < 12; ++i) {
        // Its place among the keys, another's place, none, or past the end:
        // the key decides.
        const qsizetype place = i < wanted ? wanted - 1 - i : -1;
        for (const qsizetype hint : {place, (place + 1) % std::max(wanted, 1), qsizetype(-1), qsizetype(99)}) {
            const PairState *found = store.Find(pair(i).first, pair(i).second, hint);
            QCOMPARE(found != nullptr, i < wanted);
            if (found)
                QCOMPARE(found->target.inode, quint64(i));
        }
    }
    // The bytes the batch tool keys its items by give the same keys.
    QCOMPARE(SyncState::PairKeyOfBytes("/s/1", "/t/1"), SyncState::PairKey(pair(1).first, pair(1).second));
}

void TestRecord::missingDisk_data()
{
    QTest::addColumn<bool>("recorded");
    QTest::addColumn<QString>("how"); // what became of the target's folder
    QTest::newRow("disk away") << true << "away";
    QTest::newRow("source's disk away") << true << "source away";
    QTest::newRow("folder deleted on the disk: made again") << true << "gone";
    QTest::newRow("another disk at the mount point: made") << true << "other disk";
    QTest::newRow("target on another disk: not its record") << true << "other disk, target there";
    QTest::newRow("no record: the folder is made") << false << "gone";
}

void TestRecord::missingDisk()
{
    QFETCH(bool, recorded);
    QFETCH(QString, how);
    Recorded f;
    f.files.create("t2/c", "c", T0);
    f.files.create("s2/c", "c", T0);
    f.addItem(f.files.file("s2/c"), f.files.file("t2/c"));
    if (recorded)
        f.run();
    const bool source = how == u"source away";
    const QString missing = f.files.file(source ? "s2" : "t2");
    if (how != u"other disk, target there")
        QVERIFY(QDir(missing).removeRecursively());
    if (how == u"away" || how == u"source away")
        f.recordOnAnotherDisk(source ? "/s2/c" : "/t2/c", source, missing); // mounted at the folder gone
    else if (how.startsWith(u"other disk"))
        f.recordOnAnotherDisk("/t2/c", false, {}); // where the test folder's file system is
    f.files.create(source ? "t2/c" : "s2/c", "c2", T0 + 10 * Second);
    f.port.answer(Msg::OK);
    f.run();
    if (!how.endsWith(u"away")) {
        QCOMPARE(f.files.read("t2/c"), QByteArray("c2"));
        QVERIFY(f.port.messages.isEmpty() || f.port.messages[0].icon() == Msg::Information);
        return;
    }
    // Named once, with what to do; nothing made under the missing folder,
    // the others go on.
    const QString text = missing
        + QStringLiteral(" is missing since the last synchronization \u2014 is its disk mounted? Mount it and "
                         "synchronize again; to make the folder where it was instead, choose %1 for the item.")
              .arg(source ? QStringLiteral("Keep Target") : QStringLiteral("Keep Source"));
    QCOMPARE(f.port.messages[0].text, text);
    QCOMPARE(f.port.messages[0].title, QStringLiteral("Synchronize"));
    QVERIFY(!QFileInfo::exists(missing));
}

void TestRecord::inStepRecordedOnlyForEqualBytes_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<qint64>("later"); // the target's time after the source's, in ms
    QTest::addColumn<bool>("recorded");
    QTest::newRow("same time, as a copy leaves it") << QByteArray("v1") << 0LL << true;
    QTest::newRow("within the tolerance, same bytes") << QByteArray("v1") << 2000LL << true;
    QTest::newRow("within the tolerance, other bytes") << QByteArray("x1") << 2000LL << false;
    QTest::newRow("within the tolerance, other bytes, earlier") << QByteArray("x1") << -1500LL << false;
}

// Without a record, times within the tolerance and equal sizes are in step
// as they always were, but are recorded so only when the bytes agree: a
// record of "in step" for two other files would hide a real difference.
void TestRecord::inStepRecordedOnlyForEqualBytes()
{
    QFETCH(QByteArray, target);
    QFETCH(qint64, later);
    QFETCH(bool, recorded);
    Recorded f;
    f.files.create("t/a", target, T0 + later * 1'000'000);
    f.run();
    QCOMPARE(f.files.read("t/a"), target); // in step: nothing copied
    SqliteSyncState next(f.files.file("state/state.db"));
    QVERIFY(next.Load());
    QCOMPARE(next.Find(f.files.file("s/a"), f.files.file("t/a")) != nullptr, recorded);
    QVERIFY(next.Find(f.files.file("s/b"), f.files.file("t/b")));
}

// A target edited while its own copy is being made is not replaced: the
// item is decided again, and by the record both sides changed.
void TestRecord::targetEditedDuringItsCopyIsKept()
{
    EditDuringCopy fs;
    fs.setCopyInterrupt({});
    Recorded f({}, &fs);
    f.run();
    f.files.create("s/a", "source v2", T0 + 10 * Second);
    fs.asked = 0;
    fs.during = [&] { f.files.create("t/a", "edited meanwhile", T0 + 20 * Second); };
    f.run();
    QVERIFY(!fs.during);
    QCOMPARE(f.files.read("t/a"), QByteArray("edited meanwhile"));
    QCOMPARE(f.files.read("s/a"), QByteArray("source v2"));
    QCOMPARE(f.word(1), ConflictWord);
}

// A row read while its target was away (a disk not mounted, a file put
// back since) shows the pair in step once a run finds it so.
void TestRecord::rowsFoundInStepAreShownSo()
{
    Recorded f;
    QVERIFY(QFile::remove(f.files.file("t/b")));
    f.built = f.build();
    QCOMPARE(f.word(2), MissingWord);
    f.files.create("t/b", "b", T0);
    f.run();
    QCOMPARE(f.word(2), DateText(T0 / Second));
    QCOMPARE(f.targetCell(2), f.session.colors.NormalBackColor[1]);
}

// Two backup disks used in turn at one mount point: each disk's pairs are
// decided by that disk's own record.
void TestRecord::twoDisksInTurnKeepTheirRecords()
{
    // The source on a file system of its own, so that the target's alone
    // can change disks.
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/corvel-test-XXXXXX"));
    Recorded f;
    LocalFileSystem fs;
    const quint64 device = fs.stat(f.files.path()).device;
    if (!elsewhere.isValid() || fs.stat(elsewhere.path()).device == device)
        QSKIP("No second file system (/dev/shm) here to hold the source.");
    const QString source = elsewhere.path() + QStringLiteral("/c");
    const auto write = [](const QString &path, const QByteArray &bytes, qint64 mtimeNs) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        TestFiles::setMtime(path, mtimeNs);
    };
    const QByteArray mount = PathToBytes(f.files.file("t2"));
    struct Unplug
    {
        quint64 device;
        ~Unplug() { SetVolumeForTest(device, {}, {}); }
    } unplug{device};

    SetVolumeForTest(device, "disk A", mount);
    write(source, "v1", T0);
    f.files.create("t2/c", "v1", T0);
    f.addItem(source, f.files.file("t2/c"));
    f.run();
    // Disk B at the same place, holding an older copy: no record of its own
    // yet, so the newer source goes over it.
    SetVolumeForTest(device, "disk B", mount);
    f.files.create("t2/c", "old", T0 - 100 * Second);
    f.run();
    QCOMPARE(f.files.read("t2/c"), QByteArray("v1"));
    // Disk A back, its copy edited alone on a machine whose clock is an
    // hour behind: by disk A's record the target changed, and it travels.
    SetVolumeForTest(device, "disk A", mount);
    f.files.create("t2/c", "edited on A", T0 - 3600 * Second);
    f.run();
    QCOMPARE(f.files.read(source), QByteArray("edited on A"));
    QCOMPARE(f.files.read("t2/c"), QByteArray("edited on A"));
}

void TestRecord::passedOverItemsAreCountedAndShown_data()
{
    QTest::addColumn<QString>("how"); // what became of the targets' folder
    QTest::addColumn<QString>("word"); // the targets' cells afterwards
    QTest::newRow("disk away") << "away" << "(disk missing)";
    QTest::newRow("disk away, folder left bare") << "bare" << "(disk missing)";
}

void TestRecord::passedOverItemsAreCountedAndShown()
{
    QFETCH(QString, how);
    QFETCH(QString, word);
    Recorded f;
    const QStringList names{"c", "d", "e"};
    for (const QString &n : names) {
        f.files.create("t2/" + n, "c", T0);
        f.files.create("s/" + n, "c", T0);
        f.addItem(f.files.file("s/" + n), f.files.file("t2/" + n));
    }
    f.run();
    QCOMPARE(f.word(3), DateText(T0 / Second));
    for (const QString &n : names)
        f.files.create("s/" + n, "c2", T0 + 10 * Second);
    // The disk was mounted at t2 (a folder left there, or none).
    QVERIFY(QDir(f.files.file("t2")).removeRecursively());
    if (how == u"bare")
        QVERIFY(QDir().mkpath(f.files.file("t2")));
    for (const QString &n : names)
        f.recordOnAnotherDisk(("/t2/" + n).toUtf8(), false, f.files.file("t2"));
    f.port.answer(Msg::OK); // the folder is named once
    f.run();
    QVERIFY(f.port.allAnswered());
    // The three passed over are counted, and their rows no longer look in
    // step.
    QCOMPARE(f.report(), QStringLiteral("Corvel Report:\r\rTotal number files:  2\r\r2  files not changed, skipped;\r"
                                        "0  files changed, updated;\r0  files new entry, added;\r"
                                        "3  files refused, not synchronized.\r\rTime taken:  0 s."));
    const Rgb back = f.session.colors.MissingBackColor;
    for (int row = 3; row <= 5; ++row) {
        QCOMPARE(f.word(row), word);
        QCOMPARE(f.targetCell(row), back);
    }
}

void TestRecord::replacedFilesKeptBothWays()
{
    Recorded f;
    f.session.options.KeepReplacedFiles = true;
    f.files.create("s/a", "source new", T0 + 10 * Second);
    f.files.create("t/b", "target new", T0 + 10 * Second);
    f.run();
    QCOMPARE(f.files.read("t/a"), QByteArray("source new"));
    QCOMPARE(f.files.read("s/b"), QByteArray("target new"));
    // Each replaced file, in the home trash with its .trashinfo.
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash");
    QStringList kept;
    for (const QString &name : namesIn(trash + QStringLiteral("/files"))) {
        const QByteArray info = f.files.read(trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"));
        kept << QString::fromUtf8(f.files.read(trash + QStringLiteral("/files/") + name)) + u'|'
                + QString::fromUtf8(info.split('\n').value(1));
        QDir(trash).remove(QStringLiteral("files/") + name);
        QDir(trash).remove(QStringLiteral("info/") + name + QStringLiteral(".trashinfo"));
    }
    kept.sort();
    QCOMPARE(kept, (QStringList{"b|Path=" + QString::fromLatin1(PathToBytes(f.files.file("s/b")).toPercentEncoding("/")),
                                "v1|Path=" + QString::fromLatin1(PathToBytes(f.files.file("t/a")).toPercentEncoding("/"))}));
}

void TestRecord::copiesWrittenAheadOnlyWhereSafe_data()
{
    QTest::addColumn<bool>("recorded");
    QTest::addColumn<QString>("then"); // what happens to item 1 after the record
    QTest::addColumn<bool>("offered");
    QTest::newRow("no record, no target") << false << "target gone" << true;
    QTest::newRow("recorded, source newer") << true << "source newer" << true;
    QTest::newRow("recorded, target gone from its folder") << true << "target gone" << true;
    QTest::newRow("recorded, target's folder on another file system") << true << "other device" << false;
    QTest::newRow("recorded, changed on both sides") << true << "both changed" << false;
    // Older by its time, but the record says the source did not change:
    // not copied forward (its bytes are read at most).
    QTest::newRow("recorded, target's time set back") << true << "target set back" << false;
}

// Nothing is written beside a target the run may well leave alone: one of
// a disk that is not there, or changed on both sides.
void TestRecord::copiesWrittenAheadOnlyWhereSafe()
{
    QFETCH(bool, recorded);
    QFETCH(QString, then);
    QFETCH(bool, offered);
    OfferLog fs;
    Recorded f({}, &fs);
    if (recorded)
        f.run();
    if (then == u"source newer") {
        f.files.create("s/a", "v2", T0 + 10 * Second);
    } else if (then == u"both changed") {
        f.files.create("s/a", "s2", T0 + 20 * Second);
        f.files.create("t/a", "t22", T0 + 10 * Second);
    } else if (then == u"target set back") {
        TestFiles::setMtime(f.files.file("t/a"), T0 - 3600 * Second);
    } else {
        QVERIFY(QFile::remove(f.files.file("t/a")));
        if (then == u"other device")
            f.recordOnAnotherDisk("/t/a", false, f.files.file("t"));
    }
    f.port.answer(Msg::OK);
    f.run();
    QCOMPARE(fs.offered().contains(f.files.file("t/a")), offered);
    QCOMPARE(namesIn(f.files.file("t")).filter(QLatin1String(LocalFileSystem::TempPrefix)), QStringList());
}

void TestRecord::realPaths_data()
{
    QTest::addColumn<QString>("spelled"); // under the test folder, or relative to it
    QTest::addColumn<bool>("relative");   // read with the test folder as the current one
    QTest::addColumn<QString>("real");    // under the test folder, as it really is
    QTest::addColumn<bool>("madeLater");  // its folder is not there yet
    QTest::newRow("plain") << "s/a" << false << "s/a" << false;
    QTest::newRow("up and back") << "s/../s/a" << false << "s/a" << false;
    QTest::newRow("double slashes") << "s//sub//a" << false << "s/sub/a" << false;
    QTest::newRow("dots") << "./s/./a" << false << "s/a" << false;
    QTest::newRow("a linked folder") << "ls/a" << false << "s/a" << false;
    QTest::newRow("a linked folder above") << "ls/sub/a" << false << "s/sub/a" << false;
    QTest::newRow("up from a linked folder: from where it leads") << "lsub/../a" << false << "s/a" << false;
    QTest::newRow("a folder not made yet, through a link") << "lt/new/deeper/a" << false << "t/new/deeper/a" << true;
    QTest::newRow("a link to a folder not there") << "lgone/x/a" << false << "gone/x/a" << true;
    QTest::newRow("the file's own link stays") << "s/la" << false << "s/la" << false;
    QTest::newRow("links in a loop") << "loop/a" << false << "loop/a" << false;
    QTest::newRow("relative") << "ls/a" << true << "s/a" << false;
    QTest::newRow("relative, up and back") << "t/../s/a" << true << "s/a" << false;
    QTest::newRow("relative, in the current folder") << "a" << true << "a" << false;
}

void TestRecord::realPaths()
{
    QFETCH(QString, spelled);
    QFETCH(bool, relative);
    QFETCH(QString, real);
    QFETCH(bool, madeLater);
    TestFiles files;
    files.create("s/a", "a");
    files.create("s/sub/a", "a");
    files.create("t/a", "a");
    const QString root = QFileInfo(files.path()).canonicalFilePath();
    const std::pair<const char *, QString> links[] = {{"ls", QStringLiteral("s")},
                                                      {"lsub", root + QStringLiteral("/s/sub")},
                                                      {"lt", QStringLiteral("t")},
                                                      {"lgone", QStringLiteral("gone")},
                                                      {"s/la", QStringLiteral("a")},
                                                      {"loop", QStringLiteral("loop")}};
    for (const auto &[name, to] : links)
        QCOMPARE(::symlink(PathToBytes(to).constData(), PathToBytes(files.file(QLatin1String(name))).constData()), 0);
    const QByteArray expected = PathToBytes(root + u'/' + real);
    auto resolved = [&] {
        RealPaths paths;
        if (!relative)
            return paths.Of(PathToBytes(files.path() + u'/' + spelled));
        CurrentFolder here(files.path());
        return paths.Of(PathToBytes(spelled));
    };
    QCOMPARE(resolved(), expected);
    if (madeLater) {
        // What it was taken to be, once made.
        QVERIFY(QDir().mkpath(root + u'/' + QFileInfo(real).path()));
        QCOMPARE(resolved(), expected);
    }
}

// Folders met in any order, many more than at first room was made for:
// each is always the one it is.
void TestRecord::realPathsOfManyFolders()
{
    TestFiles files;
    const int count = 300;
    for (int n = 0; n < count; ++n)
        files.create(QStringLiteral("s/f%1/a").arg(n), "a");
    QCOMPARE(::symlink("s", PathToBytes(files.file("ls")).constData()), 0);
    const QString root = QFileInfo(files.path()).canonicalFilePath();
    RealPaths paths;
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < count; ++i) {
            const int n = (i * 7) % count; // not in the order they were made
            const QByteArray real = PathToBytes(root + QStringLiteral("/s/f%1/a").arg(n));
            QCOMPARE(paths.Of(PathToBytes(files.path() + QStringLiteral("/ls/f%1/a").arg(n))), real);
            QCOMPARE(paths.Of(PathToBytes(files.path() + QStringLiteral("/s/f%1//a").arg(n))), real);
        }
    }
}

void TestRecord::oneRecordHoweverSpelled_data()
{
    // How the two runs spell the pair's folders ("X": s, then t).
    QTest::addColumn<QString>("recordedAs");
    QTest::addColumn<QString>("foundAs");
    QTest::newRow("up and back") << "X/" << "X/../X/";
    QTest::newRow("double slashes") << "X/" << "X//";
    QTest::newRow("dots") << "X/" << "./X/./";
    QTest::newRow("a linked folder") << "X/" << "lX/";
    QTest::newRow("recorded through the link, found plain") << "lX/" << "X/";
}

// A pair changed on both sides since its last synchronization is a
// conflict, however the template that runs it next spells its paths.
void TestRecord::oneRecordHoweverSpelled()
{
    QFETCH(QString, recordedAs);
    QFETCH(QString, foundAs);
    Recorded f;
    for (const char *side : {"s", "t"})
        QCOMPARE(::symlink(side, PathToBytes(f.files.file(QLatin1Char('l') + QLatin1String(side))).constData()), 0);
    auto spelledAs = [&f](const QString &folder) {
        f.session.lists.ClearRows();
        f.session.lists.ClearSets();
        f.session.lists.ClearItemArrays();
        f.addItem(f.files.path() + u'/' + QString(folder).replace(u'X', u's') + u'a',
                  f.files.path() + u'/' + QString(folder).replace(u'X', u't') + u'a');
        f.addItem(f.files.file("s/b"), f.files.file("t/b")); // a run of two has a report
        QVERIFY(f.build());
        f.built = true;
    };
    spelledAs(recordedAs);
    f.run();
    f.files.create("s/a", "s2", T0 + 10 * Second);
    f.files.create("t/a", "t22", T0 + 20 * Second);
    spelledAs(foundAs);
    QCOMPARE(f.word(1), ConflictWord);
    f.run();
    QVERIFY(f.report().contains(QStringLiteral("1  conflict left alone")));
    QCOMPARE(f.files.read("s/a"), QByteArray("s2"));
    QCOMPARE(f.files.read("t/a"), QByteArray("t22"));
}

void TestRecord::recordsOfAnEarlierBuild_data()
{
    // The pair as the template spells it, under the test folder or relative
    // to it, and as an earlier build stored it.
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("relative");
    QTest::addColumn<bool>("found");
    QTest::newRow("through a linked folder") << "ls/a" << "t/a" << false << true;
    QTest::newRow("up and back") << "t/../s/a" << "t//a" << false << true;
    // The same text named other files from each folder it was run in.
    QTest::newRow("relative: not known which files") << "s/a" << "t/a" << true << false;
}

void TestRecord::recordsOfAnEarlierBuild()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(bool, relative);
    QFETCH(bool, found);
    TestFiles files;
    files.create("s/a", "a");
    files.create("t/a", "a");
    QCOMPARE(::symlink("s", PathToBytes(files.file("ls")).constData()), 0);
    const QString store = files.file("state/state.db");
    {
        SqliteSyncState made(store);
        QVERIFY(made.Load());
    }
    if (!relative) {
        source = files.path() + u'/' + source;
        target = files.path() + u'/' + target;
    }
    CurrentFolder here(files.path());
    // Keyed by the paths as spelled, and holding them.
    auto sql = [&store](const QByteArray &statement, std::initializer_list<QByteArray> blobs = {}) {
        sqlite3 *db = nullptr;
        sqlite3_open(PathToBytes(store).constData(), &db);
        sqlite3_stmt *q = nullptr;
        sqlite3_prepare_v2(db, statement.constData(), -1, &q, nullptr);
        int i = 0;
        for (const QByteArray &blob : blobs)
            sqlite3_bind_blob(q, ++i, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
        QStringList rows;
        while (sqlite3_step(q) == SQLITE_ROW) {
            QStringList fields;
            for (int c = 0; c < sqlite3_column_count(q); ++c)
                fields << QString::fromUtf8(static_cast<const char *>(sqlite3_column_blob(q, c)), sqlite3_column_bytes(q, c));
            rows << fields.join(u'|');
        }
        sqlite3_finalize(q);
        sqlite3_close(db);
        return rows;
    };
    QByteArray state(9 * 8, '\0');
    qToLittleEndian<qint64>(41, state.data() + 8 * 3); // the source's inode
    const QByteArray key = QByteArray::number(qint64(SyncState::PairKeyOfBytes(PathToBytes(source), PathToBytes(target))));
    sql("INSERT INTO pairs VALUES(" + key + ", ?, ?, ?)", {PathToBytes(source), PathToBytes(target), state});

    SqliteSyncState later(store);
    PairKeys keys;
    keys.Add(source, target);
    QVERIFY(later.LoadOnly(std::move(keys)));
    for (const qsizetype hint : {qsizetype(0), qsizetype(-1)}) {
        const PairState *record = later.Find(source, target, hint);
        QCOMPARE(record != nullptr, found);
        if (record)
            QCOMPARE(record->source.inode, quint64(41));
    }
    // Recorded again: under what it really names, in place of the old row.
    later.Record(source, target, PairState{{1, 1, 1, 42}, {1, 1, 1, 43}});
    later.Flush();
    const QString root = QFileInfo(files.path()).canonicalFilePath();
    QStringList expected{root + QStringLiteral("/s/a|") + root + QStringLiteral("/t/a")};
    if (!found)
        expected.prepend(source + u'|' + target);
    QCOMPARE(sql("SELECT source, target FROM pairs ORDER BY rowid"), expected);
    PairKeys again;
    again.Add(source, target);
    QVERIFY(later.LoadOnly(std::move(again)));
    QCOMPARE(later.Find(source, target, 0)->source.inode, quint64(42));
}

void TestRecord::goneStoreIsToldOnce_data()
{
    QTest::addColumn<bool>("held"); // open in the window from run to run
    QTest::newRow("deleted while the window holds it") << true;
    QTest::newRow("deleted between two runs") << false;
}

void TestRecord::goneStoreIsToldOnce()
{
    QFETCH(bool, held);
    Recorded f;
    f.run();
    // A first run makes it without a word.
    QCOMPARE(f.titles().count(QStringLiteral("Record")), 0);
    const QString store = f.files.file("state/state.db");
    SqliteSyncState later(store);
    if (!held) {
        f.state.Close();
        f.session.state = &later;
    }
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(store + QLatin1String(suffix));
    f.files.create("s/a", "v2", T0 + 10 * Second);
    f.run();
    // Said before any pair is decided by its times.
    QCOMPARE(f.titles().count(QStringLiteral("Record")), 1);
    QCOMPARE(f.titles().indexOf(QStringLiteral("Record")), 0);
    QCOMPARE(f.port.messages[0].text, QStringLiteral("The record of the last synchronization is gone: ") + store
                                          + QStringLiteral(" was there and is not now. It is made anew; until its "
                                                           "pairs are synchronized again, times alone decide."));
    QCOMPARE(f.files.read("t/a"), QByteArray("v2"));
    // Made anew, and not told of again.
    f.run();
    QCOMPARE(f.titles().count(QStringLiteral("Record")), 0);
    SqliteSyncState next(store);
    QVERIFY(next.Load());
    QVERIFY(next.Find(f.files.file("s/a"), f.files.file("t/a")));
}

void TestRecord::storeIsTheUsersAlone_data()
{
    QTest::addColumn<bool>("earlier"); // made open to all by an earlier build
    QTest::newRow("made new") << false;
    QTest::newRow("made open to all before") << true;
}

void TestRecord::storeIsTheUsersAlone()
{
    QFETCH(bool, earlier);
    Recorded f;
    const QString folder = f.files.file("state"), store = folder + QStringLiteral("/state.db");
    sqlite3 *holder = nullptr;
    if (earlier) {
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(::chmod(PathToBytes(folder).constData(), 0755), 0);
        QCOMPARE(sqlite3_open(PathToBytes(store).constData(), &holder), SQLITE_OK);
        QCOMPARE(sqlite3_exec(holder, "PRAGMA journal_mode=WAL; CREATE TABLE other(x); INSERT INTO other VALUES(1);",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        for (const char *suffix : {"", "-wal", "-shm"})
            QCOMPARE(::chmod(PathToBytes(store + QLatin1String(suffix)).constData(), 0644), 0);
    }
    f.run();
    QCOMPARE(TestFiles::modeOf(folder), 0700);
    // With the log and the index it has while open.
    for (const char *suffix : {"", "-wal", "-shm"})
        QCOMPARE(TestFiles::modeOf(store + QLatin1String(suffix)), 0600);
    if (holder)
        sqlite3_close(holder);
}

void TestRecord::readOnlyMakesAndWritesNothing_data()
{
    QTest::addColumn<QString>("store");
    QTest::addColumn<bool>("prefetch");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<bool>("found");
    QTest::newRow("none yet") << "none" << false << true << false;
    QTest::newRow("made") << "made" << false << true << true;
    QTest::newRow("made, read ahead") << "made" << true << true << true;
    QTest::newRow("held by a run, records in its log") << "held" << false << true << true;
    QTest::newRow("of an earlier layout") << "earlier" << false << true << false;
    QTest::newRow("damaged") << "damaged" << false << false << false;
    QTest::newRow("gone") << "gone" << false << true << false;
}

// What a check or a dry run reads: it makes no folder and no store, brings
// no layout up to date, sets nothing aside and writes no record.
void TestRecord::readOnlyMakesAndWritesNothing()
{
    QFETCH(QString, store);
    QFETCH(bool, prefetch);
    QFETCH(bool, loads);
    QFETCH(bool, found);
    TestFiles files;
    const QString folder = files.file("state"), path = folder + QStringLiteral("/state.db");
    const QString source = files.file("s/a"), target = files.file("t/a");
    std::unique_ptr<SqliteSyncState> writer;
    if (store == u"made" || store == u"held" || store == u"gone") {
        writer = std::make_unique<SqliteSyncState>(path);
        QVERIFY(writer->Load());
        writer->Record(source, target, PairState{{1, 2, 3, 4}, {5, 6, 7, 8}});
        writer->Flush();
        if (store != u"held")
            writer->Close();
        if (store == u"gone")
            QVERIFY(QFile::remove(path));
    } else if (store == u"earlier") {
        QVERIFY(QDir().mkpath(folder));
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(PathToBytes(path).constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "CREATE TABLE pairs(key INTEGER, source BLOB, target BLOB, state BLOB);"
                                  " PRAGMA user_version = 2;", nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(db);
    } else if (store == u"damaged") {
        files.create("state/state.db", QByteArray(8192, 'x'));
    }
    const QStringList before = TestFiles::snapshot(folder);

    SqliteSyncState reader(path);
    reader.setReadOnly(true);
    if (prefetch)
        reader.Prefetch();
    PairKeys keys;
    keys.Add(source, target);
    QCOMPARE(reader.LoadOnly(std::move(keys)), loads);
    QCOMPARE(reader.Problem().isEmpty(), loads);
    const PairState *record = reader.Find(source, target, 0);
    QCOMPARE(record != nullptr, found);
    if (record)
        QCOMPARE(record->target.inode, quint64(8));
    QCOMPARE(reader.TakeNotice().contains(QStringLiteral(" is gone: ")), store == u"gone");
    reader.Record(source, target, PairState{{9, 9, 9, 9}, {9, 9, 9, 9}});
    reader.Close();

    QCOMPARE(QFileInfo::exists(folder), store != u"none");
    QStringList after = TestFiles::snapshot(folder);
    if (store == u"held") {
        // Readers mark in the shared index what they read.
        const auto index = [](const QString &line) { return line.startsWith(QStringLiteral("state.db-shm ")); };
        QCOMPARE(after.size(), before.size());
        after.removeIf(index);
        QStringList kept = before;
        kept.removeIf(index);
        QCOMPARE(after, kept);
    } else {
        QCOMPARE(after, before);
    }
}

QTEST_MAIN(TestRecord)
#include "tst_record.moc"
