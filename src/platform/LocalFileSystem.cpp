/*
 * Implements the program's file system on POSIX calls. Paths become bytes through `PathToBytes`,
 * and failures are thrown as `NumberedError` built from errno. Text is read in 256 KiB chunks, and
 * a line may end in LF, CR or CRLF. Text is written with CRLF line ends through a 64 KiB buffer. A
 * replacing write and `CopyFile` both fill a hidden temporary file beside the target and rename it
 * over the target only at the end, so a failure part-way leaves the old file as it was.
 */
#include "FileSystem.h"

#include "NumberedError.h"
#include "PathCodec.h"

#include <QByteArray>

#include <cerrno>
#include <cstring>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

QByteArray encode(const QString &path)
{
    return PathToBytes(path);
}

// The default argument reads errno at the call site. Callers that make other system calls first
// save errno and pass it in.
[[noreturn]] void throwErrno(const QString &path, int err = errno)
{
    throw NumberedError::fromErrno(err, path);
}

// The attributes come from mode bits and the name. ReadOnly means the owner write bit is clear,
// whoever runs the program. Hidden means the name starts with a dot. System means neither a folder
// nor a regular file, such as a device, FIFO or socket.
FileStat fromStat(const QString &path, const struct ::stat &st)
{
    FileStat s;
    s.exists = true;
    s.isDir = S_ISDIR(st.st_mode);
    s.size = st.st_size;
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    int a = 0;
    if (!(st.st_mode & S_IWUSR))
        a |= FileStat::ReadOnly;
    if (FileSystem::GetFileName(path).startsWith(u'.'))
        a |= FileStat::Hidden;
    if (s.isDir)
        a |= FileStat::Directory;
    else if (!S_ISREG(st.st_mode))
        a |= FileStat::System;
    s.attributes = a;
    return s;
}

// The umask can only be read by setting it, so it is set and then restored. The value is cached on
// first use, and later umask changes are not seen.
mode_t currentUmask()
{
    static const mode_t mask = [] {
        const mode_t m = ::umask(022);
        ::umask(m);
        return m;
    }();
    return mask;
}

// Opens a fresh temporary file beside `target`, in the same folder so that
// the final rename stays on one file system.
int openTempBeside(const QString &target, QByteArray &tempName)
{
    // For example, "/a/b.txt" gives "/a/.b.txt.corvel-XXXXXX", and a bare "b.txt" gives
    // ".b.txt.corvel-XXXXXX" in the current folder.
    const QString folder = FileSystem::GetParentFolderName(target);
    const QString prefix = (folder.isEmpty() ? QString() : (folder.endsWith(u'/') ? folder : folder + u'/'))
        + u'.' + FileSystem::GetFileName(target) + QStringLiteral(".corvel-XXXXXX");
    tempName = encode(prefix);
    // `mkostemp` replaces the X's in place, so `tempName` holds the real file name afterwards.
    // ENOENT means the folder itself is missing.
    const int fd = ::mkostemp(tempName.data(), O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        throw NumberedError(err == ENOENT ? NumberedError::PathNotFound
                                          : NumberedError::fromErrno(err, target).number(),
                            target);
    }
    return fd;
}

void writeAll(int fd, const char *data, qint64 size, const QString &path)
{
    // Loops over short writes and retries writes interrupted by a signal.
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

class FdTextReader final : public TextReader
{
public:
    FdTextReader(int fd, QString path) : m_fd(fd), m_path(std::move(path)) { m_buffer.resize(ChunkSize); }
    ~FdTextReader() override { close(); }

    // `m_pending` collects a line that spans chunk boundaries. A CR sets `m_skipLf`, so an LF at
    // the start of the next call is eaten as part of CRLF. A last line without a line end is still
    // returned. Returning false means either end of file or a line over the limit, and
    // `lineTooLong()` tells the two apart.
    bool readLine(QString &line) override
    {
        m_pending.clear();
        bool any = false;
        for (;;) {
            // Checked on every pass, so a line growing across many chunks stops once it passes the
            // limit.
            if (m_maxLine > 0 && m_pending.size() > m_maxLine)
                return overlong();
            if (m_pos == m_end && !fill()) {
                if (!any && m_pending.isEmpty())
                    return false;
                line = decode(m_pending);
                return true;
            }
            if (m_skipLf) {
                m_skipLf = false;
                if (m_buffer[m_pos] == '\n') {
                    ++m_pos;
                    continue;
                }
            }
            any = true;
            const char *data = m_buffer.constData();
            qsizetype i = m_pos;
            while (i < m_end && data[i] != '\n' && data[i] != '\r')
                ++i;
            if (i < m_end) {
                if (m_maxLine > 0 && m_pending.size() + (i - m_pos) > m_maxLine)
                    return overlong();
                // Fast path: a line wholly inside the buffer is decoded in place without copying
                // into `m_pending`.
                if (m_pending.isEmpty()) {
                    line = decode(QByteArrayView(data + m_pos, i - m_pos));
                } else {
                    m_pending.append(data + m_pos, i - m_pos);
                    line = decode(m_pending);
                }
                m_skipLf = data[i] == '\r';
                m_pos = i + 1;
                return true;
            }
            m_pending.append(data + m_pos, m_end - m_pos);
            m_pos = m_end;
        }
    }

    // Eats the LF of a CRLF split across calls, so a file ending in "\r\n" reads as at its end.
    // This may read one more chunk.
    bool atEndOfStream() override
    {
        for (;;) {
            if (m_pos == m_end && !fill())
                return true;
            if (m_skipLf) {
                m_skipLf = false;
                if (m_buffer[m_pos] == '\n')
                    ++m_pos;
                continue;
            }
            return false;
        }
    }

    void close() override
    {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

    void setMaxLineBytes(qsizetype bytes) override { m_maxLine = bytes; }
    bool lineTooLong() const override { return m_overlong; }

private:
    static constexpr qsizetype ChunkSize = 256 * 1024;

    // A byte-order mark stays a character: a file that starts with one is
    // not what the template reader accepts.
    static QString decode(QByteArrayView bytes) { return PathFromBytes(bytes); }

    // Reading stops for good at a line longer than allowed.
    bool overlong()
    {
        m_overlong = true;
        m_pending.clear();
        m_pos = m_end;
        close();
        return false;
    }

    // Returns false at end of file and also once the descriptor is closed, which is how reading
    // stays stopped after `overlong()`.
    bool fill()
    {
        if (m_fd < 0)
            return false;
        for (;;) {
            const ssize_t r = ::read(m_fd, m_buffer.data(), size_t(ChunkSize));
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                throwErrno(m_path);
            }
            m_pos = 0;
            m_end = r;
            return r > 0;
        }
    }

    int m_fd;
    QString m_path;
    QByteArray m_buffer;
    QByteArray m_pending;
    qsizetype m_pos = 0;
    qsizetype m_end = 0;
    bool m_skipLf = false;
    qsizetype m_maxLine = 0;
    bool m_overlong = false;
};

class FdTextWriter final : public TextWriter
{
public:
    // With a temporary name, close() moves the file over `finalName`.
    FdTextWriter(int fd, QString path, QByteArray tempName = {}, QByteArray finalName = {})
        : m_fd(fd), m_path(std::move(path)), m_tempName(std::move(tempName)), m_finalName(std::move(finalName))
    {
    }

    // Lines still in `m_buffer` are not written here, because only `close()` flushes. An
    // unfinished temporary file is deleted.
    ~FdTextWriter() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_tempName.isEmpty())
            ::unlink(m_tempName.constData());
    }

    void writeLine(const QString &line) override
    {
        // After `close()` the descriptor is -1, so a later write throws.
        if (m_fd < 0)
            throw NumberedError(NumberedError::BadFileName, m_path);
        m_buffer += PathToBytes(line);
        m_buffer += "\r\n";
        if (m_buffer.size() >= FlushSize)
            flush();
    }

    // `m_fd` is cleared before `::close`, so a failing close is not closed again by the
    // destructor. `m_tempName` is cleared only after a successful rename, so any earlier throw
    // leaves the destructor to delete the temporary file while the target stays untouched.
    void close() override
    {
        if (m_fd < 0)
            return;
        flush();
        // Only replacing writes are synced, so the data is on disk before the rename makes it the
        // target.
        if (!m_tempName.isEmpty() && ::fsync(m_fd) != 0)
            throwErrno(m_path);
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0)
            throwErrno(m_path);
        if (!m_tempName.isEmpty()) {
            if (::rename(m_tempName.constData(), m_finalName.constData()) != 0)
                throwErrno(m_path);
            m_tempName.clear();
        }
    }

private:
    static constexpr qsizetype FlushSize = 64 * 1024;

    void flush()
    {
        writeAll(m_fd, m_buffer.constData(), m_buffer.size(), m_path);
        m_buffer.clear();
    }

    int m_fd;
    QString m_path;
    QByteArray m_tempName;
    QByteArray m_finalName;
    QByteArray m_buffer;
};

// The file a chain of symbolic links ends at (the path itself when it is
// no link); a link to a file still to be made gives that file's path.
QByteArray followLinks(const QByteArray &path, const QString &forErrors)
{
    QByteArray current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct ::stat st;
        // A missing target also ends the chain, which gives the path of a file still to be made.
        if (::lstat(current.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        // A link's `st_size` is its target's length; 0, which some file systems report, falls back
        // to 4096. The extra byte shows truncation, since `readlink` neither ends with a NUL nor
        // reports more than the buffer holds.
        QByteArray target(qsizetype(st.st_size > 0 ? st.st_size : 4096) + 1, Qt::Uninitialized);
        const ssize_t n = ::readlink(current.constData(), target.data(), size_t(target.size()));
        if (n < 0)
            throwErrno(forErrors);
        if (n >= target.size()) // grew meanwhile: try again
            continue;
        target.truncate(n);
        // A relative target is taken from the link's folder: "/a/link" pointing to "b" gives
        // "/a/b".
        if (!target.startsWith('/')) {
            const qsizetype slash = current.lastIndexOf('/');
            if (slash >= 0)
                target.prepend(current.left(slash + 1));
        }
        current = target;
    }
    // More than 40 hops is reported as a loop.
    throwErrno(forErrors, ELOOP);
}

} // namespace

// Returns the bytes copied, 0 at end of input, or -1 with errno set. Null offsets make the kernel
// advance both file offsets. For the listed errors, the files are copied through a per-thread 1
// MiB buffer, one read per call.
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

// An empty path or any `stat` failure gives a default `FileStat`. Links are followed.
FileStat LocalFileSystem::stat(const QString &path)
{
    struct ::stat st;
    if (path.isEmpty() || ::stat(encode(path).constData(), &st) != 0)
        return {};
    return fromStat(path, st);
}

// Only the ReadOnly attribute is applied, as the owner write bit. The other permission bits are
// kept, and the file type bits are masked off.
void LocalFileSystem::SetAttributes(const QString &path, int attributes)
{
    const QByteArray name = encode(path);
    struct ::stat st;
    if (::stat(name.constData(), &st) != 0)
        throwErrno(path);
    mode_t mode = st.st_mode & 07777;
    if (attributes & FileStat::ReadOnly)
        mode &= ~mode_t(S_IWUSR);
    else
        mode |= S_IWUSR;
    if (::chmod(name.constData(), mode) != 0)
        throwErrno(path);
}

void LocalFileSystem::CreateFolder(const QString &path)
{
    // The umask narrows 0777. ENOENT means a parent folder is missing.
    if (::mkdir(encode(path).constData(), 0777) != 0) {
        const int err = errno;
        throw NumberedError(err == ENOENT ? int(NumberedError::PathNotFound)
                                          : NumberedError::fromErrno(err, path).number(),
                            path);
    }
}

// The copy goes to a temporary file beside `to` and is renamed over it at the end. The permission
// bits and the access and modification times of `from` are copied as well.
void LocalFileSystem::CopyFile(const QString &from, const QString &to, bool overwrite)
{
    const FileStat target = stat(to);
    if (target.exists) {
        if (target.isDir)
            throw NumberedError(NumberedError::PermissionDenied, to);
        if (!overwrite)
            throw NumberedError(NumberedError::FileAlreadyExists, to);
        // Checked here because root would be let through by the kernel.
        if (target.attributes & FileStat::ReadOnly)
            throw NumberedError(NumberedError::PermissionDenied, to);
    }

    const int in = ::open(encode(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        throwErrno(from);
    struct ::stat st;
    if (::fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(in);
        throwErrno(from, err);
    }

    QByteArray tempName;
    int out;
    try {
        out = openTempBeside(to, tempName);
    } catch (...) {
        ::close(in);
        throw;
    }

    // Closes both files and deletes the temporary file before throwing.
    auto fail = [&](int err, const QString &where) {
        ::close(in);
        ::close(out);
        ::unlink(tempName.constData());
        throwErrno(where, err);
    };

    // Copies in chunks of up to 8 MiB until the input is used up, retrying interrupted chunks.
    for (;;) {
        const long n = copyChunk(in, out, size_t(8) << 20);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno, to);
        }
    }

    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::fchmod(out, st.st_mode & 07777) != 0 || ::futimens(out, times) != 0)
        fail(errno, to);
    ::close(in);
    if (::close(out) != 0) {
        const int err = errno;
        ::unlink(tempName.constData());
        throwErrno(to, err);
    }
    if (::rename(tempName.constData(), encode(to).constData()) != 0) {
        const int err = errno;
        ::unlink(tempName.constData());
        throwErrno(to, err);
    }
}

// `force` overrides only the ReadOnly attribute. Folders are always refused.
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

// Errors are reported against the source path.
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
    // On Linux a folder can be opened read-only, so `fstat` is what refuses it.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw NumberedError(NumberedError::PathFileAccessError, path);
    }
    return std::make_unique<FdTextReader>(fd, path);
}

std::unique_ptr<TextWriter> LocalFileSystem::CreateTextFile(const QString &path, bool overwrite)
{
    // Writes directly into the file, which is truncated at once. Without `overwrite`, `O_EXCL`
    // makes an existing file an error.
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (overwrite ? 0 : O_EXCL);
    const int fd = ::open(encode(path).constData(), flags, 0666);
    if (fd < 0) {
        const int err = errno;
        throw NumberedError(err == ENOENT ? int(NumberedError::PathNotFound)
                                          : NumberedError::fromErrno(err, path).number(),
                            path);
    }
    return std::make_unique<FdTextWriter>(fd, path);
}

// The old file stays as it is until the writer's `close()` renames the temporary file over it.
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
    const int fd = openTempBeside(PathFromBytes(finalName), tempName);
    struct ::stat st;
    // Keeps an existing target's permissions. A new file gets 0666 minus the umask, as a plain
    // create would, instead of the temporary file's own mode.
    const mode_t mode = ::stat(finalName.constData(), &st) == 0 ? (st.st_mode & 07777)
                                                                : (0666 & ~currentUmask());
    if (::fchmod(fd, mode) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(tempName.constData());
        throwErrno(path, err);
    }
    return std::make_unique<FdTextWriter>(fd, path, tempName, finalName);
}

std::unique_ptr<TextWriter> LocalFileSystem::OpenAppendTextFile(const QString &path)
{
    // Creates the file when missing. Each write goes to the current end of the file.
    const int fd = ::open(encode(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        throwErrno(path);
    return std::make_unique<FdTextWriter>(fd, path);
}

qint64 LocalFileSystem::FreeSpace(const QString &path)
{
    // A folder that is still to be created lies on its nearest existing ancestor.
    QString probe = path;
    // For example, for "/data/new/sub" with only "/data" existing, "/data" is measured.
    while (!probe.isEmpty() && !stat(probe).exists)
        probe = GetParentFolderName(probe);
    if (probe.isEmpty())
        probe = QStringLiteral(".");
    struct ::statvfs vfs;
    if (::statvfs(encode(probe).constData(), &vfs) != 0)
        throwErrno(path);
    // The blocks free to unprivileged users, multiplied by the fragment size.
    return qint64(vfs.f_bavail) * qint64(vfs.f_frsize);
}

// Entries come in `readdir` order, without "." and "..". When `d_type` is unknown or a link,
// `stat` decides, so a link to a folder counts as a folder and a broken link does not.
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
        } else if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct ::stat st;
            const QByteArray full = name + '/' + e->d_name;
            entry.isDir = ::stat(full.constData(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    return entries;
}
