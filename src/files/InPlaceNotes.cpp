/*
 * Keeps a crash during an in-place write visible, by marking the file itself and keeping a note
 * beside it. begin first writes a durable note named after the file's device and inode, holding
 * its absolute path, and only then sets the extended attribute and the sticky bit on the file and
 * syncs it. end removes both marks and then drops the note. isTorn skips all system calls for a
 * regular file that has no sticky bit and no note in memory; any other regular file is decided by
 * markedTorn. The notes folder is read once, lazily, by the first call to noted or begin; m_mutex
 * guards m_torn, and m_any is a lock-free hint that the list is non-empty.
 */
#include "InPlaceNotes.h"

#include "FileSystem.h"
#include "NumberedError.h"
#include "PosixFiles.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

enum class Attribute { Present, Absent, Unsupported, Unknown };

// The torn attribute of the file named `path`, or open as `fd` when >= 0.
Attribute tornAttribute(const QByteArray &path, int fd)
{
    // A value longer than these 16 bytes fails with ERANGE, yet it proves the attribute exists, so
    // it still counts as Present.
    char value[16];
    const ssize_t n = fd >= 0 ? ::fgetxattr(fd, InPlaceNotes::TornAttribute, value, sizeof value)
                              : ::getxattr(path.constData(), InPlaceNotes::TornAttribute, value, sizeof value);
    if (n >= 0 || errno == ERANGE)
        return Attribute::Present;
    if (errno == ENODATA)
        return Attribute::Absent;
    if (errno == ENOTSUP)
        return Attribute::Unsupported;
    return Attribute::Unknown;
}

// Whether the file's own mark says torn, the note aside.
bool markedTorn(const QByteArray &path, int fd, const struct ::stat &st)
{
    switch (tornAttribute(path, fd)) {
    case Attribute::Present: return true;
    case Attribute::Absent: return false; // unmarked since, or a user's own sticky bit
    case Attribute::Unsupported: return (st.st_mode & S_ISVTX) != 0; // the bit is the mark here
    case Attribute::Unknown: break;
    }
    return true; // cannot tell: never the newer side
}

// Returns the path a note holds, or an empty array when the note cannot be opened, which
// noteStands takes as stale. Reading stops once 64 KiB are gathered, so at most one 4096-byte
// buffer more than that is kept.
QByteArray readNote(const QByteArray &full)
{
    QByteArray path;
    const int fd = ::open(full.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return path;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && path.size() < 65536)
        path.append(buffer, n);
    ::close(fd);
    return path;
}

// Whether a note still stands. It goes once its file is seen whole or
// replaced, or deleted from a folder that is there; a file out of reach
// (its disk not mounted) keeps it.
bool noteStands(const QByteArray &path, quint64 device, quint64 inode)
{
    // An empty path, from an unreadable or empty note, lets the note go.
    if (path.isEmpty())
        return false;
    struct ::stat st;
    // lstat is used, so a link now at the path fails S_ISREG and the note goes; a same-named file
    // with another inode does too.
    if (::lstat(path.constData(), &st) == 0)
        return quint64(st.st_dev) == device && quint64(st.st_ino) == inode && S_ISREG(st.st_mode)
            && markedTorn(path, -1, st);
    // Errors other than ENOENT, such as EACCES, say nothing about the file, so the note is kept.
    if (errno != ENOENT)
        return true;
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? path.left(slash) : QByteArray("/");
    // The file is gone. The note stays only if its folder cannot be stat'd or sits on another
    // device, as an empty mount point does. A path with no slash past its first character probes
    // "/".
    return ::stat(folder.constData(), &st) != 0 || quint64(st.st_dev) != device;
}

} // namespace

QByteArray InPlaceNotes::noteName(const Key &key) const
{
    // Device 2049 and inode 131 give m_folder + "/2049-131".
    return m_folder + '/' + QByteArray::number(key.first) + '-' + QByteArray::number(key.second);
}

// Reads the notes left by earlier runs; a stale one goes.
void InPlaceNotes::load()
{
    DIR *dir = ::opendir(m_folder.constData());
    if (!dir)
        return;
    std::vector<Key> found;
    while (const struct dirent *e = ::readdir(dir)) {
        // This also skips "." and "..".
        if (e->d_name[0] == '.')
            continue;
        const QByteArray name(e->d_name);
        const qsizetype dash = name.indexOf('-');
        bool okDevice = false, okInode = false;
        // A name such as "2049-131" gives {2049, 131}. A name with no dash, a dash first, or
        // either half that is not a decimal number is ignored by the check below.
        const Key key{name.left(dash).toULongLong(&okDevice), name.mid(dash + 1).toULongLong(&okInode)};
        if (dash <= 0 || !okDevice || !okInode)
            continue;
        const QByteArray full = m_folder + '/' + name;
        // A stale note's file is unlinked, so the folder shrinks with every run.
        if (noteStands(readNote(full), key.first, key.second))
            found.push_back(key);
        else
            ::unlink(full.constData());
    }
    ::closedir(dir);
    // call_once lets only one thread run load; the others wait until it returns, and then find
    // m_torn filled.
    std::lock_guard lock(m_mutex);
    m_torn.insert(m_torn.end(), found.begin(), found.end());
    m_any = !m_torn.empty();
}

bool InPlaceNotes::noted(const Key &key)
{
    std::call_once(m_loaded, [this] { load(); });
    // When no notes exist, the mutex is never taken.
    if (!m_any.load(std::memory_order_acquire))
        return false;
    std::lock_guard lock(m_mutex);
    return std::find(m_torn.begin(), m_torn.end(), key) != m_torn.end();
}

bool InPlaceNotes::isTorn(const QByteArray &path, int fd, const struct ::stat &st)
{
    if (!S_ISREG(st.st_mode))
        return false;
    // A sticky bit with no attribute is decided by markedTorn, which treats it as the user's own
    // bit where attributes are supported.
    if (!(st.st_mode & S_ISVTX) && !noted({quint64(st.st_dev), quint64(st.st_ino)}))
        return false;
    return markedTorn(path, fd, st);
}

void InPlaceNotes::forget(const Key &key)
{
    ::unlink(noteName(key).constData());
    std::lock_guard lock(m_mutex);
    // Removes every copy of the key; begin avoids pushing duplicates.
    m_torn.erase(std::remove(m_torn.begin(), m_torn.end(), key), m_torn.end());
    m_any = !m_torn.empty();
}

// The order matters: the note is synced on disk before the file gets its mark, so any marked file
// already has a note. Each failure after the note is written removes the note again with forget.
void InPlaceNotes::begin(const QString &path, int fd, const struct ::stat &st)
{
    std::call_once(m_loaded, [this] { load(); });
    const Key key{quint64(st.st_dev), quint64(st.st_ino)};
    // The folder and those above it that are missing, private to this user.
    for (qsizetype slash = m_folder.indexOf('/', 1); slash > 0; slash = m_folder.indexOf('/', slash + 1))
        ::mkdir(m_folder.left(slash).constData(), 0700);
    // Failures of the ancestor mkdir calls are ignored; only this last one decides.
    if (::mkdir(m_folder.constData(), 0700) != 0 && errno != EEXIST)
        throwErrno(path);
    const QByteArray note = noteName(key);
    QByteArray bytes = encode(path);
    // When getcwd fails, a relative path is stored as it is.
    if (!bytes.startsWith('/')) {
        // Found again from any folder.
        std::vector<char> cwd(4096);
        if (::getcwd(cwd.data(), cwd.size()))
            bytes.prepend(QByteArray(cwd.data()) + '/');
    }
    const int noteFd = ::open(note.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (noteFd < 0)
        throwErrno(path);
    try {
        writeAll(noteFd, bytes.constData(), bytes.size(), path);
    } catch (...) {
        ::close(noteFd);
        ::unlink(note.constData());
        throw;
    }
    // errno is saved before close can overwrite it.
    const bool synced = ::fsync(noteFd) == 0;
    const int err = errno;
    ::close(noteFd);
    if (!synced) {
        ::unlink(note.constData());
        throwErrno(path, err);
    }
    // The note's folder entry is synced too, so the note survives a power loss.
    syncFolder(m_folder);
    {
        std::lock_guard lock(m_mutex);
        if (std::find(m_torn.begin(), m_torn.end(), key) == m_torn.end())
            m_torn.push_back(key);
        m_any = true;
    }

    // The mark, on the disk before the first byte of the file is.
    const bool attribute = ::fsetxattr(fd, TornAttribute, "1", 1, 0) == 0;
    // ENOTSUP means the file system keeps no attributes; the sticky bit alone then marks the file.
    if (!attribute && errno != ENOTSUP) {
        const int failed = errno;
        forget(key);
        throwErrno(path, failed);
    }
    struct ::stat marked;
    // The mode is re-read because a file system may drop the sticky bit silently; the write is
    // then refused with UnmarkableReason.
    const bool bit = ::fchmod(fd, (st.st_mode & 07777) | S_ISVTX) == 0 && ::fstat(fd, &marked) == 0
        && (marked.st_mode & S_ISVTX);
    // On failure both marks are undone before the note goes, and the permission bits are restored
    // from st.
    if (!bit || ::fsync(fd) != 0) {
        const int failed = errno;
        if (attribute)
            ::fremovexattr(fd, TornAttribute);
        ::fchmod(fd, st.st_mode & 07777);
        forget(key);
        if (!bit)
            throw NumberedError::refused(path, FileSystem::UnmarkableReason());
        throwErrno(path, failed);
    }
}

void InPlaceNotes::end(const QString &path, int fd, const struct ::stat &st, mode_t mode)
{
    // A missing attribute or one the file system cannot hold is not an error here.
    if (::fremovexattr(fd, TornAttribute) != 0 && errno != ENODATA && errno != ENOTSUP)
        throwErrno(path);
    // The final mode never keeps the sticky bit, even if `mode` has it.
    if (::fchmod(fd, mode & ~mode_t(S_ISVTX)) != 0)
        throwErrno(path);
    // The note goes last, after the marks are gone.
    forget({quint64(st.st_dev), quint64(st.st_ino)});
}
