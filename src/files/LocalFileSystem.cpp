/*
 * Serves the file-system interface on local POSIX paths: stat, folder listing, attributes,
 * folders, deletion, renaming, content comparison and hashing, text readers and writers, free
 * space, mount points and the trash. Paths are turned into bytes with encode, and errno becomes a
 * NumberedError, with ENOENT mapped to PathNotFound in several places. The constructor builds
 * three helpers: the in-place notes, the trash folders, which call back for the stored owner and
 * for chunk copies, and the copy-ahead worker, which calls writeAhead. stat consults the notes so
 * that a torn file reports TornTime as its modified time.
 */
#include "FileSystem.h"

#include "ContentHash.h"
#include "InPlaceNotes.h"
#include "LogFiles.h"
#include "ReplacedFiles.h"
#include "NumberedError.h"
#include "PathCodec.h"
#include "PosixFiles.h"
#include "FdTextFiles.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// The umask can only be read by setting it, so it is set to 022 and put back at once. The value is
// cached on first use, so later umask changes are not seen.
mode_t currentUmask()
{
    static const mode_t mask = [] {
        const mode_t m = ::umask(022);
        ::umask(m);
        return m;
    }();
    return mask;
}

// The file a chain of symbolic links ends at (the path itself when it is
// no link); a link to a file still to be made gives that file's path.
QByteArray followLinks(const QByteArray &path, const QString &forErrors)
{
    QByteArray current = path;
    // At most 40 links are followed before failing with ELOOP; a retry after a link grew also
    // counts as a hop.
    for (int hops = 0; hops < 40; ++hops) {
        struct ::stat st;
        // A path that cannot be lstat'd, such as a file still to be made, ends the chain there.
        if (::lstat(current.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        // The buffer is one byte longer than st_size (4096 + 1 when lstat reports 0), so n equal
        // to the size means the target may be cut short.
        QByteArray target(qsizetype(st.st_size > 0 ? st.st_size : 4096) + 1, Qt::Uninitialized);
        const ssize_t n = ::readlink(current.constData(), target.data(), size_t(target.size()));
        if (n < 0)
            throwErrno(forErrors);
        if (n >= target.size()) // grew meanwhile: try again
            continue;
        target.truncate(n);
        // A relative target is resolved against the link's folder: "/a/b/link" pointing to "c"
        // gives "/a/b/c". A link named with no slash keeps the target as it is.
        if (!target.startsWith('/')) {
            const qsizetype slash = current.lastIndexOf('/');
            if (slash >= 0)
                target.prepend(current.left(slash + 1));
        }
        current = target;
    }
    throwErrno(forErrors, ELOOP);
}

} // namespace

// An empty inPlaceNotes puts the notes in the state folder's "in-place".
LocalFileSystem::LocalFileSystem(const QString &inPlaceNotes)
    : m_notes(std::make_unique<InPlaceNotes>(
        encode(inPlaceNotes.isEmpty() ? LogFiles::StateFolder() + QStringLiteral("in-place") : inPlaceNotes))),
      m_trashes(std::make_unique<TrashFolders>(
          [this](const struct ::stat &st) { return storedOwner(st); },
          [this](int in, int out, size_t max) { return copyChunk(in, out, max); })),
      m_copyAhead(std::make_unique<CopyAhead>(
          [this](const QString &from, const QString &to, const std::atomic<bool> &cancelled,
                 CopyAhead::Ready &ready) { return writeAhead(from, to, cancelled, ready);
          }))
{
}

LocalFileSystem::~LocalFileSystem() = default;

void LocalFileSystem::syncFolderEntries(const QByteArray &folder)
{
    syncFolder(folder);
}

FileStat LocalFileSystem::stat(const QString &path)
{
    struct ::stat st;
    const QByteArray name = encode(path);
    // An empty path or a failed stat gives an empty FileStat, flagged denied only on EACCES. stat
    // follows links.
    if (path.isEmpty() || ::stat(name.constData(), &st) != 0) {
        FileStat missing;
        missing.denied = !path.isEmpty() && errno == EACCES;
        return missing;
    }
    FileStat s = fromStat(path, st);
    // A torn regular file is flagged, and its modified time becomes TornTime with zero
    // nanoseconds.
    if (s.isRegular && m_notes->isTorn(name, st)) {
        s.torn = true;
        s.mtimeSec = TornTime;
        s.mtimeNsec = 0;
    }
    return s;
}

bool LocalFileSystem::IsLink(const QString &path)
{
    struct ::stat st;
    return !path.isEmpty() && ::lstat(encode(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

void LocalFileSystem::SetAttributes(const QString &path, int attributes)
{
    const QByteArray name = encode(path);
    // Only a regular file, and never through a link: the descriptor is the
    // file that was checked.
    Fd fd(::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct ::stat st;
    // O_NOFOLLOW makes a link fail with ELOOP, which is refused. On EACCES, lstatWritable checks
    // by name and fills st, and the mode is then set with chmod by name.
    if (fd.fd < 0) {
        const int err = errno;
        if (err == ELOOP)
            throw NumberedError::refused(path, FileSystem::LinkReason());
        // Unreadable files are still ours to change: check by name then.
        if (err != EACCES || !lstatWritable(path, name, st))
            throwErrno(path, err);
    } else if (::fstat(fd.fd, &st) != 0) {
        throwErrno(path);
    } else if (!S_ISREG(st.st_mode)) {
        throw NumberedError::refused(path, FileSystem::NotAFileReason());
    }
    // Only the owner-write bit changes: 0644 made ReadOnly becomes 0444, and 0444 made writable
    // becomes 0644. The setuid, setgid and sticky bits pass through, so an in-place mark survives.
    mode_t mode = st.st_mode & 07777;
    if (attributes & FileStat::ReadOnly)
        mode &= ~mode_t(S_IWUSR);
    else
        mode |= S_IWUSR;
    if ((fd.fd >= 0 ? ::fchmod(fd.fd, mode) : ::chmod(name.constData(), mode)) != 0)
        throwErrno(path);
}

void LocalFileSystem::CreateFolder(const QString &path)
{
    const QByteArray name = encode(path);
    // 0777 is narrowed by the process umask.
    if (::mkdir(name.constData(), 0777) != 0) {
        const int err = errno;
        struct ::stat st;
        // Made by someone else meanwhile (another run): a folder is a folder.
        if (err == EEXIST && ::lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            return;
        throw NumberedError(err == ENOENT ? int(NumberedError::PathNotFound)
                                          : NumberedError::fromErrno(err, path).number(),
                            path);
    }
    // The new folder's entry in its parent, so a synced file in it survives
    // a power loss; outermost first, so the first existing one is synced too.
    if (m_syncCopies)
        syncFolderEntries(folderOf(path));
}

// Opens both files and requires two regular files of equal size. It then reads a chunk from `a`
// and exactly as many bytes from `b`. The hash covers a's bytes and is stored only when the files
// match.
bool LocalFileSystem::SameContent(const QString &a, const QString &b, quint64 *hash)
{
    Fd one(::open(encode(a).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    Fd two(::open(encode(b).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct ::stat sa, sb;
    if (one.fd < 0 || two.fd < 0 || ::fstat(one.fd, &sa) != 0 || ::fstat(two.fd, &sb) != 0 || !S_ISREG(sa.st_mode)
        || !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size)
        return false;
    // Not filled first: a small file's comparison touches only the pages
    // it reads.
    constexpr size_t Size = size_t(1) << 18;
    const std::unique_ptr<char[]> x(new char[Size]), y(new char[Size]);
    ContentHash bytes;
    for (;;) {
        const ssize_t n = ::read(one.fd, x.get(), Size);
        if (n < 0)
            return false;
        // The same count from the other file, or they differ.
        ssize_t m = 0;
        while (m < n) {
            const ssize_t r = ::read(two.fd, y.get() + m, size_t(n - m));
            // `b` ending early, or failing to read, means they differ.
            if (r <= 0)
                return false;
            m += r;
        }
        if (n == 0) {
            char extra;
            // When `a` is at its end, `b` must be at its end too; a byte more means it grew.
            if (::read(two.fd, &extra, 1) != 0)
                return false;
            if (hash)
                *hash = bytes.value();
            return true;
        }
        if (std::memcmp(x.get(), y.get(), size_t(n)) != 0)
            return false;
        bytes.add(x.get(), size_t(n));
    }
}

quint64 LocalFileSystem::HashContent(const QString &path)
{
    Fd in(::open(encode(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct ::stat st;
    if (in.fd < 0 || ::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    // Returns 0 when the file cannot be opened or is not a regular file.
    return HashOfFile(in.fd);
}

void LocalFileSystem::SetModifiedTime(const QString &path, qint64 sec, qint32 nsec)
{
    // The access time is left as it is; AT_SYMLINK_NOFOLLOW stamps a link itself, not its target.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(sec), long(nsec)}};
    if (::utimensat(AT_FDCWD, encode(path).constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throwErrno(path);
}

void LocalFileSystem::DeleteFile(const QString &path, bool force)
{
    // stat follows links, so a dangling link reads as missing and gives FileNotFound.
    const FileStat s = stat(path);
    if (!s.exists)
        throw NumberedError(NumberedError::FileNotFound, path);
    if (s.isDir)
        throw NumberedError(NumberedError::PathFileAccessError, path);
    if (!force && (s.attributes & FileStat::ReadOnly))
        throw NumberedError(NumberedError::PermissionDenied, path);
    // unlink removes a link itself, never its target.
    if (::unlink(encode(path).constData()) != 0)
        throwErrno(path);
}

void LocalFileSystem::Rename(const QString &from, const QString &to)
{
    if (::rename(encode(from).constData(), encode(to).constData()) != 0)
        throwErrno(from);
}

std::unique_ptr<TextReader> LocalFileSystem::OpenTextReader(const QString &path)
{
    // On a folder, the descriptor is closed here; otherwise it passes to the reader.
    const int fd = ::open(encode(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throwErrno(path);
    struct ::stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw NumberedError(NumberedError::PathFileAccessError, path);
    }
    return MakeFdTextReader(fd, path);
}

std::unique_ptr<TextWriter> LocalFileSystem::CreateTextFile(const QString &path, bool overwrite)
{
    // Without overwrite, O_EXCL makes an existing file fail with EEXIST; 0666 is narrowed by the
    // umask.
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (overwrite ? 0 : O_EXCL);
    const int fd = ::open(encode(path).constData(), flags, 0666);
    if (fd < 0) {
        const int err = errno;
        throw NumberedError(err == ENOENT ? int(NumberedError::PathNotFound)
                                          : NumberedError::fromErrno(err, path).number(),
                            path);
    }
    return MakeFdTextWriter(fd, path);
}

std::unique_ptr<TextWriter> LocalFileSystem::CreateReplacingTextFile(const QString &path)
{
    const FileStat existing = stat(path);
    if (existing.isDir)
        throw NumberedError(NumberedError::PathFileAccessError, path);
    // Checked here because root would be let through by the kernel.
    if (existing.exists && (existing.attributes & FileStat::ReadOnly))
        throw NumberedError(NumberedError::PermissionDenied, path);
    // A link is saved through: the file it points to is replaced, the link stays.
    const QByteArray finalName = followLinks(encode(path), path);
    QByteArray tempName;
    const QString finalPath = PathFromBytes(finalName);
    // The temporary goes in the resolved file's folder, so that it lies beside the file it
    // replaces.
    const int fd = openTempIn(GetParentFolderName(finalPath), tempName);
    if (fd < 0) {
        const int err = errno;
        throw NumberedError(err == ENOENT ? int(NumberedError::PathNotFound)
                                          : NumberedError::fromErrno(err, path).number(),
                            path);
    }
    struct ::stat st;
    // The existing file's permission bits are kept; a new file gets 0666 less the umask, so umask
    // 022 gives 0644.
    const mode_t mode = ::stat(finalName.constData(), &st) == 0 ? (st.st_mode & 0777)
                                                                : (0666 & ~currentUmask());
    if (::fchmod(fd, mode) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(tempName.constData());
        throwErrno(path, err);
    }
    // The writer gets both the temporary name and the final name.
    return MakeFdTextWriter(fd, path, tempName, finalName);
}

std::unique_ptr<TextWriter> LocalFileSystem::OpenAppendTextFile(const QString &path)
{
    const int fd = ::open(encode(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        throwErrno(path);
    return MakeFdTextWriter(fd, path);
}

qint64 LocalFileSystem::FreeSpace(const QString &path)
{
    // A folder that is still to be created lies on its nearest existing ancestor.
    QString probe = path;
    // Walks up to the nearest existing ancestor: for "/a/b/c" with b and c missing, "/a" is
    // probed. Nothing found falls back to ".".
    while (!probe.isEmpty() && !stat(probe).exists)
        probe = GetParentFolderName(probe);
    if (probe.isEmpty())
        probe = QStringLiteral(".");
    struct ::statvfs vfs;
    if (::statvfs(encode(probe).constData(), &vfs) != 0)
        throwErrno(path);
    // f_bavail counts the blocks free to unprivileged users, times the fragment size.
    return qint64(vfs.f_bavail) * qint64(vfs.f_frsize);
}

uid_t LocalFileSystem::storedOwner(const struct ::stat &st) const
{
    return st.st_uid;
}

FileSystem::KeptSpace LocalFileSystem::KeptOnDisk(const QString &folder)
{
    KeptSpace space;
    // Stays empty when no trash is held beside the folder or its trash cannot be opened. Otherwise
    // it gives the bytes held there and the free room on the trash's file system.
    if (const std::optional<TrashFolders::Held> held = m_trashes->heldBeside(folder.isEmpty() ? QByteArray(".") : encode(folder))) {
        const Fd trash(::open(held->trash.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct ::statvfs room;
        if (trash.fd >= 0 && statFileSystem(trash.fd, room) == 0) {
            space.trash = PathFromBytes(held->trash);
            space.bytes = held->bytes;
            space.free = qint64(room.f_bavail) * qint64(room.f_frsize);
        }
    }
    return space;
}

QString LocalFileSystem::MountPoint(const QString &path)
{
    QString probe = path;
    while (!probe.isEmpty() && !stat(probe).exists)
        probe = GetParentFolderName(probe);
    // The same upward walk as FreeSpace; a volume QStorageInfo cannot resolve gives PathNotFound.
    const QStorageInfo volume(probe.isEmpty() ? QStringLiteral(".") : probe);
    if (!volume.isValid())
        throw NumberedError(NumberedError::PathNotFound, path);
    return volume.rootPath();
}

bool LocalFileSystem::RecycleFiles(const QStringList &paths)
{
    // The trash lives in the user's data folder, which must exist: without
    // it Qt 6.4 "trashes" into a relative ./files folder instead.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty() || !QDir().mkpath(data))
        return false;
    bool all = true;
    for (const QString &p : paths) {
        QString where;
        // Qt names a file by its UTF-8 form: a name that is not UTF-8 would
        // reach another file (or none), so it is not trashed this way.
        if (QFile::encodeName(p) != PathToBytes(p)) {
            all = false;
        } else if (!QFile::moveToTrash(p, &where)) {
            all = false;
        } else if (QDir::isRelativePath(where)) {
            QFile::rename(where, p); // not a trash: put it back
            all = false;
        }
    }
    // True only when every path went to a trash; an empty list gives true.
    return all;
}

std::vector<DirEntry> LocalFileSystem::ListFolder(const QString &path)
{
    const QByteArray name = encode(path);
    DIR *dir = ::opendir(name.constData());
    if (!dir) {
        const int err = errno;
        throw NumberedError(err == ENOENT ? int(NumberedError::PathNotFound)
                                          : NumberedError::fromErrno(err, path).number(),
                            path);
    }
    std::vector<DirEntry> entries;
    while (const struct dirent *e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        DirEntry entry;
        entry.name = PathFromBytes(e->d_name);
        // d_type is trusted for folders and files. Links and unknown types are resolved with lstat
        // and then stat, so a link to a folder has both isLink and isDir, and a dangling link has
        // only isLink. Pipes, sockets and devices set neither flag.
        if (e->d_type == DT_DIR) {
            entry.isDir = true;
        } else if (e->d_type == DT_REG) {
            entry.isFile = true;
        } else if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct ::stat st;
            const QByteArray full = name + '/' + e->d_name;
            entry.isLink = e->d_type == DT_LNK || (::lstat(full.constData(), &st) == 0 && S_ISLNK(st.st_mode));
            if (::stat(full.constData(), &st) == 0) {
                entry.isDir = S_ISDIR(st.st_mode);
                entry.isFile = S_ISREG(st.st_mode);
            }
        }
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    return entries;
}
