#include "SessionFixture.h"
#include "files/FolderWatch.h"
#include "record/SyncState.h"
#include "sync/ListWatch.h"
#include "sync/Synchronize.h"
#include "template/TemplateDocument.h"

#include <QFile>
#include <QTest>

namespace {

constexpr qint64 Sec = 1'000'000'000LL;
constexpr qint64 T0 = 1'700'000'000LL * Sec;

// Two pairs s/a -> t/a and s/b -> t/b in step and recorded, in the lists,
// watched by the window's watch on a clock the test moves.
struct Fixture : SessionFixture
{
    Fixture()
    {
        for (const char *name : {"a", "b"}) {
            files.create(QStringLiteral("s/") + name, "old", T0);
            files.create(QStringLiteral("t/") + name, "old", T0);
            addItem(files.file(QStringLiteral("s/") + name), files.file(QStringLiteral("t/") + name));
        }
        session.state = &state;
        session.document.CurrentTemplatePath = files.file("w.syn");
        build();
        RunSynchronize(session, 1, -1); // records both pairs
        port.messages.clear();
        watch.setOn(true);
    }
    // Events taken and what is due done, at `ms` on the watch's clock.
    void at(qint64 ms)
    {
        clock = ms;
        watch.wake();
    }

    SqliteSyncState state{files.file("state.db")};
    InotifyFolderWatch folders;
    qint64 clock = 0;
    ListWatch watch{session, folders, [this] { return clock; }};
};

// A file written as editors save: over itself, or through a temporary
// file renamed over it.
void save(const QString &path, const QByteArray &data, qint64 mtimeNs, bool byRename)
{
    const QString written = byRename ? path + QStringLiteral(".tmp~") : path;
    QFile f(written);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), data.size());
    f.close();
    TestFiles::setMtime(written, mtimeNs);
    if (byRename)
        QVERIFY(::rename(QFile::encodeName(written).constData(), QFile::encodeName(path).constData()) == 0);
}

} // namespace

class TestListWatch : public QObject
{
    Q_OBJECT

private slots:
    void savedSourceIsCopiedAfterTheQuietTime_data();
    void savedSourceIsCopiedAfterTheQuietTime();
    void targetEditedAloneIsNotOverwritten_data();
    void targetEditedAloneIsNotOverwritten();
    void dueRowsWaitForABusyCommand();
    void rowsMovedKeepTheirWaitingChange();
    void checkMarkIsKeptWithTheTemplate();
};

void TestListWatch::savedSourceIsCopiedAfterTheQuietTime_data()
{
    QTest::addColumn<bool>("byRename");
    QTest::newRow("written over itself") << false;
    QTest::newRow("through a temporary file") << true;
}

void TestListWatch::savedSourceIsCopiedAfterTheQuietTime()
{
    QFETCH(bool, byRename);
    Fixture f;
    QCOMPARE(f.watch.wakeAt(), -1); // nothing changed: no timer
    f.at(100);
    save(f.files.file("s/a"), "new", T0 + 60 * Sec, byRename);
    f.at(200);
    // Not before the file held still a quiet time.
    QCOMPARE(f.files.read("t/a"), QByteArray("old"));
    QCOMPARE(f.watch.wakeAt(), 1200);
    f.at(1199);
    QCOMPARE(f.files.read("t/a"), QByteArray("old"));
    f.at(1200);
    QCOMPARE(f.files.read("t/a"), QByteArray("new"));
    QCOMPARE(f.files.read("t/b"), QByteArray("old"));
    QCOMPARE(f.word(1).front(), u'1'); // in step: its time (of 2023)
    QVERIFY(f.port.messages.isEmpty());
    // The run's own write to the target wakes nothing further.
    f.at(1300);
    QCOMPARE(f.watch.wakeAt(), -1);
}

void TestListWatch::targetEditedAloneIsNotOverwritten_data()
{
    QTest::addColumn<bool>("noPromptOpposite");
    QTest::addColumn<bool>("sourceEdited");
    QTest::addColumn<QByteArray>("sourceAfter");
    QTest::addColumn<QString>("word"); // empty: in step
    // A run would ask: the watch asks nothing and leaves it to the user.
    QTest::newRow("a run would ask") << false << false << QByteArray("old") << QStringLiteral("(newer)");
    // The user's option copies back unasked: so does the watch.
    QTest::newRow("copied back unasked") << true << false << QByteArray("edited") << QString();
    // Both sides edited since the record: a conflict, whatever the options.
    QTest::newRow("both edited") << true << true << QByteArray("mine") << QStringLiteral("(conflict)");
}

void TestListWatch::targetEditedAloneIsNotOverwritten()
{
    QFETCH(bool, noPromptOpposite);
    QFETCH(bool, sourceEdited);
    QFETCH(QByteArray, sourceAfter);
    QFETCH(QString, word);
    Fixture f;
    f.session.options.DisablePromptOppositeSynchro = noPromptOpposite;
    save(f.files.file("t/a"), "edited", T0 + 60 * Sec, false);
    if (sourceEdited)
        save(f.files.file("s/a"), "mine", T0 + 120 * Sec, false);
    f.at(100);
    f.at(1100);
    QCOMPARE(f.files.read("t/a"), QByteArray("edited"));
    QCOMPARE(f.files.read("s/a"), sourceAfter);
    if (word.isEmpty())
        QCOMPARE(f.word(1).front(), u'1'); // in step: its time (of 2023)
    else
        QCOMPARE(f.word(1), word);
    QCOMPARE(f.word(2).front(), u'1'); // the other pair in step
    QVERIFY(f.port.messages.isEmpty());
    // The option as the user left it.
    QVERIFY(!f.session.options.DisableOppositeSynchro);
}

void TestListWatch::dueRowsWaitForABusyCommand()
{
    Fixture f;
    save(f.files.file("s/b"), "new", T0 + 60 * Sec, false);
    f.at(100);
    f.session.run.Busy = true; // an add or an open going on
    f.at(1100);
    QCOMPARE(f.files.read("t/b"), QByteArray("old"));
    QCOMPARE(f.watch.queued(), 1);
    // Tried again soon, not at the next event.
    QVERIFY(f.watch.wakeAt() > 1100 && f.watch.wakeAt() <= 2100);
    f.session.run.Busy = false;
    f.at(f.watch.wakeAt());
    QCOMPARE(f.files.read("t/b"), QByteArray("new"));
    QCOMPARE(f.watch.queued(), 0);
    QCOMPARE(f.watch.wakeAt(), -1);
}

void TestListWatch::rowsMovedKeepTheirWaitingChange()
{
    Fixture f;
    save(f.files.file("s/b"), "new", T0 + 60 * Sec, false);
    f.at(100);
    // Row 1 goes: the pair of b is row 1 now.
    f.session.lists.SourceGrid.RemoveItem(1);
    f.session.lists.TargetGrid.RemoveItem(1);
    f.watch.listsChanged();
    f.at(1100);
    QCOMPARE(f.files.read("t/b"), QByteArray("new"));
    QCOMPARE(f.files.read("t/a"), QByteArray("old"));
}

void TestListWatch::checkMarkIsKeptWithTheTemplate()
{
    SessionFixture f;
    f.files.create("s/a", "x");
    const QString path = f.files.create(
        "w.syn", ("[Files]\r\n" + f.files.file("s/a") + "=" + f.files.file("t/a") + "\r\n").toUtf8());
    QVERIFY(OpenTemplateFile(f.session, path));
    QVERIFY(!f.session.document.Settings.WatchChanges);

    KeepWatchChanges(f.session, true);
    QVERIFY(f.session.document.Modified); // saved with the template, not at once
    QVERIFY(SaveTemplate(f.session, false));
    QVERIFY(f.files.read("w.syn").contains("WatchChanges=true"));
    QVERIFY(CloseTemplate(f.session, QStringLiteral("Close")));
    QVERIFY(!f.session.document.Settings.WatchChanges);
    // Not a program option: another template is not watched.
    QVERIFY(f.store.read(SettingsKeys::Settings, SettingsKeys::WatchChanges).isEmpty());

    QVERIFY(OpenTemplateFile(f.session, path));
    QCOMPARE(f.session.document.Settings.WatchChanges, std::optional<bool>(true));
    QCOMPARE(f.session.lists.ItemCount(), 1);

    KeepWatchChanges(f.session, false);
    QVERIFY(SaveTemplate(f.session, false));
    QVERIFY(!f.files.read("w.syn").contains("WatchChanges"));
    QVERIFY(OpenTemplateFile(f.session, path));
    QVERIFY(!f.session.document.Settings.WatchChanges);
}

QTEST_GUILESS_MAIN(TestListWatch)
#include "tst_listwatch.moc"
