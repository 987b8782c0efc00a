#pragma once

#include "KeyedSet.h"
#include "grid/GridModel.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class WindowPort;

// The add commands refuse at this many Source List rows.
inline constexpr int MaxGridRows = 58300;

// Texts of three and two tab characters, for appending list rows.
inline const QString ThreeTabs = QStringLiteral("\t\t\t");
inline const QString TwoTabs = QStringLiteral("\t\t");

// Columns of the Source List (SourceGrid).
namespace SourceCol {
enum { Hidden = 0, Check = 1, Status = 2, Path = 3, File = 4, Date = 5 };
}
// Columns of the Target List (TargetGrid). SourcePath is a hidden copy of the
// source folder, so both lists sort by the same keys.
namespace TargetCol {
enum { Hidden = 0, Status = 1, Path = 2, SourcePath = 3, File = 4, Date = 5 };
}

// The check-box pictures (the window draws them 14 x 14); items are enabled
// exactly when their check cell holds CheckedPicture (compared by identity).
Picture CheckedPicture();
Picture UncheckedPicture();

// Appends one separator to a non-empty text that lacks one at its end.
QString AddBackslash(const QString &text);
// Paths compare as text without regard to letter case.
inline bool SamePath(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
// The folder of a full path as the lists carry it: with its separator, or
// empty for a bare file name.
QString FolderOf(const QString &path);

// A last-modified time as "dd/mm/yyyy hh:mm" with the user's locale
// separators in place of "/" and ":".
QString DateText(qint64 mtimeSec);

// The cells of a new Source List or Target List row. Names go in whole,
// never joined with tabs, since a file name may hold a tab.
GridModel::RowCells SourceRowText(const QString &folder, const QString &file, const QString &dateOrStatus);
GridModel::RowCells TargetRowText(const QString &targetFolder, const QString &sourceFolder, const QString &file,
                                  const QString &dateOrStatus);

// Append a row to a list. Names may hold tab characters, which would split
// the row text into other cells: such cells are then set one by one.
void AppendSourceRow(GridModel &g, const QString &folder, const QString &file, const QString &dateOrStatus);
void AppendTargetRow(GridModel &g, const QString &targetFolder, const QString &sourceFolder, const QString &file,
                     const QString &dateOrStatus);

// The items of the open template: the two lists (the grid cells are the
// record of each item), the keyed sets beside them and the per-item arrays
// of a template read.
class SyncLists
{
public:
    explicit SyncLists(int capacity = MaxGridRows);

    GridModel SourceGrid; // Source List
    GridModel TargetGrid; // Target List

    KeyedSet SourceFiles;
    KeyedSet SourceFolders;
    KeyedSet TargetFiles;
    FolderMap FolderTargets;
    KeyedSet DeclinedFiles;
    // Only while the AllowSkip option is on.
    std::optional<KeyedSet> SkippedFolders;
    std::optional<KeyedSet> AcceptAllFolders;

    QList<bool> ItemEnabled;
    TextList ItemSource;
    TextList ItemTarget;

    QString LastSourceFolder;
    QString LastTargetFolder;

    void CreateSkipSets();
    // Empties every set; the pointer shows the hourglass meanwhile.
    void ClearSets(WindowPort *port = nullptr);
    // Both lists back to their header row.
    void ClearRows();
    void ClearItemArrays();

    bool ExistSourcePath(const QString &folder) const { return SourceFolders.Contains(folder); }
    // First row whose source path equals `fullSourcePath` (letter case
    // ignored), or -1.
    int FindSourceRow(const QString &fullSourcePath) const;
    QString SourcePath(int row) const;
    QString TargetPath(int row) const;
    bool ItemChecked(int row) const { return SourceGrid.PictureAt(row, SourceCol::Check) == CheckedPicture(); }
    int ItemCount() const { return SourceGrid.Rows() - 1; }

    // False, after the warning box, when the two lists differ in length.
    bool RowCountsMatch(WindowPort &port) const;
};
