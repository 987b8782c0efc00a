#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "settings/ProgramSettings.h"

class FileSystem;
class SyncLists;
class TextWriter;
class WindowPort;

// Where a reader puts the items it reads.
class TemplateItems
{
public:
    virtual ~TemplateItems() = default;
    // Room for about `items` more items of `bytes` path bytes in all.
    virtual void Reserve(int items, qint64 bytes) = 0;
    // Adds an item unless its source or its target is listed already
    // (letter case ignored); false when it was skipped. `sourceFolder` is
    // the source's folder with its separator.
    virtual bool Add(bool enabled, const QString &source, const QString &target, const QString &sourceFolder) = 0;
};

// Reads template lines one at a time into the items (the item arrays and
// sets of the lists), and the settings section into the options.
class TemplateReader
{
public:
    enum class LineResult { Ok, Invalid };

    TemplateReader(SyncLists &lists, ProgramOptions &options);
    TemplateReader(TemplateItems &items, ProgramOptions &options);
    ~TemplateReader();

    // Handles the next line of the file; Invalid means the file is invalid
    // from this line on and nothing further may be read.
    LineResult HandleLine(const QString &line);
    // The settings the lines read so far set.
    const TemplateSettings &settings() const { return m_own; }

private:
    void readSettingsLine(const QString &line);
    LineResult readItemLine(const QString &line);

    std::unique_ptr<TemplateItems> m_listItems; // when reading into lists
    TemplateItems &m_items;
    ProgramOptions &m_options;
    TemplateSettings m_own;
    bool m_first = true;
    bool m_inSettings = false;
    QString m_lastSourceFolder;
    QString m_lastTargetFolder;
};

enum class ReadOutcome { Complete, Invalid, Cancelled };

// Hooks of a read loop: `beforeLine` runs before each line is read and
// stops the read (Cancelled) by returning false; `afterLine` gets the
// characters read so far (line ends not counted).
struct ReadHooks
{
    std::function<bool()> beforeLine;
    std::function<void(qint64 charsRead, qint64 fileSize)> afterLine;
};

// What a read found besides the items.
struct TemplateRead
{
    // The line (from 1) of an invalid file from which nothing was read.
    qint64 badLine = 0;
    // The template's own settings.
    TemplateSettings settings;
};

// Reads a whole template file; its settings go into `options` too. An
// invalid file shows its message through the port and keeps the items
// before the bad line. Unreadable files throw NumberedError.
ReadOutcome ReadTemplateFile(FileSystem &fs, const QString &path, SyncLists &lists, ProgramOptions &options,
                             WindowPort &port, const ReadHooks &hooks = {}, TemplateRead *read = nullptr);
ReadOutcome ReadTemplateFile(FileSystem &fs, const QString &path, TemplateItems &items, ProgramOptions &options,
                             WindowPort &port, const ReadHooks &hooks = {}, TemplateRead *read = nullptr);

// A line longer than any two paths can be makes a template invalid.
inline constexpr qsizetype MaxTemplateLineBytes = 64 * 1024;

// Message of an invalid template: the file, and the line (from 1) that
// cannot be read.
QString InvalidTemplateText(const QString &path, qint64 line);

// --- Writing ---------------------------------------------------------------

// The lines in front of the items of a saved template: the fixed settings
// of split mode, else the template's own settings, if any.
QStringList TemplateHeaderLines(bool splitMode, const TemplateSettings &own = {});
// The opening lines of a split template file.
QStringList SplitFileHeaderLines();
QString ItemLine(bool enabled, const QString &source, const QString &target);
// Whether the item's line reads back as this very source and target: a
// line break, a "=" in the source or a blank at either end of a path would
// change what the line says.
bool ItemLineReadsBack(const QString &source, const QString &target);
// Why such an item cannot be in a template.
QString UncarriableNameReason();

// Writes the lists as a template, with its own settings. `afterRow` runs
// after each item row with the row number. An item that would not read back
// the same is refused (NumberedError naming it) before anything of it is
// written.
void WriteTemplate(TextWriter &writer, const SyncLists &lists, bool splitMode,
                   const std::function<void(int row)> &afterRow = {}, const TemplateSettings &own = {});

// --- Names of related files ---------------------------------------------------

QString BackupFileName(const QString &templatePath);
// Prefix of split file names for a template: its path up to the dot of its
// extension.
QString SplitBaseForTemplate(const QString &templatePath);
// Prefix of split file names when no template path is set.
QString SplitBaseForHome(const QString &homeFolder, const QDateTime &now);
QString SplitFileName(const QString &base, int number);
