/*
 * Shared helpers and the SyncLists members that reset and query the two lists. Each path sits in a
 * row as two cells, a folder with its trailing separator and a file name. SourcePath and
 * TargetPath join the two cells again, while FindSourceRow matches against them without building
 * the joined text. The append helpers add a whole row at once and set each cell again only when a
 * name holds a tab. DateText formats modification times with the locale's separators and keeps,
 * per thread, those separators and the text of the last minute it formatted. Row 0 of each grid is
 * the header, so items start at row 1.
 */
#include "SyncLists.h"

#include "files/FileSystem.h"
#include "platform/WindowPort.h"

#include <QLocale>

#include <climits>
#include <ctime>

namespace {

// Reserves the summed length first, so the two appends build the path in one allocation.
QString joined(QAnyStringView folder, QAnyStringView file)
{
    QString path;
    path.reserve(folder.size() + file.size());
    AppendText(path, folder);
    AppendText(path, file);
    return path;
}

// The first separator of a date or time format: quoted literals (such as
// "'h'" in "HH 'h' mm") and invisible direction marks do not count.
QChar firstSeparator(const QString &format, QChar fallback)
{
    // Each apostrophe flips the quoted state, so a doubled one counts as nothing. For "HH 'h' mm"
    // every character is a letter, a blank or quoted, so the fallback is returned.
    bool quoted = false;
    for (QChar c : format) {
        if (c == u'\'') {
            quoted = !quoted;
            continue;
        }
        if (quoted || c.isLetter() || c.isSpace() || c.category() == QChar::Other_Format)
            continue;
        return c;
    }
    return fallback;
}

// Writes only the last two decimal digits: 7 gives "07" and 123 gives "23".
void appendTwo(QString &out, int value)
{
    out += QChar(u'0' + (value / 10) % 10);
    out += QChar(u'0' + value % 10);
}

} // namespace

Picture CheckedPicture()
{
    // A static object gives the same address on every call, which is what the identity comparison
    // in ItemChecked relies on.
    static constexpr PictureKey checked{"checked"};
    return &checked;
}

Picture UncheckedPicture()
{
    static constexpr PictureKey unchecked{"unchecked"};
    return &unchecked;
}

// The separator is '/'. An empty text stays empty, so no lone separator is ever produced.
QString AddBackslash(const QString &text)
{
    if (text.isEmpty() || text.endsWith(u'/'))
        return text;
    return text + u'/';
}

QString FolderOf(const QString &path)
{
    return AddBackslash(FileSystem::GetParentFolderName(path));
}

QString DateText(qint64 mtimeSec)
{
    struct Cache
    {
        QLocale locale;
        QChar date;
        QChar time;
        qint64 minute = LLONG_MIN;
        QString text; // shared by every file of the same minute
    };
    // The cache is per thread, so it needs no locking, and it is rebuilt whenever the default
    // locale differs from the one it was built for.
    static thread_local std::optional<Cache> cached;
    const QLocale locale;
    if (!cached || cached->locale != locale) {
        cached = Cache{locale, firstSeparator(locale.dateFormat(QLocale::ShortFormat), u'/'),
                       firstSeparator(locale.timeFormat(QLocale::ShortFormat), u':'), LLONG_MIN, {}};
    }

    time_t seconds = time_t(mtimeSec);
    // Local time can shift by whole minutes only, so the minute since the
    // epoch identifies the text.
    const qint64 minute = seconds >= 0 ? seconds / 60 : (seconds - 59) / 60;
    if (minute == cached->minute)
        return cached->text;
    struct tm tm {};
    localtime_r(&seconds, &tm);
    QString out;
    out.reserve(16);
    // Day, month, four-digit year, then hours and minutes. Hour 9 and minute 5 give "09" +
    // separator + "05", and year 987 is padded to "0987".
    appendTwo(out, tm.tm_mday);
    out += cached->date;
    appendTwo(out, tm.tm_mon + 1);
    out += cached->date;
    out += QString::number(tm.tm_year + 1900).rightJustified(4, u'0');
    out += u' ';
    appendTwo(out, tm.tm_hour);
    out += cached->time;
    appendTwo(out, tm.tm_min);
    // Only the last minute formatted is kept, so files sorted or grouped by time reuse one text.
    cached->minute = minute;
    cached->text = out;
    return out;
}

GridModel::RowCells SourceRowText(const QString &folder, const QString &file, const QString &dateOrStatus)
{
    GridModel::RowCells cells;
    cells[SourceCol::Path] = folder;
    cells[SourceCol::File] = file;
    cells[SourceCol::Date] = dateOrStatus;
    return cells;
}

GridModel::RowCells TargetRowText(const QString &targetFolder, const QString &sourceFolder, const QString &file,
                                  const QString &dateOrStatus)
{
    GridModel::RowCells cells;
    cells[TargetCol::Path] = targetFolder;
    cells[TargetCol::SourcePath] = sourceFolder;
    cells[TargetCol::File] = file;
    cells[TargetCol::Date] = dateOrStatus;
    return cells;
}

void AppendSourceRow(GridModel &g, const QString &folder, const QString &file, const QString &dateOrStatus)
{
    // The new row is the last one, Rows() - 1. Only rows with a tab in a name pay for the extra
    // per-cell writes, and the date cell is rewritten along with them.
    g.AddItem(SourceRowText(folder, file, dateOrStatus));
    if (folder.contains(u'\t') || file.contains(u'\t')) {
        const int r = g.Rows() - 1;
        g.SetTextMatrix(r, SourceCol::Path, folder);
        g.SetTextMatrix(r, SourceCol::File, file);
        g.SetTextMatrix(r, SourceCol::Date, dateOrStatus);
    }
}

void AppendTargetRow(GridModel &g, const QString &targetFolder, const QString &sourceFolder, const QString &file,
                     const QString &dateOrStatus)
{
    g.AddItem(TargetRowText(targetFolder, sourceFolder, file, dateOrStatus));
    if (targetFolder.contains(u'\t') || sourceFolder.contains(u'\t') || file.contains(u'\t')) {
        const int r = g.Rows() - 1;
        g.SetTextMatrix(r, TargetCol::Path, targetFolder);
        g.SetTextMatrix(r, TargetCol::SourcePath, sourceFolder);
        g.SetTextMatrix(r, TargetCol::File, file);
        g.SetTextMatrix(r, TargetCol::Date, dateOrStatus);
    }
}

// Both grids get the same capacity.
SyncLists::SyncLists(int capacity) : SourceGrid(capacity), TargetGrid(capacity)
{
    SourceGrid.setObjectName(QStringLiteral("SourceGrid"));
    TargetGrid.setObjectName(QStringLiteral("TargetGrid"));
}

void SyncLists::CreateSkipSets()
{
    // emplace runs only when a set is absent, so sets that already exist keep their contents.
    if (!SkippedFolders)
        SkippedFolders.emplace();
    if (!AcceptAllFolders)
        AcceptAllFolders.emplace();
}

void SyncLists::ClearSets(WindowPort *port)
{
    // A null port just skips the cursor change. The two skip sets are cleared only if they have
    // been created.
    if (port)
        port->SetBusyCursor(true);
    SourceFiles.Clear();
    SourceFolders.Clear();
    TargetFiles.Clear();
    FolderTargets.Clear();
    DeclinedFiles.Clear();
    if (SkippedFolders)
        SkippedFolders->Clear();
    if (AcceptAllFolders)
        AcceptAllFolders->Clear();
    if (port)
        port->SetBusyCursor(false);
}

void SyncLists::ClearRows()
{
    // One row is kept because row 0 is the header.
    SourceGrid.SetRows(1);
    TargetGrid.SetRows(1);
}

void SyncLists::ClearItemArrays()
{
    ItemEnabled.clear();
    ItemSource.clear();
    ItemTarget.clear();
}

int SyncLists::FindSourceRow(const QString &fullSourcePath) const
{
    const int rows = SourceGrid.Rows();
    for (int r = 1; r < rows; ++r) {
        const QAnyStringView folder = SourceGrid.TextView(r, SourceCol::Path);
        const QAnyStringView file = SourceGrid.TextView(r, SourceCol::File);
        // A row can only match when the lengths add up: for "/a/b.txt" (8), folder "/a/" (3) plus
        // file "b.txt" (5) passes. Splitting the search path at the folder's length then avoids
        // joining the row's cells.
        if (folder.size() + file.size() != fullSourcePath.size())
            continue;
        const QStringView full(fullSourcePath);
        if (QAnyStringView::compare(full.left(folder.size()), folder, Qt::CaseInsensitive) == 0
            && QAnyStringView::compare(full.mid(folder.size()), file, Qt::CaseInsensitive) == 0)
            return r;
    }
    return -1;
}

QString SyncLists::SourcePath(int row) const
{
    return joined(SourceGrid.TextView(row, SourceCol::Path), SourceGrid.TextView(row, SourceCol::File));
}

QString SyncLists::TargetPath(int row) const
{
    return joined(TargetGrid.TextView(row, TargetCol::Path), TargetGrid.TextView(row, TargetCol::File));
}

bool SyncLists::RowCountsMatch(WindowPort &port) const
{
    // Both counts include the header row, so equal item counts give equal Rows().
    if (SourceGrid.Rows() == TargetGrid.Rows())
        return true;
    port.MsgBox(QStringLiteral("Files in Source List not match with Files in Target List."), Msg::Exclamation,
                QStringLiteral("Warning"));
    return false;
}
