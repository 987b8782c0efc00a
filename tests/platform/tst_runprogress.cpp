#include "platform/RunProgress.h"

#include <QTest>

class TestRunProgress : public QObject
{
    Q_OBJECT

private slots:
    void timeLeft_data();
    void timeLeft();
    void durations_data();
    void durations();
    void windowLine();
};

void TestRunProgress::timeLeft_data()
{
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("total");
    QTest::addColumn<qint64>("copied");
    QTest::addColumn<qint64>("toCopy");
    QTest::addColumn<qint64>("elapsed");
    // What the readers ahead saw: items looked at, of how many, their bytes,
    // and the bytes copied before they began.
    QTest::addColumn<QList<qint64>>("survey");
    QTest::addColumn<qint64>("left");
    const qint64 MiB = 1 << 20;
    const QList<qint64> none{0, 0, 0, 0};
    QTest::newRow("nothing done yet") << 0 << 10 << qint64(0) << qint64(-1) << qint64(500) << none << qint64(-1);
    QTest::newRow("no time yet") << 1 << 10 << qint64(0) << qint64(-1) << qint64(0) << none << qint64(-1);
    QTest::newRow("all done") << 10 << 10 << 10 * MiB << 10 * MiB << qint64(9000) << none << qint64(0);
    // Nothing to copy: the items decide alone.
    QTest::newRow("half the items, no bytes") << 5 << 10 << qint64(0) << qint64(0) << qint64(2000) << none << qint64(2000);
    // One big file copied of the two, the rest small: the bytes decide.
    QTest::newRow("bytes known ahead") << 1 << 10 << 100 * MiB << 200 * MiB << qint64(10000) << none << qint64(10050);
    // Unknown ahead: the items to come copy as much as those so far.
    QTest::newRow("bytes estimated") << 2 << 4 << 10 * MiB << qint64(-1) << qint64(3000) << none << qint64(3000);
    // 40 large files copied, 2,000 small ones to come: the readers saw
    // them all, so the small ones are not taken to be as large.
    const QList<qint64> all{2040, 2040, 40 * 50 * MiB + 2000 * 4096, 0};
    QTest::newRow("large files first, surveyed") << 40 << 2040 << 40 * 50 * MiB << qint64(-1) << qint64(2000) << all
                                                 << qint64(133);
    QTest::newRow("large files first, not surveyed") << 40 << 2040 << 40 * 50 * MiB << qint64(-1) << qint64(2000)
                                                     << none << qint64(100000);
    // Half the items looked at: the other half is taken to copy as much.
    // A resumed run adds what its first stretch copied.
    const QList<qint64> half{5, 10, 10 * MiB, 2 * MiB};
    QTest::newRow("half surveyed, after a pause") << 2 << 12 << 4 * MiB << qint64(-1) << qint64(1000) << half
                                                  << qint64(4515);
    QTest::newRow("more copied than announced") << 1 << 2 << 8 * MiB << 4 * MiB << qint64(1000) << none << qint64(8);
}

void TestRunProgress::timeLeft()
{
    QFETCH(int, done);
    QFETCH(int, total);
    QFETCH(qint64, copied);
    QFETCH(qint64, toCopy);
    QFETCH(qint64, elapsed);
    QFETCH(QList<qint64>, survey);
    QFETCH(qint64, left);
    RunProgress p;
    p.itemsDone = done;
    p.itemsTotal = total;
    p.bytesCopied = copied;
    p.bytesToCopy = toCopy;
    p.elapsedMs = elapsed;
    p.surveyed = int(survey[0]);
    p.surveyTotal = int(survey[1]);
    p.surveyBytes = survey[2];
    p.bytesBefore = survey[3];
    QCOMPARE(p.msLeft(), left);
}

void TestRunProgress::durations_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("instant") << qint64(0) << "0 s";
    QTest::newRow("rounded") << qint64(1499) << "1 s";
    QTest::newRow("a minute") << qint64(59500) << "1 min 00 s";
    QTest::newRow("minutes") << qint64(185000) << "3 min 05 s";
    QTest::newRow("hours") << qint64(7620000) << "2 h 07 min";
}

void TestRunProgress::durations()
{
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(FormatDuration(ms), text);
}

void TestRunProgress::windowLine()
{
    RunProgress p;
    p.itemsDone = 1000;
    p.itemsTotal = 4000;
    p.bytesToCopy = 0;
    p.elapsedMs = 40000;
    QCOMPARE(RunStatusText(p), QStringLiteral("1,000 of 4,000 items, about 2 min 00 s left"));
    // Waiting for an answer or paused, no time left is promised.
    p.state = RunProgress::State::Asking;
    QCOMPARE(RunStatusText(p), QStringLiteral("1,000 of 4,000 items, waiting for an answer"));
    p.state = RunProgress::State::Paused;
    QCOMPARE(RunStatusText(p), QStringLiteral("1,000 of 4,000 items, paused"));
    p.state = RunProgress::State::Running;
    p.itemsDone = 0;
    QCOMPARE(RunStatusText(p), QStringLiteral("0 of 4,000 items"));
    QCOMPARE(FormatBytes(1536), QStringLiteral("1.5 KiB"));
    QCOMPARE(FormatBytes(20 << 20), QStringLiteral("20.0 MiB"));
}

QTEST_GUILESS_MAIN(TestRunProgress)
#include "tst_runprogress.moc"
