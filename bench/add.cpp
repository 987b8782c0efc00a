/*
 * Measures the Add directory command and the discovery of new files while a template opens, on a
 * tree of its own under add/ in the data folder. makeAddTree builds sources and an in-step copy
 * once; AddPort stands in for the window, feeding the two folder pickers from a queue and
 * recording the longest gap between Yield calls. benchAdd runs in order a stat floor, timed adds
 * into an empty target, one add cancelled halfway, and template opens with AddNewEntry off and on
 * over a tenth of the items added as new files, which are removed before the report.
 */
#include "BenchSupport.h"

#include "files/FileSystem.h"
#include "settings/ProgramSettings.h"
#include "synclist/AddCommands.h"
#include "synclist/BuildLists.h"
#include "synclist/Session.h"
#include "synclist/TemplateFormat.h"
#include "settings/SettingsStore.h"

#include "synclist/ListCommands.h"
#include "template/TemplateDocument.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace Bench {

// Same layout as Tree but over 512 folders: item 600 lands in d088, since 600 % 512 = 88. fresh(i)
// names a file beside the item's source that the template does not list.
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

// Built once, like makeTree, with the marker written last; each src and same file gets content and
// mtime from its index, so the two copies are in step.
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
    // Answers to BrowseForFolder in call order, here the source then the target; an empty QString
    // once the list is used up.
    QStringList folders;
    std::function<void()> onYield;
    // Invalid until the first Yield, so the time before it is never counted as a gap.
    QElapsedTimer sinceYield;
    double longestGapMs = 0;

    QString BrowseForFolder(const FolderRequest &) override
    {
        return folders.isEmpty() ? QString() : folders.takeFirst();
    }
    // The gap is taken before onYield runs, so work done by the callback falls into the next gap.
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
    // The target add/out is a path the bench never writes files into.
    const AddTree tree = makeAddTree(dataDir + QStringLiteral("/add"), items);
    const QString target = dataDir + QStringLiteral("/add/out");
    // Made for its side effect: the state and data environment variables point at the bench's own
    // folders before any Session exists.
    BenchState bench(dataDir);
    QTemporaryDir dir;
    LocalFileSystem fs;
    SettingsStore store(dir.filePath(QStringLiteral("Corvel.conf")));

    // The floor: a stat of every source and of every target path.
    std::vector<double> floors;
    // Stats each source and each would-be target path; the target files are not expected to exist,
    // and those calls count as time as well.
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
    // Removed before each run so that every add starts from the same source tree.
    const QString marker = tree.root + QStringLiteral("/src/desktop.ini");
    std::vector<double> adds;
    double gap = 0;
    for (int run = 0; run < runs; ++run) {
        QFile::remove(marker);
        // A new Session per run with room for exactly `added` items, so each add starts from empty
        // lists.
        Session s(fs, store, added);
        AddPort port;
        s.port = &port;
        port.folders = {tree.root + QStringLiteral("/src"), target};
        QElapsedTimer t;
        t.start();
        AddDirectoryCommand(s);
        adds.push_back(double(t.nsecsElapsed()) / 1e6);
        gap = std::max(gap, port.longestGapMs);
        // Needs exactly items + 1 entries and equal row counts in both grids; anything else ends
        // the bench.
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
        // On the yield numbered items / 2 (29150 for 58300 items) the flags are set and the clock
        // starts, so stopMs runs from that yield to the return of AddDirectoryCommand.
        port.onYield = [&] {
            if (++yields == items / 2) {
                s.run.CancelRequested = true; // what the Cancel button does
                s.add.KeepAdding = false;
                clicked.start();
            }
        };
        AddDirectoryCommand(s);
        // -1 when the scan yielded fewer than items / 2 times; the report then shows the goal as
        // missed.
        stopMs = clicked.isValid() ? double(clicked.nsecsElapsed()) / 1e6 : -1;
    }

    // Opening the in-step template with and without discovery (the marker
    // would be a new entry in a folder without a target: a question).
    QFile::remove(marker);
    LocalFileSystem writer;
    const QString syn = dataDir + QStringLiteral("/add/same.syn");
    {
        // Sorted by the source path string, not by index, so items of one folder are adjacent:
        // d000/f00000.txt, d000/f00512.txt, then the next multiple of 512.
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
    // A tenth of the items get a new file each, 5830 for 58300; since i % 512 cycles they spread
    // over every folder.
    const int fresh = items / 10;
    for (int i = 0; i < fresh; ++i)
        writeFile(tree.fresh(i), "new\n", 1760000000LL);
    // Reading and building are timed together; the count check expects the new files only when
    // discovery is on.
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
            // Switched off so discovery runs without a question being put to the port.
            s.options.PromptIFAdd = false;
            s.run.ListLoading = true;
            BuildListsFromTemplate(s);
            times.push_back(double(t.nsecsElapsed()) / 1e6);
            // Keeps the worst gap over all runs of one setting; the report shows the larger of the
            // two settings.
            longestGap = std::max(longestGap, port.longestGapMs);
            if (s.lists.ItemCount() != items + (discover ? fresh : 0))
                qFatal("open gave %d items", s.lists.ItemCount());
        }
        return median(times);
    };
    double gapOff = 0, gapOn = 0;
    const double openOff = timeOpen(false, gapOff);
    const double openOn = timeOpen(true, gapOn);
    // Removing the new files puts the source tree back as generated for later runs.
    for (int i = 0; i < fresh; ++i)
        QFile::remove(tree.fresh(i));

    std::printf("add: %d files in %d folders (median of %d)\n", items, AddTree::Folders, runs);
    std::fflush(stdout);
    std::printf("  floor: stat of %d sources and targets       %8.1f ms\n", items * 2, floor);
    // Goal is both at most four times the floor and under 2000 ms: a 300 ms floor allows up to
    // 1200 ms.
    std::printf("  Add directory into an empty folder            %8.1f ms  %.2fx floor (goal <= 4x and < 2000 ms: %s)\n",
                addMs, addMs / floor, addMs <= 4 * floor && addMs < 2000 ? "met" : "MISSED");
    std::printf("  longest time between two yields               %8.1f ms\n", gap);
    std::printf("  Cancel to the end of the scan                 %8.1f ms  (goal < 100 ms: %s)\n", stopMs,
                stopMs >= 0 && stopMs < 100 ? "met" : "MISSED");
    std::printf("  open in-step template, AddNewEntry off        %8.1f ms\n", openOff);
    // The ratio is against the open with discovery off: 400 ms off allows up to 800 ms on.
    std::printf("  the same with AddNewEntry on, %d new files   %8.1f ms  %.2fx (goal <= 2x: %s)\n", fresh, openOn,
                openOn / openOff, openOn <= 2 * openOff ? "met" : "MISSED");
    std::printf("  longest time between two yields while opening %8.1f ms\n", std::max(gapOff, gapOn));
    return 0;
}

} // namespace Bench
