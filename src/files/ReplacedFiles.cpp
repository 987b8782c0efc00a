#include "ReplacedFiles.h"

#include "FileSystem.h"
#include "NumberedError.h"
#include "PathCodec.h"
#include "PosixFiles.h"

#include <QDateTime>
#include <QDir>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void notKept(const QByteArray &path, const QString &why)
{
    throw NumberedError::refused(PathFromBytes(path), FileSystem::NotKeptReason(why));
}

QString errorText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// Now in local time, as an info file has it. The C library's reentrant
// conversion reads the zone once, where a plain local time (Qt's too) looks
// at /etc/localtime again at every call: a stat for each kept file. The
// zone is looked at anew once a minute.
QByteArray deletionDate()
{
    static std::atomic<qint64> zoneRead{0};
    const time_t now = ::time(nullptr);
    const qint64 last = zoneRead.load(std::memory_order_relaxed);
    if (now - last >= 60 || now < last) {
        ::tzset();
        zoneRead.store(now, std::memory_order_relaxed);
    }
    struct tm local;
    char text[32];
    if (!::localtime_r(&now, &local) || !std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local))
        return QDateTime::currentDateTime().toString(Qt::ISODate).left(19).toLatin1();
    return text;
}

QByteArray absolute(const QByteArray &path)
{
    if (path.startsWith('/'))
        return path;
    char cwd[4096];
    return ::getcwd(cwd, sizeof cwd) ? QByteArray(cwd) + '/' + path : path;
}

// A folder of ours: made when missing, never a link, and its owner ours.
bool ownFolder(const QByteArray &folder, mode_t mode)
{
    if (::mkdir(folder.constData(), mode) != 0 && errno != EEXIST)
        return false;
    struct ::stat st;
    if (::lstat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        errno = EPERM;
        return false;
    }
    return true;
}

// The trash for a file on `device`: the home trash on the home's file
// system, else the user's trash at the top of the file system.
QByteArray trashFor(const QByteArray &file, dev_t device)
{
    const QByteArray data = PathToBytes(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    struct ::stat st;
    if (!data.isEmpty())
        QDir().mkpath(PathFromBytes(data));
    if (!data.isEmpty() && ::stat(data.constData(), &st) == 0 && st.st_dev == device)
        return data + "/Trash";
    QByteArray top = file.left(file.lastIndexOf('/'));
    while (!top.isEmpty()) {
        const qsizetype slash = top.lastIndexOf('/');
        const QByteArray parent = slash > 0 ? top.left(slash) : QByteArray("/");
        if (parent == top || ::stat(parent.constData(), &st) != 0 || st.st_dev != device)
            break;
        top = parent;
    }
    if (top.isEmpty())
        top = "/";
    return (top == "/" ? QByteArray() : top) + "/.Trash-" + QByteArray::number(::geteuid());
}

bool copyBytesTo(const QByteArray &from, int out)
{
    const Fd in(::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (in.fd < 0)
        return false;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in.fd, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        try {
            writeAll(out, buffer, n, QString());
        } catch (const NumberedError &) {
            return false;
        }
    }
}

// `folder`, checked as ours, opened as the folder that was checked.
std::shared_ptr<Fd> openOwnFolder(const QByteArray &folder)
{
    struct ::stat checked, opened;
    if (!ownFolder(folder, 0700) || ::lstat(folder.constData(), &checked) != 0)
        return nullptr;
    auto fd = std::make_shared<Fd>(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd->fd < 0 || ::fstat(fd->fd, &opened) != 0 || opened.st_dev != checked.st_dev
        || opened.st_ino != checked.st_ino) {
        errno = fd->fd < 0 ? errno : EPERM;
        return nullptr;
    }
    return fd;
}

// The name of the `n`th try: the file's own, a few numbered ones, then
// random ones, so that a trash full of one name costs no long search.
QByteArray trashEntry(const QByteArray &name, int n)
{
    if (n == 1)
        return name;
    if (n <= 4)
        return name + '.' + QByteArray::number(n);
    return name + '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
}

} // namespace

struct TrashFolders::Place
{
    dev_t device = 0;
    QByteArray trash;
    std::shared_ptr<Fd> info, files;
};

TrashFolders::TrashFolders() = default;
TrashFolders::~TrashFolders() = default;

void TrashFolders::clear()
{
    std::lock_guard lock(m_mutex);
    m_places.clear();
}

TrashFolders::Place TrashFolders::place(const QByteArray &path, dev_t device, bool again)
{
    std::lock_guard lock(m_mutex);
    if (again)
        std::erase_if(m_places, [device](const Place &p) { return p.device == device; });
    for (const Place &p : m_places) {
        if (p.device == device)
            return p;
    }
    Place p;
    p.device = device;
    p.trash = trashFor(path, device);
    if (!ownFolder(p.trash, 0700) || !(p.files = openOwnFolder(p.trash + "/files"))
        || !(p.info = openOwnFolder(p.trash + "/info")))
        notKept(path, QStringLiteral("no trash of its own at ") + PathFromBytes(p.trash) + QStringLiteral(": ")
                          + errorText(errno));
    m_places.push_back(p);
    return p;
}

KeptFile::KeptFile(TrashFolders &trashes, const QByteArray &path, const struct ::stat &st, bool copyBytes, bool links)
    : m_path(absolute(path))
{
    TrashFolders::Place folders = trashes.place(m_path, st.st_dev, false);
    const QByteArray &trash = folders.trash;
    const QByteArray name = m_path.mid(m_path.lastIndexOf('/') + 1);
    const QByteArray info = "[Trash Info]\nPath=" + m_path.toPercentEncoding("/")
        + "\nDeletionDate=" + deletionDate() + "\n";
    bool reopened = false;
    for (int n = 1; n < 100; ++n) {
        const QByteArray entry = trashEntry(name, n);
        // The info file first: it reserves the name.
        const QByteArray infoPath = trash + "/info/" + entry + ".trashinfo";
        const int fd = ::openat(folders.info->fd, (entry + ".trashinfo").constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            if (errno == ENOENT && !reopened) {
                // The trash was removed while the run went on: made anew.
                folders = trashes.place(m_path, st.st_dev, true);
                reopened = true;
                --n;
                continue;
            }
            notKept(path, errorText(errno));
        }
        const bool written = ::write(fd, info.constData(), size_t(info.size())) == ssize_t(info.size());
        const int writeErr = errno;
        ::close(fd);
        if (!written) {
            ::unlink(infoPath.constData());
            notKept(path, errorText(writeErr));
        }
        m_info = infoPath;
        m_trashed = trash + "/files/" + entry;
        if (copyBytes) {
            const int out =
                ::openat(folders.files->fd, entry.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (out < 0 && errno == EEXIST) {
                ::unlink(infoPath.constData());
                continue;
            }
            const bool copied = out >= 0 && copyBytesTo(m_path, out) && ::fchmod(out, st.st_mode & 0777) == 0
                && ::futimens(out, std::array<struct timespec, 2>{st.st_atim, st.st_mtim}.data()) == 0;
            const int err = errno;
            if (out >= 0)
                ::close(out);
            if (!copied) {
                ::unlink(m_trashed.constData());
                ::unlink(infoPath.constData());
                notKept(path, errorText(err));
            }
            return;
        }
        if (links && ::linkat(AT_FDCWD, m_path.constData(), folders.files->fd, entry.constData(), 0) == 0)
            return;
        const int err = links ? errno : EPERM;
        if (err == EEXIST) {
            ::unlink(infoPath.constData());
            continue;
        }
        if (err == EPERM || err == EOPNOTSUPP || err == EMLINK || err == EXDEV) {
            // No links here: moved just before the replace instead.
            m_moveAtReplace = true;
            return;
        }
        ::unlink(infoPath.constData());
        notKept(path, errorText(err));
    }
    notKept(path, QStringLiteral("too many files of that name in the trash"));
}

KeptFile::~KeptFile()
{
    if (m_done || m_info.isEmpty())
        return;
    if (m_moved)
        moveBack();
    if (!m_moveAtReplace)
        ::unlink(m_trashed.constData());
    ::unlink(m_info.constData());
}

void KeptFile::moveAside()
{
    if (!m_moveAtReplace)
        return;
    if (::rename(m_path.constData(), m_trashed.constData()) != 0)
        notKept(m_path, errorText(errno));
    m_moved = true;
}

void KeptFile::moveBack()
{
    if (m_moved && ::rename(m_trashed.constData(), m_path.constData()) == 0)
        m_moved = false;
}
