/*
 * Opens a target with the desktop's default application, after checking by the freedesktop rules
 * that some application is registered for its MIME type. Open sends URLs with a non-file scheme
 * straight to QDesktopServices and local paths to OpenLocal. OpenLocal stats the path, maps
 * failures to ShellResult codes, types special files without reading them, and collects the type,
 * its aliases and its ancestors. HasAssociation gathers every type named in mimeapps.list,
 * defaults.list, mimeinfo.cache and the .desktop entries of the XDG folders and matches that list
 * against them; only on a match is the file URL opened.
 */
#include "DesktopShell.h"

#include "files/FileSystem.h"
#include "files/PathCodec.h"

#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList searchPath(const char *homeVar, const QString &homeDefault, const char *dirsVar, const QString &dirsDefault)
{
    // An unset or empty home variable falls back to the home folder plus the default, such as
    // $HOME/.config; the home folder always comes first in the list.
    QString home = qEnvironmentVariable(homeVar);
    if (home.isEmpty())
        home = QDir::homePath() + homeDefault;
    QString dirs = qEnvironmentVariable(dirsVar);
    if (dirs.isEmpty())
        dirs = dirsDefault;
    QStringList out{home};
    // The folder variable is colon-separated; empty parts from "::" or a trailing colon are
    // skipped.
    for (const QString &d : dirs.split(u':', Qt::SkipEmptyParts))
        out << d;
    return out;
}

// The entries of one [section] of a desktop-style list file whose keys are
// MIME types: key -> the value's non-empty ';'-separated parts.
void readSection(const QString &file, const QString &section, QSet<QString> &types)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    bool inSection = false;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            // Every header resets the state, so a repeated section of the same name is read again
            // and all other sections are skipped.
            inSection = line == u'[' + section + u']';
            continue;
        }
        if (!inSection)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        // Blank lines and lines with no key before '=' are ignored.
        if (eq <= 0)
            continue;
        const QStringList apps = line.mid(eq + 1).split(u';', Qt::SkipEmptyParts);
        // A key whose value lists no application, such as "text/plain=" or "text/plain=;", does
        // not make the type known.
        if (!apps.isEmpty())
            types.insert(line.left(eq).trimmed());
    }
}

// Types that the desktop entries in one applications folder declare.
void readDesktopEntries(const QString &folder, QSet<QString> &types)
{
    QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        QStringList declared;
        bool hidden = false;
        while (!f.atEnd()) {
            const QString line = QString::fromUtf8(f.readLine()).trimmed();
            if (line.startsWith(QLatin1String("MimeType=")))
                declared = line.mid(9).split(u';', Qt::SkipEmptyParts);
            else if (line == QLatin1String("Hidden=true"))
                hidden = true;
        }
        // Only the exact trimmed line "Hidden=true" marks an entry hidden; its declared types are
        // then left out.
        if (!hidden)
            for (const QString &t : declared)
                types.insert(t.trimmed());
    }
}

// The type of a regular file by its name and its first bytes, read from
// the file of these very bytes (text of a name that is not UTF-8 would
// name another file).
QMimeType regularFileType(const QMimeDatabase &db, const QString &path, const QByteArray &name)
{
    // The byte name is opened, not the QString, so the file read is the one stat saw. O_NONBLOCK
    // keeps the open from waiting, and O_NOCTTY keeps a terminal from becoming the controlling
    // one.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return db.mimeTypeForFile(FileSystem::GetFileName(path), QMimeDatabase::MatchExtension);
    QFile file;
    // AutoCloseHandle hands fd to the QFile, which closes it when the QFile goes out of scope.
    file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    return db.mimeTypeForFileNameAndData(FileSystem::GetFileName(path), &file);
}

bool hasScheme(const QString &target)
{
    // At least two characters must come before the colon, so "C:" is not a scheme while "ab:" is;
    // a leading '/' never counts.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    return !target.startsWith(u'/') && scheme.match(target).hasMatch();
}

} // namespace

QUrl LocalFileUrl(const QString &path)
{
    // Made absolute, so the address can only be this file; its bytes
    // percent-encoded as they are, whatever their encoding.
    QByteArray bytes = PathToBytes(QDir::cleanPath(QDir::current().absoluteFilePath(path)));
    return QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"), QUrl::StrictMode);
}

QStringList DesktopShell::ConfigFolders()
{
    return searchPath("XDG_CONFIG_HOME", QStringLiteral("/.config"), "XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
}

QStringList DesktopShell::DataFolders()
{
    return searchPath("XDG_DATA_HOME", QStringLiteral("/.local/share"), "XDG_DATA_DIRS",
                      QStringLiteral("/usr/local/share:/usr/share"));
}

bool DesktopShell::HasAssociation(const QStringList &mimeTypes, const QStringList &configFolders,
                                  const QStringList &dataFolders)
{
    QSet<QString> known;
    // A type counts as known through either section of every mimeapps.list: a default application
    // or an added one.
    const QString defaults = QStringLiteral("Default Applications"), added = QStringLiteral("Added Associations");
    for (const QString &c : configFolders) {
        readSection(c + QStringLiteral("/mimeapps.list"), defaults, known);
        readSection(c + QStringLiteral("/mimeapps.list"), added, known);
    }
    for (const QString &d : dataFolders) {
        const QString apps = d + QStringLiteral("/applications");
        readSection(apps + QStringLiteral("/mimeapps.list"), defaults, known);
        readSection(apps + QStringLiteral("/mimeapps.list"), added, known);
        readSection(apps + QStringLiteral("/defaults.list"), defaults, known);
        // Besides the cache, the .desktop files are read themselves, so an entry missing from the
        // cache still counts.
        readSection(apps + QStringLiteral("/mimeinfo.cache"), QStringLiteral("MIME Cache"), known);
        readDesktopEntries(apps, known);
    }
    // One match is enough, whether on the type itself, an alias or an ancestor.
    for (const QString &t : mimeTypes)
        if (known.contains(t))
            return true;
    return false;
}

int DesktopShell::Open(const QString &target)
{
    if (!hasScheme(target))
        return OpenLocal(target);
    const QUrl url(target);
    // Non-file URLs, such as http: or mailto:, are handed over without any association check.
    if (!url.isLocalFile())
        return QDesktopServices::openUrl(url) ? ShellResult::Success : ShellResult::GenericFailure;
    // A file: URL goes through the same local checks as a bare path.
    return OpenLocal(url.toLocalFile());
}

int DesktopShell::OpenLocal(const QString &path)
{
    const QByteArray name = PathToBytes(path);
    struct ::stat st;
    if (::stat(name.constData(), &st) != 0) {
        // A missing target in an existing folder is FileNotFound; when its folder is missing too,
        // it is PathNotFound.
        const QString parent = QFileInfo(path).absolutePath();
        return QFileInfo::exists(parent) ? ShellResult::FileNotFound : ShellResult::PathNotFound;
    }
    if (::access(name.constData(), R_OK) != 0)
        return ShellResult::AccessDenied;
    // Devices, pipes and sockets are named by their kind, never read.
    QMimeType type;
    QMimeDatabase db;
    if (S_ISDIR(st.st_mode))
        type = db.mimeTypeForName(QStringLiteral("inode/directory"));
    else if (S_ISREG(st.st_mode))
        type = regularFileType(db, path, name);
    else
        type = db.mimeTypeForName(S_ISFIFO(st.st_mode) ? QStringLiteral("inode/fifo")
                                  : S_ISSOCK(st.st_mode) ? QStringLiteral("inode/socket")
                                  : S_ISBLK(st.st_mode) ? QStringLiteral("inode/blockdevice")
                                                        : QStringLiteral("inode/chardevice"));
    QStringList types{type.name()};
    // Ancestors let a type without a handler of its own open with one for a broader type, such as
    // a type derived from text/plain.
    types << type.aliases() << type.allAncestors();
    if (!HasAssociation(types, ConfigFolders(), DataFolders()))
        return ShellResult::NoAssociation;
    return QDesktopServices::openUrl(LocalFileUrl(path)) ? ShellResult::Success : ShellResult::GenericFailure;
}
