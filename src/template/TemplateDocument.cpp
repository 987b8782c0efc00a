#include "TemplateDocument.h"

#include "files/NumberedError.h"
#include "settings/ProgramSettings.h"
#include "settings/SettingsStore.h"
#include "settings/TextValues.h"
#include "platform/WindowPort.h"
#include "synclist/BuildLists.h"
#include "synclist/ListRows.h"
#include "synclist/Session.h"
#include "synclist/ListCommands.h"
#include "synclist/SplitFiles.h"
#include "synclist/TemplateFormat.h"

#include <QDir>

#include <cmath>

using namespace SettingsKeys;

namespace {

const QString TemplateFilter = QStringLiteral("Sync Template (*.syn)|*.syn");

// The path kept absolute: a later start from another folder reads it too.
QString absolutePath(const QString &path)
{
    return path.isEmpty() ? path : QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

void writeVelcor(Session &s, const QString &path)
{
    s.store.write(DynData, Velcor, absolutePath(path));
    s.store.sync();
}

// The options a closed template set itself go back to the program's.
void restoreProgramOptions(Session &s)
{
    if (s.document.Settings.empty())
        return;
    ProgramOptions stored = s.options;
    LoadProgSettings(s.store, stored);
    s.options.AddNewEntry = stored.AddNewEntry;
    s.options.PromptIFAdd = stored.PromptIFAdd;
    s.options.SortList = stored.SortList;
    s.document.Settings = TemplateSettings();
    s.port->ShowOptions(s.options);
}

// The document holds the whole of its file again (or no file).
void forgetIncomplete(Session &s)
{
    s.document.Incomplete.clear();
    s.document.KeptBackup.clear();
}

// Whether two paths name one file: by identity where both exist.
bool sameFile(FileSystem &fs, const QString &a, const QString &b)
{
    const FileStat sa = fs.stat(a), sb = fs.stat(b);
    if (sa.exists && sb.exists)
        return sa.device == sb.device && sa.inode == sb.inode;
    return SamePath(a, b);
}

// Saving lists that hold only part of their file over that file: only
// when the user says so.
bool confirmSaveOverIncomplete(Session &s, const QString &path)
{
    const QString text = path + QStringLiteral("\r\rThe lists hold only part of this template (")
        + s.document.Incomplete + QStringLiteral("). Saving them over it loses the rest")
        + (s.options.SaveBakFile ? QStringLiteral(", but for its backup ") + BackupFileName(path) : QString())
        + QStringLiteral(".\r\rSave over it?");
    return s.port->MsgBox(text, Msg::YesNo | Msg::Exclamation | Msg::DefaultButton2, QStringLiteral("Save")) == Msg::Yes;
}

// The document is closed after a cancelled read (unless the window goes).
bool cancelledOpen(Session &s)
{
    s.port->ShowOptions(s.options);
    s.run.CancelRequested = false;
    s.run.Busy = false;
    if (!s.run.Closing)
        CloseTemplate(s, QStringLiteral("Close"));
    return false;
}

// Disables the commands that change the lists for its life, unless a long
// operation has them disabled already.
class ListLock
{
public:
    explicit ListLock(Session &s) : m_s(s), m_locked(!s.run.ListLoading)
    {
        if (!m_locked)
            return;
        s.EnableStart(false);
        s.port->EnableSyncMenu(false);
    }
    ~ListLock() { release(); }
    void release()
    {
        if (!m_locked)
            return;
        m_locked = false;
        m_s.EnableStart(true);
        m_s.port->EnableSyncMenu(true);
    }

private:
    Session &m_s;
    bool m_locked;
};

} // namespace

void SetDocumentCaption(Session &s, const QString &path)
{
    if (path.isEmpty())
        s.port->SetCaption(AppTitle);
    else if (s.document.Incomplete.isEmpty())
        s.port->SetCaption(AppTitle + QStringLiteral(" - ") + path);
    else
        s.port->SetCaption(AppTitle + QStringLiteral(" - ") + path + QStringLiteral(" (") + s.document.Incomplete + u')');
}

void KeepOption(Session &s, const QString &key, bool on)
{
    if (std::optional<bool> *own = s.document.Settings.find(key); own && own->has_value()) {
        if (**own == on)
            return;
        *own = on;
        s.document.Modified = true;
        s.port->SetSaveEnabled(true);
        return;
    }
    s.store.write(Settings, key, BooleanToText(on));
}

void KeepWatchChanges(Session &s, bool on)
{
    // Off is left unsaid: a template without the key is not watched.
    const std::optional<bool> own = on ? std::optional<bool>(true) : std::nullopt;
    if (s.document.Settings.WatchChanges == own)
        return;
    s.document.Settings.WatchChanges = own;
    s.document.Modified = true;
    s.port->SetSaveEnabled(true);
}

void BeginTemplateLoad(Session &s)
{
    s.run.CancelRequested = false;
    s.lists.LastTargetFolder.clear();
    s.document.Modified = false;
    forgetIncomplete(s);
    restoreProgramOptions(s);
    s.EnableStart(false);
    s.port->EnableSyncMenu(false);
    s.port->SetCancelEnabled(true);
    s.lists.ClearRows();
    s.lists.ClearSets(s.port);
    // A new document starts with its items in the lists, not in the split
    // files of the previous one.
    EndSplitMode(s);
}

void EndTemplateLoad(Session &s)
{
    s.run.ListLoading = false;
    s.port->SetPercent(0);
    s.port->HideStatusBox();
    s.port->SetCancelEnabled(false);
    s.EnableStart(true);
    s.port->EnableSyncMenu(true);
    s.port->ShowOptions(s.options);
}

bool OpenTemplateFile(Session &s, const QString &path)
{
    WindowPort &port = *s.port;
    if (!s.fs.FileExists(path)) {
        port.MsgBox(path + QStringLiteral("\r\rFile not found."), Msg::Critical, QStringLiteral("Open"));
        return false;
    }
    try {
        port.SaveColumnPercents();
        BeginTemplateLoad(s);
        s.document.CurrentTemplatePath = path;
        if (s.fs.NormalizeLongPath(s.document.CurrentTemplatePath))
            SetDocumentCaption(s, s.document.CurrentTemplatePath);

        const FileStat st = s.fs.stat(path);
        if (st.size == 0) {
            EndTemplateLoad(s);
            return true;
        }
        LoadProgSettings(s.store, s.options);
        s.lists.ClearItemArrays();

        const QString reading = QStringLiteral("Please wait, reading Sync File...    ");
        ReadHooks hooks;
        hooks.beforeLine = [&] {
            port.Yield();
            return !s.run.CancelRequested;
        };
        int shownPercent = -1;
        hooks.afterLine = [&](qint64 chars, qint64 size) {
            const double percent = size > 0 ? chars * 100.0 / size : 0.0;
            port.SetPercent(percent);
            port.PLineDrawing();
            const int whole = int(percent);
            if (whole != shownPercent) {
                shownPercent = whole;
                port.ShowStatusBox(reading + QString::number(whole) + u'%');
            }
        };
        TemplateRead read;
        const ReadOutcome outcome = ReadTemplateFile(s.fs, path, s.lists, s.options, port, hooks, &read);
        s.document.Settings = read.settings;
        if (outcome == ReadOutcome::Cancelled)
            return cancelledOpen(s);
        port.SetPercent(0);
        port.HideStatusBox();
        if (outcome == ReadOutcome::Invalid)
            s.document.Incomplete = QStringLiteral("nothing read from line ") + QString::number(read.badLine)
                + QStringLiteral(" on");

        s.run.Busy = true;
        const qsizetype itemsRead = s.lists.ItemSource.size();
        const bool built = BuildListsFromTemplate(s);
        if (!built && s.run.CancelRequested)
            return cancelledOpen(s);
        s.run.Busy = false;
        // A build cancelled part way leaves part of the items out as well.
        const qsizetype itemsKept = s.lists.ItemCount();
        if (s.document.Incomplete.isEmpty() && s.run.CancelRequested && !s.split.Active && itemsKept < itemsRead)
            s.document.Incomplete = QStringLiteral("only ") + QString::number(itemsKept) + QStringLiteral(" of ")
                + QString::number(itemsRead) + QStringLiteral(" items loaded");
        if (!s.document.Incomplete.isEmpty())
            SetDocumentCaption(s, s.document.CurrentTemplatePath);
        port.ApplyColumnWidths();
        EndTemplateLoad(s);
        writeVelcor(s, path);
        s.document.LastTemplateFolder = FileSystem::GetParentFolderName(absolutePath(path));
        return true;
    } catch (const NumberedError &e) {
        s.run.Busy = false;
        port.MsgBox(e.description(), Msg::Exclamation, QStringLiteral("Open"));
        EndTemplateLoad(s);
        return false;
    }
}

int CheckSaved(Session &s, const QString &title)
{
    if (!s.document.Modified && (!s.document.CurrentTemplatePath.isEmpty() || s.lists.ItemCount() == 0))
        return NoPromptNeeded;
    const int answer = s.port->MsgBox(AppTitle + QStringLiteral(" Template not saved.\r\rDo you want to save it now?"),
                                      Msg::YesNoCancel | Msg::Question, title);
    if (answer == Msg::Yes && !SaveTemplate(s, false))
        return Msg::Cancel; // the user wants the changes kept: they were not saved
    return answer;
}

QString AskTemplateFileName(Session &s)
{
    if (!s.lists.RowCountsMatch(*s.port))
        return {};
    SaveFileRequest request;
    request.filter = TemplateFilter;
    request.title = QStringLiteral("Save ") + AppTitle + QStringLiteral(" Template as...");
    request.defaultExt = QStringLiteral("syn");
    request.fileName = QStringLiteral("*.syn");
    request.initialFolder = s.document.LastTemplateFolder;
    request.filterIndex = 1;
    return s.port->SaveFileDialog(request);
}

bool SaveTemplate(Session &s, bool asNew)
{
    WindowPort &port = *s.port;
    if (!s.lists.RowCountsMatch(port))
        return false;
    // Lists that hold only part of their file are saved as a new one; over
    // that file only when the user says so.
    const bool incomplete = !s.document.Incomplete.isEmpty();
    bool overIncomplete = false;
    if (asNew || s.document.CurrentTemplatePath.isEmpty() || incomplete) {
        const QString path = AskTemplateFileName(s);
        if (path.isEmpty())
            return false;
        overIncomplete = incomplete && sameFile(s.fs, path, s.document.CurrentTemplatePath);
        if (overIncomplete && !confirmSaveOverIncomplete(s, path))
            return false;
        // Another file: the lists are the whole of the document it will hold.
        if (!overIncomplete)
            s.document.Incomplete.clear();
        s.document.CurrentTemplatePath = path;
        writeVelcor(s, path);
        SetDocumentCaption(s, path);
    }
    try {
        port.SetSaveEnabled(false);
        port.SetStartButtonEnabled(false);
        bool sortCancelled = false;
        if (s.options.SortList) {
            SortLists(s);
            sortCancelled = s.run.CancelRequested;
        }
        if (!sortCancelled) {
            const QString &path = s.document.CurrentTemplatePath;
            // A write-protected template is left alone, backup included
            // (root would be let through by the kernel).
            const FileStat existing = s.fs.stat(path);
            if (existing.isFile() && (existing.attributes & FileStat::ReadOnly))
                throw NumberedError(NumberedError::PermissionDenied, path);
            // The new template goes to a temporary file that replaces the
            // old one only when complete, so a failed save loses nothing.
            const ListedPathsScope listed(s.fs, [&s](const std::function<bool(const QString &)> &visit) {
                for (int row = 1; row <= s.lists.ItemCount(); ++row) {
                    if (!visit(s.lists.SourcePath(row)) || !visit(s.lists.TargetPath(row)))
                        return;
                }
            });
            // A backup that holds the whole of a file read only in part is
            // kept for the document's life.
            const QString backup = BackupFileName(path);
            const bool backupKept = !s.document.KeptBackup.isEmpty() && SamePath(s.document.KeptBackup, backup);
            const bool backupMade = s.options.SaveBakFile && existing.isFile() && !backupKept;
            if (backupMade)
                s.fs.CopyFile(path, backup, true);
            const int remembered = s.lists.SourceGrid.RowSel();
            const int rows = s.lists.SourceGrid.Rows();
            std::unique_ptr<TextWriter> out = s.fs.CreateReplacingTextFile(path);
            // The lists stay as they are until the file is written: the
            // commands that change them wait, as during a run.
            ListLock lock(s);
            WriteTemplate(
                *out, s.lists, s.split.Active,
                [&](int row) {
                    port.Yield();
                    port.SetPercent(row * 100.0 / (rows - 1));
                    port.PLineDrawing();
                },
                s.document.Settings);
            out->close();
            lock.release();
            if (overIncomplete) {
                s.document.Incomplete.clear();
                if (backupMade)
                    s.document.KeptBackup = backup;
                SetDocumentCaption(s, path);
            }
            if (remembered > 1)
                SelectItemRow(s, remembered, 0);
            port.SetPercent(0);
            s.document.Modified = false;
            port.SetSaveEnabled(true);
            port.SetStartButtonEnabled(true);
        }
        if (!s.run.Closing) {
            s.run.CancelRequested = false;
            port.FocusList(0);
        }
        return !sortCancelled;
    } catch (const NumberedError &e) {
        port.SetPercent(0);
        // The failed save leaves Save and Start off until the next change.
        port.SetSaveEnabled(false);
        port.SetStartButtonEnabled(false);
        // Which file: the template, or the item it could not keep.
        QString text = e.reason().isEmpty() ? e.description() : e.reason();
        if (!e.detail().isEmpty())
            text = e.detail() + QStringLiteral("\r\r") + text;
        port.MsgBox(text, Msg::Critical, QStringLiteral("Save"));
        return false;
    }
}

bool CloseTemplate(Session &s, const QString &title)
{
    if (CheckSaved(s, title) == Msg::Cancel)
        return false;
    WindowPort &port = *s.port;
    port.SetBusyCursor(true);
    SetDocumentCaption(s, QString());
    s.document.CurrentTemplatePath.clear();
    forgetIncomplete(s);
    restoreProgramOptions(s);
    s.run.CancelRequested = false;
    s.lists.LastTargetFolder.clear();
    s.document.Modified = false;
    s.lists.ClearRows();
    s.lists.ClearSets(s.port);
    port.SetPercent(0);
    port.HideStatusBox();
    port.SetExitEnabled(true);
    s.EnableStart(true);
    port.EnableSyncMenu(true);
    writeVelcor(s, QString());
    port.SetBusyCursor(false);
    EndSplitMode(s);
    return true;
}

void ChooseAndOpenTemplate(Session &s)
{
    if (CheckSaved(s, QStringLiteral("Open")) == Msg::Cancel)
        return;
    OpenFileRequest request;
    request.filter = TemplateFilter;
    request.title = QStringLiteral("Open ") + AppTitle + QStringLiteral(" Template");
    request.fileName = QStringLiteral("*.syn");
    request.initialFolder = s.document.LastTemplateFolder;
    request.defaultExt = QStringLiteral("syn");
    request.mustExist = true;
    request.multiSelect = false;
    request.filterIndex = 1;
    const QStringList chosen = s.port->OpenFileDialog(request);
    const QString path = chosen.value(0);
    if (path.isEmpty())
        return;
    s.document.LastTemplateFolder = FolderOf(path);
    if (OpenTemplateFile(s, path)) {
        s.port->SetPercent(0);
        s.port->FocusList(0);
    }
}

void NewTemplate(Session &s)
{
    if (!CloseTemplate(s, QStringLiteral("New")))
        return;
    const QString path = AskTemplateFileName(s);
    if (path.isEmpty())
        return;
    s.document.CurrentTemplatePath = path;
    writeVelcor(s, path);
    SetDocumentCaption(s, path);
}
