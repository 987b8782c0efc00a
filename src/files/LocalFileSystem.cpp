#include "FileSystem.h"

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

FileStat fromStat(const QString &path, const struct ::stat &st)
{
    FileStat s;
    s.exists = true;
    s.isDir = S_ISDIR(st.st_mode);
    s.isRegular = S_ISREG(st.st_mode);
    s.size = st.st_size;
    s.mtimeSec = qint64(st.st_mtim.tv_sec);
    s.mtimeNsec = qint32(st.st_mtim.tv_nsec);
    s.device = quint64(st.st_dev);
    s.inode = quint64(st.st_ino);
    int a = 0;
    if (!(st.st_mode & S_IWUSR))
        a |= FileStat::ReadOnly;
    if (FileSystem::GetFileName(path).startsWith(u'.'))
        a |= FileStat::Hidden;
    if (s.isDir)
        a |= FileStat::Directory;
    else if (!s.isRegular)
        a |= FileStat::System;
    s.attributes = a;
    return s;
}

mode_t currentUmask()
{
    static const mode_t mask = [] {
        const mode_t m = ::umask(022);
        ::umask(m);
        return m;
    }();
    return mask;
}

// Refuses a path that a copy would write unless it is missing or a regular
// file; `st` receives what is there.
bool lstatWritable(const QString &path, const QByteArray &name, struct ::stat &st)
{
    if (::lstat(name.constData(), &st) != 0)
        return false;
    if (S_ISLNK(st.st_mode))
        throw NumberedError::refused(path, FileSystem::LinkReason());
    if (!S_ISREG(st.st_mode))
        throw NumberedError::refused(path, FileSystem::NotAFileReason());
    return true;
}

// The file a chain of symbolic links ends at (the path itself when it is
// no link); a link to a file still to be made gives that file's path.
QByteArray followLinks(const QByteArray &path, const QString &forErrors)
{
    QByteArray current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct ::stat st;
        if (::lstat(current.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        QByteArray target(qsizetype(st.st_size > 0 ? st.st_size : 4096) + 1, Qt::Uninitialized);
        const ssize_t n = ::readlink(current.constData(), target.data(), size_t(target.size()));
        if (n < 0)
            throwErrno(forErrors);
        if (n >= target.size()) // grew meanwhile: try again
            continue;
        target.truncate(n);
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

LocalFileSystem::LocalFileSystem(const QString &inPlaceNotes)
    : m_notes(std::make_unique<InPlaceNotes>(
        encode(inPlaceNotes.isEmpty() ? LogFiles::StateFolder() + QStringLiteral("in-place") : inPlaceNotes))),
      m_trashes(std::make_unique<TrashFolders>()),
      m_copyAhead(std::make_unique<CopyAhead>(
          [this](const QString &from, const QString &to, const std::atomic<bool> &cancelled,
                 CopyAhead::Ready &ready) { return writeAhead(from, to, cancelled, ready);
          }))
{
}

void LocalFileSystem::offerCopy(int index, const QString &from, const QString &to, qint64 size)
{
    // Synced copies are written whole by the run itself.
    if (!m_syncCopies)
        m_copyAhead->offer(index, from, to, size);
}

void LocalFileSystem::dropCopiesAhead()
{
    m_copyAhead->drop();
}

// The first half of a copy, on the worker: the source's bytes, permission
// bits and times in a locked temporary file beside the target. Anything
// unusual is left to the run, which says what it is.
bool LocalFileSystem::writeAhead(const QString &from, const QString &to, const std::atomic<bool> &cancelled,
                                 CopyAhead::Ready &ready)
{
    if (GetFileName(from).isEmpty() || GetFileName(to).isEmpty() || to.endsWith(u'/'))
        return false;
    Fd in(::open(encode(from).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (in.fd < 0 || ::fstat(in.fd, &ready.source) != 0 || !S_ISREG(ready.source.st_mode)
        || m_notes->isTorn(in.fd, ready.source))
        return false;
    // No cleaning of stale temporaries here: that is the run's, in its order.
    Fd out(openTempIn(GetParentFolderName(to), ready.temp, false));
    if (out.fd < 0)
        return false;
    auto giveUp = [&] {
        out.reset();
        ::unlink(ready.temp.constData());
        return false;
    };
    // A large file written ahead takes room the run's own copy beside it may
    // need: only where another copy of it and a good margin still fit.
    const qint64 size = ready.source.st_size;
    struct ::statvfs room;
    if (size > CopyAhead::SmallFile
        && (statFileSystem(out.fd, room) != 0 || qint64(room.f_bavail) * qint64(room.f_frsize) < 2 * size + (qint64(256) << 20)))
        return giveUp();
    // In pieces, so that a copy the run no longer wants stops soon.
    const size_t piece = size_t(8) << 20;
    qint64 copied = 0;
    for (;;) {
        if (cancelled)
            return giveUp();
        const long n = copyChunk(in.fd, out.fd, piece);
        if (n == 0)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return giveUp();
        copied += n;
    }
    const struct timespec times[2] = {ready.source.st_atim, ready.source.st_mtim};
    if (::fchmod(out.fd, ready.source.st_mode & 0777) != 0 || ::futimens(out.fd, times) != 0)
        return giveUp();
    ready.size = copied;
    ready.fd = out.release();
    return true;
}

LocalFileSystem::~LocalFileSystem() = default;

void LocalFileSystem::syncFolderEntries(const QByteArray &folder)
{
    syncFolder(folder);
}

long LocalFileSystem::copyChunk(int in, int out, size_t max)
{
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, max, 0);
    if (n >= 0)
        return long(n);
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EBADF)
        return -1;
    // Plain read and write where the kernel cannot copy between these files.
    static thread_local std::vector<char> buffer(size_t(1) << 20);
    const ssize_t r = ::read(in, buffer.data(), std::min(max, buffer.size()));
    if (r <= 0)
        return long(r);
    for (ssize_t done = 0; done < r;) {
        const ssize_t w = ::write(out, buffer.data() + done, size_t(r - done));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        done += w;
    }
    return long(r);
}

int LocalFileSystem::createTemp(QByteArray &name)
{
    return ::mkostemp(name.data(), O_CLOEXEC);
}

int LocalFileSystem::statFileSystem(int fd, struct ::statvfs &room)
{
    return ::fstatvfs(fd, &room);
}

void LocalFileSystem::setKeepReplaced(bool on)
{
    FileSystem::setKeepReplaced(on);
    // The trash folders a run held open are let go when it ends.
    if (!on)
        m_trashes->clear();
}

FileStat LocalFileSystem::stat(const QString &path)
{
    struct ::stat st;
    const QByteArray name = encode(path);
    if (path.isEmpty() || ::stat(name.constData(), &st) != 0) {
        FileStat missing;
        missing.denied = !path.isEmpty() && errno == EACCES;
        return missing;
    }
    FileStat s = fromStat(path, st);
    if (s.isRegular && m_notes->isTorn(name, st)) {
        s.torn = true;
        s.mtimeSec = TornTime;
        s.mtimeNsec = 0;
    }
    return s;
}

void LocalFileSystem::SetAttributes(const QString &path, int attributes)
{
    const QByteArray name = encode(path);
    // Only a regular file, and never through a link: the descriptor is the
    // file that was checked.
    Fd fd(::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct ::stat st;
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

FileStat LocalFileSystem::CopyFile(const QString &from, const QString &to, bool overwrite)
{
    // "/" or "dir/" name no file: writing there would put the copy elsewhere.
    for (const QString &path : {from, to}) {
        if (GetFileName(path).isEmpty() || path.endsWith(u'/'))
            throw NumberedError::refused(path, NoNameReason());
    }
    const QByteArray toName = encode(to);
    struct ::stat target;
    const bool targetExists = lstatWritable(to, toName, target);
    if (targetExists) {
        if (!overwrite)
            throw NumberedError(NumberedError::FileAlreadyExists, to);
        // Checked here because root would be let through by the kernel.
        if (!(target.st_mode & S_IWUSR))
            throw NumberedError(NumberedError::PermissionDenied, to);
    }

    // Non-blocking, so that a pipe put there since the look cannot hang us;
    // what is opened is checked, not what the name showed earlier.
    Fd in(::open(encode(from).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (in.fd < 0)
        throwErrno(from);
    struct ::stat st;
    if (::fstat(in.fd, &st) != 0)
        throwErrno(from);
    if (!S_ISREG(st.st_mode))
        throw NumberedError::refused(from, NotAFileReason());
    // Whatever the caller read before: a torn file is copied nowhere.
    if (m_notes->isTorn(in.fd, st))
        throw NumberedError::refused(from, TornReason());

    const QString folder = GetParentFolderName(to);
    QByteArray tempName;
    // Written ahead from this very source, unchanged since: only put in place.
    std::optional<CopyAhead::Ready> ready = m_copyAhead->take(from, to);
    if (ready
        && (ready->source.st_dev != st.st_dev || ready->source.st_ino != st.st_ino
            || ready->source.st_size != st.st_size || ready->size != st.st_size
            || ready->source.st_mtim.tv_sec != st.st_mtim.tv_sec || ready->source.st_mtim.tv_nsec != st.st_mtim.tv_nsec
            || ready->source.st_ctim.tv_sec != st.st_ctim.tv_sec || ready->source.st_ctim.tv_nsec != st.st_ctim.tv_nsec
            || (ready->source.st_mode & 0777) != (st.st_mode & 0777))) {
        CopyAhead::discard(*ready);
        ready.reset();
    }
    if (ready) {
        removeStaleTemps({folder.isEmpty() ? QByteArray(".") : encode(folder)});
        tempName = ready->temp;
    }
    Fd out(ready ? ready->fd : openTempIn(folder, tempName));
    bool inPlace = false;
    std::optional<KeptFile> kept; // the replaced file, in the trash
    if (out.fd < 0) {
        const int err = errno;
        // A folder we may not write, holding a file we own and may write: as
        // cp does, write the file itself (it cannot be replaced whole then).
        const uid_t me = effectiveUser();
        if ((err == EACCES || err == EPERM) && targetExists && (me == 0 || me == target.st_uid)) {
            out.reset(::open(toName.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
            struct ::stat opened;
            if (out.fd < 0)
                throwErrno(to);
            if (::fstat(out.fd, &opened) != 0 || opened.st_dev != target.st_dev || opened.st_ino != target.st_ino)
                throw NumberedError::refused(to, NotAFileReason());
            // The old bytes stay in the trash whatever the write does; a torn
            // file's are no version of it worth keeping.
            const bool keep = m_keepReplaced && !m_notes->isTorn(out.fd, opened);
            // A full disk would tear the file: look before the first byte.
            // The file grows into the room there is and the blocks it holds;
            // the copy kept in the trash (on this file system too) takes its
            // own.
            struct ::statvfs vfs;
            if (statFileSystem(out.fd, vfs) == 0) {
                const qint64 block = vfs.f_frsize > 0 ? qint64(vfs.f_frsize) : 4096;
                const auto blocks = [block](qint64 bytes) { return (bytes + block - 1) / block * block; };
                qint64 needed = blocks(st.st_size) - qint64(opened.st_blocks) * 512;
                if (keep)
                    needed += blocks(opened.st_size) + block; // and its info file
                if (qint64(vfs.f_bavail) * qint64(vfs.f_frsize) < needed)
                    throw NumberedError(NumberedError::DiskFull, to);
            }
            if (keep)
                kept.emplace(*m_trashes, toName, target, true);
            m_notes->begin(to, out.fd, opened);
            if (kept)
                kept->keep();
            inPlace = true;
        } else {
            throw NumberedError(err == ENOENT ? int(NumberedError::PathNotFound)
                                              : NumberedError::fromErrno(err, to).number(),
                                to);
        }
    }

    // The temporary never outlives a failed copy.
    auto fail = [&](int err) {
        out.reset();
        if (!inPlace)
            ::unlink(tempName.constData());
        throwErrno(to, err);
    };

    qint64 copied = ready ? ready->size : 0;
    for (; !ready;) {
        if (m_copyInterrupt && m_copyInterrupt()) {
            out.reset();
            if (!inPlace)
                ::unlink(tempName.constData());
            throw CopyInterrupted{};
        }
        // Large requests, as cp makes: the kernel copies best in one go,
        // and a gigabyte still leaves an interrupt heard within a second.
        const long n = copyChunk(in.fd, out.fd, size_t(1) << 30);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        copied += n;
    }
    if (inPlace && ::ftruncate(out.fd, copied) != 0)
        fail(errno);

    // Permission bits only: a setuid file copied by root must not become a
    // root-owned setuid file. The replaced target's owner and group stay
    // where we may set them (an in-place write keeps them anyway).
    const mode_t mode = st.st_mode & 0777;
    if (!inPlace && targetExists && (target.st_uid != effectiveUser() || target.st_gid != effectiveGroup()))
        if (::fchown(out.fd, target.st_uid, target.st_gid) != 0) {
            // Not ours to give away: the copy stays the user's.
        }
    // Written in place, the file takes its bits when its mark goes.
    if (!ready && !inPlace && ::fchmod(out.fd, mode) != 0)
        fail(errno);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (!ready && ::futimens(out.fd, times) != 0)
        fail(errno);
    if (m_syncCopies && !inPlace && ::fdatasync(out.fd) != 0)
        fail(errno);
    in.reset();
    if (inPlace) {
        // Whole and on the disk before the mark that it may be torn goes.
        struct ::stat now;
        if (::fdatasync(out.fd) != 0)
            fail(errno);
        m_notes->end(to, out.fd, target, mode);
        if (::fstat(out.fd, &now) != 0)
            fail(errno);
        if (::close(out.release()) != 0)
            throwErrno(to);
        if (kept)
            kept->keep();
        return fromStat(to, now);
    }
    // Close a second descriptor to see the write errors that show only at
    // close, while the first keeps the lock until the rename is done.
    const int keeper = ::dup(out.fd);
    struct ::stat made;
    if (keeper < 0 || ::close(std::exchange(out.fd, keeper)) != 0 || ::fstat(out.fd, &made) != 0)
        fail(errno);
    if (m_keepReplaced && targetExists) {
        // Linked into the trash before the rename, so the replace stays
        // atomic; where no link can be made, moved there just before it.
        try {
            kept.emplace(*m_trashes, toName, target, false, hardLinks());
            kept->moveAside();
        } catch (...) {
            out.reset();
            ::unlink(tempName.constData());
            throw;
        }
    }
    if (::rename(tempName.constData(), toName.constData()) != 0) {
        const int err = errno;
        if (kept)
            kept->moveBack();
        fail(err);
    }
    if (kept)
        kept->keep();
    out.reset();
    if (m_syncCopies)
        syncFolderEntries(folderOf(to));
    // What was written: the source's time and permission bits, this size,
    // the new file's identity.
    FileStat written = fromStat(to, st);
    written.size = copied;
    written.device = quint64(made.st_dev);
    written.inode = quint64(made.st_ino);
    return written;
}

bool LocalFileSystem::SameContent(const QString &a, const QString &b)
{
    Fd one(::open(encode(a).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    Fd two(::open(encode(b).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct ::stat sa, sb;
    if (one.fd < 0 || two.fd < 0 || ::fstat(one.fd, &sa) != 0 || ::fstat(two.fd, &sb) != 0 || !S_ISREG(sa.st_mode)
        || !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size)
        return false;
    std::vector<char> x(size_t(1) << 18), y(size_t(1) << 18);
    for (;;) {
        const ssize_t n = ::read(one.fd, x.data(), x.size());
        if (n < 0)
            return false;
        // The same count from the other file, or they differ.
        ssize_t m = 0;
        while (m < n) {
            const ssize_t r = ::read(two.fd, y.data() + m, size_t(n - m));
            if (r <= 0)
                return false;
            m += r;
        }
        if (n == 0) {
            char extra;
            return ::read(two.fd, &extra, 1) == 0;
        }
        if (std::memcmp(x.data(), y.data(), size_t(n)) != 0)
            return false;
    }
}

void LocalFileSystem::SetModifiedTime(const QString &path, qint64 sec, qint32 nsec)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(sec), long(nsec)}};
    if (::utimensat(AT_FDCWD, encode(path).constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throwErrno(path);
}

void LocalFileSystem::DeleteFile(const QString &path, bool force)
{
    const FileStat s = stat(path);
    if (!s.exists)
        throw NumberedError(NumberedError::FileNotFound, path);
    if (s.isDir)
        throw NumberedError(NumberedError::PathFileAccessError, path);
    if (!force && (s.attributes & FileStat::ReadOnly))
        throw NumberedError(NumberedError::PermissionDenied, path);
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
    const int fd = openTempIn(GetParentFolderName(finalPath), tempName);
    if (fd < 0) {
        const int err = errno;
        throw NumberedError(err == ENOENT ? int(NumberedError::PathNotFound)
                                          : NumberedError::fromErrno(err, path).number(),
                            path);
    }
    struct ::stat st;
    const mode_t mode = ::stat(finalName.constData(), &st) == 0 ? (st.st_mode & 0777)
                                                                : (0666 & ~currentUmask());
    if (::fchmod(fd, mode) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(tempName.constData());
        throwErrno(path, err);
    }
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
    while (!probe.isEmpty() && !stat(probe).exists)
        probe = GetParentFolderName(probe);
    if (probe.isEmpty())
        probe = QStringLiteral(".");
    struct ::statvfs vfs;
    if (::statvfs(encode(probe).constData(), &vfs) != 0)
        throwErrno(path);
    return qint64(vfs.f_bavail) * qint64(vfs.f_frsize);
}

QString LocalFileSystem::MountPoint(const QString &path)
{
    QString probe = path;
    while (!probe.isEmpty() && !stat(probe).exists)
        probe = GetParentFolderName(probe);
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
        if (e->d_type == DT_DIR) {
            entry.isDir = true;
        } else if (e->d_type == DT_REG) {
            entry.isFile = true;
        } else if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct ::stat st;
            const QByteArray full = name + '/' + e->d_name;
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
