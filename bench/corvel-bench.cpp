// Benchmarks of Corvel's core on generated data.
//
//   corvel-bench [read|window|open|sync|cli|exit] [--items N] [--runs R]
//
// read: writes a template of N items (default 58,300) and reads it into the
// item arrays and sets through the real reader, R times; prints the median
// time, lines per second and the peak memory of the process.
//
// open: on a generated tree of real files (58,300 small files in 500
// folders, an in-step copy and a mixed copy as targets; kept in --data DIR
// between runs), measures the floor (stat of every source and target, one
// thread), then opening and building the in-step and the mixed template
// in the shown window, sorting both lists and removing 10,000 rows, and
// prints each figure with its ratio to the floor.
//
// sync: on the same tree, with the window shown: a run over all items in
// step against the stat floor; a run over the mixed tree against the floor
// plus `cp --preserve=timestamps` of exactly the changed files, and against
// `rsync -a --files-from` over all pairs; twenty 50 MiB files against `cp`.
//
// cli: corvel-sync on the mixed tree against rsync and the floor, and
// `corvel-sync --check` on the in-step tree against the stat floor.
//
// add: on a generated tree of 58,300 files in 512 folders (kept in --data
// DIR), Add directory into an empty target folder (the one folder question
// answered by the port) against the stat floor of both trees; then the
// open of the in-step template of that tree with AddNewEntry on and 5,830
// new files spread over its folders, against the same open with it off.
// Prints the longest time between two yields (the window's responsiveness)
// and how long a scan takes to stop after Cancel.
//
// window: shows the main window and appends N rows to both lists as a load
// does (cells, check pictures, status colours, a yield now and then), R
// times, then scrolls both lists from top to bottom page by page; prints
// the median append time, the scroll time and the peak memory.
//
// exit: opens a template of N items in the window and closes it; prints the
// time from the close request until the window and its rows are gone.

#include "platform/FileSystem.h"
#include "platform/ProgramSettings.h"
#include "platform/NullWindowPort.h"
#include "synclist/SyncLists.h"
#include "synclist/AddCommands.h"
#include "synclist/BuildLists.h"
#include "synclist/Session.h"
#include "synclist/TemplateFormat.h"
#include "ui/MainWindow.h"
#include "ui/QtWindowPort.h"
#include "platform/SettingsStore.h"

#include "synclist/ListCommands.h"
#include "sync/Synchronize.h"
#include "template/TemplateDocument.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <QTimer>
#include <QMap>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Shows nothing; a prompt in a benchmark is a fault and is printed.
class SilentPort : public NullWindowPort
{
public:
    int MsgBox(const QString &text, int flags, const QString &title) override
    {
        std::fprintf(stderr, "unexpected message: %s\n", qPrintable(text));
        return NullWindowPort::MsgBox(text, flags, title);
    }
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

long peakRssKiB()
{
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

QString writeTemplate(const QString &folder, int items)
{
    LocalFileSystem fs;
    const QString path = folder + QStringLiteral("/bench.syn");
    auto out = fs.CreateTextFile(path);
    out->writeLine(QStringLiteral("[Files]"));
    for (int i = 0; i < items; ++i) {
        const QString rel = QStringLiteral("projects/folder%1/sub/file%2.txt").arg(i % 500, 3, 10, QLatin1Char('0')).arg(i);
        out->writeLine(ItemLine(i % 10 != 0, QStringLiteral("/home/user/src/") + rel,
                                QStringLiteral("/media/backup/") + rel));
    }
    out->close();
    return path;
}

int benchRead(int items, int runs)
{
    QTemporaryDir dir;
    const QString path = writeTemplate(dir.path(), items);
    LocalFileSystem fs;
    SilentPort port;
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        SyncLists lists(MaxGridRows);
        ProgramOptions options;
        QElapsedTimer t;
        t.start();
        const ReadOutcome outcome = ReadTemplateFile(fs, path, lists, options, port);
        times.push_back(double(t.nsecsElapsed()) / 1e6);
        if (outcome != ReadOutcome::Complete || lists.ItemSource.size() != items) {
            std::fprintf(stderr, "read failed: %lld items\n", (long long)lists.ItemSource.size());
            return 1;
        }
    }
    const double ms = median(times);
    std::printf("read template: %d items, %d runs\n", items, runs);
    std::printf("  median %.1f ms (min %.1f, max %.1f), goal < 100 ms: %s\n", ms,
                *std::min_element(times.begin(), times.end()), *std::max_element(times.begin(), times.end()),
                ms < 100.0 ? "met" : "MISSED");
    std::printf("  %.0f lines/s, %.2f us/line\n", (items + 1) / (ms / 1000.0), ms * 1000.0 / (items + 1));
    std::printf("  peak memory %.1f MiB\n", peakRssKiB() / 1024.0);
    return 0;
}

// The generated tree: src/dNNN/fNNNNN.txt, same/... (in step), mixed/...
// (every tenth item older, every hundredth missing). Paths are made when
// needed, so the benchmark's own data does not weigh on the program's
// memory.
struct Tree
{
    QString root;
    int items = 0;
    QString path(const char *part, int i) const
    {
        return root + u'/' + QLatin1String(part)
            + QStringLiteral("/d%1/f%2.txt").arg(i % 500, 3, 10, QLatin1Char('0')).arg(i, 5, 10, QLatin1Char('0'));
    }
};

// A file with these contents and this modification time.
void writeFile(const QString &path, const QByteArray &data, qint64 seconds)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, data.constData(), size_t(data.size())) != data.size())
        qFatal("cannot write %s", name.constData());
    const struct timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
    ::futimens(fd, times);
    ::close(fd);
}

Tree makeTree(const QString &root, int items)
{
    Tree t{root, items};
    if (QFile::exists(root + QStringLiteral("/complete")))
        return t;
    const qint64 base = 1760000000LL;
    std::printf("generating %d files in %s (once)...\n", items * 3, qPrintable(root));
    for (const char *part : {"src", "same", "mixed"})
        for (int d = 0; d < 500; ++d)
            QDir().mkpath(root + u'/' + QLatin1String(part) + QStringLiteral("/d%1").arg(d, 3, 10, QLatin1Char('0')));
    for (int i = 0; i < items; ++i) {
        const QByteArray data = QByteArray("content of item ") + QByteArray::number(i) + '\n';
        writeFile(t.path("src", i), data, base + i);
        writeFile(t.path("same", i), data, base + i);
        if (i % 100 == 50)
            continue; // missing
        writeFile(t.path("mixed", i), data, i % 10 == 3 ? base + i - 3600 : base + i);
    }
    QFile f(root + QStringLiteral("/complete"));
    f.open(QIODevice::WriteOnly);
    return t;
}

QString writeItems(const Tree &t, const QString &path, const char *targets, bool shuffled)
{
    std::vector<int> order(size_t(t.items));
    for (int i = 0; i < t.items; ++i)
        order[size_t(i)] = i;
    if (shuffled)
        std::shuffle(order.begin(), order.end(), *QRandomGenerator::global());
    LocalFileSystem fs;
    auto out = fs.CreateTextFile(path);
    out->writeLine(QStringLiteral("[Files]"));
    for (int i : order)
        out->writeLine(ItemLine(true, t.path("src", i), t.path(targets, i)));
    out->close();
    return path;
}

// The floor: a plain loop that stats every source and target, one thread.
double statFloor(const Tree &t, const char *targets)
{
    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
        QList<QByteArray> names;
        for (int i = 0; i < t.items; ++i)
            names << QFile::encodeName(t.path("src", i)) << QFile::encodeName(t.path(targets, i));
        QElapsedTimer timer;
        timer.start();
        struct stat st;
        qint64 found = 0;
        for (const QByteArray &n : names)
            found += ::stat(n.constData(), &st) == 0;
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (found == 0)
            std::printf("no files\n");
    }
    return median(times);
}

// Answers Yes to the prompts of a command started from the benchmark.
void answerPromptsWithYes(QObject *owner)
{
    auto *timer = new QTimer(owner);
    QObject::connect(timer, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            if (QAbstractButton *yes = box->button(QMessageBox::Yes))
                yes->click();
            else
                box->accept();
        }
    });
    timer->start(5);
}

// The record of the last synchronized state and the trash of replaced files
// live in the bench's own folder, not the user's; a run's kept files go.
struct BenchState
{
    explicit BenchState(const QString &dataDir)
        : state(dataDir + QStringLiteral("/state")), data(dataDir + QStringLiteral("/data"))
    {
        QDir().mkpath(data);
        QFile off(dataDir + QStringLiteral("/no-state"));
        off.open(QIODevice::WriteOnly); // a file where the store's folder would be
        offState = off.fileName() + QStringLiteral("/state");
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        use(state);
    }
    void use(const QString &stateHome) { qputenv("XDG_STATE_HOME", QFile::encodeName(stateHome)); }
    void emptyTrash() { QDir(data + QStringLiteral("/Trash")).removeRecursively(); }
    QString state, data, offState;
};

int benchOpen(const QString &dataDir, int items, int runs)
{
    const Tree tree = makeTree(dataDir, items);
    const QString sameSyn = writeItems(tree, dataDir + QStringLiteral("/same.syn"), "same", false);
    const QString mixedSyn = writeItems(tree, dataDir + QStringLiteral("/mixed.syn"), "mixed", false);
    const QString shuffledSyn = writeItems(tree, dataDir + QStringLiteral("/shuffled.syn"), "same", true);

    BenchState bench(dataDir);
    QTemporaryDir dir;
    LocalFileSystem fs;
    SettingsStore store(dir.filePath(QStringLiteral("Corvel.conf")));
    ProgramOptions options;
    LoadProgSettings(store, options);
    MainWindow w(fs, store, options);
    Session &s = w.session();
    QApplication::processEvents();

    auto timeOpen = [&](const QString &syn) {
        std::vector<double> times;
        for (int run = 0; run < runs; ++run) {
            s.document.Modified = false;
            QElapsedTimer t;
            t.start();
            if (!OpenTemplateFile(s, syn) || s.lists.ItemCount() != items)
                qFatal("open failed");
            QApplication::processEvents();
            times.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        return median(times);
    };

    // Memory first: the program with one template of all items shown.
    s.document.Modified = false;
    OpenTemplateFile(s, sameSyn);
    QApplication::processEvents();
    const double peak = peakRssKiB() / 1024.0;

    const double floorSame = statFloor(tree, "same");
    const double openSame = timeOpen(sameSyn);
    const double floorMixed = statFloor(tree, "mixed");
    const double openMixed = timeOpen(mixedSyn);

    std::printf("open and build a template of %d items, window shown (median of %d)\n", items, runs);
    std::printf("  floor: stat of %d files, one thread         %8.1f ms\n", items * 2, floorSame);
    std::printf("  in-step targets                               %8.1f ms  %.2fx floor (goal <= 1.5x and < 1000 ms: %s)\n",
                openSame, openSame / floorSame, openSame <= 1.5 * floorSame && openSame < 1000 ? "met" : "MISSED");
    std::printf("  floor, mixed targets                          %8.1f ms\n", floorMixed);
    std::printf("  mixed targets (10%% older, 1%% missing)        %8.1f ms  %.2fx floor (goal <= 1.5x and < 1000 ms: %s)\n",
                openMixed, openMixed / floorMixed, openMixed <= 1.5 * floorMixed && openMixed < 1000 ? "met" : "MISSED");

    // Sorting a shuffled list.
    std::vector<double> sorts;
    for (int run = 0; run < std::max(1, runs / 2); ++run) {
        s.document.Modified = false;
        OpenTemplateFile(s, shuffledSyn);
        QElapsedTimer t;
        t.start();
        SortLists(s);
        QApplication::processEvents();
        sorts.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    const double sortMs = median(sorts);
    std::printf("  sort %d rows, both lists                   %8.1f ms  (goal < 500 ms: %s)\n", items, sortMs,
                sortMs < 500 ? "met" : "MISSED");

    // Removing 10,000 selected rows from the middle.
    answerPromptsWithYes(&w);
    std::vector<double> removes;
    for (int run = 0; run < std::max(1, runs / 2); ++run) {
        s.document.Modified = false;
        OpenTemplateFile(s, sameSyn);
        const int first = items / 3, last = first + 9999;
        QElapsedTimer t;
        t.start();
        RemoveItems(s, first, last);
        QApplication::processEvents();
        removes.push_back(double(t.nsecsElapsed()) / 1e6);
        if (s.lists.ItemCount() != items - 10000)
            qFatal("remove failed: %d items", s.lists.ItemCount());
    }
    const double removeMs = median(removes);
    std::printf("  remove 10,000 selected rows                   %8.1f ms  (goal < 1000 ms: %s)\n", removeMs,
                removeMs < 1000 ? "met" : "MISSED");
    std::printf("  peak memory with %d items shown           %8.1f MiB (goal <= 80 MiB: %s)\n", items, peak,
                peak <= 80 ? "met" : "MISSED");
    return 0;
}

// Puts the mixed tree back as generated: every tenth target an hour older,
// every hundredth missing.
void resetMixed(const Tree &t)
{
    const qint64 base = 1760000000LL;
    for (int i = 0; i < t.items; ++i) {
        const QByteArray target = QFile::encodeName(t.path("mixed", i));
        if (i % 100 == 50) {
            ::unlink(target.constData());
        } else if (i % 10 == 3) {
            const struct timespec times[2] = {{time_t(base + i - 3600), 0}, {time_t(base + i - 3600), 0}};
            ::utimensat(AT_FDCWD, target.constData(), times, 0);
        }
    }
}

// The relative paths of every source, for rsync --files-from.
void writeFileList(const Tree &t, QTemporaryFile &list)
{
    list.open();
    for (int i = 0; i < t.items; ++i)
        list.write(t.path("src", i).mid(t.root.size() + 5).toUtf8() + '\n');
    list.flush();
}

double runProcess(const QString &program, const QStringList &args, const QString &workDir = {})
{
    QProcess p;
    p.setWorkingDirectory(workDir);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        qFatal("%s failed", qPrintable(program));
    return double(t.nsecsElapsed()) / 1e6;
}

// Runs a program with its output thrown away; its time in milliseconds, and
// its own peak memory in `peakMiB` (the largest of the runs so far). The
// peak comes from GNU time: a child of this large process would carry this
// process's peak in its own.
double runMeasured(const QString &program, const QStringList &args, double &peakMiB)
{
    const QString gnuTime = QStringLiteral("/usr/bin/time");
    if (!QFile::exists(gnuTime)) {
        peakMiB = -1;
        return runProcess(program, args);
    }
    QTemporaryFile report;
    report.open();
    const double ms = runProcess(gnuTime, QStringList{QStringLiteral("-f"), QStringLiteral("%M"), QStringLiteral("-o"),
                                                      report.fileName(), program}
                                              + args);
    const double kib = QString::fromLatin1(report.readAll()).trimmed().toDouble();
    if (peakMiB >= 0)
        peakMiB = std::max(peakMiB, kib / 1024.0);
    return ms;
}

double runRsync(const Tree &t, const QTemporaryFile &list)
{
    return runProcess(QStringLiteral("rsync"), {QStringLiteral("-a"), QStringLiteral("--files-from=") + list.fileName(),
                                                t.root + QStringLiteral("/src/"), t.root + QStringLiteral("/mixed/")});
}

// cp --preserve=timestamps of the changed items, one cp per folder.
double copyChangedWithCp(const Tree &t)
{
    QMap<int, QStringList> perFolder;
    for (int i = 0; i < t.items; ++i)
        if (i % 100 == 50 || i % 10 == 3)
            perFolder[i % 500] << t.path("src", i);
    QElapsedTimer timer;
    timer.start();
    for (auto it = perFolder.cbegin(); it != perFolder.cend(); ++it) {
        const QString folder = t.root + QStringLiteral("/mixed/d%1").arg(it.key(), 3, 10, QLatin1Char('0'));
        runProcess(QStringLiteral("cp"), QStringList{QStringLiteral("--preserve=timestamps"), QStringLiteral("-t"), folder} + it.value());
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

// Twenty 50 MiB files into an empty folder: cp, a plain copy loop in this
// process and the window's run, in turns.
int benchBigCopies(const QString &dataDir, MainWindow &w, Session &s, int runs)
{
    const QString big = dataDir + QStringLiteral("/big");
    QDir().mkpath(big + QStringLiteral("/src"));
    QStringList bigSources;
    for (int i = 0; i < 20; ++i) {
        const QString path = big + QStringLiteral("/src/f%1.bin").arg(i);
        bigSources << path;
        if (QFileInfo(path).size() == 50 << 20)
            continue;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        QByteArray chunk(1 << 20, char('a' + i));
        for (int m = 0; m < 50; ++m)
            f.write(chunk);
    }
    // Each copy starts with nothing dirty in the cache (the other's gigabyte
    // would throttle it), and the two take turns going first.
    std::vector<double> cps, ours, loops;
    // The same copies by a plain loop in this process: what the kernel does
    // for a process like this one.
    auto runFloor = [&] {
        QDir(big + QStringLiteral("/floor")).removeRecursively();
        QDir().mkpath(big + QStringLiteral("/floor"));
        ::sync();
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 20; ++i) {
            const int in = ::open(QFile::encodeName(bigSources[i]).constData(), O_RDONLY | O_CLOEXEC);
            const int out = ::open(QFile::encodeName(big + QStringLiteral("/floor/f%1.bin").arg(i)).constData(),
                                   O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (in < 0 || out < 0)
                qFatal("floor copy failed");
            while (::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0) > 0) {
            }
            struct stat st;
            ::fstat(in, &st);
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            ::futimens(out, times);
            ::close(in);
            ::close(out);
        }
        loops.push_back(double(t.nsecsElapsed()) / 1e6);
    };
    auto runCp = [&] {
        QDir(big + QStringLiteral("/cp")).removeRecursively();
        QDir().mkpath(big + QStringLiteral("/cp"));
        ::sync();
        cps.push_back(runProcess(QStringLiteral("cp"), QStringList{QStringLiteral("--preserve=timestamps"), QStringLiteral("-t"),
                                                                   big + QStringLiteral("/cp")} + bigSources));
    };
    auto runOurs = [&] {
        QDir(big + QStringLiteral("/ours")).removeRecursively();
        QDir().mkpath(big + QStringLiteral("/ours"));
        LocalFileSystem lfs;
        auto out = lfs.CreateTextFile(big + QStringLiteral("/big.syn"));
        out->writeLine(QStringLiteral("[Files]"));
        for (int i = 0; i < 20; ++i)
            out->writeLine(ItemLine(true, bigSources[i], big + QStringLiteral("/ours/f%1.bin").arg(i)));
        out->close();
        s.document.Modified = false;
        OpenTemplateFile(s, big + QStringLiteral("/big.syn"));
        w.port().SetStartCaption(QStringLiteral("Pause"));
        ::sync();
        QElapsedTimer t;
        t.start();
        RunSynchronize(s, 1, -1);
        ours.push_back(double(t.nsecsElapsed()) / 1e6);
    };
    // Whoever writes last in a round finds the most memory just freed: each
    // goes first in as many rounds as it goes last.
    for (int run = 0; run < std::max(2, runs + runs % 2); ++run) {
        if (run % 2 == 0) {
            runCp();
            runFloor();
            runOurs();
        } else {
            runOurs();
            runFloor();
            runCp();
        }
    }
    // Every round is shown: on a virtual machine the gigabyte written just
    // after a gigabyte was freed can run ten times slower, whoever writes it.
    for (size_t r = 0; r < ours.size(); ++r)
        std::printf("  (c) round %zu: cp %7.1f ms, plain loop %7.1f ms, Corvel %7.1f ms\n", r + 1, cps[r], loops[r], ours[r]);
    std::printf("  (c) twenty 50 MiB files by a plain copy loop in this process %8.1f ms\n", median(loops));
    const double cpMs = median(cps), ourMs = median(ours);
    std::printf("  (c) twenty 50 MiB files: cp %8.1f ms (%.0f MiB/s), Corvel %8.1f ms (%.0f MiB/s): %.0f%% of cp's throughput (goal >= 95%%: %s)\n",
                cpMs, 1000.0 * 1000 / cpMs, ourMs, 1000.0 * 1000 / ourMs, 100.0 * cpMs / ourMs,
                cpMs / ourMs >= 0.95 ? "met" : "MISSED");
    for (const char *copy : {"/cp", "/ours", "/floor"})
        QDir(big + QLatin1String(copy)).removeRecursively();
    return 0;
}

int benchSync(const QString &dataDir, int items, int runs)
{
    const Tree tree = makeTree(dataDir, items);
    const QString sameSyn = writeItems(tree, dataDir + QStringLiteral("/same.syn"), "same", false);
    const QString mixedSyn = writeItems(tree, dataDir + QStringLiteral("/mixed.syn"), "mixed", false);

    BenchState bench(dataDir);
    QTemporaryDir dir;
    LocalFileSystem fs;
    SettingsStore store(dir.filePath(QStringLiteral("Corvel.conf")));
    store.write(SettingsKeys::Settings, SettingsKeys::MsgBoxResult, QStringLiteral("0")); // no report to answer
    ProgramOptions options;
    LoadProgSettings(store, options);
    MainWindow w(fs, store, options);
    Session &s = w.session();
    s.log.AppFolder = dir.path() + u'/';
    QApplication::processEvents();

    // Every run on the mixed tree, whoever makes it, starts from the same
    // state: an empty trash and nothing left to write back from the one before.
    auto freshMixed = [&] {
        bench.emptyTrash();
        resetMixed(tree);
        ::sync();
    };
    auto timeRun = [&](const QString &syn, bool mixed, int count) {
        std::vector<double> times;
        for (int run = 0; run < count; ++run) {
            if (mixed)
                freshMixed();
            s.document.Modified = false;
            OpenTemplateFile(s, syn);
            w.port().SetStartCaption(QStringLiteral("Pause"));
            QElapsedTimer t;
            t.start();
            RunSynchronize(s, 1, -1);
            QApplication::processEvents();
            times.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        return median(times);
    };

    // One part alone, for profiling: a, f5, b or c.
    const QString part = qEnvironmentVariable("CORVEL_BENCH_PART");
    if (part == u"c")
        return benchBigCopies(dataDir, w, s, runs);
    if (part == u"b") {
        const double mixedOnly = timeRun(mixedSyn, true, runs);
        std::printf("  (b) mixed tree alone %8.1f ms\n", mixedOnly);
        return 0;
    }
    resetMixed(tree);
    const double floorSame = statFloor(tree, "same");
    const double runSame = timeRun(sameSyn, false, runs);
    std::printf("synchronize %d items, window shown (median of %d)\n", items, runs);
    std::printf("  floor: stat of %d files                     %8.1f ms\n", items * 2, floorSame);
    std::printf("  (a) all in step                               %8.1f ms  %.2fx floor (goal <= 2x: %s)\n", runSame,
                runSame / floorSame, runSame <= 2 * floorSame ? "met" : "MISSED");
    if (part == u"a")
        return 0;

    // F5 against corvel-sync on the same templates, in turns: the window's
    // run from F5 to its report, the tool from its start to its end.
    {
        const QString tool = QStringLiteral(CORVEL_SYNC_EXE);
        std::vector<double> winSame, cliSame, winMixed, cliMixed;
        for (int run = 0; run < runs; ++run) {
            winSame.push_back(timeRun(sameSyn, false, 1));
            cliSame.push_back(runProcess(tool, {QStringLiteral("--quiet"), sameSyn}));
            winMixed.push_back(timeRun(mixedSyn, true, 1));
            freshMixed();
            cliMixed.push_back(runProcess(tool, {QStringLiteral("--quiet"), mixedSyn}));
        }
        const double ws = median(winSame), cs = median(cliSame), wm = median(winMixed), cm = median(cliMixed);
        std::printf("  F5, all in step %8.1f ms, corvel-sync %8.1f ms: %.2fx (goal <= 1.10x: %s)\n", ws, cs, ws / cs,
                    ws <= 1.1 * cs ? "met" : "MISSED");
        std::printf("  F5, mixed tree  %8.1f ms, corvel-sync %8.1f ms: %.2fx (goal <= 1.10x: %s)\n", wm, cm, wm / cm,
                    wm <= 1.1 * cm ? "met" : "MISSED");
    }
    if (part == u"f5")
        return 0;

    std::vector<double> floors, rsyncs;
    QTemporaryFile list;
    writeFileList(tree, list);
    for (int run = 0; run < runs; ++run) {
        freshMixed();
        floors.push_back(statFloor(tree, "mixed") + copyChangedWithCp(tree));
        freshMixed();
        rsyncs.push_back(runRsync(tree, list));
    }
    const double floorMixed = median(floors), rsyncMixed = median(rsyncs);
    const double runMixed = timeRun(mixedSyn, true, runs);
    std::printf("  floor: stat + cp --preserve=timestamps of the %d changed files %8.1f ms\n", items / 10 + items / 100,
                floorMixed);
    std::printf("  rsync -a --files-from (all pairs)             %8.1f ms\n", rsyncMixed);
    std::printf("  (b) mixed tree                                %8.1f ms  %.2fx floor (goal <= 1.2x: %s), %.2fx rsync (goal < 1: %s)\n",
                runMixed, runMixed / floorMixed, runMixed <= 1.2 * floorMixed ? "met" : "MISSED", runMixed / rsyncMixed,
                runMixed < rsyncMixed ? "met" : "MISSED");

    return benchBigCopies(dataDir, w, s, runs);
}

int benchCli(const QString &dataDir, int items, int runs)
{
    const Tree tree = makeTree(dataDir, items);
    BenchState bench(dataDir);
    const QString sameSyn = writeItems(tree, dataDir + QStringLiteral("/same.syn"), "same", false);
    const QString mixedSyn = writeItems(tree, dataDir + QStringLiteral("/mixed.syn"), "mixed", false);
    const QString tool = QStringLiteral(CORVEL_SYNC_EXE);
    QTemporaryFile list;
    writeFileList(tree, list);

    std::vector<double> floors, rsyncs, ours, checks, checkFloors, inStepRsyncs, inStepOurs;
    double childPeak = 0; // corvel-sync's own
    const QStringList rsyncInStep{QStringLiteral("-a"), QStringLiteral("--files-from=") + list.fileName(),
                                  tree.root + QStringLiteral("/src/"), tree.root + QStringLiteral("/same/")};
    for (int run = 0; run < runs; ++run) {
        resetMixed(tree);
        floors.push_back(statFloor(tree, "mixed") + copyChangedWithCp(tree));
        resetMixed(tree);
        rsyncs.push_back(runRsync(tree, list));
        resetMixed(tree);
        ours.push_back(runMeasured(tool, {QStringLiteral("--quiet"), mixedSyn}, childPeak));
        bench.emptyTrash();
        inStepRsyncs.push_back(runProcess(QStringLiteral("rsync"), rsyncInStep));
        inStepOurs.push_back(runMeasured(tool, {QStringLiteral("--quiet"), sameSyn}, childPeak));
        checkFloors.push_back(statFloor(tree, "same"));
        checks.push_back(runMeasured(tool, {QStringLiteral("--check"), sameSyn}, childPeak));
    }
    const double floor = median(floors), rsync = median(rsyncs), ourMs = median(ours);
    const double checkFloor = median(checkFloors), checkMs = median(checks);
    const double inStepRsync = median(inStepRsyncs), inStepMs = median(inStepOurs);
    std::printf("corvel-sync, %d items (median of %d)\n", items, runs);
    std::printf("  floor: stat + cp --preserve=timestamps of the changed files %8.1f ms\n", floor);
    std::printf("  rsync -a --files-from (all pairs)             %8.1f ms\n", rsync);
    std::printf("  corvel-sync on the mixed tree                 %8.1f ms  %.2fx floor (goal <= 1.1x: %s), %.2fx rsync (goal <= 1: %s)\n",
                ourMs, ourMs / floor, ourMs <= 1.1 * floor ? "met" : "MISSED", ourMs / rsync, ourMs <= rsync ? "met" : "MISSED");
    std::printf("  rsync, all in step                            %8.1f ms\n", inStepRsync);
    std::printf("  corvel-sync, all in step                      %8.1f ms  %.2fx rsync (goal <= 1: %s)\n", inStepMs,
                inStepMs / inStepRsync, inStepMs <= inStepRsync ? "met" : "MISSED");
    std::printf("  floor: stat of %d files, one thread         %8.1f ms\n", items * 2, checkFloor);
    std::printf("  corvel-sync --check, all in step              %8.1f ms  %.2fx floor (goal <= 1.0x: %s)\n", checkMs,
                checkMs / checkFloor, checkMs <= checkFloor ? "met" : "MISSED");

    // What the record and the kept files cost: the same runs with the store
    // not to be had (the old rules), with a new empty one, and without
    // keeping replaced files.
    std::vector<double> inOn, inOff, checkOn, checkOff, first, keep, noKeep;
    const QString fresh = dataDir + QStringLiteral("/fresh-state");
    for (int run = 0; run < runs; ++run) {
        bench.use(bench.state);
        inOn.push_back(runMeasured(tool, {QStringLiteral("--quiet"), sameSyn}, childPeak));
        checkOn.push_back(runMeasured(tool, {QStringLiteral("--check"), sameSyn}, childPeak));
        bench.use(bench.offState);
        inOff.push_back(runMeasured(tool, {QStringLiteral("--quiet"), sameSyn}, childPeak));
        checkOff.push_back(runMeasured(tool, {QStringLiteral("--check"), sameSyn}, childPeak));
        QDir(fresh).removeRecursively();
        bench.use(fresh);
        first.push_back(runMeasured(tool, {QStringLiteral("--quiet"), sameSyn}, childPeak));
        bench.use(bench.state);
        resetMixed(tree);
        keep.push_back(runMeasured(tool, {QStringLiteral("--quiet"), mixedSyn}, childPeak));
        bench.emptyTrash();
        resetMixed(tree);
        noKeep.push_back(runMeasured(tool, {QStringLiteral("--quiet"), QStringLiteral("--keep-replaced=off"), mixedSyn},
                                     childPeak));
    }
    const double on = median(inOn), off = median(inOff), chkOn = median(checkOn), chkOff = median(checkOff);
    const double firstMs = median(first), keepMs = median(keep), noKeepMs = median(noKeep);
    std::printf("  the record of the last synchronized state:\n");
    std::printf("  in step, record on                            %8.1f ms  %.2fx rsync (goal < 1: %s), %.2fx record off\n",
                on, on / inStepRsync, on < inStepRsync ? "met" : "MISSED", on / off);
    std::printf("  --check, record on                            %8.1f ms  %.2fx record off (goal <= 1.05x: %s)\n", chkOn,
                chkOn / chkOff, chkOn <= 1.05 * chkOff ? "met" : "MISSED");
    std::printf("  first run, empty record                       %8.1f ms  %.2fx record off (goal <= 1.1x: %s)\n",
                firstMs, firstMs / off, firstMs <= 1.1 * off ? "met" : "MISSED");
    std::printf("  mixed, replaced files kept                    %8.1f ms  %.2fx --keep-replaced=off (goal <= 1.15x: %s)\n",
                keepMs, keepMs / noKeepMs, keepMs <= 1.15 * noKeepMs ? "met" : "MISSED");
    if (childPeak < 0)
        std::printf("  corvel-sync peak memory: not measured (needs /usr/bin/time)\n");
    else
        std::printf("  corvel-sync peak memory                       %8.1f MiB (goal <= 32 MiB: %s)\n", childPeak,
                    childPeak <= 32 ? "met" : "MISSED");
    return 0;
}

// Appends `items` rows to both lists as a template load does: every tenth
// unchecked, every hundredth target missing.
void appendRows(MainWindow &w, int items)
{
    SyncLists &lists = w.session().lists;
    const StatusColors &colors = w.session().colors;
    w.port().EnableStart(false);
    lists.SourceGrid.SetRedraw(false);
    lists.TargetGrid.SetRedraw(false);
    QString folder;
    for (int i = 1; i <= items; ++i) {
        if (i % 117 == 1)
            folder = QStringLiteral("/home/user/projects/folder%1/sub/").arg(i / 117, 3, 10, QLatin1Char('0'));
        const QString file = QStringLiteral("file%1.txt").arg(i);
        const bool missing = i % 100 == 0;
        lists.SourceGrid.AddItem(SourceRowText(folder, file, QStringLiteral("12/03/2026 10:15")));
        lists.TargetGrid.AddItem(TargetRowText(folder, folder, file,
                                           missing ? QStringLiteral("(missing)") : QStringLiteral("12/03/2026 10:15")));
        w.SetItemCheck(i, i % 10 != 0);
        if (missing) {
            w.SetStatusCell(MainWindow::SourceList, i, colors.NormalBackColor[0], colors.NormalForeColor[0]);
            w.SetStatusCell(MainWindow::TargetList, i, colors.MissingBackColor, colors.MissingForeColor);
        }
        w.port().Yield();
    }
    lists.SourceGrid.SetRedraw(true);
    lists.TargetGrid.SetRedraw(true);
}

int benchWindow(int items, int runs)
{
    QTemporaryDir dir;
    LocalFileSystem fs;
    SettingsStore store(dir.filePath(QStringLiteral("Corvel.conf")));
    MainWindow w(fs, store, ProgramOptions());
    w.session().options.AutoScrollLoading = false;
    QApplication::processEvents();
    SyncLists &lists = w.session().lists;

    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        lists.ClearRows();
        QApplication::processEvents();
        QElapsedTimer t;
        t.start();
        appendRows(w, items);
        w.port().EnableStart(true);
        w.ApplyColumnWidths(MainWindow::SourceList);
        w.ApplyColumnWidths(MainWindow::TargetList);
        QApplication::processEvents();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }

    QElapsedTimer scroll;
    scroll.start();
    const int page = std::max(1, lists.SourceGrid.VisibleRows());
    int pages = 0;
    for (int top = 1; top < lists.SourceGrid.Rows(); top += page, ++pages) {
        lists.SourceGrid.SetTopRow(top);
        w.view(MainWindow::SourceList)->viewport()->repaint();
        w.view(MainWindow::TargetList)->viewport()->repaint();
    }
    const double scrollMs = double(scroll.nsecsElapsed()) / 1e6;
    if (lists.TargetGrid.TopRow() != lists.SourceGrid.TopRow()) {
        std::fprintf(stderr, "the Target List did not follow the scroll\n");
        return 1;
    }

    const double ms = median(times);
    std::printf("append rows to both lists, window shown: %d items, %d runs\n", items, runs);
    std::printf("  median %.1f ms (min %.1f, max %.1f), goal < 500 ms: %s\n", ms,
                *std::min_element(times.begin(), times.end()), *std::max_element(times.begin(), times.end()),
                ms < 500.0 ? "met" : "MISSED");
    std::printf("  scroll top to bottom: %d pages painted in %.1f ms (%.2f ms a page)\n", pages, scrollMs,
                scrollMs / std::max(1, pages));
    const double peak = peakRssKiB() / 1024.0;
    std::printf("  peak memory of the program %.1f MiB, goal < 150 MiB: %s\n", peak, peak < 150 ? "met" : "MISSED");
    return 0;
}

// Closing the window with every row filled: from the close request to the
// window's end (settings saved, rows and views released).
int benchExit(int items, int runs)
{
    QTemporaryDir dir;
    LocalFileSystem fs;
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        SettingsStore store(dir.filePath(QStringLiteral("Corvel.conf")));
        auto w = std::make_unique<MainWindow>(fs, store, ProgramOptions());
        w->session().options.AutoScrollLoading = false;
        // Rows as a template open builds them; an unchanged template
        // closes without asking.
        if (!w->OpenTemplate(writeTemplate(dir.path(), items))) {
            std::fprintf(stderr, "the template did not open\n");
            return 1;
        }
        QApplication::processEvents();
        QElapsedTimer t;
        t.start();
        if (!w->close()) {
            std::fprintf(stderr, "the window refused to close\n");
            return 1;
        }
        w.reset();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    const double ms = median(times);
    std::printf("close the window with %d items (median of %d)\n", items, runs);
    std::printf("  median %.1f ms (min %.1f, max %.1f), goal < 200 ms: %s\n", ms,
                *std::min_element(times.begin(), times.end()), *std::max_element(times.begin(), times.end()),
                ms < 200.0 ? "met" : "MISSED");
    return 0;
}

// --- add ------------------------------------------------------------------

// The tree of the add benchmark: src/dNNN/fNNNNN.txt in 512 folders and an
// in-step copy in same/.
struct AddTree
{
    QString root;
    int items = 0;
    static constexpr int Folders = 512;
    QString folder(const char *part, int i) const
    {
        return root + u'/' + QLatin1String(part) + QStringLiteral("/d%1").arg(i % Folders, 3, 10, QLatin1Char('0'));
    }
    QString path(const char *part, int i) const
    {
        return folder(part, i) + QStringLiteral("/f%1.txt").arg(i, 5, 10, QLatin1Char('0'));
    }
    QString fresh(int i) const { return folder("src", i) + QStringLiteral("/new%1.txt").arg(i, 5, 10, QLatin1Char('0')); }
};


AddTree makeAddTree(const QString &root, int items)
{
    AddTree t{root, items};
    if (QFile::exists(root + QStringLiteral("/complete")))
        return t;
    std::printf("generating %d files in %s (once)...\n", items * 2, qPrintable(root));
    for (const char *part : {"src", "same"})
        for (int d = 0; d < AddTree::Folders; ++d)
            QDir().mkpath(t.folder(part, d));
    for (int i = 0; i < items; ++i) {
        const QByteArray data = QByteArray("content of item ") + QByteArray::number(i) + '\n';
        writeFile(t.path("src", i), data, 1760000000LL + i);
        writeFile(t.path("same", i), data, 1760000000LL + i);
    }
    QFile f(root + QStringLiteral("/complete"));
    f.open(QIODevice::WriteOnly);
    return t;
}

// Answers the folder pickers from a list and measures the gaps between
// yields; `onYield` may ask for a Cancel.
class AddPort : public SilentPort
{
public:
    QStringList folders;
    std::function<void()> onYield;
    QElapsedTimer sinceYield;
    double longestGapMs = 0;

    QString BrowseForFolder(const FolderRequest &) override
    {
        return folders.isEmpty() ? QString() : folders.takeFirst();
    }
    void Yield() override
    {
        if (sinceYield.isValid())
            longestGapMs = std::max(longestGapMs, double(sinceYield.nsecsElapsed()) / 1e6);
        sinceYield.start();
        if (onYield)
            onYield();
    }
};

int benchAdd(const QString &dataDir, int items, int runs)
{
    const AddTree tree = makeAddTree(dataDir + QStringLiteral("/add"), items);
    const QString target = dataDir + QStringLiteral("/add/out");
    BenchState bench(dataDir);
    QTemporaryDir dir;
    LocalFileSystem fs;
    SettingsStore store(dir.filePath(QStringLiteral("Corvel.conf")));

    // The floor: a stat of every source and of every target path.
    std::vector<double> floors;
    for (int run = 0; run < 5; ++run) {
        QList<QByteArray> names;
        for (int i = 0; i < items; ++i)
            names << QFile::encodeName(tree.path("src", i))
                  << QFile::encodeName(target + QStringLiteral("/d%1/f%2.txt").arg(i % AddTree::Folders, 3, 10, QLatin1Char('0')).arg(i, 5, 10, QLatin1Char('0')));
        QElapsedTimer timer;
        timer.start();
        struct stat st;
        for (const QByteArray &n : names)
            ::stat(n.constData(), &st);
        floors.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const double floor = median(floors);

    // The top folder holds no file: it gets an empty desktop.ini, one item
    // more, which the lists have room for here.
    const int added = items + 1;
    const QString marker = tree.root + QStringLiteral("/src/desktop.ini");
    std::vector<double> adds;
    double gap = 0;
    for (int run = 0; run < runs; ++run) {
        QFile::remove(marker);
        Session s(fs, store, added);
        AddPort port;
        s.port = &port;
        port.folders = {tree.root + QStringLiteral("/src"), target};
        QElapsedTimer t;
        t.start();
        AddDirectoryCommand(s);
        adds.push_back(double(t.nsecsElapsed()) / 1e6);
        gap = std::max(gap, port.longestGapMs);
        if (s.lists.ItemCount() != added || s.lists.TargetGrid.Rows() != s.lists.SourceGrid.Rows())
            qFatal("add directory gave %d items", s.lists.ItemCount());
    }
    const double addMs = median(adds);

    // Cancel in the middle of a scan: the time from the click to the end.
    double stopMs = 0;
    {
        Session s(fs, store, added);
        AddPort port;
        s.port = &port;
        port.folders = {tree.root + QStringLiteral("/src"), target};
        QElapsedTimer clicked;
        int yields = 0;
        port.onYield = [&] {
            if (++yields == items / 2) {
                s.run.CancelRequested = true; // what the Cancel button does
                s.add.KeepAdding = false;
                clicked.start();
            }
        };
        AddDirectoryCommand(s);
        stopMs = clicked.isValid() ? double(clicked.nsecsElapsed()) / 1e6 : -1;
    }

    // Opening the in-step template with and without discovery (the marker
    // would be a new entry in a folder without a target: a question).
    QFile::remove(marker);
    LocalFileSystem writer;
    const QString syn = dataDir + QStringLiteral("/add/same.syn");
    {
        std::vector<int> order(static_cast<size_t>(items));
        for (int i = 0; i < items; ++i)
            order[size_t(i)] = i;
        // In folder order, as a saved sorted template lists them.
        std::sort(order.begin(), order.end(), [&](int a, int b) { return tree.path("src", a) < tree.path("src", b); });
        auto out = writer.CreateTextFile(syn);
        out->writeLine(QStringLiteral("[Files]"));
        for (int i : order)
            out->writeLine(ItemLine(true, tree.path("src", i), tree.path("same", i)));
        out->close();
    }
    const int fresh = items / 10;
    for (int i = 0; i < fresh; ++i)
        writeFile(tree.fresh(i), "new\n", 1760000000LL);
    auto timeOpen = [&](bool discover, double &longestGap) {
        std::vector<double> times;
        for (int run = 0; run < runs; ++run) {
            // Room for the new entries too, so that both opens build rows
            // (the program's own lists would send the rest to split files).
            Session s(fs, store, items + fresh);
            AddPort port;
            s.port = &port;
            QElapsedTimer t;
            t.start();
            if (ReadTemplateFile(fs, syn, s.lists, s.options, port) != ReadOutcome::Complete)
                qFatal("read failed");
            port.sinceYield.invalidate(); // the reader's own time is not a scan's
            s.options.AddNewEntry = discover;
            s.options.PromptIFAdd = false;
            s.run.ListLoading = true;
            BuildListsFromTemplate(s);
            times.push_back(double(t.nsecsElapsed()) / 1e6);
            longestGap = std::max(longestGap, port.longestGapMs);
            if (s.lists.ItemCount() != items + (discover ? fresh : 0))
                qFatal("open gave %d items", s.lists.ItemCount());
        }
        return median(times);
    };
    double gapOff = 0, gapOn = 0;
    const double openOff = timeOpen(false, gapOff);
    const double openOn = timeOpen(true, gapOn);
    for (int i = 0; i < fresh; ++i)
        QFile::remove(tree.fresh(i));

    std::printf("add: %d files in %d folders (median of %d)\n", items, AddTree::Folders, runs);
    std::fflush(stdout);
    std::printf("  floor: stat of %d sources and targets       %8.1f ms\n", items * 2, floor);
    std::printf("  Add directory into an empty folder            %8.1f ms  %.2fx floor (goal <= 4x and < 2000 ms: %s)\n",
                addMs, addMs / floor, addMs <= 4 * floor && addMs < 2000 ? "met" : "MISSED");
    std::printf("  longest time between two yields               %8.1f ms\n", gap);
    std::printf("  Cancel to the end of the scan                 %8.1f ms  (goal < 100 ms: %s)\n", stopMs,
                stopMs >= 0 && stopMs < 100 ? "met" : "MISSED");
    std::printf("  open in-step template, AddNewEntry off        %8.1f ms\n", openOff);
    std::printf("  the same with AddNewEntry on, %d new files   %8.1f ms  %.2fx (goal <= 2x: %s)\n", fresh, openOn,
                openOn / openOff, openOn <= 2 * openOff ? "met" : "MISSED");
    std::printf("  longest time between two yields while opening %8.1f ms\n", std::max(gapOff, gapOn));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString what = QStringLiteral("read");
    int items = 58300;
    int runs = 11;
    QString data = QDir::tempPath() + QStringLiteral("/corvel-bench-tree");
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--items") && i + 1 < args.size())
            items = args[++i].toInt();
        else if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = args[++i].toInt();
        else if (args[i] == QLatin1String("--data") && i + 1 < args.size())
            data = args[++i];
        else if (!args[i].startsWith(u'-'))
            what = args[i];
    }
    if (what == QLatin1String("read"))
        return benchRead(items, runs);
    if (what == QLatin1String("window"))
        return benchWindow(items, std::min(runs, 5));
    if (what == QLatin1String("exit"))
        return benchExit(items, std::min(runs, 3));
    if (what == QLatin1String("open"))
        return benchOpen(data, items, std::min(runs, 5));
    if (what == QLatin1String("sync"))
        return benchSync(data, items, std::min(runs, 5));
    if (what == QLatin1String("cli"))
        return benchCli(data, items, std::min(runs, 5));
    if (what == QLatin1String("add"))
        return benchAdd(data, items, std::min(runs, 5));
    std::fprintf(stderr, "usage: corvel-bench [read|window|open|sync|cli|exit|add] [--items N] [--runs R] [--data DIR]\n");
    return 2;
}
