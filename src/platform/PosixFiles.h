#pragma once

#include <QByteArray>
#include <QString>

#include <cerrno>

// Small helpers of the POSIX file-system service, shared by its files.

// A path as the bytes the system calls take.
QByteArray encode(const QString &path);
[[noreturn]] void throwErrno(const QString &path, int err = errno);
// Syncs a folder, so that a rename in it is on the disk.
void syncFolder(const QByteArray &folder);
// The folder of `target` as bytes, "." when it has none.
QByteArray folderOf(const QString &target);
// Writes all of `data` or throws.
void writeAll(int fd, const char *data, qint64 size, const QString &path);
