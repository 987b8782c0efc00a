/*
 * Assigns target or source folders to rows of the paired Source and Target lists, restating each
 * changed row's folder, file name, date text and status colours from fresh stats. SetPathCommand
 * reads the selected row's two folders, asks for a new folder through the port, turns the list
 * commands off and hands the selected range to AssignTargetPath or AssignSourcePath. Both passes
 * touch only rows whose folder matches, keep the path sets and the folder-to-target map in step,
 * show progress and yield so a Cancel can stop them. Afterwards the document is marked modified
 * and Start is offered only when both lists have as many rows.
 */
#include "PathAssignment.h"

#include "ItemStatus.h"
#include "ListRows.h"
#include "Session.h"
#include "files/NumberedError.h"
#include "platform/WindowPort.h"

#include <algorithm>
#include <optional>

namespace {

const QString SettingTargetText = QStringLiteral("Please wait, setting Target Path...");
const QString SettingSourceText = QStringLiteral("Please wait, setting Source Path...");

QString quoted(const QString &text)
{
    return u'"' + text + u'"';
}

// Removing first makes this a replacement: the map ends up holding the folder just chosen for this
// source folder, not one chosen earlier.
void setFolderTarget(SyncLists &lists, const QString &sourceFolder, const QString &targetFolder)
{
    lists.FolderTargets.Remove(sourceFolder);
    lists.FolderTargets.AddIfAbsent(sourceFolder, targetFolder);
}

// Progress over a range, then a yield; true when the pass is to stop.
bool stepDone(Session &s, int i, int first, int last)
{
    // Progress shows only for a range of more than one row; e.g. first 3, last 7, i 4 gives 100 *
    // 2 / 5 = 40 %.
    if (first < last) {
        s.port->SetPercent(100.0 * (i - first + 1) / (last - first + 1));
        s.port->PLineDrawing();
    }
    // Yielding lets pending events run, so a Cancel pressed meanwhile has set CancelRequested by
    // the time it is read.
    s.port->Yield();
    return s.run.CancelRequested;
}

// Rewrites or appends the Target List row of one item; false when the row
// was not the source folder's.
bool assignTargetRow(Session &s, const QString &sourceFolder, QString &target, int i,
                     const std::optional<FileStat> &knownSource)
{
    SyncLists &lists = s.lists;
    GridModel &g1 = lists.SourceGrid, &g2 = lists.TargetGrid;
    // The row is scrolled into view before it is read or rewritten.
    if (!g1.RowIsVisible(i))
        g1.SetTopRow(i);
    const QString rowFolder = g1.TextMatrix(i, SourceCol::Path);
    // Rows of other source folders in the range are left as they are.
    if (!SamePath(rowFolder, sourceFolder))
        return false;
    QString name = g1.TextMatrix(i, SourceCol::File);
    // A folder comes with its separator; only a bare path can name a file.
    if (!target.endsWith(u'/') && s.fs.stat(target).isFile()) {
        // `target` is a reference shared by the whole pass, so after the first matching row it
        // already names a folder: later rows see no file there and keep their own names.
        name = FileSystem::GetFileName(target);
        target = FileSystem::GetParentFolderName(target);
    }
    target = AddBackslash(target);

    const QString full = target + name;
    const FileStat tgt = s.fs.stat(full);
    const FileStat src = knownSource ? *knownSource : s.fs.stat(rowFolder + name);
    // InStep shows the target's date in the Target List's normal colours (entry 1); any other
    // status shows its word in that status's colours.
    const ItemStatus status = CompareItem(src, tgt);
    const QString text = status == ItemStatus::InStep ? DateText(tgt.mtimeSec) : StatusWord(status);
    const StatusColors &c = s.colors;
    const Rgb back = status == ItemStatus::InStep ? c.NormalBackColor[1] : StatusBackColor(c, status);
    const Rgb fore = status == ItemStatus::InStep ? c.NormalForeColor[1] : StatusForeColor(c, status);

    s.port->ShowStatusBox(SettingTargetText);
    // A row that exists is rewritten; past the Target List's end a new row is appended instead.
    if (i < g2.Rows()) {
        // The set follows the rewritten path, so later duplicate tests see it.
        lists.TargetFiles.Remove(lists.TargetPath(i));
        g2.SetTextMatrix(i, TargetCol::Path, target);
        g2.SetTextMatrix(i, TargetCol::SourcePath, sourceFolder);
        g2.SetTextMatrix(i, TargetCol::File, name);
        g2.SetTextMatrix(i, TargetCol::Date, text);
    } else {
        AppendTargetRow(g2, target, sourceFolder, name, text);
    }
    SetStatusCell(s, 1, i, back, fore);
    // The new full path enters the set only after the old one left it, so a row that keeps its
    // path stays counted once.
    lists.TargetFiles.Add(full);
    setFolderTarget(lists, sourceFolder, target);
    SelectItemRow(s, i, 0);
    return true;
}

void assignTargetRows(Session &s, const QString &sourceFolderIn, const QString &targetIn, int first, int last,
                      const std::optional<FileStat> &knownSource)
{
    // -1 as first means there is no row to assign.
    if (first == -1)
        return;
    WindowPort &port = *s.port;
    GridModel &g1 = s.lists.SourceGrid, &g2 = s.lists.TargetGrid;
    // -1 as last runs to the Source List's last row.
    if (last == -1)
        last = g1.Rows() - 1;
    // The folder gets its separator once, before each row is compared with it.
    const QString sourceFolder = AddBackslash(sourceFolderIn);
    QString target = targetIn;
    for (int i = first; i <= last; ++i) {
        try {
            assignTargetRow(s, sourceFolder, target, i, knownSource);
        } catch (const NumberedError &e) {
            // A permission error skips only that row and the pass goes on; any other numbered
            // error is shown and ends the pass before the closing steps below.
            if (e.number() != NumberedError::PermissionDenied) {
                port.SetPercent(0);
                port.HideStatusBox();
                port.MsgBox(e.description(), Msg::Exclamation, QStringLiteral("Set Target"));
                return;
            }
        }
        // A cancel also leaves before the closing steps, so the document is not marked modified by
        // this pass.
        if (stepDone(s, i, first, last))
            return;
    }
    // While the session is busy with a longer operation, the status box stays up for it.
    if (!s.run.Busy)
        port.HideStatusBox();
    port.SetPercent(0);
    // Start needs equal row counts, e.g. 11 Source rows against 9 Target rows keep it off, and no
    // list loading.
    port.SetStartButtonEnabled(g1.Rows() == g2.Rows() && !s.run.ListLoading);
    // The Target List scrolls and selects as the Source List does; row 0 is skipped since items
    // start at row 1.
    g2.SetTopRow(g1.TopRow());
    const int sel = g1.RowSel();
    if (sel >= 1 && sel < g2.Rows())
        g2.SetSelection(sel, 0, sel, g2.Cols() - 1);
    s.document.Modified = true;
    port.SetSaveEnabled(true);
}

// The two path sets of the Source List, made again from its rows.
void rebuildSourceSets(SyncLists &lists)
{
    // Both sets are emptied and filled again from item rows 1 onward, so paths no row holds any
    // more drop out.
    lists.SourceFiles.Clear();
    lists.SourceFolders.Clear();
    for (int r = 1; r < lists.SourceGrid.Rows(); ++r) {
        lists.SourceFiles.Add(lists.SourcePath(r));
        lists.SourceFolders.Add(lists.SourceGrid.TextMatrix(r, SourceCol::Path));
    }
}

} // namespace

QString AskTargetFolder(Session &s, const QString &sourceFolder, bool base, const QString &foundFile)
{
    FolderRequest request;
    // The title wording depends on whether the Target List already holds item rows beyond row 0.
    if (base)
        request.title = QStringLiteral("Set Base Target Path");
    else if (s.lists.TargetGrid.Rows() > 1)
        request.title = QStringLiteral("Target Path for Path ") + quoted(sourceFolder) + QStringLiteral(" ?");
    else
        request.title = QStringLiteral("Set New Target Path for ") + quoted(sourceFolder);
    if (!foundFile.isEmpty())
        request.title = QStringLiteral("Found new entry file ") + quoted(foundFile) + u'\r' + request.title;
    request.newStyle = true;
    // The browser starts at the nearest folder that exists: none is made
    // only to be shown.
    QString start = sourceFolder;
    while (!start.isEmpty() && !s.fs.FolderExists(start)) {
        const QString parent = FileSystem::GetParentFolderName(start);
        // At a root the parent equals the folder itself, so start is emptied to end the walk; the
        // browser then gets no starting folder.
        start = parent == start ? QString() : parent;
    }
    request.initialFolder = start;
    return s.port->BrowseForFolder(request);
}

void AssignTargetPath(Session &s, const QString &sourceFolder, const QString &target, int first, int last)
{
    // With no known stat, each row's source is read from the disk.
    assignTargetRows(s, sourceFolder, target, first, last, std::nullopt);
}

void AssignTargetPath(Session &s, const QString &sourceFolder, const QString &target, int row,
                      const FileStat &source)
{
    // The single row is both first and last, so no progress bar is shown, and its source stat is
    // used as given.
    assignTargetRows(s, sourceFolder, target, row, row, source);
}

void AssignSourcePath(Session &s, const QString &newSourceFolderIn, const QString &targetFolderIn, int first,
                      int last)
{
    WindowPort &port = *s.port;
    SyncLists &lists = s.lists;
    GridModel &g1 = lists.SourceGrid, &g2 = lists.TargetGrid;
    const StatusColors &c = s.colors;
    // Here -1 as last runs to the Target List's last row.
    if (last == -1)
        last = g2.Rows() - 1;
    const QString targetFolder = AddBackslash(targetFolderIn);
    const QString newSourceFolder = AddBackslash(newSourceFolderIn);
    bool failed = false;
    for (int i = first; i <= last; ++i) {
        port.Yield();
        // Cancel is checked before each row, so a cancelled row is never touched.
        if (s.run.CancelRequested)
            break;
        try {
            if (!g2.RowIsVisible(i))
                g2.SetTopRow(i);
            if (SamePath(g2.TextMatrix(i, TargetCol::Path), targetFolder)) {
                const QString name = g2.TextMatrix(i, TargetCol::File);
                // The new source is looked up under the same file name the target row holds.
                const FileStat src = s.fs.stat(newSourceFolder + name);
                const FileStat tgt = s.fs.stat(targetFolder + name);
                QString text = MissingWord;
                Rgb back = c.MissingBackColor, fore = c.MissingForeColor;
                // With no source file the row says it is missing; otherwise it shows the source's
                // date, and a missing target or an in-step pair keep the Source List's normal
                // colours (entry 0).
                if (src.isFile()) {
                    text = DateText(src.mtimeSec);
                    const ItemStatus status = CompareItem(src, tgt);
                    const bool normal = status == ItemStatus::InStep || status == ItemStatus::Missing;
                    back = normal ? c.NormalBackColor[0] : StatusBackColor(c, status);
                    fore = normal ? c.NormalForeColor[0] : StatusForeColor(c, status);
                }
                port.ShowStatusBox(SettingSourceText);
                // Past the Source List's end a row is appended; otherwise the row and the Target
                // List's copy of its source folder are rewritten together.
                if (i < g1.Rows()) {
                    g1.SetTextMatrix(i, SourceCol::Path, newSourceFolder);
                    g2.SetTextMatrix(i, TargetCol::SourcePath, newSourceFolder);
                    g1.SetTextMatrix(i, SourceCol::File, name);
                    g1.SetTextMatrix(i, SourceCol::Date, text);
                } else {
                    AppendSourceRow(g1, newSourceFolder, name, text);
                }
                SetStatusCell(s, 0, i, back, fore);
                // A row given a source is checked, so a run takes it.
                SetItemCheck(s, i, true);
                setFolderTarget(lists, newSourceFolder, targetFolder);
                SelectItemRow(s, i, 0);
            }
        } catch (const NumberedError &e) {
            if (e.number() != NumberedError::PermissionDenied) {
                port.SetPercent(0);
                port.HideStatusBox();
                port.MsgBox(e.description(), Msg::Exclamation, QStringLiteral("Set Source Path"));
                failed = true;
                break;
            }
        }
        // Progress uses the same formula as the target pass.
        if (first < last) {
            port.SetPercent(100.0 * (i - first + 1) / (last - first + 1));
            port.PLineDrawing();
        }
    }
    // Rows changed their source paths: the sets follow, so duplicate tests
    // and the finder's folder test see the list as it is.
    rebuildSourceSets(lists);
    // A failure returns after the sets are rebuilt; a cancel only breaks the loop, so it still
    // reaches the closing steps and marks the document modified.
    if (failed)
        return;
    // Unlike the target pass, the status box is hidden even while the session is busy.
    port.HideStatusBox();
    port.SetPercent(0);
    port.SetStartButtonEnabled(g1.Rows() == g2.Rows());
    g1.SetTopRow(g2.TopRow());
    const int sel = g2.RowSel();
    if (sel >= 1 && sel < g1.Rows())
        g1.SetSelection(sel, 0, sel, g1.Cols() - 1);
    s.document.Modified = true;
    port.SetSaveEnabled(true);
}

void SetPathCommand(Session &s, const QString &side)
{
    // "S" works from the Source List and sets targets; "T" works from the Target List and sets
    // sources.
    if (side != u"S" && side != u"T")
        return;
    WindowPort &port = *s.port;
    SyncLists &lists = s.lists;
    const bool setTarget = side == u"S";
    const QString errorTitle = setTarget ? QStringLiteral("Set Target Path") : QStringLiteral("Set Source Path");
    bool disabled = false;
    try {
        if (!lists.RowCountsMatch(port))
            return;
        GridModel &g = setTarget ? lists.SourceGrid : lists.TargetGrid;
        // Nothing happens without item rows or with the selection on row 0.
        if (g.Rows() <= 1 || g.RowSel() == 0)
            return;
        const int r = g.RowSel();
        // Both folders come from the row at RowSel, whichever list the selection is on.
        const QString sourceFolder = FileSystem::GetParentFolderName(lists.SourcePath(r));
        const QString targetFolder = FileSystem::GetParentFolderName(lists.TargetPath(r));
        FolderRequest request;
        request.newStyle = true;
        if (setTarget) {
            request.title = QStringLiteral("Target Path for Path ") + quoted(sourceFolder) + QStringLiteral(" ?");
            request.initialFolder = targetFolder;
        } else {
            request.title = QStringLiteral("Source Path for Path ") + quoted(targetFolder) + QStringLiteral(" ?");
            // The source browser starts at the source folder if it exists, else at the target
            // folder, else wherever the browser starts by default.
            if (s.fs.FolderExists(sourceFolder))
                request.initialFolder = sourceFolder;
            else if (s.fs.FolderExists(targetFolder))
                request.initialFolder = targetFolder;
        }
        const QString chosen = port.BrowseForFolder(request);
        // An empty answer is a cancel: nothing is changed and the commands were never turned off.
        if (chosen.isEmpty())
            return;
        s.EnableStart(false);
        port.EnableSyncMenu(false);
        // The flag makes sure the commands are turned back on below even when an error is caught,
        // and only if they were turned off.
        disabled = true;
        // The range runs from Row to RowSel in either order; e.g. Row 8 and RowSel 3 give rows 3
        // to 8.
        const int first = std::min(g.Row(), g.RowSel()), last = std::max(g.Row(), g.RowSel());
        if (setTarget)
            AssignTargetPath(s, sourceFolder, chosen, first, last);
        else
            AssignSourcePath(s, chosen, targetFolder, first, last);
    } catch (const NumberedError &e) {
        port.MsgBox(e.description(), Msg::Exclamation, errorTitle);
    }
    if (disabled) {
        s.EnableStart(true);
        port.EnableSyncMenu(true);
    }
}
