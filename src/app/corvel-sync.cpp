// corvel-sync: synchronizes a sync template from the command line, with the
// same reader, statuses, run and copy as the window, and no window.

#include "platform/FileSystem.h"
#include "platform/NumberedError.h"
#include "platform/ProgramSettings.h"
#include "platform/SettingsStore.h"
#include "platform/NullWindowPort.h"
#include "platform/PathCodec.h"
#include "platform/StatAhead.h"
#include "platform/SyncState.h"
#include "platform/Termination.h"
#include "synclist/ItemStatus.h"
#include "synclist/Session.h"
#include "sync/RunItems.h"
#include "sync/Synchronize.h"
#include "template/ItemArray.h"
#include "template/TemplateFormat.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <vector>

#include <climits>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

enum Exit { InStep = 0, NotInStep = 1, Usage = 2, RunError = 3 };

bool interrupted()
{
    return TerminationRequested();
}

// 130 after Ctrl+C, 143 after SIGTERM, 129 after SIGHUP.
int interruptedExit()
{
    return 128 + TerminationSignal();
}

// An error line; what was printed before it comes first.
void errorLine(const QString &text)
{
    std::fflush(stdout);
    std::fprintf(stderr, "corvel-sync: %s\n", PathToBytes(text).constData());
    std::fflush(stderr);
}

const char *HelpText =
    "Usage: corvel-sync [OPTIONS] TEMPLATE\n"
    "Synchronize the items of a Corvel sync template (.syn) without a window.\n"
    "\n"
    "Options:\n"
    "  --rows FIRST-LAST   synchronize only rows FIRST to LAST (from 1), counted as\n"
    "                      the window lists them (sorted when its SortList option\n"
    "                      is on); a range past the last row is a usage error\n"
    "  --opposite=MODE     when the target is newer, or the source is missing while\n"
    "                      the target exists:\n"
    "                        skip       copy nothing either way\n"
    "                        copy-back  copy the target over the source\n"
    "                        overwrite  copy the source over the target (a missing\n"
    "                                   source then ends the run, as No does)\n"
    "                      Without it the stored window options decide: \"Disable\n"
    "                      opposite synchronize\" skips; the prompt turned off\n"
    "                      copies back; otherwise (nobody to ask) skip.\n"
    "  --unprotect         remove write protection from targets that have it\n"
    "  --conflicts=MODE    a pair changed on both sides since its last\n"
    "                      synchronization: skip (the default: named on standard\n"
    "                      error, left as it is), source or target (that side\n"
    "                      is copied over the other)\n"
    "  --keep-replaced=MODE  trash (the default, or the stored option): a file a\n"
    "                      copy replaces goes to the trash first; off: it does not\n"
    "  --fsync             sync each copy to the disk before it replaces its\n"
    "                      target (also the window's SyncCopiesToDisk setting)\n"
    "  --check             copy nothing; print one tab-separated line per item:\n"
    "                      row, enabled, source, target, source_path, target_path\n"
    "                      (source: present|missing; target: missing|older|newer|\n"
    "                      changed size|in step); a tab, newline, carriage\n"
    "                      return or backslash in a path is written as \\t, \\n,\n"
    "                      \\r, \\\\; other bytes as they are on disk\n"
    "  --quiet             print the report alone\n"
    "  --help              show this text\n"
    "\n"
    "Options stored by the Corvel window (Settings) apply unless an option above\n"
    "overrides them.\n"
    "\n"
    "Every item that is not synchronized (a link or a folder, pipe or device in\n"
    "place of a file, write protection kept, a failed copy) is named on standard\n"
    "error with its row, source, target and the reason.\n"
    "\n"
    "Exit status: 0 every enabled item is in step afterwards; 1 some enabled item\n"
    "is not; 2 usage error, missing or invalid template; 3 the run stopped on an\n"
    "error (a failed copy, a full disk); 130 Ctrl+C, 143 SIGTERM, 129 SIGHUP (the\n"
    "copy in flight is abandoned and leaves no file behind).\n";

// Prompts answered from the options; what the window would show goes to
// standard output or standard error.
class ConsolePort : public NullWindowPort
{
public:
    enum class Opposite { Skip, CopyBack, Overwrite };
    Opposite opposite = Opposite::Skip;
    bool unprotect = false;
    bool quiet = false;
    bool running = false;   // print the run's status texts
    bool stoppedByError = false;
    bool failurePrinted = false; // an item's failure line was printed
    Session *session = nullptr;

    int MsgBox(const QString &text, int flags, const QString &title) override
    {
        const QString shown = QString(text).replace(u'\r', u'\n');
        const int icon = flags & Msg::IconMask;
        if (title == u"Synchronize" && icon == Msg::Information) {
            std::printf("%s\n", PathToBytes(shown).constData());
            return Msg::OK;
        }
        if (title == u"Target Newer")
            return opposite == Opposite::CopyBack ? Msg::Yes : Msg::No;
        if (title == u"Remove file protection")
            return unprotect ? Msg::Yes : Msg::No;
        // The item's own line (row, paths, reason) was printed already; the
        // run goes on with the next item.
        if (title == u"Synchronize" && icon == Msg::Critical)
            return Msg::OK;
        if (title == u"Start" || text.startsWith(u"Disk full")) {
            // A failure of no item (the log) has no line of its own yet.
            if (!std::exchange(failurePrinted, false))
                errorLine(shown);
            stoppedByError = true;
            return Msg::OK;
        }
        errorLine(shown);
        return (flags & Msg::ButtonsMask) == Msg::OKOnly ? Msg::OK : Msg::Cancel;
    }
    void Yield() override
    {
        // A signal is a Cancel that also abandons the copy in flight.
        if (interrupted() && session) {
            session->run.CancelRequested = true;
            session->run.Closing = true;
        }
    }
    void SetPercent(double percent) override { m_percent = percent; }
    void PLineDrawing() override
    {
        if (!m_tty || !running)
            return;
        const int whole = int(m_percent);
        if (whole == m_shown)
            return;
        m_shown = whole;
        std::fprintf(stderr, "\r%3d%%", whole);
        std::fflush(stderr);
    }
    void ShowStatusBox(const QString &text) override
    {
        if (running && !quiet)
            std::printf("%s\n", PathToBytes(text).constData());
    }
    void HideStatusBox() override
    {
        if (m_tty && m_shown >= 0) {
            std::fprintf(stderr, "\r     \r");
            m_shown = -1;
        }
    }

private:
    bool m_tty = isatty(STDERR_FILENO);
    double m_percent = 0;
    int m_shown = -1;
};

// A path on one line of --check: the bytes on disk, with the characters that
// would break the line or the fields escaped.
QByteArray checkField(QByteArrayView bytes)
{
    QByteArray out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        switch (ch) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        default: out += ch;
        }
    }
    return out;
}

// `a` against `b` as QString::compare(..., Qt::CaseInsensitive) puts them:
// straight from the bytes when both are ASCII, else as text.
int compareIgnoringCase(QByteArrayView a, QByteArrayView b)
{
    const auto ascii = [](QByteArrayView v) {
        return std::all_of(v.begin(), v.end(), [](char c) { return uchar(c) < 0x80; });
    };
    if (ascii(a) && ascii(b))
        return a.compare(b, Qt::CaseInsensitive);
    return PathFromBytes(a).compare(PathFromBytes(b), Qt::CaseInsensitive);
}

// The items in the order the window lists them: the template's order, or
// sorted as the lists sort (by source folder, then file name, letter case
// ignored, equal keys in file order).
std::vector<int> listOrder(const ItemArray &items, bool sorted)
{
    std::vector<int> order(static_cast<size_t>(items.Count()));
    for (int i = 0; i < items.Count(); ++i)
        order[size_t(i)] = i;
    if (sorted) {
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const QByteArrayView pa = items.SourceBytes(a), pb = items.SourceBytes(b);
            const qsizetype sa = pa.lastIndexOf('/') + 1, sb = pb.lastIndexOf('/') + 1;
            const int c = compareIgnoringCase(pa.first(sa), pb.first(sb));
            if (c != 0)
                return c < 0;
            return compareIgnoringCase(pa.sliced(sa), pb.sliced(sb)) < 0;
        });
    }
    return order;
}

// The run's items straight from the template's items: no list rows, and
// for each item only whether it ended in step.
class BatchItems : public RunItems
{
public:
    BatchItems(FileSystem &fs, const ItemArray &items, std::vector<int> order)
        : fs(fs), items(items), order(std::move(order)), inStep(this->order.size() + 1, 0)
    {
    }

    bool CountsMatch(WindowPort &) override { return true; }
    int LastRow() const override { return int(order.size()); }
    int SelectedRow() const override { return 0; }
    bool Enabled(int row) const override { return items.Enabled(index(row)); }
    QString SourcePath(int row) const override { return items.Source(index(row)); }
    QString TargetPath(int row) const override { return items.Target(index(row)); }
    void Select(int) override {}
    bool ReadableAside() const override { return true; }
    void MarkSourceMissing(int row) override { inStep[size_t(row)] = 0; }
    void MarkConflict(int row) override { inStep[size_t(row)] = 0; }
    void Refresh(int row, const FileStat *source, const FileStat *target) override
    {
        const FileStat src = source ? *source : fs.stat(SourcePath(row));
        const FileStat tgt = target ? *target : fs.stat(TargetPath(row));
        inStep[size_t(row)] = src.isFile() && CompareItem(src, tgt) == ItemStatus::InStep;
    }
    bool EndedInStep(int row) const { return inStep[size_t(row)] != 0; }

private:
    int index(int row) const { return order[size_t(row - 1)]; }

    FileSystem &fs;
    const ItemArray &items;
    std::vector<int> order;
    std::vector<char> inStep;
};

// --check: the state of every item by the same rule as the lists, straight
// from the template's items (in the lists' order), copying nothing.
int checkItems(FileSystem &fs, const SyncState *state, const ItemArray &items, const std::vector<int> &order,
               int first, int last)
{
    // The files are read on other threads while the states are worked out.
    struct State
    {
        bool source = false;
        ItemStatus status = ItemStatus::Missing;
    };
    const int n = std::max(0, last - first + 1);
    std::vector<State> states(static_cast<size_t>(n));
    {
        StatAhead ahead(
            fs, n,
            [&](int k, QString &source, QString &target) {
                const int i = order[size_t(first - 1 + k)];
                source = items.Source(i);
                target = items.Target(i);
                return !interrupted();
            },
            2048, StatAhead::ReadersForIdleCaller());
        for (int k = 0; k < n && !interrupted(); ++k) {
            const auto [src, tgt] = ahead.get(k);
            const int i = order[size_t(first - 1 + k)];
            states[size_t(k)] = {src.isFile(), CompareItem(fs, state, items.Source(i), src, items.Target(i), tgt)};
        }
    }
    if (interrupted())
        return interruptedExit();

    bool allInStep = true;
    std::printf("row\tenabled\tsource\ttarget\tsource_path\ttarget_path\n");
    for (int k = 0; k < n; ++k) {
        const int i = order[size_t(first - 1 + k)];
        const State &st = states[size_t(k)];
        const bool enabled = items.Enabled(i);
        if (enabled && (st.status != ItemStatus::InStep || !st.source))
            allInStep = false;
        const char *target = st.status == ItemStatus::Missing ? "missing"
            : st.status == ItemStatus::Older                  ? "older"
            : st.status == ItemStatus::Newer                  ? "newer"
            : st.status == ItemStatus::ChangedSize            ? "changed size"
            : st.status == ItemStatus::Conflict               ? "conflict"
                                                              : "in step";
        std::printf("%d\t%d\t%s\t%s\t%s\t%s\n", first + k, enabled ? 1 : 0, st.source ? "present" : "missing", target,
                    checkField(items.SourceBytes(i)).constData(), checkField(items.TargetBytes(i)).constData());
    }
    return allInStep ? InStep : NotInStep;
}

int usage(const QString &message)
{
    errorLine(message + QStringLiteral("\nTry 'corvel-sync --help'."));
    return Usage;
}

// What a one-item run did, which the window shows in the lists alone.
QString oneItemOutcome(char what, bool enabled)
{
    if (!enabled)
        return QStringLiteral("disabled, nothing done");
    switch (what) {
    case 'K': return QStringLiteral("in step, nothing copied");
    case 'U': return QStringLiteral("copied");
    case 'N': return QStringLiteral("target newer, left as it is");
    case 'M': return QStringLiteral("source missing, logged");
    default: return QStringLiteral("not synchronized");
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(AppTitle);
    QCoreApplication::setApplicationName(AppTitle);

    ConsolePort port;
    bool check = false;
    bool syncCopies = false;
    bool oppositeGiven = false;
    KeepSide conflictChoice = KeepSide::Neither;
    bool keepReplacedGiven = false, keepReplaced = true;
    int first = 1, last = -1;
    QString templatePath;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == u"--help" || a == u"-h") {
            std::fputs(HelpText, stdout);
            return InStep;
        } else if (a == u"--check") {
            check = true;
        } else if (a == u"--quiet") {
            port.quiet = true;
        } else if (a == u"--unprotect") {
            port.unprotect = true;
        } else if (a == u"--fsync") {
            syncCopies = true;
        } else if (a.startsWith(u"--conflicts=")) {
            const QString mode = a.mid(12);
            if (mode == u"skip")
                conflictChoice = KeepSide::Neither;
            else if (mode == u"source")
                conflictChoice = KeepSide::Source;
            else if (mode == u"target")
                conflictChoice = KeepSide::Target;
            else
                return usage(QStringLiteral("unknown --conflicts mode '%1'").arg(mode));
        } else if (a.startsWith(u"--keep-replaced=")) {
            const QString mode = a.mid(16);
            if (mode != u"trash" && mode != u"off")
                return usage(QStringLiteral("unknown --keep-replaced mode '%1'").arg(mode));
            keepReplacedGiven = true;
            keepReplaced = mode == u"trash";
        } else if (a.startsWith(u"--opposite=")) {
            const QString mode = a.mid(11);
            if (mode == u"skip")
                port.opposite = ConsolePort::Opposite::Skip;
            else if (mode == u"copy-back")
                port.opposite = ConsolePort::Opposite::CopyBack;
            else if (mode == u"overwrite")
                port.opposite = ConsolePort::Opposite::Overwrite;
            else
                return usage(QStringLiteral("unknown --opposite mode '%1'").arg(mode));
            oppositeGiven = true;
        } else if (a == u"--rows" || a.startsWith(u"--rows=")) {
            const QString range = a == u"--rows" ? args.value(++i) : a.mid(7);
            const QStringList parts = range.split(u'-');
            bool ok1 = false, ok2 = false;
            first = parts.value(0).toInt(&ok1);
            last = parts.value(1).toInt(&ok2);
            if (parts.size() != 2 || !ok1 || !ok2 || first < 1 || last < first)
                return usage(QStringLiteral("--rows needs FIRST-LAST, 1 <= FIRST <= LAST"));
        } else if (a.startsWith(u'-') && a != u"-") {
            return usage(QStringLiteral("unknown option '%1'").arg(a));
        } else if (templatePath.isEmpty()) {
            templatePath = a;
        } else {
            return usage(QStringLiteral("one template only"));
        }
    }
    if (templatePath.isEmpty())
        return usage(QStringLiteral("no template given"));

    LocalFileSystem fs;
    SettingsStore store;
    Session s(fs, store, INT_MAX); // a batch run has no grid to fill
    // The items in compact form: the run needs no lists.
    ItemArray items;
    s.port = &port;
    port.session = &s;
    s.log.AppFolder = QCoreApplication::applicationDirPath() + u'/';
    s.log.ProgramName = QStringLiteral("corvel"); // the window's log
    LoadProgSettings(store, s.options);
    s.options.SaveBakFile = ReadSaveBakFile(store);
    SqliteSyncState state;
    s.state = &state;
    s.run.ConflictChoice = conflictChoice;
    if (keepReplacedGiven)
        s.options.KeepReplacedFiles = keepReplaced;

    if (!fs.FileExists(templatePath)) {
        errorLine(templatePath + QStringLiteral(": File not found."));
        return Usage;
    }
    try {
        const ReadOutcome outcome = ReadTemplateFile(fs, templatePath, items, s.options, port);
        if (outcome != ReadOutcome::Complete)
            return Usage; // a batch job does not act on a half-read file
    } catch (const NumberedError &e) {
        errorLine(templatePath + QStringLiteral(": ") + e.description());
        return Usage;
    }
    s.document.CurrentTemplatePath = templatePath;
    const int count = items.Count();
    if (last > count)
        return usage(QStringLiteral("--rows %1-%2 goes past the last row (%3)").arg(first).arg(last).arg(count));
    if (last == -1)
        last = count;
    const std::vector<int> order = listOrder(items, s.options.SortList);

    // The options: stored ones, unless given here.
    if (oppositeGiven) {
        s.options.DisableOppositeSynchro = port.opposite == ConsolePort::Opposite::Skip;
        s.options.DisablePromptOppositeSynchro = false;
    } else if (!s.options.DisableOppositeSynchro && !s.options.DisablePromptOppositeSynchro) {
        s.options.DisableOppositeSynchro = true; // no one to ask: skip
    }
    if (port.unprotect)
        s.options.DisablePromptAttributeChange = true;

    InstallTerminationHandlers(true);
    fs.setCopyInterrupt([] { return interrupted(); });
    fs.setSyncCopies(syncCopies || ReadSyncCopiesToDisk(store));
    if (check) {
        s.LoadSyncState();
        const int status = checkItems(fs, s.state, items, order, first, last);
        // As after a run: nothing is left to write, and the lists need no
        // tearing down.
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(status);
    }
    // The run's items, without list rows: nobody sees their states before
    // the run, and the run examines every item itself.
    BatchItems batch(fs, items, order);

    std::vector<char> outcomes(static_cast<size_t>(count) + 1, 0);
    s.run.ItemOutcome = [&](int row, char what, const QString &reason) {
        outcomes[size_t(row)] = what;
        port.failurePrinted = what == 'F';
        if (!reason.isEmpty())
            errorLine(QStringLiteral("row %1: %2 -> %3: %4")
                          .arg(row)
                          .arg(batch.SourcePath(row), batch.TargetPath(row), reason));
    };
    if (count > 0 && first <= last) {
        port.running = true;
        port.SetStartCaption(QStringLiteral("Pause"));
        RunSynchronize(s, batch, first, last);
        port.running = false;
        std::fflush(stdout);
        if (interrupted())
            return interruptedExit();
        if (port.stoppedByError)
            return RunError;
        if (first == last)
            std::printf("Row %d: %s\n", first,
                        qPrintable(oneItemOutcome(outcomes[size_t(first)], batch.Enabled(first))));
    }

    // Every enabled item of the range in step afterwards? The run said so
    // for each item; a copied one was looked at after its copy.
    bool allInStep = true;
    for (int r = first; r <= last; ++r) {
        if (!batch.Enabled(r))
            continue;
        const char what = outcomes[size_t(r)];
        if (!(what == 'K' || (what == 'U' && batch.EndedInStep(r))))
            allInStep = false;
    }
    // Everything is written and closed; tearing down the lists item by item
    // would only cost time.
    store.sync();
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(allInStep ? InStep : NotInStep);
}
