#include "FileSystem.h"

#include "ContentHash.h"
#include "InPlaceNotes.h"
#include "NumberedError.h"
#include "PosixFiles.h"
#include "ReplacedFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

// The copy: through a locked temporary file beside the target and a rename
// over it, or in place where the folder takes no temporary; the replaced
// file kept first; copies written ahead by a worker put in place.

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
    std::optional<ContentHash> hash;
    if (size <= ContentHash::CopiedMax)
        hash.emplace();
    for (;;) {
        if (cancelled)
            return giveUp();
        const long n = copyChunk(in.fd, out.fd, piece, hash ? &*hash : nullptr);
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
    ready.hash = hash ? hash->value() : 0;
    ready.fd = out.release();
    return true;
}

long LocalFileSystem::copyChunk(int in, int out, size_t max, ContentHash *hash)
{
    if (!hash) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, max, 0);
        if (n >= 0)
            return long(n);
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EBADF)
            return -1;
    }
    // Plain read and write where the kernel cannot copy between these
    // files, or where the bytes are hashed on their way.
    // Not filled first: a small file's copy touches only the pages it reads.
    constexpr size_t Size = size_t(1) << 20;
    static thread_local std::unique_ptr<char[]> buffer(new char[Size]);
    const ssize_t r = ::read(in, buffer.get(), std::min(max, Size));
    if (r <= 0)
        return long(r);
    if (hash)
        hash->add(buffer.get(), size_t(r));
    for (ssize_t done = 0; done < r;) {
        const ssize_t w = ::write(out, buffer.get() + done, size_t(r - done));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        done += w;
    }
    return long(r);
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

FileStat LocalFileSystem::CopyFile(const QString &from, const QString &to, bool overwrite, quint64 *hash)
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
    auto changedMeanwhile = [&](const QString &path) {
        out.reset();
        ::unlink(tempName.constData());
        throw NumberedError::refused(path, ChangedMeanwhileReason());
    };

    qint64 copied = ready ? ready->size : 0;
    // Small files are hashed as they are copied (the hash rides on the read).
    std::optional<ContentHash> hashing;
    if (hash && !ready && st.st_size <= ContentHash::CopiedMax)
        hashing.emplace();
    const quint64 copiedHash = ready ? ready->hash : 0;
    const auto hashCopied = [&] {
        if (hash)
            *hash = hashing ? hashing->value() : copiedHash;
    };
    for (; !ready;) {
        if (m_copyInterrupt && m_copyInterrupt()) {
            out.reset();
            if (!inPlace)
                ::unlink(tempName.constData());
            throw CopyInterrupted{};
        }
        // Large requests, as cp makes: the kernel copies best in one go,
        // and a gigabyte still leaves an interrupt heard within a second.
        const long n = copyChunk(in.fd, out.fd, size_t(1) << 30, hashing ? &*hashing : nullptr);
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
    const auto unchanged = [](const struct ::stat &a, const struct ::stat &b) {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
            && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
            && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
    };
    // The source read to its end: still the file the copy began from?
    struct ::stat sourceNow;
    const bool sourceChanged = !ready && (::fstat(in.fd, &sourceNow) != 0 || !unchanged(st, sourceNow));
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
        hashCopied();
        return fromStat(to, now);
    }
    // Close a second descriptor to see the write errors that show only at
    // close, while the first keeps the lock until the rename is done.
    const int keeper = ::dup(out.fd);
    struct ::stat made;
    if (keeper < 0 || ::close(std::exchange(out.fd, keeper)) != 0 || ::fstat(out.fd, &made) != 0)
        fail(errno);
    // The copy holds what was decided on only if neither file changed while
    // it was made: a source written meanwhile gives a mix of two versions,
    // a target edited or made meanwhile is someone's newer work.
    struct ::stat targetNow;
    const bool targetThere = ::lstat(toName.constData(), &targetNow) == 0;
    if (sourceChanged)
        changedMeanwhile(from);
    if (targetThere != targetExists || (targetExists && !unchanged(target, targetNow)))
        changedMeanwhile(to);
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
    // A file made in the target's place since the look above is not replaced.
    int renamed = targetExists ? ::rename(tempName.constData(), toName.constData())
                               : ::renameat2(AT_FDCWD, tempName.constData(), AT_FDCWD, toName.constData(),
                                             RENAME_NOREPLACE);
    if (renamed != 0 && !targetExists && errno == EINVAL) // a file system without it
        renamed = ::rename(tempName.constData(), toName.constData());
    if (renamed != 0 && !targetExists && errno == EEXIST) {
        out.reset();
        ::unlink(tempName.constData());
        throw NumberedError::refused(to, ChangedMeanwhileReason());
    }
    if (renamed != 0) {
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
    // What was written: the source's permission bits, this size, the new
    // file's identity, and the time as its file system kept it (FAT keeps
    // 2 s steps), so the record holds what the target really holds.
    FileStat written = fromStat(to, st);
    written.size = copied;
    SetDevice(written, quint64(made.st_dev));
    written.inode = quint64(made.st_ino);
    written.mtimeSec = qint64(made.st_mtim.tv_sec);
    written.mtimeNsec = qint32(made.st_mtim.tv_nsec);
    hashCopied();
    return written;
}
