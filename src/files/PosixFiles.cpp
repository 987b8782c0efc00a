#include "PosixFiles.h"

#include "FileSystem.h"
#include "NumberedError.h"
#include "PathCodec.h"

#include <cerrno>
#include <fcntl.h>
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
    static const uid_t user = ::geteuid();
    return user;
}

gid_t effectiveGroup()
{
    static const gid_t group = ::getegid();
    return group;
}
