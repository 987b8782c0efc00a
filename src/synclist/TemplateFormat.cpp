/*
 * Reads and writes template text files made of an optional [Settings] section of key=value lines
 * and a [Files] section of item lines of the form "flag>source=target". ReadTemplateFile opens a
 * line reader and passes each line to a TemplateReader, which follows the section state and hands
 * each item to a TemplateItems sink. That sink is ListItems when filling SyncLists, or any other
 * implementation. WriteTemplate writes header lines and then one ItemLine per row. Before writing
 * a row it checks that the line parses back to the same paths, using a fresh TemplateReader. The
 * file also builds the names of backup and split files.
 */
#include "TemplateFormat.h"

#include "SyncLists.h"
#include "files/FileSystem.h"
#include "files/NumberedError.h"
#include "settings/ProgramSettings.h"
#include "settings/TextValues.h"
#include "platform/WindowPort.h"

namespace {

const QString SettingsHeader = QStringLiteral("[Settings]");
const QString FilesHeader = QStringLiteral("[Files]");

// Only blanks (code 32) are removed; tabs stay.
QStringView trimBlanks(QStringView text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && text[b] == u' ')
        ++b;
    while (e > b && text[e - 1] == u' ')
        --e;
    return text.mid(b, e - b);
}

// Comparing sizes first skips the case-insensitive comparison for most item lines.
bool isHeader(const QString &line, const QString &header)
{
    return line.size() == header.size() && line.compare(header, Qt::CaseInsensitive) == 0;
}

struct SplitPath
{
    QString folder; // with its trailing separator, or empty
    QString full;
};

// Splits a path into folder (with separator) and file name and rebuilds it.
// Most paths are already in that form; they need no rebuilding.
SplitPath normalisePath(QStringView path, const QString &previousFolder)
{
    SplitPath p;
    const qsizetype slash = path.lastIndexOf(u'/');
    // Clean means a '/' exists, something follows it, and it is not doubled. "/d/f.txt" is clean
    // with folder "/d/". "f.txt", "/d/" and "//f" are rebuilt through FolderOf.
    const bool clean = slash >= 0 && slash + 1 < path.size() && (slash == 0 || path[slash - 1] != u'/');
    if (clean) {
        const QStringView folder = path.left(slash + 1);
        // When the folder equals the previous item's, that QString is reused, so a run of items in
        // one folder shares one buffer through Qt's implicit sharing.
        p.folder = folder == previousFolder ? previousFolder : folder.toString();
        p.full = path.toString();
        return p;
    }
    const QString text = path.toString();
    p.folder = FolderOf(text);
    if (p.folder == previousFolder)
        p.folder = previousFolder;
    p.full = p.folder + FileSystem::GetFileName(text);
    return p;
}

// Items into the arrays and sets of the lists.
class ListItems : public TemplateItems
{
public:
    explicit ListItems(SyncLists &lists) : m_lists(lists) {}

    // The byte estimate is not used here. Both sets are sized for their present count plus the new
    // items.
    void Reserve(int items, qint64) override
    {
        m_lists.SourceFiles.Reserve(m_lists.SourceFiles.Count() + items);
        m_lists.TargetFiles.Reserve(m_lists.TargetFiles.Count() + items);
    }
    bool Add(bool enabled, const QString &source, const QString &target, const QString &sourceFolder) override
    {
        // A duplicate target undoes the source insert, so the two sets and the three item arrays
        // always stay the same length.
        if (!m_lists.SourceFiles.Insert(source))
            return false;
        if (!m_lists.TargetFiles.Insert(target)) {
            m_lists.SourceFiles.Remove(source);
            return false;
        }
        m_lists.ItemEnabled.append(enabled);
        m_lists.ItemSource.append(source);
        m_lists.ItemTarget.append(target);
        // Items come grouped by folder: add each run of one folder once.
        if (sourceFolder != m_lastSourceFolder || m_lists.SourceFolders.Count() == 0)
            m_lists.SourceFolders.Add(sourceFolder);
        // Updated only for added items, so a skipped item does not break a run.
        m_lastSourceFolder = sourceFolder;
        return true;
    }

private:
    SyncLists &m_lists;
    QString m_lastSourceFolder;
};

} // namespace

TemplateReader::TemplateReader(SyncLists &lists, ProgramOptions &options)
    : m_listItems(std::make_unique<ListItems>(lists)), m_items(*m_listItems), m_options(options)
{
}

// The caller's items must outlive the reader.
TemplateReader::TemplateReader(TemplateItems &items, ProgramOptions &options) : m_items(items), m_options(options)
{
}

TemplateReader::~TemplateReader() = default;

TemplateReader::LineResult TemplateReader::HandleLine(const QString &line)
{
    // Only the very first line is checked. It must be one of the two headers, or the file is
    // invalid.
    if (m_first) {
        m_first = false;
        if (!isHeader(line, SettingsHeader) && !isHeader(line, FilesHeader))
            return LineResult::Invalid;
    }
    // The section state is set before the line is read as a setting and cleared after. The header
    // lines themselves hold no '=', so they are read as nothing. In [Files], lines without '=' and
    // lines that are only "=" between blanks are ignored.
    if (isHeader(line, SettingsHeader))
        m_inSettings = true;
    if (m_inSettings)
        readSettingsLine(line);
    if (isHeader(line, FilesHeader))
        m_inSettings = false;
    if (!m_inSettings && line.contains(u'=') && trimBlanks(line) != u"=")
        return readItemLine(line);
    return LineResult::Ok;
}

void TemplateReader::readSettingsLine(const QString &line)
{
    // The value is whatever follows the first '=', trimmed of blanks.
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return;
    struct Key
    {
        const QString &name;
        bool &option;
        std::optional<bool> &own;
    };
    const Key keys[] = {{SettingsKeys::AddNewEntry, m_options.AddNewEntry, m_own.AddNewEntry},
                        {SettingsKeys::PromptIFAdd, m_options.PromptIFAdd, m_own.PromptIFAdd},
                        {SettingsKeys::SortList, m_options.SortList, m_own.SortList}};
    for (const Key &key : keys) {
        // A key matches when its name appears anywhere in the line, letter case ignored. The first
        // three keys set both the program option and the template's own setting. WatchChanges sets
        // only the template's own setting.
        if (line.contains(key.name, Qt::CaseInsensitive)) {
            key.option = TextToBoolean(trimBlanks(QStringView(line).mid(eq + 1)).toString());
            key.own = key.option;
        }
    }
    if (line.contains(SettingsKeys::WatchChanges, Qt::CaseInsensitive))
        m_own.WatchChanges = TextToBoolean(trimBlanks(QStringView(line).mid(eq + 1)).toString());
}

TemplateReader::LineResult TemplateReader::readItemLine(const QString &line)
{
    const QStringView text(line);
    // Only the first '>' and the first '=' count. A source can therefore hold '>' after its flag
    // but never '=', while a target may hold either.
    const qsizetype gt = line.indexOf(u'>');
    const qsizetype eq = line.indexOf(u'=');
    QStringView flag = u"1";
    QStringView source;
    if (gt < 0) {
        // Without a '>' the item is enabled, and the source is everything before the '='. For
        // example "0> /d/a.txt = /e/a.txt" gives flag "0", source "/d/a.txt" and target
        // "/e/a.txt".
        source = trimBlanks(text.left(eq));
    } else {
        if (eq < gt)
            return LineResult::Invalid;
        flag = trimBlanks(text.left(gt));
        source = trimBlanks(text.mid(gt + 1, eq - gt - 1));
    }
    QStringView target = trimBlanks(text.mid(eq + 1));
    // An empty target means the same path as the source.
    if (target.isEmpty())
        target = source;

    // "1" is decided without the text conversion. Any other flag goes through TextToBoolean.
    const bool enabled = flag == u"1" || TextToBoolean(flag.toString());
    const SplitPath src = normalisePath(source, m_lastSourceFolder);
    const SplitPath tgt = normalisePath(target, m_lastTargetFolder);
    // An item whose source or target is listed already is skipped.
    if (!m_items.Add(enabled, src.full, tgt.full, src.folder))
        return LineResult::Ok;
    // Only added items move the remembered folders that normalisePath reuses.
    m_lastSourceFolder = src.folder;
    m_lastTargetFolder = tgt.folder;
    return LineResult::Ok;
}

QString InvalidTemplateText(const QString &path, qint64 line)
{
    return path + QStringLiteral("\r\rIt's not a valid ") + AppTitle + QStringLiteral(" Template (line ")
        + QString::number(line) + QStringLiteral(").");
}

ReadOutcome ReadTemplateFile(FileSystem &fs, const QString &path, SyncLists &lists, ProgramOptions &options,
                             WindowPort &port, const ReadHooks &hooks, TemplateRead *read)
{
    ListItems items(lists);
    // Fills the lists through a ListItems sink and forwards to the general reader.
    return ReadTemplateFile(fs, path, items, options, port, hooks, read);
}

ReadOutcome ReadTemplateFile(FileSystem &fs, const QString &path, TemplateItems &items, ProgramOptions &options,
                             WindowPort &port, const ReadHooks &hooks, TemplateRead *read)
{
    // The caller's record is reset even if the read then throws or returns early.
    if (read)
        *read = TemplateRead();
    const FileStat st = fs.stat(path);
    if (st.exists && st.isDir)
        throw NumberedError(NumberedError::PathFileAccessError, path);
    // An existing empty file is complete without opening it, and *read keeps default settings.
    if (st.exists && st.size == 0)
        return ReadOutcome::Complete;

    const std::unique_ptr<TextReader> in = fs.OpenTextReader(path);
    in->setMaxLineBytes(MaxTemplateLineBytes);
    TemplateReader reader(items, options);
    // Whatever ends the read, the settings read so far are told.
    const auto finish = [&](ReadOutcome outcome) {
        in->close();
        if (read)
            read->settings = reader.settings();
        return outcome;
    };
    // About 60 bytes a line: room for the items without rehashing, up to a
    // million (the size of a file is a guess only).
    items.Reserve(int(std::min<qint64>(st.size / 60, 1 << 20)), st.size);
    QString line;
    qint64 chars = 0;
    qint64 lineNumber = 0;
    for (;;) {
        if (hooks.beforeLine && !hooks.beforeLine())
            return finish(ReadOutcome::Cancelled);
        // The read ends only on a plain end of input. An over-long line still counts as a line, so
        // its number is reported.
        if (!in->readLine(line) && !in->lineTooLong())
            break;
        ++lineNumber;
        if (in->lineTooLong() || reader.HandleLine(line) == TemplateReader::LineResult::Invalid) {
            if (read)
                read->badLine = lineNumber;
            port.MsgBox(InvalidTemplateText(path, lineNumber), Msg::Critical, QStringLiteral("Open"));
            return finish(ReadOutcome::Invalid);
        }
        // Line ends are not counted, so chars stays below the file size, which the progress hook
        // receives along with it.
        chars += line.size();
        if (hooks.afterLine)
            hooks.afterLine(chars, st.size);
    }
    return finish(ReadOutcome::Complete);
}

QStringList TemplateHeaderLines(bool splitMode, const TemplateSettings &own)
{
    // Outside split mode, a template without settings of its own opens straight with [Files].
    // Otherwise only the settings that were set are written, as key=true or key=false.
    if (!splitMode) {
        if (own.empty())
            return {FilesHeader};
        QStringList lines{SettingsHeader};
        const std::pair<const QString &, const std::optional<bool> &> keys[] = {
            {SettingsKeys::AddNewEntry, own.AddNewEntry},
            {SettingsKeys::PromptIFAdd, own.PromptIFAdd},
            {SettingsKeys::SortList, own.SortList},
            {SettingsKeys::WatchChanges, own.WatchChanges}};
        for (const auto &[key, value] : keys) {
            if (value)
                lines << key + (*value ? QStringLiteral("=true") : QStringLiteral("=false"));
        }
        return lines << FilesHeader;
    }
    // Split mode writes fixed settings and ignores `own`, including WatchChanges.
    return {SettingsHeader, QStringLiteral("AddNewEntry=false"), QStringLiteral("PromptIFAdd=false"),
            QStringLiteral("SortList=false"), FilesHeader};
}

QStringList SplitFileHeaderLines()
{
    // Split files fix two settings only; SortList is not among them.
    return {SettingsHeader, QStringLiteral("AddNewEntry=false"), QStringLiteral("PromptIFAdd=false"), FilesHeader};
}

QString ItemLine(bool enabled, const QString &source, const QString &target)
{
    // The flag form is always written. Because the reader ends the flag at the first '>', a '>'
    // inside the source is kept.
    return (enabled ? QStringLiteral("1>") : QStringLiteral("0>")) + source + u'=' + target;
}

namespace {

// Takes the one item a line gives.
class OneItem : public TemplateItems
{
public:
    void Reserve(int, qint64) override {}
    // Counts calls, so the check can see that a line gave exactly one item.
    bool Add(bool, const QString &source, const QString &target, const QString &) override
    {
        m_source = source;
        m_target = target;
        m_count++;
        return true;
    }
    QString m_source, m_target;
    int m_count = 0;
};

} // namespace

bool ItemLineReadsBack(const QString &source, const QString &target)
{
    // The writer ends lines at CR LF, the reader at either alone.
    for (const QString *path : {&source, &target}) {
        if (path->contains(u'\r') || path->contains(u'\n'))
            return false;
    }
    OneItem item;
    ProgramOptions options;
    // A fresh reader with throwaway options reads a [Files] header and then the item line. Any
    // trimming, splitting at a '=' in the source, or path rebuilding shows up as a mismatch. An
    // empty target also fails, because it reads back as the source.
    TemplateReader reader(item, options);
    if (reader.HandleLine(FilesHeader) != TemplateReader::LineResult::Ok
        || reader.HandleLine(ItemLine(true, source, target)) != TemplateReader::LineResult::Ok)
        return false;
    return item.m_count == 1 && item.m_source == source && item.m_target == target;
}

QString UncarriableNameReason()
{
    return QStringLiteral("A template cannot keep this name: it holds a line break, a \"=\" in the source, or a "
                          "blank at the start or end of a path. It would read back as another file.");
}

void WriteTemplate(TextWriter &writer, const SyncLists &lists, bool splitMode,
                   const std::function<void(int row)> &afterRow, const TemplateSettings &own)
{
    for (const QString &line : TemplateHeaderLines(splitMode, own))
        writer.writeLine(line);
    // The count is read again for every row: only rows that exist are
    // written, whatever runs while a row is written.
    for (int r = 1; r < lists.SourceGrid.Rows() && r < lists.TargetGrid.Rows(); ++r) {
        // Each row is checked just before its own line. Rows before a refused one have already
        // been written.
        const QString source = lists.SourcePath(r), target = lists.TargetPath(r);
        if (!ItemLineReadsBack(source, target))
            throw NumberedError::refused(ItemLineReadsBack(source, source) ? target : source, UncarriableNameReason());
        writer.writeLine(ItemLine(lists.ItemChecked(r), source, target));
        if (afterRow)
            afterRow(r);
    }
}

QString BackupFileName(const QString &templatePath)
{
    // The backup sits in the template's folder under its base name with ".bak".
    return FolderOf(templatePath) + FileSystem::GetBaseName(templatePath)
        + QStringLiteral(".bak");
}

QString SplitBaseForTemplate(const QString &templatePath)
{
    // Only a dot in the file name counts: one in a folder name would put the
    // split files outside the template's folder.
    const qsizetype dot = templatePath.lastIndexOf(u'.');
    const qsizetype slash = templatePath.lastIndexOf(u'/');
    // "/a.b/t" has its dot before the last slash, so the whole path is the prefix. "/a/t.syn"
    // gives "/a/t".
    if (dot < 0 || dot < slash)
        return templatePath;
    return templatePath.left(dot);
}

QString SplitBaseForHome(const QString &homeFolder, const QDateTime &now)
{
    QString home = homeFolder;
    // The home folder is made absolute, then the minute-stamp "yyyyMMdd-HHmm-" follows its
    // separator.
    if (!home.startsWith(u'/'))
        home.prepend(u'/');
    return AddBackslash(home) + now.toString(QStringLiteral("yyyyMMdd-HHmm-"));
}

QString SplitFileName(const QString &base, int number)
{
    // Numbers are padded to at least three digits: 7 gives base + "007.syn", while 1234 gives base
    // + "1234.syn".
    return base + QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0')) + QStringLiteral(".syn");
}
