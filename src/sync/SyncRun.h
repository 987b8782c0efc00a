#pragma once

// The run itself, shared by its two files: Synchronize.cpp (the order of the
// items, progress, the report) and SyncRunItem.cpp (one item: its decision
// and what it asks for).

#include "Synchronize.h"

#include "CopyOperation.h"
#include "RunItems.h"
#include "RunPlan.h"
#include "files/FileSystem.h"
#include "files/LogFiles.h"
#include "files/NumberedError.h"
#include "settings/ProgramSettings.h"
#include "platform/RunProgress.h"
#include "settings/SettingsStore.h"
#include "files/StatAhead.h"
#include "record/SyncState.h"
#include "synclist/PairDecision.h"
#include "platform/WindowPort.h"
#include "synclist/ItemStatus.h"
#include "synclist/ListRows.h"
#include "synclist/Session.h"
#include "template/TemplateDocument.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QSet>

#include <atomic>
#include <functional>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>

namespace SyncRunning {

inline const QString UpdatingText = QStringLiteral("Changed date/time, updating File:  ");

// What the run does after a step: go on with the next item, leave the loop
// for the report, or stop at once (the run has already ended).
enum class Next { Go, LeaveLoop, Stop };

// How a guarded step ended.
enum class Step { Done, Skipped, Refused, Stopped };

class SyncRun
{
public:
    SyncRun(Session &s, RunItems &items) : s(s), port(*s.port), items(items) {}

    void run(int first, int last);

private:
    bool begin(int &last);
    Next item(int i);
    Next pairedWithItself();
    Next decided(const FileStat &readSource);
    Next restoreOrMissing(const FileStat &tgt, bool askFirst);
    Next restoreSource(const FileStat &tgt, bool askFirst);
    Next sourceNotFound();
    Next targetNewer(const FileStat &src, const FileStat &tgt);
    Next sameEdit(const FileStat &src, const FileStat &tgt, quint64 hash);
    Next missingDisk(const QString &path);
    // `hash`: of the bytes both hold, 0 when not known.
    void record(const FileStat &src, const FileStat &tgt, quint64 hash);
    Next copyItem(const QString &from, const QString &to, const FileStat &fromStat, int &counter);
    Next ensureFolder(const QString &path);
    Next refuse(const QString &path, const QString &reason);
    Next passOver();
    int ask(const QString &text, int flags, const QString &title);
    void afterLoop(int last, bool showReport);

    // Yields and tells whether the run must stop without a report.
    bool yieldStops()
    {
        port.Yield();
        return s.run.CancelRequested;
    }
    // Shows `text` with the file name; yields and checks (stop: run ended).
    Next statusAndYield(const QString &text, const QString &path)
    {
        status(text, path);
        if (!yieldStops())
            return Next::Go;
        endRun(false);
        return Next::Stop;
    }
    void status(const QString &text, const QString &path)
    {
        port.ShowStatusBox(text + (s.run.ShownPath ? s.run.ShownPath(path) : FileSystem::GetFileName(path)));
    }
    void outcome(char what, const QString &reason = {})
    {
        if (s.run.ItemOutcome)
            s.run.ItemOutcome(current, what, reason);
    }
    Step guarded(const std::function<void()> &step);
    enum class Failure { Retry, Skip, Refuse, Stop };
    Failure handleFailure(const NumberedError &e);
    Step logged(const std::function<void()> &step);
    void writeLog(const QString &line);
    void closeLog();
    void endRun(bool stoppedByError);
    qint64 now() const { return s.run.Clock ? s.run.Clock() : m_clock.elapsed(); }
    // Time this run has run since Start, pauses left out.
    qint64 runMs() const { return tally.RunMs + now() - startMs; }
    void showProgress(RunProgress::State state = RunProgress::State::Running);

    Session &s;
    WindowPort &port;
    RunItems &items;
    RunTally tally;                      // what the run did, since Start
    bool logContinues = false;           // the log of the run before its pause goes on
    bool itemCounted = false;            // the current item is done and counted
    bool range = false;                  // a run of more than one row, since Start
    int itemsDone = 0, itemsTotal = 0;   // rows passed since Start, of all
    qint64 askingMs = 0;                 // spent on questions since this stretch began
    // What the readers ahead find: of surveyTotal enabled items, how many
    // were looked at and what those will copy.
    int surveyTotal = 0;
    std::atomic<int> surveyed{0};
    std::atomic<qint64> surveyBytes{0};
    qint64 bytesBefore = 0;
    const PairState *recorded = nullptr; // the current pair's record
    QSet<QString> missingFolders;        // named already
    bool recordLive = false;             // the record was read at the start
    bool OppositeNoticeShown = false;
    int SavedSelectionRow = 0;
    int current = 0;
    QElapsedTimer m_clock;
    qint64 startMs = 0;
    QString sourcePath, targetPath;
    QString copyFrom; // the file the current copy reads
    std::unique_ptr<TextWriter> log;
    QString lastProtectionRemoved;
    bool measured = false;
    qint64 measuredSize = 0, measuredFree = 0;
    std::optional<NumberedError> refusal; // the last step's refusal
    bool decidedAgain = false; // the item's files changed during its copy
    bool itemRefused = false;
    int aheadFirst = 0;
    int keysFirst = 0; // the row of the record's first key
    struct AheadPaths
    {
        QString source, target;
        bool enabled = false;
    };
    std::vector<AheadPaths> aheadPaths; // what the readers read, when not the items themselves
    std::unique_ptr<StatAhead> ahead;   // after the paths it reads: ends before them
    // Whether what was read ahead for row `row` is of its present paths.
    bool readAheadHolds(int row) const
    {
        if (aheadPaths.empty())
            return true;
        const AheadPaths &read = aheadPaths[size_t(row - aheadFirst)];
        return read.enabled && read.source == sourcePath && read.target == targetPath;
    }
    QSet<QString> writtenPaths; // paths this run wrote
    std::optional<FileStat> knownTarget; // the current item's, when read ahead
    FileStat targetStat() { return knownTarget ? *knownTarget : s.fs.stat(targetPath); }
    int pendingSelection = 0; // the item to select when the window next shows it
    void selectPending()
    {
        if (pendingSelection <= 0)
            return;
        // The lists' handlers stay idle.
        const bool suppress = s.events.SuppressGridEvents;
        s.events.SuppressGridEvents = true;
        items.Select(pendingSelection);
        s.events.SuppressGridEvents = suppress;
        pendingSelection = 0;
    }
    // No more reading or writing ahead; what was written ahead and not used
    // goes (before any report, so no stray file outlives the items).
    void stopAhead()
    {
        ahead.reset();
        s.fs.dropCopiesAhead();
        sweepLeftovers();
    }
    // What a killed run of this template may have left beside its files
    // (copies written ahead, copies cut short) goes, also from the folders
    // this run wrote nothing into. Once, after this run's own copies.
    bool swept = false;
    void sweepLeftovers()
    {
        if (std::exchange(swept, true))
            return;
        QSet<QString> folders;
        for (int row = 1; row <= items.LastRow(); ++row) {
            for (const QString &path : {items.SourcePath(row), items.TargetPath(row)}) {
                if (!FileSystem::GetFileName(path).isEmpty())
                    folders.insert(FileSystem::GetParentFolderName(path));
            }
        }
        s.fs.removeStaleTemporaries(QStringList(folders.begin(), folders.end()));
    }
};

QString logLine(int n, const QString &path);

} // namespace SyncRunning
