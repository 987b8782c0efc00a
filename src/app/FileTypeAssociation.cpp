/*
 * Registers the template file type for the current user and, when the program runs from an install
 * folder and no working entry exists elsewhere, for the whole machine. RegisterFileType builds the
 * desktop entry and the MIME package and writes each one through replaceFile. replaceFile skips a
 * file whose content is unchanged, and otherwise renames a fresh temporary file over the path. The
 * entry is then merged into mimeapps.list by AddToMimeAppsList. Every path actually replaced is
 * recorded in m_written, which decides which database tools run afterwards. Files are read with
 * readRegularFile, which refuses links and non-regular files, and every failure goes to the error
 * log under one place name.
 */
#include "FileTypeAssociation.h"

#include "AssociationFiles.h"
#include "platform/ErrorLog.h"
#include "files/LogFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString LogPlace = QStringLiteral("Call RegisterFileType");

// An XDG variable counts only when it is set to an absolute path; an empty or relative value falls
// back to the given default.
QString envFolder(const char *name, const QString &fallback)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() || QDir::isRelativePath(value) ? fallback : value;
}

} // namespace

FileTypeAssociation::Places FileTypeAssociation::Places::FromEnvironment(const QString &programPath)
{
    Places p;
    p.programPath = programPath;
    p.userData = envFolder("XDG_DATA_HOME", QDir::homePath() + QStringLiteral("/.local/share"));
    p.userConfig = envFolder("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config"));
    // Empty fields are skipped by the split and relative entries are dropped, so "a::/b" yields
    // only "/b".
    for (const QString &dir : qEnvironmentVariable("XDG_DATA_DIRS").split(u':', Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(dir))
            p.systemDataDirs << dir;
    }
    // With no usable entry the usual defaults apply, so first() below never runs on an empty list.
    if (p.systemDataDirs.isEmpty())
        p.systemDataDirs = QStringList{QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    // Machine-wide files go to the first data folder only; all the folders are searched by
    // registeredElsewhere.
    p.systemData = p.systemDataDirs.first();
    p.installed = LogFiles::IsInstallFolder(QFileInfo(programPath).absolutePath());
    return p;
}

// Example: a path with a space quotes as "/opt/my app/corvel". A path a\b is quoted as "a\\b", and
// the desktop escapes below double each backslash, so the file holds "a\\\\b".
QString FileTypeAssociation::ExecArgument(const QString &programPath)
{
    QString arg = programPath;
    // % begins a field code in an Exec line, so a literal one is doubled; ExecProgram undoes this
    // last.
    arg.replace(u'%', QStringLiteral("%%"));
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool quote = false;
    // Any reserved or control character makes the whole path quoted.
    for (const QChar c : arg)
        quote = quote || reserved.contains(c) || c.unicode() < 0x20;
    if (quote) {
        QString quoted;
        for (const QChar c : arg) {
            // Inside double quotes only these four characters keep a special meaning, so each gets
            // a backslash.
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                quoted += u'\\';
            quoted += c;
        }
        arg = u'"' + quoted + u'"';
    }
    // The desktop entry's own escapes apply on top of the quoting.
    QString value;
    for (const QChar c : arg) {
        switch (c.unicode()) {
        case '\\': value += QStringLiteral("\\\\"); break;
        case '\n': value += QStringLiteral("\\n"); break;
        case '\t': value += QStringLiteral("\\t"); break;
        case '\r': value += QStringLiteral("\\r"); break;
        default: value += c;
        }
    }
    return value;
}

// Undoes ExecArgument in reverse order: first the desktop escapes, then the quoting, then %% back
// to %. A lone trailing backslash is kept as it is.
QString FileTypeAssociation::ExecProgram(const QString &exec)
{
    QString value;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        if (exec[i] != u'\\' || i + 1 == exec.size()) {
            value += exec[i];
            continue;
        }
        switch (exec[++i].unicode()) {
        case 's': value += u' '; break;
        case 'n': value += u'\n'; break;
        case 't': value += u'\t'; break;
        case 'r': value += u'\r'; break;
        default: value += exec[i];
        }
    }
    QString program;
    // A quoted program runs to the next unescaped quote; an unclosed quote takes the rest of the
    // value. For example, "/opt/my app/corvel" %f gives /opt/my app/corvel.
    if (value.startsWith(u'"')) {
        for (qsizetype i = 1; i < value.size() && value[i] != u'"'; ++i) {
            if (value[i] == u'\\' && i + 1 < value.size())
                ++i;
            program += value[i];
        }
    } else {
        // Unquoted, the program is the text before the first space or tab, so arguments such as %f
        // are dropped.
        program = value.section(u' ', 0, 0).section(u'\t', 0, 0);
    }
    return program.replace(QStringLiteral("%%"), QStringLiteral("%"));
}

QByteArray FileTypeAssociation::DesktopEntry(const QString &programPath)
{
    QByteArray text(DesktopEntryTemplate);
    // QByteArray::replace substitutes every occurrence of the placeholder.
    text.replace(QByteArrayLiteral("@CORVEL_EXEC@"), ExecArgument(programPath).toUtf8());
    return text;
}

QByteArray FileTypeAssociation::MimePackage()
{
    return QByteArray(MimePackageText);
}

namespace {

// Any line that is bracketed after trimming counts as a header, so a section ends at the next such
// line.
bool isSectionHeader(const QByteArray &line)
{
    const QByteArray t = line.trimmed();
    return t.startsWith('[') && t.endsWith(']');
}

// Where the lines of `section` are: [begin, end) after its header, or -1.
struct Section
{
    int header = -1;
    int end = -1;
};

// The first exact header match wins (surrounding whitespace is ignored), so a duplicate section
// later in the file is never touched.
Section findSection(const QList<QByteArray> &lines, const QByteArray &name)
{
    Section s;
    for (int i = 0; i < lines.size(); ++i) {
        if (s.header < 0) {
            if (lines[i].trimmed() == '[' + name + ']')
                s.header = i;
        } else if (isSectionHeader(lines[i])) {
            s.end = i;
            break;
        }
    }
    // The last section runs to the end of the file.
    if (s.header >= 0 && s.end < 0)
        s.end = lines.size();
    // Keep blank lines before the next section after the entries.
    while (s.header >= 0 && s.end - 1 > s.header && lines[s.end - 1].trimmed().isEmpty())
        --s.end;
    return s;
}

// Finds the first line of the section whose text before = trims to key. A line without =, or one
// that starts with =, is no key. Returns -1 when the key is absent.
int findKey(const QList<QByteArray> &lines, const Section &s, const QByteArray &key)
{
    for (int i = s.header + 1; i < s.end; ++i) {
        const int eq = lines[i].indexOf('=');
        if (eq > 0 && lines[i].left(eq).trimmed() == key)
            return i;
    }
    return -1;
}

// Callers pass only lines found by findKey, so an = is always present.
QByteArray valueOf(const QByteArray &line)
{
    return line.mid(line.indexOf('=') + 1).trimmed();
}

// Adds `id` to the key's list in the section (creating both as needed);
// with `onlyWhenEmpty` a key that already names something stays.
void addToList(QList<QByteArray> &lines, const QByteArray &section, const QByteArray &key, const QByteArray &id,
               bool onlyWhenEmpty)
{
    Section s = findSection(lines, section);
    if (s.header < 0) {
        // Trailing blank lines are dropped and one blank line separates the new section from the
        // text before it. An empty file gets the section as its first line.
        while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
            lines.removeLast();
        if (!lines.isEmpty())
            lines << QByteArray();
        lines << '[' + section + ']' << key + '=' + id + ';';
        return;
    }
    const int at = findKey(lines, s, key);
    if (at < 0) {
        // Inserted at s.end: after the section's last nonblank line and before the blank lines
        // that findSection left out.
        lines.insert(s.end, key + '=' + id + ';');
        return;
    }
    const QByteArray value = valueOf(lines[at]);
    // The ids are compared trimmed, so "a.desktop; corvel.desktop" already contains
    // corvel.desktop.
    QList<QByteArray> ids = value.split(';');
    for (QByteArray &i : ids)
        i = i.trimmed();
    // Default Applications passes onlyWhenEmpty, so an existing default for the type is kept; an
    // empty value still receives the id.
    if (ids.contains(id) || (onlyWhenEmpty && !value.isEmpty()))
        return;
    // Example: a value of "a.desktop" or "a.desktop;" becomes "a.desktop;corvel.desktop;". Spaces
    // around = are dropped on rewrite.
    lines[at] = key + '=' + value + (value.isEmpty() || value.endsWith(';') ? "" : ";") + id + ';';
}

} // namespace

// The lines are split without the empty piece after a final newline, so a trailing newline does
// not become a blank line.
QByteArray FileTypeAssociation::AddToMimeAppsList(const QByteArray &content, const QString &type, const QString &desktopId)
{
    QList<QByteArray> lines;
    if (!content.isEmpty()) {
        lines = content.split('\n');
        if (content.endsWith('\n'))
            lines.removeLast();
    }
    const QList<QByteArray> before = lines;
    const QByteArray key = type.toUtf8(), id = desktopId.toUtf8();
    addToList(lines, QByteArrayLiteral("Added Associations"), key, id, false);
    addToList(lines, QByteArrayLiteral("Default Applications"), key, id, true);
    // An unchanged list returns the original bytes, which lets replaceFile see equal content and
    // skip the write.
    if (lines == before)
        return content;
    return lines.join('\n') + '\n';
}

// O_NOFOLLOW makes a link at the path fail to open, and that failure is recorded as the error.
// O_NONBLOCK keeps a FIFO from blocking the open. A missing file is no error: exists simply stays
// false.
FileTypeAssociation::Found FileTypeAssociation::readRegularFile(const QString &path, qint64 limit)
{
    Found found;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno != ENOENT)
            found.error = errno;
        return found;
    }
    struct ::stat st;
    found.exists = true;
    if (::fstat(fd, &st) != 0) {
        found.error = errno;
    } else if (!S_ISREG(st.st_mode)) {
        found.error = EISDIR; // a folder or a special file is never replaced
    } else {
        found.size = st.st_size;
        found.mode = st.st_mode & 0777;
        // A file over the limit is sized but not read, so content stays empty while size holds the
        // true size; callers compare the two.
        if (found.size <= limit) {
            found.content.resize(found.size);
            qint64 done = 0;
            // Reads up to the size that fstat reported. EINTR retries, and an early end of file
            // counts as EIO, so a file that shrinks during the read fails.
            while (done < found.size) {
                const ssize_t n = ::read(fd, found.content.data() + done, found.size - done);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    found.error = n < 0 ? errno : EIO;
                    break;
                }
                done += n;
            }
        }
    }
    ::close(fd);
    return found;
}

bool FileTypeAssociation::writeFile(const QString &path, const QByteArray &content)
{
    // At most content.size() bytes are read: a larger file cannot equal content, so it is replaced
    // without being read.
    return replaceFile(path, content, readRegularFile(path, content.size()));
}

bool FileTypeAssociation::replaceFile(const QString &path, const QByteArray &content, const Found &current)
{
    // Equal content needs no write, and the file stays out of m_written, so no database refresh
    // follows for it.
    if (!current.error && current.exists && current.size == content.size() && current.content == content)
        return true;
    // errno is cleared so that a step failing without setting it, such as a zero-byte write, is
    // reported as EIO.
    errno = 0;
    int err = current.error;
    // A read error from current (a link, a folder or a special file) skips writing and goes
    // straight to the log.
    if (!err) {
        // A new file renamed over the path: whatever was planted there in
        // the meantime is replaced, never written through.
        const QString folder = QFileInfo(path).absolutePath();
        // The temporary name sits hidden in the same folder, e.g. ".corvel.desktop.XXXXXX", so the
        // rename stays on one file system.
        QByteArray temp = QFile::encodeName(folder + QStringLiteral("/.") + QFileInfo(path).fileName())
            + QByteArrayLiteral(".XXXXXX");
        const int fd = QDir().mkpath(folder) ? ::mkostemp(temp.data(), O_CLOEXEC) : -1;
        bool done = fd >= 0;
        for (qint64 at = 0; done && at < content.size();) {
            const ssize_t n = ::write(fd, content.constData() + at, content.size() - at);
            if (n < 0 && errno == EINTR)
                continue;
            // A zero-byte write ends the loop as a failure instead of spinning.
            done = n > 0;
            at += done ? n : 0;
        }
        // mkostemp creates the file as 0600, so the old file's permission bits are applied (0644
        // for a new file). fsync runs before rename so the renamed file holds its content.
        done = done && ::fchmod(fd, current.mode) == 0 && ::fsync(fd) == 0;
        err = done ? 0 : (errno ? errno : EIO);
        // A close failure counts only when every step before it succeeded, which keeps the first
        // error.
        if (fd >= 0 && ::close(fd) != 0 && done)
            err = errno ? errno : EIO;
        if (!err && ::rename(temp.constData(), QFile::encodeName(path).constData()) != 0)
            err = errno ? errno : EIO;
        // On failure the temporary file goes away; the path itself is untouched because the rename
        // did not happen.
        if (fd >= 0 && err)
            ::unlink(temp.constData());
        if (!err) {
            m_written << path;
            return true;
        }
    }
    m_log.LogError(LogPlace, QStringLiteral("Trying to save the file ''") + path + QStringLiteral("'' failure."), err);
    return false;
}

// True when any data folder holds our desktop entry whose Desktop Entry group lists our MIME type
// and whose Exec program is an executable file. Entries that are unreadable or larger than 64 KiB
// are ignored.
bool FileTypeAssociation::registeredElsewhere(const QStringList &dataDirs)
{
    for (const QString &dir : dataDirs) {
        const Found entry = readRegularFile(dir + QStringLiteral("/applications/") + DesktopId, 64 * 1024);
        if (entry.error || !entry.exists || entry.content.size() != entry.size)
            continue;
        bool inMain = false, forType = false;
        QString program;
        for (const QByteArray &raw : entry.content.split('\n')) {
            const QByteArray line = raw.trimmed();
            // Only keys inside the Desktop Entry group count; a later group, such as an action,
            // resets inMain.
            if (line.startsWith('['))
                inMain = line == "[Desktop Entry]";
            else if (inMain && line.startsWith("Exec="))
                program = ExecProgram(QString::fromUtf8(line.mid(5)));
            else if (inMain && line.startsWith("MimeType="))
                forType = line.mid(9).split(';').contains(MimeType.toUtf8());
        }
        // A bare name is looked up in PATH. A name containing a slash is taken as a path and
        // checked where it points.
        if (!program.isEmpty() && !program.contains(u'/'))
            program = QStandardPaths::findExecutable(program);
        const QFileInfo info(program);
        if (forType && !program.isEmpty() && info.isFile() && info.isExecutable())
            return true;
    }
    return false;
}

// A tool that is not installed counts as success. Its output is discarded and it has 60 seconds to
// finish.
bool FileTypeAssociation::refresh(const QString &tool, const QString &folder)
{
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty())
        return true;
    QProcess p;
    // Its notes (folders outside the search path) are no failure.
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(program, {folder});
    if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return true;
    // Still running after the timeout: it is killed and reaped so that no process is left behind.
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
    }
    m_log.LogError(LogPlace, QStringLiteral("Trying to run ''") + tool + u' ' + folder + QStringLiteral("'' failure."),
                   p.exitCode());
    return false;
}

bool FileTypeAssociation::RegisterFileType(const Places &places)
{
    // m_written is cleared for each call because the refresh decisions below read it.
    m_written.clear();
    // A path that is not text cannot stand in a desktop entry.
    if (places.programPath.contains(QChar::ReplacementCharacter)) {
        m_log.LogError(LogPlace,
                       QStringLiteral("Trying to name ''") + places.programPath
                           + QStringLiteral("'' in a desktop entry failure."),
                       EILSEQ);
        return false;
    }
    const QString mimePackage = QStringLiteral("/mime/packages/") + MimePackageName;
    const QString desktopEntry = QStringLiteral("/applications/") + DesktopId;
    const QByteArray entry = DesktopEntry(places.programPath);
    const QString mimeApps = places.userConfig + QStringLiteral("/mimeapps.list");

    // Machine-wide first, then the user's own. A program installed for
    // everyone owns the machine-wide association: another copy started by
    // an administrator would shadow it, and be left behind when it goes.
    const bool machineWide = places.installed && !registeredElsewhere(places.systemDataDirs);
    // Short-circuit order: the machine-wide files, then the user's MIME package, then the user's
    // desktop entry. The first failed write skips the rest, mimeapps.list included. When not
    // machine-wide, the first clause is true.
    bool ok = (!machineWide
               || (writeFile(places.systemData + mimePackage, MimePackage())
                   && writeFile(places.systemData + desktopEntry, entry)))
        && writeFile(places.userData + mimePackage, MimePackage())
        && writeFile(places.userData + desktopEntry, entry);
    if (ok) {
        // The user's other associations stay as they are: a list that
        // cannot be read is not replaced.
        const Found current = readRegularFile(mimeApps, MaxMimeAppsList);
        // A list over 1 MiB is sized but not read; rewriting it from the empty content would lose
        // the user's associations, so the call fails with EFBIG instead.
        if (!current.error && current.size > MaxMimeAppsList) {
            m_log.LogError(LogPlace, QStringLiteral("Trying to read the file ''") + mimeApps + QStringLiteral("'' failure."),
                           EFBIG);
            ok = false;
        } else {
            // current is passed on so that replaceFile reuses this read; a read error, such as a
            // link, fails there and is logged.
            ok = replaceFile(mimeApps, AddToMimeAppsList(current.content, MimeType, DesktopId), current);
        }
    }

    // The databases of what was written, also after a failure later on:
    // the next start finds those files in place and would not refresh them.
    for (const QString &data : {places.systemData, places.userData}) {
        // Only replaced files trigger a refresh. Because ok comes second in each &&, every refresh
        // still runs after an earlier failure.
        if (m_written.contains(data + mimePackage))
            ok = refresh(QStringLiteral("update-mime-database"), data + QStringLiteral("/mime")) && ok;
        if (m_written.contains(data + desktopEntry))
            ok = refresh(QStringLiteral("update-desktop-database"), data + QStringLiteral("/applications")) && ok;
    }
    return ok;
}
