#include "BatchTemplates.h"

#include "ConsolePort.h"
#include "files/NumberedError.h"
#include "synclist/BuildLists.h"
#include "synclist/Finder.h"
#include "synclist/Session.h"
#include "synclist/TemplateFormat.h"
#include "template/ItemArray.h"
#include "template/TemplateDocument.h"

#include <QDir>
#include <QSet>

namespace {

QString absoluteFolder(const QString &folder)
{
    return AddBackslash(QDir::cleanPath(QDir::current().absoluteFilePath(folder)));
}

} // namespace

bool CollectFolderItems(Session &s, const QStringList &folders)
{
    s.add.BeginCommand();
    for (qsizetype k = 0; k + 1 < folders.size(); k += 2) {
        const QString source = absoluteFolder(folders[k]), target = absoluteFolder(folders[k + 1]);
        if (!s.fs.stat(source).isDir) {
            ErrorLine(folders[k] + QStringLiteral(": not a folder."));
            return false;
        }
        if (SamePath(source, target)) {
            ErrorLine(folders[k] + QStringLiteral(": a folder cannot be its own target."));
            return false;
        }
        // Every file below the source folder finds its target from here.
        s.lists.FolderTargets.AddIfAbsent(source, target);
    }
    for (qsizetype k = 0; k + 1 < folders.size() && !s.run.Closing; k += 2)
        AddFolder(s, absoluteFolder(folders[k]));
    return true;
}

void ItemsFromLists(const Session &s, ItemArray &items)
{
    const SyncLists &lists = s.lists;
    const int count = lists.ItemCount();
    items.Reserve(count, 0);
    for (int row = 1; row <= count; ++row) {
        const QString source = lists.SourcePath(row);
        items.Add(lists.ItemChecked(row), source, lists.TargetPath(row), FolderOf(source));
    }
}

bool AddNewEntries(Session &s, const QString &path, bool save, std::vector<PathPair> &added)
{
    // The options that decide were read with the template already; the
    // read below must not change them.
    const ProgramOptions options = s.options;
    TemplateRead read;
    try {
        if (ReadTemplateFile(s.fs, path, s.lists, s.options, *s.port, {}, &read) != ReadOutcome::Complete)
            return false;
    } catch (const NumberedError &e) {
        ErrorLine(path + QStringLiteral(": ") + e.description());
        return false;
    }
    s.options = options;
    s.options.AddNewEntry = true;
    s.options.PromptIFAdd = false; // nobody to ask: every file found is added
    s.document.CurrentTemplatePath = path;
    s.document.Settings = read.settings;
    QSet<QString> listed;
    for (qsizetype i = 0; i < s.lists.ItemSource.size(); ++i)
        listed.insert(s.lists.ItemSource[i]);
    // The statuses the build paints are not looked at: the record is read
    // for the run, once its items are known.
    SyncState *const state = std::exchange(s.state, nullptr);
    const bool built = BuildListsFromTemplate(s);
    s.state = state;
    if (!built || s.run.CancelRequested)
        return false;
    const int count = s.lists.ItemCount();
    for (int row = 1; row <= count; ++row) {
        const QString source = s.lists.SourcePath(row);
        if (!listed.contains(source))
            added.emplace_back(source, s.lists.TargetPath(row));
    }
    // The lists were built anew: they differ from the file only by what was
    // added, which is saved now or, in a dry run, never.
    s.document.Modified = false;
    if (!save || added.empty())
        return true;
    return SaveTemplate(s, false);
}
