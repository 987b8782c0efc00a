/*
 * Measures a running watch process of the sync tool against fixed goals and prints each result as
 * met or MISSED. benchWatch builds a tree and a pair list, starts the tool with --watch and waits
 * for its first run to finish. It then reads the process's context switches and memory from /proc
 * while idle, and times single and batched saves until awaitCopies sees their targets. Last comes
 * a paced storm of rewrites while a second thread writes some files in two halves. The tool's
 * output file is first the readiness signal and later the log parsed to count copies; a --check
 * run confirms the pairs at the end.
 */
#include "BenchSupport.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

namespace Bench {

namespace {

// A save as an editor makes it: truncated and written, at the time it is.
void save(const QString &path, const QByteArray &data)
{
    // POSIX calls truncate and rewrite the same file in place, so the watcher sees a change to
    // that file; a failed or short write aborts the bench.
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, data.constData(), size_t(data.size())) != data.size())
        qFatal("cannot write %s", name.constData());
    ::close(fd);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file reads as empty, which simply never matches the bytes
    // awaitCopies or the storm checks expect.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

qint64 fileSize(const QString &path)
{
    return QFileInfo(path).size();
}

// Context switches of every thread of the process, and its peak memory.
struct ProcStats
{
    // Switch counts are summed over all threads; the two memory figures come from the process-wide
    // status file.
    qint64 switches = 0;
    double hwmMiB = 0, rssMiB = 0;
};

ProcStats procStats(qint64 pid)
{
    ProcStats s;
    const QString base = QStringLiteral("/proc/%1").arg(pid);
    // Each entry under /proc/<pid>/task is one thread, and each thread's status gives its
    // voluntary and involuntary switches.
    for (const QString &task : QDir(base + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QList<QByteArray> lines = readAll(base + QStringLiteral("/task/") + task + QStringLiteral("/status")).split('\n');
        for (const QByteArray &line : lines) {
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                s.switches += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
    }
    for (const QByteArray &line : readAll(base + QStringLiteral("/status")).split('\n')) {
        // mid(6) skips the six-character label; the first field is in kB, so 40960 kB becomes 40
        // MiB.
        if (line.startsWith("VmHWM:"))
            s.hwmMiB = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        if (line.startsWith("VmRSS:"))
            s.rssMiB = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return s;
}

// Waits until every target holds its expected bytes; the time each took
// from its save, in seconds (the limit for one never seen).
std::vector<double> awaitCopies(const std::vector<QString> &targets, const std::vector<QByteArray> &expected,
                                const std::vector<qint64> &savedAtNs, const QElapsedTimer &clock, double limitS)
{
    // A value of -1 marks a target not yet seen holding its bytes, and left counts those.
    std::vector<double> took(targets.size(), -1);
    size_t left = targets.size();
    while (left > 0) {
        for (size_t k = 0; k < targets.size(); ++k) {
            // Expected bytes carry a generation number, so an exact match shows that this save's
            // copy is complete, not an earlier one.
            if (took[k] < 0 && readAll(targets[k]) == expected[k]) {
                took[k] = double(clock.nsecsElapsed() - savedAtNs[k]) / 1e9;
                --left;
            }
        }
        // The limit runs from the earliest save: with saves at 0 s and 0.4 s and a limit of 10 s,
        // polling stops at 10 s for both.
        if (left > 0 && double(clock.nsecsElapsed() - *std::min_element(savedAtNs.begin(), savedAtNs.end())) / 1e9 > limitS)
            break;
        QThread::msleep(2);
    }
    // Targets never seen are reported at the limit, so they pull the median and worst toward it
    // instead of being dropped.
    for (double &t : took)
        if (t < 0)
            t = limitS;
    return took;
}

void printLatency(const char *what, std::vector<double> took)
{
    const double med = median(took), worst = *std::max_element(took.begin(), took.end());
    std::printf("  %-40s median %5.2f s (goal <= 1.5 s: %s), worst %5.2f s (goal <= 3 s: %s), %zu saves\n", what, med,
                med <= 1.5 ? "met" : "MISSED", worst, worst <= 3 ? "met" : "MISSED", took.size());
}

// The output grows no more for `stillMs`.
void awaitQuietOutput(const QString &path, int stillMs, int limitMs)
{
    QElapsedTimer t;
    t.start();
    // Starting at -1, the first poll always counts as a change and restarts the still timer.
    qint64 size = -1;
    QElapsedTimer still;
    still.start();
    // After limitMs the wait just ends, even if the output is still growing.
    while (t.elapsed() < limitMs) {
        const qint64 now = fileSize(path);
        if (now != size) {
            size = now;
            still.restart();
        } else if (still.elapsed() >= stillMs) {
            return;
        }
        QThread::msleep(100);
    }
}

// `run` tells this bench's storm from an earlier one's: every file is new.
QByteArray stormContent(int item, const QByteArray &run)
{
    QByteArray data = "storm " + run + " content of item " + QByteArray::number(item) + '\n';
    // The padding makes every storm file exactly 8192 bytes: the header, 'x' up to four bytes
    // short, then the END line.
    data += QByteArray(8192 - data.size() - 4, 'x');
    data += "END\n";
    return data;
}

} // namespace

int benchWatch(const QString &dataDir, int items)
{
    const QString root = dataDir + QStringLiteral("/watch");
    const Tree tree = makeTree(root, items, false);
    BenchState bench(root);
    QDir(bench.state).removeRecursively(); // the first run records every pair anew
    const QString syn = writeItems(tree, root + QStringLiteral("/watch.syn"), "same", false);
    const QString out = root + QStringLiteral("/watch.out");
    const QString tool = QStringLiteral(CORVEL_SYNC_EXE);

    QProcess watcher;
    // The tool's standard output is polled for readiness and later parsed for the storm's copy
    // lines.
    watcher.setStandardOutputFile(out);
    watcher.setStandardErrorFile(root + QStringLiteral("/watch.err"));
    QElapsedTimer clock;
    clock.start();
    watcher.start(tool, {QStringLiteral("--watch"), syn});
    if (!watcher.waitForStarted())
        qFatal("cannot start %s", qPrintable(tool));
    // The pid is used to read /proc for switches and memory, and to send SIGTERM at the end.
    const qint64 pid = watcher.processId();
    // The first run over every pair says when it is done.
    while (!readAll(out).contains("item(s) looked at")) {
        // Stops the bench if the watcher exits or its first run takes over 600000 ms, printing
        // what it wrote to stderr.
        if (watcher.state() != QProcess::Running || clock.elapsed() > 600000)
            qFatal("corvel-sync --watch did not start: %s", readAll(root + QStringLiteral("/watch.err")).constData());
        QThread::msleep(50);
    }
    std::printf("corvel-sync --watch, %d pairs in %d folders (first run %.1f s)\n", items, 1000,
                double(clock.elapsed()) / 1000);

    // Idle: nothing changes for 20 s.
    QThread::sleep(2);
    // The 2 s pause before this sample keeps the tail of the first run out of the idle window.
    const ProcStats before = procStats(pid);
    QThread::sleep(20);
    const ProcStats after = procStats(pid);
    // Switches over 20 s, scaled to a minute: 4 in the window gives 12 a minute, and any switch at
    // all misses the goal of zero.
    const double perMinute = double(after.switches - before.switches) * 60.0 / 20.0;
    std::printf("  idle wake-ups                            %6.1f a minute (goal 0: %s)\n", perMinute,
                perMinute == 0 ? "met" : "MISSED");
    // The peak counts the first run over every pair too.
    std::printf("  memory, %d pairs watched              %6.1f MiB VmHWM (goal <= 40 MiB: %s), %.1f MiB VmRSS idle\n",
                items, after.hwmMiB, after.hwmMiB <= 40 ? "met" : "MISSED", after.rssMiB);

    // One file saved, then 100 at once, each from its own folder.
    auto *random = QRandomGenerator::global();
    int generation = 0;
    std::vector<double> one;
    for (int trial = 0; trial < 10; ++trial) {
        const int i = int(random->bounded(items));
        // The generation number makes each save's content new, so the target cannot already hold
        // it.
        const QByteArray data = "saved " + QByteArray::number(++generation) + " of item " + QByteArray::number(i) + '\n';
        save(tree.path("src", i), data);
        // The time is taken after save() returns, so latency counts from the moment the write is
        // complete.
        const qint64 at = clock.nsecsElapsed();
        one.push_back(awaitCopies({tree.path("same", i)}, {data}, {at}, clock, 10)[0]);
        QThread::msleep(300);
    }
    std::vector<double> hundred;
    for (int trial = 0; trial < 5; ++trial) {
        std::vector<QString> targets;
        std::vector<QByteArray> expected;
        std::vector<qint64> at;
        const int first = int(random->bounded(items));
        for (int k = 0; k < 100; ++k) {
            // A stride of 577 spreads the hundred items: with first 10 and 1000 items, k 1 is item
            // 587 and k 2 is item 164.
            const int i = (first + k * 577) % items;
            const QByteArray data = "saved " + QByteArray::number(++generation) + " of item " + QByteArray::number(i) + '\n';
            save(tree.path("src", i), data);
            at.push_back(clock.nsecsElapsed());
            targets.push_back(tree.path("same", i));
            expected.push_back(data);
        }
        // All hundred are awaited together, each timed from its own save, with the 10 s limit
        // counted from the first save.
        const std::vector<double> took = awaitCopies(targets, expected, at, clock, 10);
        hundred.insert(hundred.end(), took.begin(), took.end());
        QThread::msleep(500);
    }
    printLatency("save to copy done, 1 file", one);
    printLatency("save to copy done, 100 files at once", hundred);

    // The storm: 10,000 files rewritten over 10 s, 25 of them slowly (half,
    // a pause shorter than the quiet time, the rest) while their targets
    // are read over and over: a target is only ever whole, old or new.
    awaitQuietOutput(out, 2000, 30000);
    // Only output past this offset is parsed for the storm's copies.
    const qint64 stormFrom = fileSize(out);
    // The current clock in milliseconds makes this storm's contents differ from an earlier
    // bench's, so each storm write is a real change.
    const QByteArray run = QByteArray::number(QDateTime::currentMSecsSinceEpoch());
    const int stormFiles = std::min(10000, items);
    std::vector<int> storm(static_cast<size_t>(stormFiles));
    for (int k = 0; k < stormFiles; ++k)
        storm[size_t(k)] = int((qint64(k) * 5 + 1) % items);
    std::vector<int> slow;
    // Every (stormFiles/25)th slot is slow: with 10000 storm files that is slots 0, 400, and so on
    // to 9600, 25 in all.
    for (int k = 0; k < stormFiles; k += stormFiles / 25)
        slow.push_back(storm[size_t(k)]);
    std::vector<QByteArray> slowOld;
    // These are the targets before the storm; a later read equal neither to this nor to the new
    // content counts as torn.
    for (int i : slow)
        slowOld.push_back(readAll(tree.path("same", i)));
    // The writer thread sets this after its last file is whole, and the main thread keeps checking
    // the targets until then.
    std::atomic<bool> slowDone{false};
    std::thread slowWriter([&] {
        for (int i : slow) {
            const QByteArray name = QFile::encodeName(tree.path("src", i));
            const QByteArray whole = stormContent(i, run);
            // There is no O_CREAT because the source exists; O_TRUNC empties it first, so an empty
            // and then a half-filled source are both visible.
            const int fd = ::open(name.constData(), O_WRONLY | O_TRUNC);
            const qsizetype half = whole.size() / 2;
            if (fd < 0 || ::write(fd, whole.constData(), size_t(half)) != half)
                qFatal("cannot write %s", name.constData());
            // Each slow file waits 300 ms between its halves, so the 25 files take at least 7.5 s
            // of the 10 s storm.
            QThread::msleep(300);
            if (::write(fd, whole.constData() + half, size_t(whole.size() - half)) != whole.size() - half)
                qFatal("cannot write %s", name.constData());
            ::close(fd);
        }
        slowDone = true;
    });
    int torn = 0, looks = 0;
    const auto lookAtSlowTargets = [&] {
        for (size_t k = 0; k < slow.size(); ++k) {
            const QByteArray now = readAll(tree.path("same", slow[k]));
            ++looks;
            // A target that matches neither its old content nor the final storm content was caught
            // half-written.
            if (now != slowOld[k] && now != stormContent(slow[k], run))
                ++torn;
        }
    };
    const qint64 stormStart = clock.elapsed();
    for (int k = 0; k < stormFiles; ++k) {
        const int i = storm[size_t(k)];
        // Slow items are skipped here because the writer thread is their only writer.
        if (std::find(slow.begin(), slow.end(), i) == slow.end())
            save(tree.path("src", i), stormContent(i, run));
        // 1,000 a second: ahead of time, wait; and the slow ones looked at.
        const qint64 due = stormStart + qint64(k + 1) * 10000 / stormFiles;
        // With 10000 files this gives 500 rounds of 25 reads, 12500 looks, during the storm.
        if (k % 20 == 0)
            lookAtSlowTargets();
        // The loop sleeps only while ahead of schedule; after a slow save, the next ones go back
        // to back.
        while (clock.elapsed() < due)
            QThread::usleep(200);
    }
    const double stormSeconds = double(clock.elapsed() - stormStart) / 1000;
    // The slow writer can outlast the fast loop, so the targets are read every 10 ms until it
    // finishes.
    while (!slowDone) {
        lookAtSlowTargets();
        QThread::msleep(10);
    }
    slowWriter.join();
    // Settled means 5 s without output growth, waiting at most 120 s; the last look then sees the
    // targets as the tool left them.
    awaitQuietOutput(out, 5000, 120000);
    lookAtSlowTargets();
    // Until its last line, not the silence that told it.
    const double settledSeconds = double(clock.elapsed() - stormStart) / 1000 - 5.0;

    // Copies of each storm file, from the run's lines.
    QFile log(out);
    log.open(QIODevice::ReadOnly);
    // Starting at stormFrom keeps copy lines from the earlier trials out of the count.
    log.seek(stormFrom);
    std::map<QByteArray, int> copies;
    for (const QByteArray &line : log.readAll().split('\n')) {
        // A copy line holds "pdating File:  ", and the target path follows the seven-character
        // "File:  " marker.
        const qsizetype at = line.indexOf("File:  ");
        if (at >= 0 && line.contains("pdating File:  "))
            ++copies[line.mid(at + 7)];
    }
    int most = 0, copied = 0;
    for (int i : storm) {
        // operator[] gives 0 for a target that no copy line named.
        const int n = copies[QFile::encodeName(tree.path("same", i))];
        most = std::max(most, n);
        copied += n > 0 ? 1 : 0;
    }
    QProcess check;
    check.setStandardOutputFile(QProcess::nullDevice());
    check.setStandardErrorFile(QProcess::nullDevice());
    // A separate --check run over the same pair list: a normal exit with code 0 means every pair
    // is in step.
    check.start(tool, {QStringLiteral("--check"), syn});
    check.waitForFinished(600000);
    const bool inStep = check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0;
    const ProcStats end = procStats(pid);
    std::printf("  storm: %d files rewritten in %.1f s, settled %.1f s after it began\n", stormFiles, stormSeconds,
                settledSeconds);
    std::printf("    every pair in step at the end (--check)  %s (goal: %s)\n", inStep ? "yes" : "no",
                inStep ? "met" : "MISSED");
    // The goal is met only if no target was copied more than twice and every storm file was copied
    // at least once.
    std::printf("    copies of a file, at most                %d, %d of %d files copied (goal <= 2: %s)\n", most, copied,
                stormFiles, most <= 2 && copied == stormFiles ? "met" : "MISSED");
    std::printf("    half-written targets seen                %d in %d looks (goal 0: %s)\n", torn, looks,
                torn == 0 ? "met" : "MISSED");
    std::printf("    memory after the storm                   %6.1f MiB VmHWM\n", end.hwmMiB);

    ::kill(pid_t(pid), SIGTERM);
    // SIGTERM lets the watcher end itself; if it has not ended after 30 s, it is killed.
    if (!watcher.waitForFinished(30000))
        watcher.kill();
    bench.emptyTrash(); // the targets the storm replaced
    return 0;
}

} // namespace Bench
