/*
 * Runs the popup-menu commands on the file behind a selected list item: boxes that show its size,
 * last-modified time, attributes or its drive's free space, opening it or its folder through the
 * shell, and moving selected files to the trash. Each information command goes through chosenItem,
 * which picks the list and row, and then showFileInfo, which builds the path and turns a
 * NumberedError from the file system into a critical box. The open and delete commands set the
 * busy cursor around their work and clear it before any message appears. DeleteFiles turns Exit,
 * the sync menu and Start back on at its end on every path.
 */
#include "FileCommands.h"

#include "files/NumberedError.h"
#include "platform/ShellService.h"
#include "platform/WindowPort.h"
#include "synclist/ItemStatus.h"
#include "synclist/ListCommands.h"
#include "synclist/Session.h"

#include <QRegularExpression>

#include <functional>

// Works on a copy of the locale, so the group separator can be forced on without changing the
// caller's locale; 1200000 in an English locale gives "1,200,000".
QString SizeText(qint64 bytes, const QLocale &locale)
{
    QLocale l = locale;
    // Clearing the OmitGroupSeparator bit makes separators appear even for a locale whose options
    // leave them out.
    l.setNumberOptions(l.numberOptions() & ~QLocale::OmitGroupSeparator);
    return l.toString(bytes);
}

QString TwoDecimalsText(double value, const QLocale &locale)
{
    QLocale l = locale;
    l.setNumberOptions(l.numberOptions() & ~QLocale::OmitGroupSeparator);
    // Format 'f' with precision 2 always writes two decimals, so 1234.5 gives "1,234.50" in an
    // English locale.
    return l.toString(value, 'f', 2);
}

QString GeneralDateText(const QDateTime &time, const QLocale &locale)
{
    // The long time form carries seconds; its time zone is left out.
    static const QRegularExpression zone(QStringLiteral("(?<![A-Za-z'])t+(?![A-Za-z'])"));
    // Each run of t letters that is not part of a longer letter run or next to a quote is replaced
    // by a space, and simplified() then collapses the doubled spaces, so "h:mm:ss AP t" becomes
    // "h:mm:ss AP".
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.replace(zone, QStringLiteral(" "));
    return locale.toString(time.date(), QLocale::ShortFormat) + u' '
        + locale.toString(time.time(), format.simplified());
}

// Words are appended in the table's fixed order, each with a trailing dash, and the last dash is
// chopped off. ReadOnly|Hidden gives "ReadOnly-Hidden". Bits outside the table are ignored, so 0
// or only unknown bits give "Normal".
QString AttributeWords(int attributes)
{
    static const std::pair<int, const char *> words[] = {{FileStat::Archive, "Archive-"},
                                                         {FileStat::ReadOnly, "ReadOnly-"},
                                                         {FileStat::System, "System-"},
                                                         {FileStat::Hidden, "Hidden-"},
                                                         {FileStat::Directory, "Directory-"}};
    QString text;
    for (const auto &[bit, word] : words)
        if (attributes & bit)
            text += QLatin1String(word);
    return text.isEmpty() ? QStringLiteral("Normal") : text.chopped(1);
}

QString FreeSpaceText(const QString &drive, qint64 bytes, const QLocale &locale)
{
    // Binary units: 1073741824 bytes give 1024.00 MB and 1.00 GB.
    const double mb = double(bytes) / 1024 / 1024;
    const double gb = mb / 1024;
    // Lines of the box text are separated by \r; each size unit gets its own line.
    return QStringLiteral("Drive: ''") + drive + QStringLiteral("''\r\rFree space:\r") + SizeText(bytes, locale)
        + QStringLiteral(" byte") + QString(16, u' ') + u'\r' + TwoDecimalsText(mb, locale) + QStringLiteral(" MB\r")
        + TwoDecimalsText(gb, locale) + QStringLiteral(" GB");
}

QString ItemFilePath(const Session &s, int list, int row)
{
    // List 0 means the source list, and any other value means the target list.
    return list == 0 ? s.lists.SourcePath(row) : s.lists.TargetPath(row);
}

namespace {

const GridModel &gridOf(const Session &s, int list)
{
    return list == 0 ? s.lists.SourceGrid : s.lists.TargetGrid;
}

// The chosen list's selected item, after the box's selection prompt when
// no list applies; -1 for the list when there is nothing to show.
std::pair<int, int> chosenItem(Session &s, const QString &prompt, const QString &title)
{
    // A negative list means no list applies. The prompt box shows only when a prompt text is
    // given, so OpenItemFile, which passes an empty prompt, simply returns.
    const int list = CommandList(s);
    if (list < 0) {
        if (!prompt.isEmpty())
            s.port->MsgBox(prompt, Msg::Information, title);
        return {-1, 0};
    }
    const GridModel &g = gridOf(s, list);
    // Row 0 is the header: a grid holding only it has no items, and a selection on it names no
    // file.
    if (g.Rows() == 1 || g.RowSel() == 0)
        return {-1, 0};
    return {list, g.RowSel()};
}

const QString FilePrompt = QStringLiteral("Select a file item to get.");

// One information box about the selected item's file: `line` gives the
// box's last line; a file that cannot be read shows its error instead.
void showFileInfo(Session &s, const QString &title, const std::function<QString(const QString &path)> &line)
{
    // The prompt is shown under the command's own title when no list is chosen.
    const auto [list, row] = chosenItem(s, FilePrompt, title);
    if (list < 0)
        return;
    const QString path = ItemFilePath(s, list, row);
    QString text;
    // The file system calls inside `line` may throw NumberedError; the error's description then
    // replaces the whole info text in a critical box.
    try {
        text = line(path);
    } catch (const NumberedError &e) {
        s.port->MsgBox(path + QStringLiteral("\r\r") + e.description(), Msg::Critical, title);
        return;
    }
    s.port->MsgBox(QStringLiteral("File: ") + path + QStringLiteral("\r\r") + text, Msg::Information, title);
}

} // namespace

void ShowFileSize(Session &s)
{
    // SizeText uses the default locale here, so grouping follows the user's settings.
    showFileInfo(s, QStringLiteral("File Size"), [&s](const QString &path) {
        return QStringLiteral("Size: ") + SizeText(s.fs.GetFile(path).size) + QStringLiteral(" byte");
    });
}

void ShowFileDate(Session &s)
{
    showFileInfo(s, QStringLiteral("Last modified date/time"), [&s](const QString &path) {
        return QStringLiteral("Last modified: ") + GeneralDateText(s.fs.GetFile(path).lastModified());
    });
}

void ShowFileAttributes(Session &s)
{
    showFileInfo(s, QStringLiteral("File Attributes"), [&s](const QString &path) {
        return QStringLiteral("Attributes: ") + AttributeWords(s.fs.GetAttributes(path));
    });
}

void ShowFreeSpace(Session &s)
{
    const QString title = QStringLiteral("Free space");
    const auto [list, row] = chosenItem(s, QStringLiteral("Select a drive item to get."), title);
    if (list < 0)
        return;
    // Free space is asked of the folder in the row's Path column, not of the file path; the column
    // index differs between the two grids.
    const QString folder = gridOf(s, list).TextMatrix(row, list == 0 ? int(SourceCol::Path) : int(TargetCol::Path));
    try {
        // MountPoint and FreeSpace are both inside the try, so a failure in either shows only the
        // error's description.
        const QString drive = s.fs.MountPoint(folder);
        s.port->MsgBox(FreeSpaceText(drive, s.fs.FreeSpace(folder)), Msg::Information, title);
    } catch (const NumberedError &e) {
        s.port->MsgBox(e.description(), Msg::Critical, title);
    }
}

QString ShellOpen(Session &s, ShellService &shell, const QString &path)
{
    // The raw code is stored in the session before it is turned into text, so it can still be read
    // after the box has closed.
    s.run.LastShellResult = shell.OpenLocal(path);
    return ShellResultText(s.run.LastShellResult);
}

void OpenItemFile(Session &s, ShellService &shell, bool openFolder)
{
    const auto [list, row] = chosenItem(s, QString(), QString());
    if (list < 0)
        return;
    const QString path = ItemFilePath(s, list, row);
    WindowPort &port = *s.port;
    // The pointer is back to normal before any message shows.
    port.SetBusyCursor(true);
    // For Open Folder the parent folder is checked first, so a missing folder gets its own message
    // instead of a shell failure.
    if (openFolder) {
        const QString folder = AddBackslash(FileSystem::GetParentFolderName(path));
        if (!s.fs.FolderExists(folder)) {
            port.SetBusyCursor(false);
            port.MsgBox(folder + QStringLiteral("\r\rPath not found."), Msg::Exclamation, QStringLiteral("Open Folder"));
            return;
        }
        // The cursor is reset after the shell call returns and before any failure box appears.
        const QString failure = ShellOpen(s, shell, folder);
        port.SetBusyCursor(false);
        if (!failure.isEmpty())
            port.MsgBox(folder + QStringLiteral("\r\r") + failure, Msg::Exclamation, QStringLiteral("Open Folder"));
        return;
    }
    // Execute File checks the file itself and reports a missing one as critical, where Open Folder
    // uses an exclamation.
    if (!s.fs.FileExists(path)) {
        port.SetBusyCursor(false);
        port.MsgBox(path + QStringLiteral("\r\rFile not found."), Msg::Critical, QStringLiteral("Execute File"));
        return;
    }
    const QString failure = ShellOpen(s, shell, path);
    port.SetBusyCursor(false);
    if (!failure.isEmpty())
        port.MsgBox(QStringLiteral("File: \"") + FileSystem::GetFileName(path) + QStringLiteral("\"\r\r") + failure,
                    Msg::Exclamation, QStringLiteral("Execute File"));
}

// Two guards come before the range prompt: the source grid must hold items with a non-header
// selection, and RowCountsMatch, given the port, must pass.
void DeleteFilesCommand(Session &s)
{
    const GridModel &g1 = s.lists.SourceGrid;
    if (g1.Rows() <= 1 || g1.RowSel() == 0)
        return;
    if (!s.lists.RowCountsMatch(*s.port))
        return;
    const SelectedRange range = GetSelectedRange(s, Msg::Information, QStringLiteral("Select file(s) you want to delete."),
                                                 QStringLiteral("Delete File(s)"));
    if (!range.found)
        return;
    s.port->SetBusyCursor(true);
    DeleteFiles(s, range.first, range.last);
    s.port->SetBusyCursor(false);
    // CancelRequested is cleared afterwards, so a cancel during the deletion loop does not carry
    // into the next command.
    s.run.CancelRequested = false;
}

namespace {

// The file of a row in its long form when it exists; folders do not count.
bool existingFile(Session &s, QString &path)
{
    // NormalizeLongPath rewrites `path` in place, and a false result ends the check; callers then
    // send the rewritten path to the trash.
    return s.fs.NormalizeLongPath(path) && s.fs.FileExists(path);
}

const QString TrashFailed = QStringLiteral("The file could not be moved to the trash.");

} // namespace

void DeleteFiles(Session &s, int first, int last)
{
    WindowPort &port = *s.port;
    // Passing -1 for last makes a one-row range, so the single-file branch is taken.
    if (last == -1)
        last = first;
    // PopupSource "S" selects the source list and "T" the target list. Any other value gives -1,
    // no branch below runs, and only the final re-enabling happens.
    const int list = s.events.PopupSource == u"S" ? 0 : s.events.PopupSource == u"T" ? 1 : -1;
    const QString which = list == 0 ? QStringLiteral("Source") : QStringLiteral("Target");
    // DefaultButton2 makes the second button, No, the default of the Yes/No question.
    const int ask = Msg::Question | Msg::YesNo | Msg::DefaultButton2;

    if (first == last) {
        if (list >= 0) {
            const QString path = ItemFilePath(s, list, first);
            const int answer = port.MsgBox(QStringLiteral("Filename: ") + path
                                               + QStringLiteral("\r\rAre you sure you want to delete selected ") + which
                                               + QStringLiteral(" File ?"),
                                           ask, QStringLiteral("Delete File"));
            if (answer == Msg::Yes) {
                QString target = path;
                if (!existingFile(s, target)) {
                    port.MsgBox(path + QStringLiteral("\r\rFile not found."), Msg::Critical, QStringLiteral("Delete File"));
                } else {
                    // The long-form path goes to the trash while the messages show the row's path.
                    // The row is refreshed whether or not the trash call succeeded.
                    const bool trashed = s.fs.RecycleFiles({target});
                    UpdateItemStatus(s, first);
                    if (!trashed)
                        port.MsgBox(path + QStringLiteral("\r\r") + TrashFailed, Msg::Exclamation,
                                    QStringLiteral("Delete File"));
                }
            }
        }
    } else if (list >= 0) {
        const int answer = port.MsgBox(QStringLiteral("Are you sure you want to delete all selected ") + which
                                           + QStringLiteral(" Files ?"),
                                       ask, QStringLiteral("Delete File(s)"));
        if (answer == Msg::Yes) {
            // Exit, the sync menu and Start stay off during the loop, because Yield lets other
            // window events run.
            port.SetExitEnabled(false);
            port.EnableSyncMenu(false);
            s.EnableStart(false);
            QStringList paths;
            // Rows are walked from last to first. A cancel stops the collecting, and the files
            // already collected are still trashed in one call.
            for (int row = last; row >= first; --row) {
                port.Yield();
                if (s.run.CancelRequested)
                    break;
                QString path = ItemFilePath(s, list, row);
                if (existingFile(s, path))
                    paths << path;
            }
            if (paths.isEmpty()) {
                port.MsgBox(QStringLiteral("No File found."), Msg::Critical, QStringLiteral("Delete File"));
            } else {
                // Rows are refreshed also after a partial failure: some
                // files may have gone.
                const bool trashed = s.fs.RecycleFiles(paths);
                RefreshItems(s, first, last, true);
                if (!trashed)
                    port.MsgBox(QStringLiteral("Some of the files could not be moved to the trash."), Msg::Exclamation,
                                QStringLiteral("Delete File(s)"));
            }
        }
    }
    // Focus returns to list 0 and the controls are enabled on every path, including a No answer or
    // an unknown PopupSource.
    port.FocusList(0);
    port.SetExitEnabled(true);
    port.EnableSyncMenu(true);
    s.EnableStart(true);
}
