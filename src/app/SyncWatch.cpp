#include "SyncWatch.h"

#include "BatchItems.h"
#include "ConsolePort.h"
#include "files/FolderWatch.h"
#include "files/NumberedError.h"
#include "files/PathCodec.h"
#include "platform/Termination.h"
#include "record/SyncState.h"
#include "sync/PairWatch.h"
#include "sync/Synchronize.h"
#include "synclist/Session.h"
#include "synclist/TemplateFormat.h"
#include "template/ItemArray.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <malloc.h>

namespace {

enum Exit { InStep = 0, NotInStep = 1, RunError = 3 };

class Watcher
{
public:
    explicit Watcher(WatchSetup &w) : w(w), pairs(folders, w.fs)
    {
        clock.start();
        rowOf.assign(w.order.size(), 0);
        for (size_t row = 0; row < w.order.size(); ++row)
            rowOf[size_t(w.order[row])] = int(row) + 1;
    }

    int run();

private:
    qint64 now() const { return clock.elapsed(); }
    void sayNotices();
    void runItems(std::vector<int> indexes);
    PairWatch::PathOf pathOf() const
    {
        return [this](int pair, int side) {
            return (side == 0 ? w.items.SourceBytes(pair) : w.items.TargetBytes(pair)).toByteArray();
        };
    }
    bool templateReads();

    WatchSetup &w;
    InotifyFolderWatch folders;
    PairWatch pairs;
    QElapsedTimer clock;
    std::vector<int> rowOf; // the list's row of each item
};

void Watcher::sayNotices()
{
    for (const QString &notice : pairs.takeNotices())
        ErrorLine(notice);
}

// One run over these items (the template's indexes), with the output of a
// run; the pairs it left in step are settled, so its own writes are not
// taken for changes.
void Watcher::runItems(std::vector<int> indexes)
{
    Session &s = w.s;
    ConsolePort &port = w.port;
    std::sort(indexes.begin(), indexes.end(), [&](int a, int b) { return rowOf[size_t(a)] < rowOf[size_t(b)]; });
    BatchItems batch(w.fs, w.items, indexes);
    const int last = int(indexes.size());
    std::vector<char> outcomes(size_t(last) + 1, 0);
    s.run.ItemOutcome = [&](int row, char what, const QString &reason) {
        outcomes[size_t(row)] = what;
        port.itemOutcome(rowOf[size_t(batch.index(row))], batch.SourcePath(row), batch.TargetPath(row), what, reason,
                         w.oppositeBecause);
    };
    port.report.clear();
    port.stoppedByError = false;
    s.run.CancelRequested = false;
    s.run.BytesToCopy = -1;
    port.running = true;
    port.SetStartCaption(QStringLiteral("Pause"));
    RunSynchronize(s, batch, 1, last);
    port.running = false;
    port.SetStartCaption(QStringLiteral("Start"));
    s.run.ItemOutcome = nullptr;
    if (TerminationRequested())
        return;

    const int notInStep = batch.NotInStep(outcomes, 1, last);
    const auto copied = std::count_if(outcomes.begin(), outcomes.end(), [](char what) { return what == 'U' || what == 'B'; });
    const int status = port.stoppedByError ? RunError : notInStep > 0 ? NotInStep : InStep;
    if (w.verbosity >= 0 || status != InStep) {
        if (!port.report.isEmpty())
            port.line(PathToBytes(port.report + u'\n' + w.optionsInForce));
        // Every run of a watch says when it ran, also a run of one item
        // (which has no report).
        port.line(QStringLiteral("%1: %2 item(s) looked at, %3 copied, %4 not in step.")
                      .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                      .arg(last)
                      .arg(copied)
                      .arg(notInStep)
                      .toUtf8());
    }
    std::fflush(stdout);
    if (w.notify)
        w.notify(status, notInStep);

    SettleFromRecord(pairs, s, indexes, pathOf());
}

// Whether the template, changed on disk, reads whole: a half-saved or
// broken one leaves the pairs watched as they are.
bool Watcher::templateReads()
{
    ItemArray items;
    ProgramOptions options = w.s.options;
    try {
        return ReadTemplateFile(w.fs, w.templatePath, items, options, w.port) == ReadOutcome::Complete;
    } catch (const NumberedError &e) {
        ErrorLine(w.templatePath + QStringLiteral(": ") + e.description());
        return false;
    }
}

int Watcher::run()
{
    const int count = w.items.Count();
    // Watched before the first run, so that nothing saved during it is missed.
    pairs.watch(
        count, pathOf(),
        [this](int pair) { return w.items.Enabled(pair); }, PathToBytes(w.templatePath), now());
    sayNotices();
    if (w.verbosity > 0)
        ErrorLine(QStringLiteral("Watching %1 folder(s), %2 looked at every 30 s.")
                      .arg(pairs.watchedFolders())
                      .arg(pairs.polledFolders()));
    // The events of a long run are taken as it goes, so that the queue
    // does not overflow with the run's own writes.
    w.port.alsoOnYield = [this] { pairs.take(now()); };
    std::vector<int> all(size_t(count), 0);
    for (int i = 0; i < count; ++i)
        all[size_t(i)] = i;
    if (count > 0)
        runItems(std::move(all));
    // What the first run over every pair used and let go of goes back to
    // the system: the watch may stay for days.
    malloc_trim(0);
    while (!TerminationRequested()) {
        sayNotices();
        const qint64 wake = pairs.wakeAt();
        WaitReadable(folders.descriptor(), wake < 0 ? -1 : std::max<qint64>(0, wake - now()));
        if (TerminationRequested())
            break;
        pairs.take(now());
        bool templateChanged = false;
        std::vector<int> changed = pairs.due(now(), &templateChanged);
        if (templateChanged && templateReads()) {
            if (w.verbosity >= 0)
                w.port.line(QStringLiteral("The template changed: read anew.").toUtf8());
            w.restart();
            ErrorLine(QStringLiteral("Cannot start again over the changed template: ")
                      + QString::fromLocal8Bit(std::strerror(errno)) + u'.');
            return RunError;
        }
        if (!changed.empty())
            runItems(std::move(changed));
    }
    w.port.alsoOnYield = nullptr;
    return InStep;
}

} // namespace

int WatchTemplate(WatchSetup &w)
{
    Watcher watcher(w);
    return watcher.run();
}
