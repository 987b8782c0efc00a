/*
 * Runs the commands that add items to the Source List: Add file(s), Add directory, the clipboard
 * and a drop. Each begins with s.add.BeginCommand and refuses with a beep when listFull holds.
 * While it works, it locks the window's commands and holds grid redraws in a BatchRows scope, then
 * gives the commands back unless the session is closing. Dropped and pasted paths go one at a time
 * through addPathList to AddFolder or AddSourceItem. Several files of one folder are appended by
 * appendFiles and get their targets in one AssignTargetPath pass. The flags s.run.CancelRequested,
 * Busy and Closing, and s.add.KeepAdding and SilentDuplicates, carry Cancel, close and stop
 * requests between these steps.
 */
#include "AddCommands.h"

#include "AddItems.h"
#include "Finder.h"
#include "files/PathCodec.h"
#include "ItemStatus.h"
#include "ListRows.h"
#include "PathAssignment.h"
#include "Session.h"
#include "files/NumberedError.h"
#include "platform/WindowPort.h"
#include "ListCommands.h"

#include <QFile>
#include <QMimeData>
#include <QUrl>

#include <algorithm>

namespace {

// The add commands refuse at this many Source List rows (header included),
// or when the grid itself is full.
bool listFull(const Session &s)
{
    const GridModel &g1 = s.lists.SourceGrid;
    // The limit is the smaller of MaxGridRows and one past the grid's capacity: with a capacity of
    // 500 and a larger MaxGridRows, a grid of 501 rows is full.
    return g1.Rows() >= std::min(MaxGridRows, g1.Capacity() + 1);
}

// Locks the window's commands for a long add and gives them back.
void lockWindow(Session &s)
{
    s.EnableStart(false);
    s.port->EnableSyncMenu(false);
    s.port->SetCancelEnabled(true);
}

void unlockWindow(Session &s)
{
    // Reverses lockWindow: Cancel goes off, Start and the sync menu come back, and focus returns
    // to list 0.
    s.port->SetCancelEnabled(false);
    s.EnableStart(true);
    s.port->EnableSyncMenu(true);
    s.port->FocusList(0);
}

// New rows reach the views at each yield, not one by one.
class BatchRows
{
public:
    // Keeps each grid's redraw state as it was, so a grid that was already not redrawing, or a
    // BatchRows inside another one, is restored to that state rather than forced on.
    explicit BatchRows(Session &s) : m_lists(s.lists), m_redraw1(m_lists.SourceGrid.Redraw()), m_redraw2(m_lists.TargetGrid.Redraw())
    {
        m_lists.SourceGrid.SetRedraw(false);
        m_lists.TargetGrid.SetRedraw(false);
    }
    ~BatchRows()
    {
        m_lists.SourceGrid.SetRedraw(m_redraw1);
        m_lists.TargetGrid.SetRedraw(m_redraw2);
    }

private:
    SyncLists &m_lists;
    bool m_redraw1, m_redraw2;
};

// The files and folders of a drop or the clipboard, one at a time.
void addPathList(Session &s, const QStringList &paths)
{
    // Set once for the whole list; a Cancel answer in AddSourceItem or a target-folder question
    // clears it and ends the loop below.
    s.add.KeepAdding = true;
    for (const QString &path : paths) {
        // Yielding before each path lets the event loop deliver a Cancel click or a close, which
        // are checked before the next path is read.
        s.port->Yield();
        if (s.run.CancelRequested || s.run.Closing)
            break;
        try {
            // A path that does not exist is no folder, so it goes to AddSourceItem and can become
            // a missing-file row.
            const FileStat st = s.fs.stat(path);
            if (st.exists && st.isDir)
                AddFolder(s, path);
            else
                AddSourceItem(s, path, false);
        } catch (const NumberedError &) {
            // One path that fails does not stop the others.
        }
        // A Cancel answer (or no target folder chosen) ends the whole list.
        if (!s.add.KeepAdding)
            break;
    }
}

// Appends the Source List rows of several files of one folder; returns the
// first row appended (-1 when none) and the path of the last file appended.
int appendFiles(Session &s, const QStringList &files, const QString &sourceFolder, const QString &targetFolder,
                QString &lastAppended)
{
    SyncLists &lists = s.lists;
    GridModel &g1 = lists.SourceGrid;
    int firstRow = -1;
    for (qsizetype k = 0; k < files.size(); ++k) {
        // The first file is handled without a yield; each later one yields first, so Cancel stops
        // the batch between files and keeps the rows appended so far.
        if (k > 0) {
            s.port->Yield();
            if (s.run.CancelRequested)
                break;
        }
        const QString name = FileSystem::GetFileName(files[k]);
        const QString source = sourceFolder + name;
        // A file is skipped without a message when its source or target path is listed already or
        // its name cannot be carried; firstRow and lastAppended then stay as they were.
        if (lists.SourceFiles.Contains(source) || lists.TargetFiles.Contains(targetFolder + name)
            || !CarriableItem(s, source, targetFolder + name))
            continue;
        const FileStat st = s.fs.stat(source);
        // A missing file is still appended, with MissingWord as its date and the missing colours;
        // only things that exist but are not regular files are skipped.
        if (st.exists && !st.isRegular)
            continue;
        AppendSourceRow(g1, sourceFolder, name, st.isFile() ? DateText(st.mtimeSec) : MissingWord);
        const int row = g1.Rows() - 1;
        if (firstRow < 0)
            firstRow = row;
        if (!st.isFile())
            SetStatusCell(s, 0, row, s.colors.MissingBackColor, s.colors.MissingForeColor);
        SetItemCheck(s, row, true);
        lists.SourceFolders.Add(sourceFolder);
        lists.SourceFiles.Add(source);
        SelectItemRow(s, row, 0);
        s.document.Modified = true;
        // The caller uses this path to find the row again after sorting.
        lastAppended = source;
    }
    return firstRow;
}

// Source rows left without a target (the pass was cancelled again) go, so
// that every list command still finds two lists of one length.
void dropUnpairedRows(Session &s)
{
    SyncLists &lists = s.lists;
    // Rows go only from the end, because new source rows are appended after the paired ones; each
    // also leaves SourceFiles so its path can be added again.
    while (lists.SourceGrid.Rows() > lists.TargetGrid.Rows()) {
        const int row = lists.SourceGrid.Rows() - 1;
        lists.SourceFiles.Remove(lists.SourcePath(row));
        lists.SourceGrid.RemoveItem(row);
    }
}

// Locks the window, finds or asks for the target folder, appends every file with appendFiles,
// pairs the new rows in one target pass, then sorts and selects.
void addSeveralFiles(Session &s, const QStringList &files)
{
    SyncLists &lists = s.lists;
    WindowPort &port = *s.port;
    lockWindow(s);
    int selectRow = -1;
    // Every file is treated as being in the first file's folder: appendFiles joins each file's
    // name to this folder.
    lists.LastSourceFolder = FileSystem::GetParentFolderName(files.first());
    const QString sourceFolder = AddBackslash(lists.LastSourceFolder);
    QString target = AddBackslash(lists.FolderTargets.Get(sourceFolder));
    // With no mapping the user is asked; an empty answer (Cancel, or the source folder chosen as
    // target) appends nothing but still unlocks the window.
    if (target.isEmpty())
        target = AskNewTargetFolder(s, sourceFolder);
    if (!target.isEmpty()) {
        QString lastAppended;
        int firstRow = -1;
        std::optional<NumberedError> failure;
        {
            BatchRows batch(s);
            try {
                firstRow = appendFiles(s, files, sourceFolder, target, lastAppended);
            } catch (const NumberedError &e) {
                failure = e;
                // Rows appended before a failure still need targets: a shorter Target List's row
                // count is the first unpaired source row (source 12 rows, target 10: pairing
                // starts at row 10); otherwise nothing is paired.
                firstRow = lists.TargetGrid.Rows() < lists.SourceGrid.Rows() ? lists.TargetGrid.Rows() : -1;
            }
            // Every row appended gets its target, also after a Cancel or a
            // failure, so the two lists stay the same length.
            const bool cancelled = s.run.CancelRequested;
            // The request is cleared so the target pass runs over the rows already appended;
            // Cancel stays enabled only if it was pressed before, and that earlier request is put
            // back afterwards for the checks below.
            s.run.CancelRequested = false;
            if (!cancelled)
                port.SetCancelEnabled(false);
            AssignTargetPath(s, sourceFolder, target, firstRow, -1);
            s.run.CancelRequested = s.run.CancelRequested || cancelled;
            dropUnpairedRows(s);
        }
        if (failure) {
            port.MsgBox(failure->description(), Msg::Exclamation, QStringLiteral("Add"));
        } else if (!s.run.CancelRequested) {
            if (s.options.SortList)
                SortLists(s);
            if (!s.run.CancelRequested)
                selectRow = lastAppended.isEmpty() ? lists.SourceGrid.Rows() - 1 : lists.FindSourceRow(lastAppended);
            port.ApplyColumnWidths();
        }
    }
    // When the window is closing the commands are not given back and nothing is selected.
    if (s.run.Closing)
        return;
    unlockWindow(s);
    SelectItemRow(s, selectRow, 0);
}

} // namespace

void AddFilesCommand(Session &s)
{
    s.add.BeginCommand();
    WindowPort &port = *s.port;
    SyncLists &lists = s.lists;
    if (listFull(s)) {
        port.Beep();
        return;
    }
    // The command does nothing unless RowCountsMatch finds the two lists of one length.
    if (lists.RowCountsMatch(port)) {
        OpenFileRequest request;
        request.filter = QStringLiteral("All Type Files (*.*)|*.*");
        request.title = QStringLiteral("Add File(s) in Source List");
        request.fileName = QStringLiteral("*.*");
        request.initialFolder = lists.LastSourceFolder;
        request.mustExist = true;
        request.multiSelect = true;
        const QStringList files = port.OpenFileDialog(request);
        // The request's initialFolder is read back after the dialog and kept as LastSourceFolder
        // when not empty.
        if (!request.initialFolder.isEmpty())
            lists.LastSourceFolder = request.initialFolder;
        // A single file goes through AddSourceItem with singleFile true, so its duplicate messages
        // offer OK only.
        if (!files.isEmpty() && !files.first().isEmpty()) {
            if (files.size() == 1) {
                s.add.KeepAdding = true;
                AddSourceItem(s, files.first(), true);
                port.ApplyColumnWidths();
            } else {
                addSeveralFiles(s, files);
            }
        }
    }
    // Cleared on every way out except the full-list beep, so a Cancel from this command does not
    // reach the next one.
    s.run.CancelRequested = false;
}

void AddDirectoryCommand(Session &s)
{
    s.add.BeginCommand();
    WindowPort &port = *s.port;
    SyncLists &lists = s.lists;
    if (!lists.RowCountsMatch(port))
        return;
    if (listFull(s)) {
        port.Beep();
        return;
    }
    FolderRequest request;
    request.title = QStringLiteral("Add directory and all file will be found");
    request.initialFolder = lists.LastSourceFolder;
    const QString folder = port.BrowseForFolder(request);
    if (folder.isEmpty())
        return;
    lockWindow(s);
    s.run.Busy = true;
    s.run.CancelRequested = false;
    // With no base folder left from an earlier command, the first folder without a target makes
    // AskNewTargetFolder ask again.
    lists.LastTargetFolder.clear();
    {
        BatchRows batch(s);
        AddFolder(s, folder);
    }
    s.run.Busy = false;
    // After a close during the walk only Busy is reset; the window is left locked.
    if (s.run.Closing)
        return;
    port.ApplyColumnWidths();
    port.HideStatusBox();
    unlockWindow(s);
    port.SetPercent(0);
}

void AddClipboardFiles(Session &s, const QStringList &paths)
{
    s.add.BeginCommand();
    WindowPort &port = *s.port;
    if (listFull(s)) {
        port.Beep();
        return;
    }
    lockWindow(s);
    s.run.Busy = true;
    s.run.CancelRequested = false;
    s.lists.LastTargetFolder.clear();
    // Duplicates in the pasted list are passed over without a message for the length of the
    // command.
    s.add.SilentDuplicates = true;
    {
        BatchRows batch(s);
        addPathList(s, paths);
    }
    if (!s.run.Closing)
        port.HideStatusBox();
    // Reset even when the window is closing, before that return.
    s.run.CancelRequested = false;
    s.add.SilentDuplicates = false;
    s.run.Busy = false;
    if (s.run.Closing)
        return;
    port.ApplyColumnWidths();
    unlockWindow(s);
}

void AddDroppedFiles(Session &s, const QStringList &paths)
{
    s.add.BeginCommand();
    WindowPort &port = *s.port;
    if (listFull(s)) {
        port.Beep();
        return;
    }
    s.add.SilentDuplicates = true;
    // An empty drop still sets and resets SilentDuplicates but locks nothing.
    if (!paths.isEmpty()) {
        lockWindow(s);
        s.run.Busy = true;
        s.run.CancelRequested = false;
        s.lists.LastTargetFolder.clear();
        {
            BatchRows batch(s);
            addPathList(s, paths);
        }
        s.run.Busy = false;
        if (!s.run.Closing) {
            port.HideStatusBox();
            port.ApplyColumnWidths();
            unlockWindow(s);
        }
    }
    s.run.CancelRequested = false;
    s.add.SilentDuplicates = false;
}

// The fully encoded path is plain ASCII, so toLatin1 loses nothing; percent-decoding then yields
// the name's raw bytes, so a name in another encoding than UTF-8 keeps its bytes.
QString LocalPathFromUrl(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
    // Percent-encoded bytes are file-name bytes, whatever their encoding.
    return PathFromBytes(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

QStringList FileListFromMimeData(const QMimeData *mime, FileSystem *fs)
{
    if (!mime)
        return {};
    QStringList paths;
    // Lines are trimmed; blank and '#' lines are skipped, and a URL that fails strict parsing or
    // is not a local file is dropped without ending the list.
    const auto fromUrlLines = [&](const QList<QByteArray> &lines) {
        for (QByteArray line : lines) {
            line = line.trimmed();
            if (line.isEmpty() || line.startsWith('#'))
                continue;
            const QString path = LocalPathFromUrl(QUrl::fromEncoded(line, QUrl::StrictMode));
            if (!path.isEmpty())
                paths << path;
        }
    };
    const QString gnome = QStringLiteral("x-special/gnome-copied-files");
    // The file manager's format is taken before the others; its first line is the verb, and any
    // verb but copy or cut gives an empty list.
    if (mime->hasFormat(gnome)) {
        QList<QByteArray> lines = mime->data(gnome).split('\n');
        const QByteArray verb = lines.isEmpty() ? QByteArray() : lines.takeFirst().trimmed();
        if (verb == "copy" || verb == "cut")
            fromUrlLines(lines);
        return paths;
    }
    if (mime->hasFormat(QStringLiteral("text/uri-list"))) {
        fromUrlLines(mime->data(QStringLiteral("text/uri-list")).split('\n'));
        return paths;
    }
    if (!mime->hasText())
        return {};
    const QStringList lines = mime->text().split(u'\n');
    for (QString line : lines) {
        // CR is taken off CRLF lines; lines are not trimmed, so a path with leading spaces fails
        // the test below.
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        // Only a list of absolute paths to things that are there: any other
        // text is not a list of files.
        if (!line.startsWith(u'/') || line.contains(QChar(0)))
            return {};
        // With no FileSystem given, existence is not tested.
        if (fs && !fs->stat(line).exists)
            return {};
        paths << line;
    }
    return paths;
}
