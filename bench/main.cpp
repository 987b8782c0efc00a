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
// watch: corvel-sync --watch on a generated tree of its own (N sources and
// in-step targets in 1,000 folders, kept in --data DIR): the wake-ups a
// minute while idle (context switches of all its threads over 20 s, from
// /proc) and its peak memory; the time from a save to its copy done, for
// one file and for 100 saved at once; a storm of 10,000 files rewritten in
// 10 s: every pair in step after it (--check), no file copied more than
// twice (from the run's lines), no target ever seen half-written.
//
// exit: opens a template of N items in the window and closes it; prints the
// time from the close request until the window and its rows are gone.

#include "BenchSupport.h"

#include <QApplication>
#include <QDir>

#include <algorithm>
#include <cstdio>

using namespace Bench;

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
    if (what == QLatin1String("watch"))
        return benchWatch(data, items);
    std::fprintf(stderr, "usage: corvel-bench [read|window|open|sync|cli|exit|add|watch] [--items N] [--runs R] [--data DIR]\n");
    return 2;
}
