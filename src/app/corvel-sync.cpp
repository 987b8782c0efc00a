// corvel-sync: synchronizes a sync template from the command line, with the
// same reader, statuses, run and copy as the window, and no window.

#include "BatchItems.h"
#include "BatchTemplates.h"
#include "ConsolePort.h"
#include "ItemSurvey.h"
#include "NotifyHelper.h"
#include "SyncCommandLine.h"
#include "SyncWatch.h"
#include "Version.h"
#include "files/FileSystem.h"
#include "files/NumberedError.h"
#include "files/PathCodec.h"
#include "settings/ProgramSettings.h"
#include "settings/SettingsStore.h"
#include "record/SyncState.h"
#include "platform/Termination.h"
#include "synclist/PairExplanation.h"
#include "synclist/Session.h"
#include "sync/Synchronize.h"
#include "template/ItemArray.h"
#include "synclist/TemplateFormat.h"
#include "template/TemplateDocument.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum Exit { InStep = 0, NotInStep = 1, Usage = 2, RunError = 3 };

// From this size on (some thousands of items), a template's records are
// read whole on a thread of their own while the template is read.
constexpr qint64 LargeTemplate = 256 * 1024;

bool interrupted()
{
    return TerminationRequested();
}

// 130 after Ctrl+C, 143 after SIGTERM, 129 after SIGHUP.
int interruptedExit()
{
    return 128 + TerminationSignal();
}

SqliteSyncState *openRecord = nullptr;

// Ends the program: everything is written and closed, and tearing down the
// lists item by item would only cost time. Output that did not all reach
// its file (a full disk) makes a failed run, whatever the items said.
[[noreturn]] void finish(int status)
{
    if (openRecord)
        openRecord->Close();
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    if ((!flushed || std::ferror(stdout)) && status < 128) {
        ErrorLine(QStringLiteral("Cannot write to standard output")
                  + (flushed ? QString() : QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)))
                  + u'.');
        status = RunError;
    }
    std::fflush(stderr);
    ::_exit(status);
}

int usage(const QString &message)
{
    ErrorLine(message + QStringLiteral("\nTry 'corvel-sync --help'."));
    return Usage;
}

void printHelp()
{
    const QString text = QStringLiteral(
        "Usage: corvel-sync [OPTIONS] TEMPLATE\n"
        "Synchronize the items of a Corvel sync template (.syn) without a window.\n"
        "Options may come before or after the template; -- ends them.\n"
        "\n"
        "Options:\n")
        + SyncOptionsHelp()
        + QStringLiteral(
            "\n"
            "Options stored by the Corvel window (Settings) apply unless an option above\n"
            "overrides them; the report says which decided.\n"
            "\n"
            "Standard output has one line per action (copied, copied back, missing\n"
            "source) and the report. Every item that is not synchronized (a newer target\n"
            "left, a missing source, a link or a folder, pipe or device in place of a\n"
            "file, write protection kept, a failed copy) is named on standard error with\n"
            "its row, source, target and the reason, also with --quiet.\n"
            "\n"
            "Exit status: 0 every enabled item is in step afterwards (--dry-run: nothing\n"
            "to copy); 1 some enabled item is not (--dry-run: something to copy); 2 usage\n"
            "error, missing or invalid template; 3 the run stopped on an error (a failed\n"
            "copy, a full disk) or its output could not all be written; 130 Ctrl+C, 143\n"
            "SIGTERM, 129 SIGHUP (the copy in flight is abandoned and leaves no file\n"
            "behind).\n");
    std::fputs(text.toUtf8().constData(), stdout);
}

// What decides an item whose target is newer or whose source is missing,
// and why, as the options in force have it.
struct Decision
{
    QString mode;
    QString because;
};

Decision oppositeDecision(const SyncOptions &o, const ProgramOptions &stored)
{
    if (o.opposite != SyncOptions::Opposite::Stored)
        return {o.oppositeText, QStringLiteral("--opposite=") + o.oppositeText};
    if (stored.DisableOppositeSynchro)
        return {QStringLiteral("skip"), QStringLiteral("stored option \"Disable opposite synchronize\" on")};
    if (stored.DisablePromptOppositeSynchro)
        return {QStringLiteral("copy-back"),
                QStringLiteral("stored option \"Disable prompt in opposite synchronize\" on")};
    return {QStringLiteral("skip"), QStringLiteral("the stored options would ask, and nobody is there to answer")};
}

Decision protectionDecision(const SyncOptions &o, const ProgramOptions &stored)
{
    if (o.unprotect)
        return {QStringLiteral("unprotected"), QStringLiteral("--unprotect")};
    if (stored.DisablePromptAttributeChange)
        return {QStringLiteral("unprotected"),
                QStringLiteral("stored option \"Disable prompt in File Attribute change\" on")};
    return {QStringLiteral("kept"), QStringLiteral("no --unprotect")};
}

QString optionsInForce(const Decision &opposite, const Decision &protection)
{
    return QStringLiteral("Newer targets and missing sources: %1 (%2).\nWrite-protected targets: %3 (%4).")
        .arg(opposite.mode, opposite.because, protection.mode, protection.because);
}

// What a one-item run did, which the window shows in the lists alone.
QString oneItemOutcome(char what, bool enabled)
{
    if (!enabled)
        return QStringLiteral("disabled, nothing done");
    switch (what) {
    case 'K': return QStringLiteral("in step, nothing copied");
    case 'U': return QStringLiteral("copied");
    case 'B': return QStringLiteral("copied back");
    case 'N': return QStringLiteral("target newer, left as it is");
    case 'M': return QStringLiteral("source missing, logged");
    default: return QStringLiteral("not synchronized");
    }
}

// --dry-run: the plan's lines; true when the run would copy something.
bool printPlan(const std::vector<PlannedAction> &plan, const BatchItems &items, int first, int verbosity,
               const Decision &opposite)
{
    using K = PlannedAction::Kind;
    int copies = 0;
    qint64 bytes = 0;
    for (size_t k = 0; k < plan.size(); ++k) {
        const PlannedAction &a = plan[k];
        const int row = first + int(k);
        const QString src = items.SourcePath(row), tgt = items.TargetPath(row);
        QString text;
        switch (a.kind) {
        case K::Disabled: break;
        case K::InStep: if (verbosity > 0) text = QStringLiteral("in step: %1 -> %2").arg(src, tgt); break;
        case K::Add: text = QStringLiteral("would add: %1 -> %2").arg(src, tgt); break;
        case K::Update: text = QStringLiteral("would update: %1 -> %2").arg(src, tgt); break;
        case K::CopyBack: text = QStringLiteral("would copy back: %1 -> %2").arg(tgt, src); break;
        case K::Overwrite: text = QStringLiteral("would overwrite the newer target: %1 -> %2").arg(src, tgt); break;
        case K::SkipNewer:
            text = QStringLiteral("would skip, target newer: %1 -> %2 (%3)").arg(src, tgt, opposite.because);
            break;
        case K::MissingSource: text = QStringLiteral("would log the missing source: %1").arg(src); break;
        case K::KeepProtection: text = QStringLiteral("would keep the write protection of: %1").arg(a.path); break;
        case K::Refuse: text = QStringLiteral("would refuse: %1: %2").arg(a.path, a.reason); break;
        case K::Conflict: text = QStringLiteral("would leave alone, %1: %2 -> %3").arg(a.reason, src, tgt); break;
        }
        if (a.copies()) {
            ++copies;
            bytes += a.bytes;
        }
        if (!text.isEmpty() && verbosity >= 0)
            std::printf("Row %d: %s\n", row, PathToBytes(text).constData());
    }
    if (verbosity >= 0)
        std::printf("Dry run: %d files to copy (%s), nothing written.\n", copies,
                    FormatBytes(bytes).toUtf8().constData());
    return copies > 0;
}

// Tells the desktop when a run leaves work for its user; a run on a
// schedule has nobody watching its output.
void notifyOutcome(const QString &appFolder, const QString &templatePath, int status, int notInStep)
{
    if (status != NotInStep && status != RunError)
        return;
    const QString body = status == RunError
        ? QStringLiteral("The run of %1 stopped on an error.").arg(templatePath)
        : QStringLiteral("%1 item(s) of %2 are not in step after the run.").arg(notInStep).arg(templatePath);
    NotifyThroughHelper(appFolder, QStringLiteral("Corvel: items need attention"), body);
}

// A reason, ended by one full stop.
QString asSentence(const QString &why)
{
    return why.endsWith(u'.') ? why : why + u'.';
}

// A template a job cannot use: the likeliest way a job on a timer fails
// over time, with nobody reading its output.
void notifyUnusable(const QString &appFolder, const QString &templatePath, const QString &why)
{
    NotifyThroughHelper(appFolder, QStringLiteral("Corvel: a job did not run"),
                        QStringLiteral("The template %1 cannot be used: %2").arg(templatePath, asSentence(why)));
}

// The counts the window's report leaves out.
QString runCounts(const RunTally &t, const ProgramOptions &options, int added)
{
    QString text = QStringLiteral("Bytes copied:  %1").arg(QLocale::c().toString(t.BytesCopied));
    if (t.BytesCopied >= 1024)
        text += QStringLiteral(" (%1)").arg(FormatBytes(t.BytesCopied));
    // Every update replaces a file; a failed keep fails its copy.
    text += QStringLiteral(".\nReplaced files kept in the trash:  %1.\n")
                .arg(options.KeepReplacedFiles ? t.Updated : 0);
    if (added > 0)
        text += QStringLiteral("New files added to the template:  %1.\n").arg(added);
    return text;
}

// What a run stopped by a signal had done.
QString stoppedReport(const RunTally &t)
{
    return QStringLiteral("Stopped before the end: %1 files copied (%2 new, %3 updated), %4 bytes; %5 not changed.")
        .arg(t.Added + t.Updated)
        .arg(t.Added)
        .arg(t.Updated)
        .arg(QLocale::c().toString(t.BytesCopied))
        .arg(t.Unchanged);
}

// --new: the template of the folders, written as the window saves one.
int makeTemplate(Session &s, const SyncOptions &o)
{
    InstallTerminationHandlers(true);
    const QString &path = o.templatePath;
    const FileStat existing = s.fs.stat(path);
    if (existing.exists && existing.isDir) {
        ErrorLine(path + QStringLiteral(": a folder, not a template."));
        return Usage;
    }
    if (existing.exists && !o.force && !o.dryRun) {
        ErrorLine(path + QStringLiteral(": the template exists already; --force replaces it."));
        return Usage;
    }
    int passedOver = 0;
    s.add.PassedOver = [&](const QString &file, const QString &why) {
        ++passedOver;
        ErrorLine(file + QStringLiteral(": passed over: ") + asSentence(why));
    };
    if (!CollectFolderItems(s, o.folders))
        return Usage;
    if (interrupted())
        return interruptedExit();
    const int count = s.lists.ItemCount();
    if (o.dryRun) {
        for (int row = 1; row <= count && o.verbosity >= 0; ++row)
            std::printf("Would add: %s -> %s\n", PathToBytes(s.lists.SourcePath(row)).constData(),
                        PathToBytes(s.lists.TargetPath(row)).constData());
        if (o.verbosity >= 0)
            std::printf("Dry run: %d items, %d passed over, nothing written.\n", count, passedOver);
        return passedOver > 0 ? NotInStep : InStep;
    }
    s.document.CurrentTemplatePath = path;
    s.document.Modified = true;
    if (!SaveTemplate(s, false))
        return RunError;
    if (o.verbosity >= 0)
        std::printf("%s: %d items written, %d passed over.\n", PathToBytes(path).constData(), count, passedOver);
    return passedOver > 0 ? NotInStep : InStep;
}

// This program's folder, as QCoreApplication::applicationDirPath() has it.
QString programFolder(const char *argv0)
{
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QFileInfo(program.isEmpty() ? QString::fromLocal8Bit(argv0) : program).absolutePath();
}

} // namespace

// corvel-sync makes no QCoreApplication: it runs no event loop, and the
// application object (its event dispatcher, its search for qt.conf, the
// whole C locale) would cost a good part of a short run. What corvel-sync
// used of it is done here: the arguments, the names the settings are found
// by, and the C library's messages (strerror) in the user's language and
// character set, the only part of the C locale its output shows.
int main(int argc, char **argv)
{
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
    QCoreApplication::setOrganizationName(AppTitle);
    QCoreApplication::setApplicationName(AppTitle);

    QStringList arguments;
    // Through the path codec, as every other path: a template or folder
    // whose name is not UTF-8 is found in any locale.
    for (int i = 1; i < argc; ++i)
        arguments << PathFromBytes(argv[i]);
    SyncOptions o;
    const QString error = ParseSyncArguments(arguments, o);
    if (!error.isEmpty())
        return usage(error);
    if (o.help) {
        printHelp();
        finish(InStep);
    }
    if (o.version) {
        std::printf("corvel-sync (Corvel) %d.%d.%d\n", VersionMajor, VersionMinor, VersionPatch);
        finish(InStep);
    }
    // A large template's records are read on a thread of their own while
    // the template is; a small one's are looked up alone once it is read (a
    // thread would cost a short run more than it overlaps).
    SqliteSyncState state;
    // A check or a dry run writes nothing, the record included.
    state.setReadOnly(o.check || o.dryRun);
    openRecord = &state;
    struct ::stat templateStat;
    if (::stat(PathToBytes(o.templatePath).constData(), &templateStat) == 0
        && templateStat.st_size >= LargeTemplate)
        state.Prefetch();

    ConsolePort port;
    LocalFileSystem fs;
    SettingsStore store;
    Session s(fs, store, INT_MAX); // a batch run has no grid to fill
    // The items in compact form: the run needs no lists.
    ItemArray readItems;
    s.port = &port;
    port.session = &s;
    port.verbosity = o.verbosity;
    port.unprotect = o.unprotect;
    s.log.AppFolder = programFolder(argv[0]) + u'/';
    s.log.ProgramName = QStringLiteral("corvel"); // the window's log
    LoadProgSettings(store, s.options);
    s.options.SaveBakFile = ReadSaveBakFile(store);
    s.state = &state;
    s.run.ConflictChoice = o.conflicts == SyncOptions::Conflicts::Source ? KeepSide::Source
        : o.conflicts == SyncOptions::Conflicts::Target                   ? KeepSide::Target
                                                                          : KeepSide::Neither;
    if (o.keepReplaced != SyncOptions::KeepReplaced::Stored)
        s.options.KeepReplacedFiles = o.keepReplaced == SyncOptions::KeepReplaced::Trash;

    s.run.ShownPath = [](const QString &path) { return path; };
    if (o.newTemplate)
        finish(makeTemplate(s, o));

    const QString &templatePath = o.templatePath;
    // A job on a timer fails here when its template went: that is told too.
    const auto unusable = [&](const QString &why) {
        if (o.notify)
            notifyUnusable(s.log.AppFolder, templatePath, why);
        return Usage;
    };
    if (!fs.FileExists(templatePath)) {
        ErrorLine(templatePath + QStringLiteral(": File not found."));
        return unusable(QStringLiteral("it was not found"));
    }
    try {
        const ReadOutcome outcome = ReadTemplateFile(fs, templatePath, readItems, s.options, port);
        if (outcome != ReadOutcome::Complete)
            return unusable(QStringLiteral("it is not a valid template")); // a batch job does not act on a half-read file
    } catch (const NumberedError &e) {
        ErrorLine(templatePath + QStringLiteral(": ") + e.description());
        return unusable(e.description());
    }
    s.document.CurrentTemplatePath = templatePath;
    // New files among the template's folders, as the window's open adds
    // them; --check looks at the items as they are.
    const bool addNew = !o.check
        && (o.addNew == SyncOptions::AddNew::On || (o.addNew == SyncOptions::AddNew::Stored && s.options.AddNewEntry));
    ItemArray withNew;
    std::vector<PathPair> added;
    if (addNew) {
        // A walk stopped part way adds nothing and saves nothing.
        InstallTerminationHandlers(true);
        s.add.PassedOver = [](const QString &path, const QString &why) {
            ErrorLine(path + QStringLiteral(": not added to the template: ") + asSentence(why));
        };
        if (!AddNewEntries(s, templatePath, !o.dryRun, added))
            finish(interrupted() ? interruptedExit() : RunError);
        ItemsFromLists(s, withNew);
        s.lists.ClearRows();
        s.lists.ClearSets();
        if (o.verbosity >= 0) {
            for (const auto &[source, target] : added)
                port.line(PathToBytes((o.dryRun ? QStringLiteral("Would add to the template: %1 -> %2")
                                                : QStringLiteral("Added to the template: %1 -> %2"))
                                          .arg(source, target)));
        }
    }
    const ItemArray &items = addNew ? withNew : readItems;
    const int count = items.Count();
    int first = o.firstRow, last = o.lastRow;
    if (last > count) {
        return usage(first == last ? QStringLiteral("--rows %1 goes past the last row (%2)").arg(first).arg(count)
                                   : QStringLiteral("--rows %1-%2 goes past the last row (%3)")
                                         .arg(first)
                                         .arg(last)
                                         .arg(count));
    }
    if (last == -1)
        last = count;
    const std::vector<int> order = ListOrder(items, s.options.SortList);

    // The options: stored ones (the template's settings included), unless
    // given here. Prompts have nobody to answer them.
    const Decision opposite = oppositeDecision(o, s.options);
    const Decision protection = protectionDecision(o, s.options);
    switch (o.opposite) {
    case SyncOptions::Opposite::Stored:
        if (!s.options.DisableOppositeSynchro && !s.options.DisablePromptOppositeSynchro)
            s.options.DisableOppositeSynchro = true;
        break;
    case SyncOptions::Opposite::Skip:
        s.options.DisableOppositeSynchro = true;
        break;
    case SyncOptions::Opposite::CopyBack:
    case SyncOptions::Opposite::Overwrite:
        port.opposite = o.opposite == SyncOptions::Opposite::CopyBack ? ConsolePort::Opposite::CopyBack
                                                                       : ConsolePort::Opposite::Overwrite;
        s.options.DisableOppositeSynchro = false;
        s.options.DisablePromptOppositeSynchro = false;
        break;
    }
    if (o.unprotect)
        s.options.DisablePromptAttributeChange = true;

    InstallTerminationHandlers(true);
    fs.setCopyInterrupt([] { return interrupted(); });
    fs.setSyncCopies(o.fsync || ReadSyncCopiesToDisk(store));
    if (o.watch) {
        // A watch asked to end finishes the copy in flight first.
        fs.setCopyInterrupt({});
        port.progress = o.progress == SyncOptions::Progress::On;
        WatchSetup w{s, port, fs, items, order, templatePath, optionsInForce(opposite, protection), opposite.because,
                     o.verbosity, {}, {}};
        if (o.notify)
            w.notify = [&](int status, int notInStep) { notifyOutcome(s.log.AppFolder, templatePath, status, notInStep); };
        // The changed template is read by this program started anew, as at
        // first, once what it holds is written and closed.
        w.restart = [&] {
            store.sync();
            state.Close();
            std::fflush(stdout);
            std::fflush(stderr);
            ::execv("/proc/self/exe", argv);
        };
        finish(WatchTemplate(w));
    }
    // The record of this template's pairs only.
    auto loadRecord = [&] {
        PairKeys keys(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            keys.SetBytes(size_t(i), items.SourceBytes(i), items.TargetBytes(i));
        s.LoadSyncState(std::move(keys));
    };
    if (o.check) {
        loadRecord();
        // The reason as a run would decide, with the options in force.
        PairWhyRules why;
        why.state = s.state;
        why.oppositeDisabled = s.options.DisableOppositeSynchro;
        why.conflictChoice = s.run.ConflictChoice;
        const bool inStep = CheckItems(fs, s.state, items, order, first, last, interrupted, o.explain ? &why : nullptr);
        finish(interrupted() ? interruptedExit() : inStep ? InStep : NotInStep);
    }
    // The run's items, without list rows: nobody sees their states before
    // the run, and the run examines every item itself.
    BatchItems batch(fs, items, order);
    PlanRules rules;
    rules.disableOpposite = s.options.DisableOppositeSynchro;
    rules.askOpposite = !s.options.DisablePromptOppositeSynchro;
    rules.copyBack = port.opposite == ConsolePort::Opposite::CopyBack;
    rules.unprotect = s.options.DisablePromptAttributeChange;
    rules.conflicts = s.run.ConflictChoice;
    if (o.dryRun) {
        loadRecord();
        rules.state = s.state;
        const std::vector<PlannedAction> plan = PlanItems(fs, batch, first, last, rules, interrupted);
        if (interrupted())
            finish(interruptedExit());
        finish(printPlan(plan, batch, first, o.verbosity, opposite) ? NotInStep : InStep);
    }
    port.progress = o.progress == SyncOptions::Progress::On
        || (o.progress == SyncOptions::Progress::Auto && o.verbosity >= 0 && isatty(STDERR_FILENO));
    if (port.progress && last > first) {
        // The bytes to copy, for the time left: read once before the run.
        qint64 bytes = 0;
        for (const PlannedAction &a : PlanItems(fs, batch, first, last, rules, interrupted))
            bytes += a.copies() ? a.bytes : 0;
        s.run.BytesToCopy = bytes;
    }

    std::vector<char> outcomes(static_cast<size_t>(count) + 1, 0);
    s.run.ItemOutcome = [&](int row, char what, const QString &reason) {
        outcomes[size_t(row)] = what;
        port.itemOutcome(row, batch.SourcePath(row), batch.TargetPath(row), what, reason, opposite.because);
    };
    // -v: each item's lines carry its reason, built only then.
    if (o.verbosity > 0) {
        s.run.ItemDecided = [&](int row, const PairFacts &facts, const PairDecision &decision) {
            const QString source = batch.SourcePath(row), target = batch.TargetPath(row);
            port.reason = ExplainPair(facts, decision, {source, target, fs.IsLink(source), fs.IsLink(target)});
            port.reasonRow = row;
        };
    }
    if (count > 0 && first <= last && !interrupted()) {
        port.running = true;
        port.SetStartCaption(QStringLiteral("Pause"));
        RunSynchronize(s, batch, first, last);
        port.running = false;
    }
    if (interrupted()) {
        // What was done stays done: the user is told what.
        port.line(PathToBytes(stoppedReport(s.run.LastTally)));
        finish(interruptedExit());
    }

    // Every enabled item of the range in step afterwards? The run said so
    // for each item; a copied one was looked at after its copy.
    const int notInStep = count > 0 ? batch.NotInStep(outcomes, first, last) : 0;
    const int status = port.stoppedByError ? RunError : notInStep > 0 ? NotInStep : InStep;
    // Quiet: only what the user has to act on.
    if (o.verbosity >= 0 || status != InStep) {
        if (!port.report.isEmpty())
            port.line(PathToBytes(port.report + u'\n' + runCounts(s.run.LastTally, s.options, int(added.size()))
                                  + optionsInForce(opposite, protection)));
        if (count > 0 && first == last && status != RunError)
            port.line(QStringLiteral("Row %1: %2").arg(first).arg(oneItemOutcome(outcomes[size_t(first)], batch.Enabled(first))).toUtf8());
    }
    store.sync();
    if (o.notify)
        notifyOutcome(s.log.AppFolder, templatePath, status, notInStep);
    finish(status);
}
