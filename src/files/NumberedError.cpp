/*
 * Each exception fills all its fields at construction: the number, its fixed description, the
 * caller's detail, and the UTF-8 text that what() hands out, e.g. "Error 53: File not found
 * (/tmp/a)". refused() is a 75 error that also carries a reason, and fromErrno folds errno values
 * into the nine numbers.
 */
#include "NumberedError.h"

#include <cerrno>

NumberedError::NumberedError(int number, QString detail)
    : m_number(number), m_description(standardDescription(number)), m_detail(std::move(detail))
{
    // The text is kept in a member because what() returns a pointer into it; the two-argument arg
    // fills %2 and %3 in one pass, so a % sign inside a path is not taken as a placeholder.
    m_what = QStringLiteral("Error %1: %2 (%3)").arg(m_number).arg(m_description, m_detail).toUtf8();
}

NumberedError NumberedError::refused(const QString &path, const QString &reason)
{
    NumberedError e(PathFileAccessError, path);
    e.m_reason = reason;
    return e;
}

QString NumberedError::standardDescription(int number)
{
    switch (number) {
    case OutOfMemory: return QStringLiteral("Out of memory");
    case BadFileName: return QStringLiteral("Bad file name or number");
    case FileNotFound: return QStringLiteral("File not found");
    case DeviceIoError: return QStringLiteral("Device I/O error");
    case FileAlreadyExists: return QStringLiteral("File already exists");
    case DiskFull: return QStringLiteral("Disk full");
    case PermissionDenied: return QStringLiteral("Permission denied");
    case PathFileAccessError: return QStringLiteral("Path/File access error");
    case PathNotFound: return QStringLiteral("Path not found");
    // Any number outside the enum, such as 0 or 5, gets this generic text.
    default: return QStringLiteral("Application-defined or object-defined error");
    }
}

NumberedError NumberedError::fromErrno(int err, const QString &path)
{
    int number;
    switch (err) {
    case ENOENT: number = FileNotFound; break;
    case ENOTDIR: number = PathNotFound; break;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EBUSY: number = PermissionDenied; break;
    // A folder that is not empty counts as an existing file.
    case EEXIST:
    case ENOTEMPTY: number = FileAlreadyExists; break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: number = DiskFull; break;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ: number = BadFileName; break;
    case ENOMEM: number = OutOfMemory; break;
    case EIO: number = DeviceIoError; break;
    // These three, and any errno not listed, all map to 75.
    case EISDIR:
    case ELOOP:
    case EXDEV:
    default: number = PathFileAccessError; break;
    }
    return NumberedError(number, path);
}
