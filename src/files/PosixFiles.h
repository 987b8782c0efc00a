#pragma once

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <utility>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

// Small helpers of the POSIX file-system service, shared by its files.

struct FileStat;

// A path as the bytes the system calls take.
QByteArray encode(const QString &path);
[[noreturn]] void throwErrno(const QString &path, int err = errno);
// Syncs a folder, so that a rename in it is on the disk.
void syncFolder(const QByteArray &folder);
// The folder of `target` as bytes, "." when it has none.
QByteArray folderOf(const QString &target);
// Writes all of `data` or throws.
void writeAll(int fd, const char *data, qint64 size, const QString &path);

// A descriptor closed on every way out.
struct Fd
{
    int fd = -1;
    Fd() = default;
    explicit Fd(int fd) : fd(fd) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    Fd(Fd &&other) noexcept : fd(other.release()) {}
    Fd &operator=(Fd &&other) noexcept
    {
        reset(other.release());
        return *this;
    }
    ~Fd() { reset(); }
    void reset(int other = -1)
    {
        if (fd >= 0)
            ::close(fd);
        fd = other;
    }
    int release() { return std::exchange(fd, -1); }
};

// The process's identity; it does not change while it copies.
uid_t effectiveUser();
gid_t effectiveGroup();

// What a stat of `path` tells, as a FileStat (no torn-file look).
FileStat fromStat(const QString &path, const struct ::stat &st);
// Sets the device number and what it says of the file system.
void SetDevice(FileStat &file, quint64 device);
// Refuses a path that a copy would write unless it is missing or a regular
// file; `st` receives what is there.
bool lstatWritable(const QString &path, const QByteArray &name, struct ::stat &st);
