/*
 * Times ReadTemplateFile reading a generated template into fresh SyncLists, with no window and a
 * SilentPort as its port. The template is written once into a temporary folder and read runs
 * times. Each read gets new lists and default options, so no state carries from one read to the
 * next. A read that is not Complete, or that yields a different item count, ends the process with
 * status 1.
 */
#include "BenchSupport.h"

#include "files/FileSystem.h"
#include "settings/ProgramSettings.h"
#include "synclist/SyncLists.h"
#include "synclist/TemplateFormat.h"

#include "synclist/ListCommands.h"
#include "template/TemplateDocument.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace Bench {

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
        // Only the read call falls inside the timed span; building the lists and options above it
        // does not.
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
    // Lines are counted as items + 1, 58,301 at the default. A 50 ms median then prints about
    // 1,166,020 lines/s and 0.86 us/line.
    std::printf("  %.0f lines/s, %.2f us/line\n", (items + 1) / (ms / 1000.0), ms * 1000.0 / (items + 1));
    // The process's peak so far, so it covers every run and the template writing, not a single
    // read.
    std::printf("  peak memory %.1f MiB\n", peakRssKiB() / 1024.0);
    return 0;
}

} // namespace Bench
