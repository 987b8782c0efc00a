/*
 * Decides whether one path becomes a Source List item and, when it does, appends its row and gives
 * it a target. AddSourceItem reads the file only while it is unlisted and checks both lists for
 * duplicates. It takes a target folder from DeriveTargetFolder, and puts found files through
 * acceptFoundEntry's new-entry questions. When no target can be derived, it asks through
 * AskNewTargetFolder and keeps answers per source folder in s.add.ChosenTargets. A set
 * s.add.PassedOver callback turns questions into reports, and a Cancel answer clears
 * s.add.KeepAdding so the calling command stops. appendItem writes the row, or hands the item to
 * the split functions when split mode is active or memory runs out.
 */
#include "AddItems.h"

#include "ListRows.h"
#include "PathAssignment.h"
#include "Session.h"
#include "ItemStatus.h"
#include "files/NumberedError.h"
#include "platform/WindowPort.h"
#include "SplitFiles.h"
#include "TemplateFormat.h"

namespace {

const QString CR = QStringLiteral("\r");
const QString SameFolderText = QStringLiteral("Target path cannot be the same to Source path.");
const QString NewEntryText = QStringLiteral("Found new entry file. Add it into Source List?");
const QString NewEntryTitle = QStringLiteral("Add new entry");

bool isRoot(const QString &folder)
{
    return folder == u"/";
}

// A folder mirrored under the base target folder: without its root.
QString underBase(const QString &base, const QString &sourceFolder)
{
    // Drops the first character, the root separator: base "/bk/" with source "/home/a/" gives
    // "/bk/home/a/".
    return base + sourceFolder.mid(1);
}

// What the new-entry rules say about a found file: add it or not.
bool acceptFoundEntry(Session &s, const QString &path, const QString &sourceFolder)
{
    SyncLists &lists = s.lists;
    WindowPort &port = *s.port;
    // Cleared on each call, so only a Skip answer sets it.
    s.add.SkipFolderActive = false;
    // With prompts off every found file is accepted.
    if (!s.options.PromptIFAdd)
        return true;
    if (s.options.AllowSkip) {
        // CreateSkipSets runs before SkippedFolders and AcceptAllFolders are read. A skipped
        // folder or declined file is refused, and a folder answered Yes to all accepted, without a
        // question.
        lists.CreateSkipSets();
        if (lists.SkippedFolders->Contains(sourceFolder) || lists.DeclinedFiles.Contains(path))
            return false;
        if (lists.AcceptAllFolders->Contains(sourceFolder))
            return true;
        port.QuestionBeep();
        // Yes to all and Skip are remembered per source folder, No per file; any other answer
        // clears KeepAdding so the walk stops.
        switch (port.MsgBox2({path, NewEntryText}, NewEntryTitle)) {
        case Msg::Yes:
            return true;
        case Msg::YesAll:
            lists.AcceptAllFolders->Add(sourceFolder);
            return true;
        case Msg::No:
            lists.DeclinedFiles.Add(path);
            return false;
        case Msg::Skip:
            s.add.SkipFolderActive = true;
            lists.SkippedFolders->Add(sourceFolder);
            return false;
        default:
            s.add.KeepAdding = false;
            return false;
        }
    }
    // Without AllowSkip only earlier No answers are remembered.
    if (lists.DeclinedFiles.Contains(path))
        return false;
    switch (port.MsgBox(path + CR + CR + NewEntryText, Msg::Question | Msg::YesNoCancel, NewEntryTitle)) {
    case Msg::Yes:
        return true;
    case Msg::No:
        lists.DeclinedFiles.Add(path);
        return false;
    default:
        s.add.KeepAdding = false;
        return false;
    }
}

void appendItem(Session &s, const QString &sourceFolder, const QString &targetFolder, const QString &name,
                FileStat source)
{
    SyncLists &lists = s.lists;
    GridModel &g1 = lists.SourceGrid;
    // When the path is the folder marker, the marker file is created and read again, so its row
    // shows it as present rather than missing.
    if (!s.add.FolderMarker.isEmpty() && SamePath(sourceFolder + name, s.add.FolderMarker)) {
        s.fs.CreateTextFile(s.add.FolderMarker, false)->close();
        source = s.fs.stat(s.add.FolderMarker);
    }
    // In split mode items go to the split output instead of the grid and get no row.
    if (s.split.Active) {
        NextSplitItem(s);
        WriteSplitItem(s, sourceFolder + name, targetFolder + name);
        return;
    }
    try {
        AppendSourceRow(g1, sourceFolder, name, source.isFile() ? DateText(source.mtimeSec) : MissingWord);
    } catch (const NumberedError &e) {
        // Only running out of memory switches to split mode and sends this item there; any other
        // error reaches AddSourceItem's handler.
        if (e.number() != NumberedError::OutOfMemory)
            throw;
        EnterSplitMode(s);
        WriteSplitItem(s, sourceFolder + name, targetFolder + name);
        return;
    }
    const int r = g1.Rows() - 1;
    if (!source.isFile())
        SetStatusCell(s, 0, r, s.colors.MissingBackColor, s.colors.MissingForeColor);
    SetItemCheck(s, r, true);
    lists.SourceFolders.Add(sourceFolder);
    lists.SourceFiles.Add(sourceFolder + name);
    SelectItemRow(s, r, 0);
    s.document.Modified = true;
    s.port->SetSaveEnabled(true);
    // The target is set for this one row as it is appended, using the FileStat already read.
    AssignTargetPath(s, sourceFolder, targetFolder, r, source);
}

} // namespace

QString DeriveTargetFolder(Session &s, const QString &sourceFolder)
{
    SyncLists &lists = s.lists;
    QString target = AddBackslash(lists.FolderTargets.Get(sourceFolder));
    if (!target.isEmpty())
        return target;
    // Climb to the nearest ancestor that has a target folder.
    const QString last = FileSystem::GetParentFolderName(sourceFolder + u'x');
    QString ancestor = AddBackslash(FileSystem::GetParentFolderName(last));
    while (!ancestor.isEmpty()) {
        const qsizetype at = last.indexOf(ancestor, 0, Qt::CaseInsensitive);
        const QString rest = at >= 0 ? last.mid(at + ancestor.size()) : QString();
        const QString mapped = lists.FolderTargets.Get(ancestor);
        if (mapped.isEmpty() && !isRoot(ancestor))
            ancestor = AddBackslash(FileSystem::GetParentFolderName(ancestor));
        // The climb ends at the first mapped ancestor or once it reaches "/"; an empty result
        // means no target could be derived.
        if (!mapped.isEmpty() || isRoot(ancestor)) {
            if (!mapped.isEmpty() && !rest.isEmpty())
                target = AddBackslash(mapped) + AddBackslash(rest);
            break;
        }
    }
    return target;
}

QString AskNewTargetFolder(Session &s, const QString &sourceFolder, const QString &foundFile)
{
    SyncLists &lists = s.lists;
    QString target;
    // A base folder chosen earlier in the command is mirrored without asking.
    if (!lists.LastTargetFolder.isEmpty()) {
        target = underBase(lists.LastTargetFolder, sourceFolder);
    } else {
        const QString chosen = AddBackslash(AskTargetFolder(s, sourceFolder, false, foundFile));
        if (!chosen.isEmpty()) {
            target = chosen;
        } else {
            // When the first question gives no folder, a second one (third argument true) asks for
            // a base; it is kept in LastTargetFolder, so later folders of the command are placed
            // under it unasked.
            lists.LastTargetFolder = AddBackslash(AskTargetFolder(s, sourceFolder, true, foundFile));
            if (lists.LastTargetFolder.isEmpty()) {
                s.add.KeepAdding = false;
                return {};
            }
            target = underBase(lists.LastTargetFolder, sourceFolder);
        }
    }
    // A target equal to its source folder stops the command with a message.
    if (SamePath(target, sourceFolder)) {
        s.port->MsgBox(SameFolderText, Msg::Critical, QStringLiteral("Add"));
        s.add.KeepAdding = false;
        return {};
    }
    return target;
}

bool CarriableItem(Session &s, const QString &source, const QString &target)
{
    // When ItemLineReadsBack refuses the pair, the path named is the target if the source reads
    // back alone, else the source.
    if (ItemLineReadsBack(source, target))
        return true;
    if (s.add.PassedOver) {
        s.add.PassedOver(ItemLineReadsBack(source, source) ? target : source, UncarriableNameReason());
        return false;
    }
    // Without a callback the message is shown only while UncarriableNamed is unset; later such
    // files are refused silently.
    if (!s.add.UncarriableNamed) {
        s.add.UncarriableNamed = true;
        s.port->MsgBox((ItemLineReadsBack(source, source) ? target : source) + CR + CR + UncarriableNameReason()
                           + QStringLiteral(" It is not added, nor any other such file of this command."),
                       Msg::Exclamation, QStringLiteral("Add"));
    }
    return false;
}

void AddSourceItem(Session &s, const QString &path, bool singleFile)
{
    SyncLists &lists = s.lists;
    WindowPort &port = *s.port;
    try {
        // An item stays new only while neither its source path nor, checked by targetFree, its
        // target path is listed; an item not new still passes the steps below but is never
        // appended.
        bool isNew = !lists.SourceFiles.Contains(path);
        // Read only for a file that may become an item (a walk meets many
        // that are listed already).
        FileStat source;
        if (isNew) {
            source = s.fs.stat(path);
            // Pipes, sockets and devices are not items; folders are the finder's.
            if (source.exists && !source.isRegular) {
                if (s.add.PassedOver)
                    s.add.PassedOver(path, QStringLiteral("not a regular file"));
                return;
            }
        }
        // Found files and pasted or dropped lists pass duplicates over silently; otherwise a
        // single file gets OK only and a batch OK or Cancel, where Cancel ends the command.
        const bool quiet = s.add.Found || s.add.SilentDuplicates;
        if (!isNew && !quiet) {
            const int answer = port.MsgBox(path + CR + CR + QStringLiteral("This file already exists in source file list !"),
                                           Msg::Exclamation | (singleFile ? Msg::OKOnly : Msg::OKCancel),
                                           QStringLiteral("Add"));
            if (answer == Msg::Cancel) {
                s.add.KeepAdding = false;
                return;
            }
        }
        // LastSourceFolder moves to this file's folder even when the file is listed already.
        lists.LastSourceFolder = FileSystem::GetParentFolderName(path);
        const QString sourceFolder = AddBackslash(lists.LastSourceFolder);
        const QString name = FileSystem::GetFileName(path);
        // A target listed already makes the item no new one; as for a
        // source listed already, Cancel ends the command. False to stop.
        const auto targetFree = [&](const QString &target) {
            if (!isNew || !lists.TargetFiles.Contains(target + name))
                return true;
            isNew = false;
            if (!quiet
                && port.MsgBox(target + name + CR + CR + QStringLiteral("This file already exists in target file list !"),
                               Msg::Exclamation | (singleFile ? Msg::OKOnly : Msg::OKCancel), QString())
                    == Msg::Cancel) {
                s.add.KeepAdding = false;
                return false;
            }
            return true;
        };
        QString target = DeriveTargetFolder(s, sourceFolder);
        if (!target.isEmpty() && !targetFree(target))
            return;
        if (s.run.CancelRequested)
            return;
        // A found file is named (and may be declined) before a folder is
        // asked for it.
        if (isNew && s.add.Found && !acceptFoundEntry(s, path, sourceFolder))
            return;
        if (target.isEmpty() && isNew && s.add.PassedOver) {
            s.add.PassedOver(path, QStringLiteral("no target folder can be derived for its folder"));
            return;
        }
        if (target.isEmpty() && isNew) {
            // A folder answered once keeps its target in ChosenTargets, so later files of that
            // source folder are not asked again.
            target = s.add.ChosenTargets.Get(sourceFolder);
            if (target.isEmpty()) {
                target = AskNewTargetFolder(s, sourceFolder, s.add.Found ? path : QString());
                if (!target.isEmpty())
                    s.add.ChosenTargets.AddIfAbsent(sourceFolder, target);
            }
            if (target.isEmpty() || !targetFree(target))
                return;
        }
        // The last gate: a Cancel, a Skip answer, an item already listed or a name that cannot be
        // carried ends here without a row.
        if (s.run.CancelRequested || s.add.SkipFolderActive || !isNew || !CarriableItem(s, path, target + name))
            return;
        appendItem(s, sourceFolder, target, name, source);
    } catch (const NumberedError &e) {
        // Errors from reading, asking or appending are shown and end only this item; the caller
        // goes on with the next.
        port.MsgBox(e.description(), Msg::Exclamation, QStringLiteral("Add"));
    }
}
