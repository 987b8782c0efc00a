/*
 * Holds the FileSystem code shared by every implementation: FileStat's time helpers, the fixed
 * texts given as refusal reasons, and checks built on the virtual stat(). It also holds base
 * defaults that report no content match, no hash and no way to set times. The path text helpers
 * split on '/' alone and never touch the disk.
 */
#include "FileSystem.h"

#include "NumberedError.h"

#include <QDir>

#include <limits>

QDateTime FileStat::lastModified() const
{
    // Nanoseconds are cut to whole milliseconds, so 1,999,999 ns adds 1 ms.
    return QDateTime::fromSecsSinceEpoch(mtimeSec).addMSecs(mtimeNsec / 1000000);
}

qint64 ModifiedAheadNs(const FileStat &a, const FileStat &b)
{
    // Computed in 128 bits because seconds over the whole range of time_t, multiplied by 10^9,
    // overflow qint64. For example, a at 1 s 0 ns and b at 0 s 999,999,999 ns give 1,000,000,000 −
    // 999,999,999 = 1 ns ahead.
    const __int128 diff = (__int128(a.mtimeSec) - b.mtimeSec) * 1000000000 + (a.mtimeNsec - b.mtimeNsec);
    if (diff > std::numeric_limits<qint64>::max())
        return std::numeric_limits<qint64>::max();
    if (diff < std::numeric_limits<qint64>::min())
        return std::numeric_limits<qint64>::min();
    return qint64(diff);
}

QString FileSystem::LinkReason()
{
    return QStringLiteral("This is a symbolic link. Corvel never writes through a link or replaces it: the item is "
                          "not synchronized.");
}

QString FileSystem::NotAFileReason()
{
    return QStringLiteral("This is not a regular file (a folder, pipe, socket or device): the item is not "
                          "synchronized.");
}

QString FileSystem::TornReason()
{
    return QStringLiteral("This file was left half-written by an interrupted copy. Corvel never copies it over "
                          "the other file: the item is not synchronized.");
}

QString FileSystem::ChangedMeanwhileReason()
{
    return QStringLiteral("This file changed while the copy was being made: nothing was replaced, and the item is "
                          "not synchronized.");
}

QString FileSystem::UnmarkableReason()
{
    return QStringLiteral("This file would be written in place (its folder takes no new file), and its file system "
                          "keeps no mark that would tell a half-written file: the item is not synchronized.");
}

QString FileSystem::DeniedReason()
{
    return QStringLiteral("Permission denied: this user may not enter a folder on the way to this file, so whether "
                          "it exists cannot be told. It is not logged as missing: the item is not synchronized.");
}

QString FileSystem::NotKeptReason(const QString &why)
{
    return QStringLiteral("The file it would replace cannot be kept in the trash (") + why
        + QStringLiteral("): nothing is replaced, the item is not synchronized.");
}

// Base default: no two files read as the same, and the hash is left untouched.
bool FileSystem::SameContent(const QString &, const QString &, quint64 *)
{
    return false;
}

quint64 FileSystem::HashContent(const QString &)
{
    // Base default: returns 0, which reads the same as a file that cannot be read.
    return 0;
}

void FileSystem::SetModifiedTime(const QString &path, qint64, qint32)
{
    // Base default: setting a time is refused as an access error.
    throw NumberedError(NumberedError::PathFileAccessError, path);
}

QString FileSystem::NoNameReason()
{
    return QStringLiteral("This path has no file name: the item is not synchronized.");
}

FileStat FileSystem::GetFile(const QString &path)
{
    FileStat s = stat(path);
    // Folders, pipes and devices fail the same way as a missing file.
    if (!s.isFile())
        throw NumberedError(NumberedError::FileNotFound, path);
    return s;
}

int FileSystem::GetAttributes(const QString &path)
{
    const FileStat s = stat(path);
    if (!s.exists)
        throw NumberedError(NumberedError::FileNotFound, path);
    return s.attributes;
}

bool FileSystem::NormalizeLongPath(QString &path)
{
    QString probe = path;
    // Only one pair of enclosing double quotes is removed; a lone quote character is kept.
    if (probe.size() >= 2 && probe.startsWith(u'"') && probe.endsWith(u'"'))
        probe = probe.mid(1, probe.size() - 2);
    // On false the path is left unchanged; an empty or missing path gives false.
    if (probe.isEmpty() || !stat(probe).exists)
        return false;
    // A relative path is resolved against the process's current folder; cleanPath drops a trailing
    // separator and resolves "." and ".." by text alone.
    path = QDir::cleanPath(QDir::current().absoluteFilePath(probe));
    return true;
}

namespace {

bool isSeparator(QChar c)
{
    return c == u'/';
}

// Length of `path` without trailing separators, keeping a lone root.
qsizetype trimmedLength(const QString &path)
{
    qsizetype n = path.size();
    while (n > 1 && isSeparator(path.at(n - 1)))
        --n;
    return n;
}

} // namespace

QString FileSystem::GetParentFolderName(const QString &path)
{
    // For example, "/a/b/" gives "/a", "a//b" gives "a", "/a" gives "/", and both "name" and "///"
    // give an empty string.
    qsizetype n = trimmedLength(path);
    if (n == 1 && isSeparator(path.at(0)))
        return {}; // the root has no parent
    qsizetype slash = n - 1;
    while (slash >= 0 && !isSeparator(path.at(slash)))
        --slash;
    if (slash < 0)
        return {};
    // Drop the separators between the folder and the name, but keep the root.
    qsizetype end = slash;
    while (end > 0 && isSeparator(path.at(end - 1)))
        --end;
    // The separators run back to the start of the path, so the parent is the root.
    if (end == 0)
        return path.left(1);
    return path.left(end);
}

QString FileSystem::GetFileName(const QString &path)
{
    const qsizetype n = trimmedLength(path);
    if (n == 1 && isSeparator(path.at(0)))
        return {};
    qsizetype slash = n - 1;
    while (slash >= 0 && !isSeparator(path.at(slash)))
        --slash;
    // Takes everything from the character after the last separator up to the trimmed end: "/a/b/"
    // gives "b", "name" gives "name" and "" gives "".
    return path.mid(slash + 1, n - slash - 1);
}

QString FileSystem::GetBaseName(const QString &path)
{
    const QString name = GetFileName(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    // A leading dot marks a hidden file, not an extension.
    if (dot <= 0)
        return name;
    // Only the last extension is dropped: "a.tar.gz" gives "a.tar", while ".bashrc" and "noext"
    // stay whole.
    return name.left(dot);
}
