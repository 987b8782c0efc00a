#include "Synchronize.h"

#include "CopyOperation.h"
#include "platform/FileSystem.h"
#include "platform/LogFiles.h"
#include "platform/NumberedError.h"
#include "platform/ProgramSettings.h"
#include "platform/SettingsStore.h"
#include "platform/WindowPort.h"
#include "synclist/ItemStatus.h"
#include "synclist/ListRows.h"
#include "synclist/Session.h"
#include "template/TemplateDocument.h"

#include <QLocale>

#include <functional>

namespace {

const QString UpdatingText = QStringLiteral("Changed date/time, updating File:  ");

enum class Step { Done, Skipped, Stopped };

class SyncRun
{
public:
    SyncRun(Session &s) : s(s), port(*s.port) {}

    void run(int first, int last);

private:
    // Yields and tells whether the run must stop without a report.
    bool yieldStops()
    {
        port.Yield();
        return s.CancelRequested;
    }
    void status(const QString &text, const QString &path)
    {
        port.ShowStatusBox(text + FileSystem::GetFileName(path));
    }
    Step guarded(const std::function<void()> &step);
    enum class Failure { Retry, Skip, Stop };
    Failure handleFailure(const NumberedError &e);
    void writeLog(const QString &line);
    void closeLog();
    void endRun(bool stoppedByError);

    Session &s;
    WindowPort &port;
    int Updated = 0, Unchanged = 0, Added = 0, NotFound = 0;
    bool OppositeNoticeShown = false;
    int SavedSelectionRow = 0;
    int current = 0;
    QString sourcePath, targetPath;
    std::unique_ptr<TextWriter> log;
    QString lastProtectionRemoved;
    bool measured = false;
    qint64 measuredSize = 0, measuredFree = 0;
};

Step SyncRun::guarded(const std::function<void()> &step)
{
    for (;;) {
        try {
            step();
            return Step::Done;
        } catch (const NumberedError &e) {
            switch (handleFailure(e)) {
            case Failure::Retry: continue;
            case Failure::Skip: return Step::Skipped;
            case Failure::Stop: return Step::Stopped;
            }
        }
    }
}

SyncRun::Failure SyncRun::handleFailure(const NumberedError &e)
{
    port.SetPercent(0);
    port.HideStatusBox();
    auto general = [&] {
        port.MsgBox(e.description(), Msg::Critical, QStringLiteral("Start"));
        endRun(true);
        return Failure::Stop;
    };
    if (sourcePath.isEmpty() || targetPath.isEmpty())
        return general();
    const FileStat source = s.fs.stat(sourcePath);
    if (source.isFile()) {
        measuredSize = source.size;
        try {
            measuredFree = s.fs.FreeSpace(FileSystem::GetParentFolderName(targetPath));
        } catch (const NumberedError &) {
            measuredFree = std::numeric_limits<qint64>::max();
        }
        measured = true;
    } else if (!measured) {
        return general();
    }
    if (measuredSize >= measuredFree) {
        port.MsgBox(QStringLiteral("Disk full. Can't continue synchronize."), Msg::Critical, AppTitle);
        endRun(true);
        return Failure::Stop;
    }
    if (e.number() != NumberedError::PermissionDenied)
        return general();
    const bool yes = s.options.DisablePromptAttributeChange
        || port.MsgBox(QStringLiteral("The item ''") + targetPath
                           + QStringLiteral("'' has some write protection in file attribute.\r\rDo you want to "
                                            "overwrite with normal file attribute and remove protection?"),
                       Msg::Question | Msg::YesNo, QStringLiteral("Remove file protection"))
            == Msg::Yes;
    if (!yes)
        return Failure::Skip;
    if (QString::compare(lastProtectionRemoved, targetPath, Qt::CaseInsensitive) == 0)
        return general();
    try {
        RemoveWriteProtection(s, targetPath);
    } catch (const NumberedError &) {
        return general();
    }
    lastProtectionRemoved = targetPath;
    return Failure::Retry;
}

QString logLine(int n, const QString &path)
{
    return QString::number(n) + QStringLiteral("> ") + path;
}

void SyncRun::writeLog(const QString &line)
{
    if (!log) {
        log = LogFiles::Open(s.fs, s.AppFolder, s.ProgramName + QStringLiteral(".log"), false);
        log->writeLine(QStringLiteral("Files not found in Source List:"));
    }
    log->writeLine(line);
}

void SyncRun::closeLog()
{
    if (!log)
        return;
    try {
        log->close();
    } catch (const NumberedError &) {
    }
    log.reset();
}

// Restores the buttons and menus as a run that ended normally does.
void SyncRun::endRun(bool stoppedByError)
{
    closeLog();
    if (stoppedByError || !s.CancelRequested) {
        port.EnableSyncMenu(true);
        port.SetStartCaption(QStringLiteral("Start"));
        port.SetCancelEnabled(false);
        port.SetExitEnabled(true);
        s.ResumeRow = 0;
        if (stoppedByError)
            s.CancelRequested = false;
        return;
    }
    port.SetExitEnabled(true);
    if (port.StartCaption().compare(QStringLiteral("Resume"), Qt::CaseInsensitive) == 0)
        s.ResumeRow = current; // that item runs again on Resume
    else
        s.ResumeRow = 0;
    s.CancelRequested = false;
}

void SyncRun::run(int first, int last)
{
    SyncLists &lists = s.lists;
    GridModel &g1 = lists.fxGrd1;
    const StatusColors &c = s.colors;

    if (!lists.RowCountsMatch(port)) {
        port.SetStartCaption(QStringLiteral("Start"));
        return;
    }
    if (s.ResumeRow == 0 && CheckSaved(s, QStringLiteral("Start")) == Msg::Cancel) {
        port.SetStartCaption(QStringLiteral("Start"));
        return;
    }
    const QString caption = port.Caption();
    if (!caption.contains(u'%'))
        port.SetProgressTitle(caption);
    const bool showReport = ReadMsgBoxResult(s.store);
    port.SetExitEnabled(false);
    port.EnableSyncMenu(false);
    port.SetCancelEnabled(true);
    if (last == -1)
        last = g1.Rows() - 1;
    if (g1.RowSel() > 0)
        SavedSelectionRow = g1.RowSel();
    const bool range = first < last;
    const int resumeRow = s.ResumeRow;

    auto outcome = [&](char what) {
        if (s.ItemOutcome)
            s.ItemOutcome(current, what);
    };
    // Copies `from` over `to`, then refreshes the item; false when the run
    // must stop now. `counter` counts only a copy that happened.
    auto copyItem = [&](const QString &from, const QString &to, int &counter) {
        const Step step = guarded([&] { s.fs.CopyFile(from, to, true); });
        if (step == Step::Stopped)
            return false;
        if (step == Step::Done)
            ++counter;
        if (guarded([&] { UpdateItemStatus(s, current); }) == Step::Stopped)
            return false;
        outcome('U');
        return true;
    };
    // Creates a missing parent folder; false when the run must stop now.
    auto ensureFolder = [&](const QString &path) {
        const QString folder = FileSystem::GetParentFolderName(path);
        if (folder.isEmpty() || s.fs.FolderExists(folder))
            return true;
        bool created = false;
        if (guarded([&] { created = CreateFolderPath(s, folder); }) == Step::Stopped)
            return false;
        if (!created) {
            endRun(false);
            return false;
        }
        return true;
    };

    bool leftLoop = false;
    for (int i = first; i <= last; ++i) {
        current = i;
        port.Yield();
        if (s.CancelRequested)
            break;
        if (g1.PictureAt(i, SourceCol::Check) != UncheckedPicture()) {
            if (range) {
                const bool suppress = s.SuppressGridEvents;
                s.SuppressGridEvents = true;
                SelectItemRow(s, i, 0);
                s.SuppressGridEvents = suppress;
                port.Yield();
                if (s.CancelRequested)
                    break;
            }
            sourcePath = lists.SourcePath(i);
            targetPath = lists.TargetPath(i);

            if (QString::compare(sourcePath, targetPath, Qt::CaseInsensitive) == 0) {
                outcome('I');
                if (port.MsgBox(QStringLiteral("Cannot copy a file to itself."), Msg::Critical | Msg::OKCancel,
                                QStringLiteral("Synchronize"))
                    == Msg::Cancel) {
                    leftLoop = true;
                    break;
                }
            } else {
                FileStat src = s.fs.stat(sourcePath);
                bool itemDone = false;
                if (!src.isFile()) {
                    if (s.fs.FileExists(targetPath) && !s.options.DisableOppositeSynchro) {
                        // R: restore the missing source from the target.
                        status(UpdatingText, targetPath);
                        if (yieldStops()) {
                            endRun(false);
                            return;
                        }
                        if (!s.options.DisablePromptOppositeSynchro
                            && port.MsgBox(QStringLiteral("Target File appears newer (i.e. more recent) than Source File because\r"
                                                          "the source does not exist. If you choose NO, the final file will "
                                                          "still be missing.\r\rAllow opposite update, from Target to Source?"),
                                           Msg::Exclamation | Msg::YesNo, QStringLiteral("Target Newer"))
                                != Msg::Yes) {
                            leftLoop = true;
                            break;
                        }
                        if (!ensureFolder(sourcePath))
                            return;
                        if (!copyItem(targetPath, sourcePath, Updated))
                            return;
                        src = s.fs.stat(sourcePath);
                    }
                    if (!src.isFile()) {
                        // M: the source is missing.
                        lists.fxGrd1.SetTextMatrix(i, SourceCol::Date, MissingWord);
                        SetStatusCell(s, 0, i, c.MissingBackColor, c.MissingForeColor);
                        ++NotFound;
                        if (guarded([&] { writeLog(logLine(NotFound, sourcePath)); }) == Step::Stopped)
                            return;
                        outcome('M');
                        status(QStringLiteral("Skiping, File not found:  "), sourcePath);
                        if (yieldStops()) {
                            endRun(false);
                            return;
                        }
                    }
                    itemDone = true;
                }
                if (!itemDone) {
                    // An existing target proves its folder: only a missing
                    // one needs the folder test.
                    const FileStat tgt = s.fs.stat(targetPath);
                    if (!tgt.isFile() && !ensureFolder(targetPath))
                        return;
                    if (!tgt.isFile()) {
                        status(QStringLiteral("Adding New File:  "), targetPath);
                        if (yieldStops()) {
                            endRun(false);
                            return;
                        }
                        if (!copyItem(sourcePath, targetPath, Added))
                            return;
                    } else {
                        const qint64 ahead = src.mtimeNs - tgt.mtimeNs;
                        if (ahead > TimeToleranceNs || (-ahead <= TimeToleranceNs && src.size != tgt.size)) {
                            status(ahead > TimeToleranceNs ? UpdatingText : QStringLiteral("Changed size, updating File:  "),
                                   targetPath);
                            if (yieldStops()) {
                                endRun(false);
                                return;
                            }
                            if (!copyItem(sourcePath, targetPath, Updated))
                                return;
                        } else if (-ahead > TimeToleranceNs) {
                            // N: the target is newer.
                            if (s.options.DisableOppositeSynchro) {
                                outcome('N');
                                if (!OppositeNoticeShown) {
                                    OppositeNoticeShown = true;
                                    port.MsgBox(QStringLiteral("This update is disabled from Options menu:\ri.e. ''"
                                                               "Disable opposite synchronize''  menu is checked."),
                                                Msg::Information, AppTitle);
                                }
                            } else {
                                status(UpdatingText, targetPath);
                                if (yieldStops()) {
                                    endRun(false);
                                    return;
                                }
                                bool backwards = true;
                                if (!s.options.DisablePromptOppositeSynchro)
                                    backwards = port.MsgBox(QStringLiteral("Target File is newer (i.e. more recent) than Source file,\r"
                                                                           "if you choose NO, Source file will be less recent than "
                                                                           "Target file.\r\rAllow opposite update, from Target to Source?"),
                                                            Msg::Exclamation | Msg::YesNo, QStringLiteral("Target Newer"))
                                        == Msg::Yes;
                                const bool copied = backwards ? copyItem(targetPath, sourcePath, Updated)
                                                              : copyItem(sourcePath, targetPath, Updated);
                                if (!copied)
                                    return;
                            }
                        } else {
                            status(QStringLiteral("Skiping, File not changed:  "), targetPath);
                            ++Unchanged;
                            outcome('K');
                        }
                    }
                }
            }
        }
        if (range) {
            const double percent = (first == resumeRow && first > 1) ? 100.0 * i / last
                                                                     : 100.0 * (i - first + 1) / (last - first + 1);
            port.SetPercent(percent);
            port.PLineDrawing();
        }
    }
    Q_UNUSED(leftLoop);

    // After the loop.
    if (s.CancelRequested && port.StartCaption().compare(QStringLiteral("Resume"), Qt::CaseInsensitive) != 0
        && SavedSelectionRow >= 2)
        SelectItemRow(s, SavedSelectionRow, 0);
    port.SetPercent(0);
    port.HideStatusBox();
    if (!s.CancelRequested && first != last && showReport) {
        QLocale locale;
        locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
        QString report = AppTitle + QStringLiteral(" Report:\r\rTotal number files:  ")
            + locale.toString(qlonglong(Added) + Unchanged + Updated) + QStringLiteral("\r\r")
            + QString::number(Unchanged) + QStringLiteral("  files not changed, skipped;\r") + QString::number(Updated)
            + QStringLiteral("  files changed, updated;\r") + QString::number(Added)
            + QStringLiteral("  files new entry, added");
        if (NotFound < 1)
            report += u'.';
        else
            report += QStringLiteral(";\r") + QString::number(NotFound)
                + QStringLiteral("  files not found, skipped (created log file).");
        port.MsgBox(report, Msg::Information, QStringLiteral("Synchronize"));
    }
    endRun(false);
}

} // namespace

QString MissingLogPath(const Session &s)
{
    return s.AppFolder + s.ProgramName + QStringLiteral(".log");
}

QString FallbackMissingLogPath(const Session &s)
{
    return LogFiles::StateFolder() + s.ProgramName + QStringLiteral(".log");
}

void RunSynchronize(Session &s, int first, int last)
{
    SyncRun(s).run(first, last);
}

void StartClick(Session &s)
{
    WindowPort &port = *s.port;
    if (!s.lists.RowCountsMatch(port))
        return;
    const QString caption = port.StartCaption();
    if (caption.compare(QStringLiteral("Pause"), Qt::CaseInsensitive) == 0) {
        port.SetStartCaption(QStringLiteral("Resume"));
        port.SetCancelEnabled(false);
        s.CancelRequested = true;
    } else if (caption.compare(QStringLiteral("Start"), Qt::CaseInsensitive) == 0) {
        port.SetStartCaption(QStringLiteral("Pause"));
        RunSynchronize(s, 1, -1);
    } else if (caption.compare(QStringLiteral("Resume"), Qt::CaseInsensitive) == 0) {
        port.SetStartCaption(QStringLiteral("Pause"));
        RunSynchronize(s, s.ResumeRow, -1);
    }
}

namespace {

// The list a range command works on, or -1 (after the prompt when asked).
int rangeList(Session &s, bool popup, const QString &prompt, const QString &title)
{
    int list = -1;
    if (popup) {
        list = s.PopupSource == u"S" ? 0 : s.PopupSource == u"T" ? 1 : -1;
    } else {
        list = s.port->FocusedList();
        if (list < 0)
            s.port->MsgBox(prompt, Msg::Information, title);
    }
    if (list < 0)
        return -1;
    const GridModel &g = list == 0 ? s.lists.fxGrd1 : s.lists.fxGrd2;
    if (g.Rows() == 1 || g.RowSel() == 0)
        return -1;
    return list;
}

const GridModel &gridOf(Session &s, int list)
{
    return list == 0 ? s.lists.fxGrd1 : s.lists.fxGrd2;
}

} // namespace

void SynchronizeOnlyThis(Session &s, bool popup)
{
    const int list = rangeList(s, popup, QStringLiteral("Select file item you want to synchronize."),
                               QStringLiteral("Synchronize Item"));
    if (list < 0)
        return;
    const int row = gridOf(s, list).RowSel();
    s.port->SetStartButtonEnabled(false);
    RunSynchronize(s, row, row);
    s.port->SetStartButtonEnabled(true);
}

void SynchronizeThisToLast(Session &s, bool popup)
{
    const int list = rangeList(s, popup, QStringLiteral("Select file item from where you want to synchronize."),
                               QStringLiteral("Synchronize Items"));
    if (list < 0)
        return;
    s.port->SetStartCaption(QStringLiteral("Pause"));
    RunSynchronize(s, gridOf(s, list).RowSel(), -1);
}

void SynchronizeSelected(Session &s, bool popup)
{
    const int list = rangeList(s, popup, QStringLiteral("Select file item(s) you want to synchronize."),
                               QStringLiteral("Synchronize selected items"));
    if (list < 0)
        return;
    const GridModel &g = gridOf(s, list);
    s.port->SetStartButtonEnabled(false);
    RunSynchronize(s, std::min(g.Row(), g.RowSel()), std::max(g.Row(), g.RowSel()));
    s.port->SetStartButtonEnabled(true);
}
