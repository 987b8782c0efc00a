/*
 * Times how long the shown main window takes to open and build a template, sort it and remove
 * rows, each against a stat floor or a fixed goal. It generates a tree and three templates, then
 * builds one MainWindow with its settings file in a temporary folder. It drives that window's
 * Session directly through OpenTemplateFile, SortLists and RemoveItems, and pumps events inside
 * each timed span so the window's own work is counted. Peak memory is read once, right after the
 * first untimed open, and printed last. Each figure is a median, printed with its goal and "met"
 * or "MISSED".
 */
#include "BenchSupport.h"

#include "files/FileSystem.h"
#include "settings/ProgramSettings.h"
#include "synclist/Session.h"
#include "ui/MainWindow.h"
#include "settings/SettingsStore.h"

#include "synclist/ListCommands.h"
#include "template/TemplateDocument.h"

#include <QApplication>

#include <sys/stat.h>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace Bench {

int benchOpen(const QString &dataDir, int items, int runs)
{
    const Tree tree = makeTree(dataDir, items);
    const QString sameSyn = writeItems(tree, dataDir + QStringLiteral("/same.syn"), "same", false);
    const QString mixedSyn = writeItems(tree, dataDir + QStringLiteral("/mixed.syn"), "mixed", false);
    // Same targets as sameSyn ("same"), but with the last flag true; this file is used only by the
    // sort timing below.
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
            // Modified is cleared before every open, so each run starts from an unmodified
            // document whatever the run before left behind.
            s.document.Modified = false;
            QElapsedTimer t;
            t.start();
            // A failed open, or a list whose item count differs from the generated one, aborts the
            // whole process rather than timing a partial load.
            if (!OpenTemplateFile(s, syn) || s.lists.ItemCount() != items)
                qFatal("open failed");
            // Pumping events before reading the timer counts the window's handling of the new
            // rows, not just the model's build.
            QApplication::processEvents();
            times.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        return median(times);
    };

    // Memory first: the program with one template of all items shown.
    s.document.Modified = false;
    OpenTemplateFile(s, sameSyn);
    QApplication::processEvents();
    // peakRssKiB is in KiB, so dividing by 1024 gives MiB: 81,920 KiB prints as 80.0 MiB, exactly
    // the goal's edge.
    const double peak = peakRssKiB() / 1024.0;

    const double floorSame = statFloor(tree, "same");
    const double openSame = timeOpen(sameSyn);
    const double floorMixed = statFloor(tree, "mixed");
    const double openMixed = timeOpen(mixedSyn);

    std::printf("open and build a template of %d items, window shown (median of %d)\n", items, runs);
    // The floor covers items * 2 files, one source and one target per item: 116,600 at the default
    // 58,300 items.
    std::printf("  floor: stat of %d files, one thread         %8.1f ms\n", items * 2, floorSame);
    std::printf("  in-step targets                               %8.1f ms  %.2fx floor (goal <= 1.5x and < 1000 ms: %s)\n",
                openSame, openSame / floorSame, openSame <= 1.5 * floorSame && openSame < 1000 ? "met" : "MISSED");
    std::printf("  floor, mixed targets                          %8.1f ms\n", floorMixed);
    std::printf("  mixed targets (10%% older, 1%% missing)        %8.1f ms  %.2fx floor (goal <= 1.5x and < 1000 ms: %s)\n",
                openMixed, openMixed / floorMixed, openMixed <= 1.5 * floorMixed && openMixed < 1000 ? "met" : "MISSED");

    // Sorting a shuffled list.
    std::vector<double> sorts;
    // Half as many rounds, but at least one: runs = 5 gives 2 rounds and runs = 1 gives 1.
    for (int run = 0; run < std::max(1, runs / 2); ++run) {
        s.document.Modified = false;
        // The shuffled template is reopened untimed each round, so every timed sort starts from
        // the shuffled order.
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
        // Rows items/3 to items/3 + 9999 inclusive, 10,000 rows: at 58,300 items these are rows
        // 19,433 to 29,432. This needs about 15,000 items or more for last to stay inside the
        // list.
        const int first = items / 3, last = first + 9999;
        QElapsedTimer t;
        t.start();
        RemoveItems(s, first, last);
        QApplication::processEvents();
        removes.push_back(double(t.nsecsElapsed()) / 1e6);
        // Checked after the timer is read, so the check itself is not timed; any count other than
        // items - 10000 aborts.
        if (s.lists.ItemCount() != items - 10000)
            qFatal("remove failed: %d items", s.lists.ItemCount());
    }
    const double removeMs = median(removes);
    std::printf("  remove 10,000 selected rows                   %8.1f ms  (goal < 1000 ms: %s)\n", removeMs,
                removeMs < 1000 ? "met" : "MISSED");
    std::printf("  peak memory with %d items shown           %8.1f MiB (goal <= 80 MiB: %s)\n", items, peak,
                peak <= 80 ? "met" : "MISSED");
    // Returns 0 even when goals are MISSED; only qFatal ends the run with a failure.
    return 0;
}

} // namespace Bench
