/*
 * Joins Qt-side paths to POSIX calls: paths go out through PathToBytes, failures come back as
 * NumberedError through fromErrno, and raw stat results become FileStat values whose attributes
 * follow the mode bits and the name. syncFolder drops its errors, while writeAll and lstatWritable
 * throw.
 */
#include "PosixFiles.h"

#include "FileSystem.h"
#include "NumberedError.h"
#include "PathCodec.h"
#include "Volumes.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QByteArray encode(const QString &path)
{
    return PathToBytes(path);
}

[[noreturn]] void throwErrno(const QString &path, int err)
{
    throw NumberedError::fromErrno(err, path);
}

void syncFolder(const QByteArray &folder)
{
    // An empty folder means the current one; open, fsync and close failures are ignored, so the
    // sync is best effort.
    const int fd = ::open(folder.isEmpty() ? "." : folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

QByteArray folderOf(const QString &target)
{
    const QString folder = FileSystem::GetParentFolderName(target);
    return folder.isEmpty() ? QByteArray(".") : encode(folder);
}

void writeAll(int fd, const char *data, qint64 size, const QString &path)
{
    while (size > 0) {
        // A short write only advances: of 10 bytes with 4 written, 6 remain for the next round,
        // and EINTR retries without moving.
        const ssize_t w = ::write(fd, data, size_t(size));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            throwErrno(path);
        }
        data += w;
        size -= w;
    }
}

uid_t effectiveUser()
{
    // A function-local static is read once, on first call, in a thread-safe way; a later change of
    // effective user would not show here.
    static const uid_t user = ::geteuid();
    return user;
}

gid_t effectiveGroup()
{
    static const gid_t group = ::getegid();
    return group;
}

void SetDevice(FileStat &file, quint64 device)
{
    file.device = device;
    const Volume v = VolumeOfDevice(device);
    file.volume = v.id;
    file.inodesStable = v.inodesStable;
}

FileStat fromStat(const QString &path, const struct ::stat &st)
{
    FileStat s;
    s.exists = true;
    s.isDir = S_ISDIR(st.st_mode);
    s.isRegular = S_ISREG(st.st_mode);
    s.size = st.st_size;
    s.mtimeSec = qint64(st.st_mtim.tv_sec);
    s.mtimeNsec = qint32(st.st_mtim.tv_nsec);
    s.inode = quint64(st.st_ino);
    SetDevice(s, quint64(st.st_dev));
    int a = 0;
    // ReadOnly follows only the owner's write bit, whoever the process is.
    if (!(st.st_mode & S_IWUSR))
        a |= FileStat::ReadOnly;
    // A leading dot in the name marks Hidden, e.g. ".bashrc".
    if (FileSystem::GetFileName(path).startsWith(u'.'))
        a |= FileStat::Hidden;
    if (s.isDir)
        a |= FileStat::Directory;
    else if (!s.isRegular)
        a |= FileStat::System;
    s.attributes = a;
    return s;
}

// Refuses a path that a copy would write unless it is missing or a regular
// file; `st` receives what is there.
bool lstatWritable(const QString &path, const QByteArray &name, struct ::stat &st)
{
    // Any lstat failure, a missing path among them, returns false with errno left for the caller;
    // lstat does not follow links, so a link is caught before the regular-file test.
    if (::lstat(name.constData(), &st) != 0)
        return false;
    if (S_ISLNK(st.st_mode))
        throw NumberedError::refused(path, FileSystem::LinkReason());
    if (!S_ISREG(st.st_mode))
        throw NumberedError::refused(path, FileSystem::NotAFileReason());
    return true;
}
