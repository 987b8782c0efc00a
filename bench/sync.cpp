#include "BenchSupport.h"

#include "files/FileSystem.h"
#include "settings/ProgramSettings.h"
#include "synclist/Session.h"
#include "synclist/TemplateFormat.h"
#include "ui/MainWindow.h"
#include "ui/QtWindowPort.h"
#include "settings/SettingsStore.h"

#include "synclist/ListCommands.h"
#include "sync/Synchronize.h"
#include "template/TemplateDocument.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace Bench {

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

    // One part alone, for profiling: a, f5, x (the real window), b or c.
    const QString part = qEnvironmentVariable("CORVEL_BENCH_PART");
    if (part == u"c")
        return benchBigCopies(dataDir, w, s, runs);
    if (part == u"x") {
        benchRealWindowF5(QStringLiteral(CORVEL_EXE), QStringLiteral(CORVEL_SYNC_EXE), sameSyn, mixedSyn, freshMixed,
                          runs);
        return 0;
    }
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
    if (part.isEmpty())
        benchRealWindowF5(QStringLiteral(CORVEL_EXE), QStringLiteral(CORVEL_SYNC_EXE), sameSyn, mixedSyn, freshMixed,
                          runs);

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

} // namespace Bench
