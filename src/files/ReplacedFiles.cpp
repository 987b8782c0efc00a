#include "ReplacedFiles.h"

#include "FileSystem.h"
#include "NumberedError.h"
#include "PathCodec.h"
#include "PosixFiles.h"

#include <QDateTime>
#include <QDir>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStringList>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/sysmacros.h>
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

// A full trash disk stops the run as any full disk does; anything else
// refuses this one item.
[[noreturn]] void notKept(const QByteArray &path, int err)
{
    if (err == ENOSPC || err == EDQUOT)
        throw NumberedError(NumberedError::DiskFull, PathFromBytes(path));
    notKept(path, errorText(err));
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

QByteArray under(const QByteArray &folder, const QByteArray &name)
{
    return (folder == "/" ? QByteArray() : folder) + '/' + name;
}

QByteArray parentOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash > 0 ? path.left(slash) : QByteArray("/");
}

struct Mount
{
    quint64 id = 0; // the mount, where the system tells it; else the device
    dev_t device = 0;
};

// Which mount a path is on. Links fail between two mounts of one file
// system (a bind mount), so the mount counts, not the device alone.
std::optional<Mount> mountOf(const QByteArray &path, bool follow = true)
{
    struct ::statx sx;
    if (::statx(AT_FDCWD, path.constData(), follow ? 0 : AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sx) != 0)
        return std::nullopt;
    Mount m;
    m.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    m.id = (sx.stx_mask & STATX_MNT_ID) ? quint64(sx.stx_mnt_id) : quint64(m.device);
    return m;
}

// The file as it lies, its folder reached through its links.
QByteArray realFile(const QByteArray &file)
{
    char *folder = ::realpath(parentOf(file).constData(), nullptr);
    if (!folder)
        return file;
    const QByteArray real = under(QByteArray(folder), file.mid(file.lastIndexOf('/') + 1));
    std::free(folder);
    return real;
}

// The top of the mount `mount` holding `file` (where its mount is mounted).
QByteArray topOf(const QByteArray &file, quint64 mount)
{
    QByteArray top = parentOf(file);
    while (top != "/") {
        const QByteArray parent = parentOf(top);
        const std::optional<Mount> m = mountOf(parent);
        if (!m || m->id != mount)
            break;
        top = parent;
    }
    return top;
}

QByteArray homeData()
{
    return PathToBytes(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

// The owner our files have in `folder`: ours, or on a disk that keeps no
// owners (FAT, exFAT) the one it gives every file, whoever made it. A file
// made there tells which.
uid_t ownerIn(const QByteArray &folder, const TrashFolders::OwnerOf &ownerOf)
{
    struct ::stat st;
    if (::lstat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || ownerOf(st) == effectiveUser())
        return effectiveUser();
    QByteArray probe = folder + '/' + LocalFileSystem::TempPrefix + "XXXXXX";
    const Fd fd(::mkostemp(probe.data(), O_CLOEXEC));
    if (fd.fd < 0)
        return effectiveUser();
    struct ::stat made;
    const bool given = ::fstat(fd.fd, &made) == 0 && ownerOf(made) == ownerOf(st);
    ::unlink(probe.constData());
    return given ? ownerOf(st) : effectiveUser();
}

// A folder of ours: made when missing, never a link, and its owner `owner`.
bool ownFolder(const QByteArray &folder, mode_t mode, const TrashFolders::OwnerOf &ownerOf, uid_t owner)
{
    if (::mkdir(folder.constData(), mode) != 0 && errno != EEXIST)
        return false;
    struct ::stat st;
    if (::lstat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || ownerOf(st) != owner) {
        errno = EPERM;
        return false;
    }
    return true;
}

// `folder`, checked as ours, opened as the folder that was checked.
std::shared_ptr<Fd> openOwnFolder(const QByteArray &folder, const TrashFolders::OwnerOf &ownerOf, uid_t owner)
{
    struct ::stat checked, opened;
    if (!ownFolder(folder, 0700, ownerOf, owner) || ::lstat(folder.constData(), &checked) != 0)
        return nullptr;
    auto fd = std::make_shared<Fd>(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd->fd < 0 || ::fstat(fd->fd, &opened) != 0 || opened.st_dev != checked.st_dev
        || opened.st_ino != checked.st_ino) {
        errno = fd->fd < 0 ? errno : EPERM;
        return nullptr;
    }
    return fd;
}

// $topdir/.Trash as an administrator makes it for every user: a folder, no
// link, with the sticky bit. Anything else there is not used.
bool sharedTrash(const QByteArray &topdir)
{
    struct ::stat st;
    return ::lstat(under(topdir, ".Trash").constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
}

// Removes the temporaries a killed copy left in a trash folder: in there,
// our name shape and nobody writing it make them ours.
void removeStaleCopies(int trash)
{
    const int listing = ::dup(trash);
    DIR *dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0)
            ::close(listing);
        return;
    }
    std::vector<QByteArray> stale;
    while (const struct dirent *e = ::readdir(dir)) {
        if (LocalFileSystem::IsTempName(e->d_name))
            stale.emplace_back(e->d_name);
    }
    ::closedir(dir);
    for (const QByteArray &name : stale) {
        const Fd fd(::openat(trash, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        struct ::stat held, named;
        if (fd.fd >= 0 && ::fstat(fd.fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd.fd, LOCK_EX | LOCK_NB) == 0
            && ::fstatat(trash, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev
            && named.st_ino == held.st_ino)
            ::unlinkat(trash, name.constData(), 0);
    }
}

// The bytes the entries below the folder `fd` take on the device `device`.
qint64 bytesBelow(int fd, dev_t device, int depth = 0)
{
    const int listing = ::dup(fd);
    DIR *dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0)
            ::close(listing);
        return 0;
    }
    qint64 bytes = 0;
    while (const struct dirent *e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        struct ::stat st;
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_dev != device)
            continue;
        bytes += qint64(st.st_blocks) * 512;
        if (S_ISDIR(st.st_mode) && depth < 64) {
            const Fd sub(::openat(fd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub.fd >= 0)
                bytes += bytesBelow(sub.fd, device, depth + 1);
        }
    }
    ::closedir(dir);
    return bytes;
}

bool copyBytesTo(const QByteArray &from, int out, const TrashFolders::CopyChunk &copyChunk)
{
    const Fd in(::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (in.fd < 0)
        return false;
    for (;;) {
        const long n = copyChunk(in.fd, out, size_t(1) << 30);
        if (n == 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

// The longest entry name whose info file name still fits in a folder.
constexpr qsizetype LongestEntry = NAME_MAX - qsizetype(sizeof ".trashinfo" - 1);

// `name` cut to `room` bytes: its extension kept, when short, so that the
// kept file still opens as what it is; cut at a whole character.
QByteArray shortened(const QByteArray &name, qsizetype room)
{
    if (name.size() <= room)
        return name;
    const qsizetype dot = name.lastIndexOf('.');
    const QByteArray extension = dot > 0 && name.size() - dot <= 16 ? name.mid(dot) : QByteArray();
    qsizetype cut = room - extension.size();
    while (cut > 0 && (uchar(name[cut]) & 0xC0) == 0x80)
        --cut;
    return name.left(cut) + extension;
}

// The name of the `n`th try: the file's own, a few numbered ones, then
// random ones, so that a trash full of one name costs no long search. A
// name too long to take ".trashinfo" is shortened (its info file keeps the
// whole path).
QByteArray trashEntry(const QByteArray &name, int n)
{
    QByteArray suffix;
    if (n > 1 && n <= 4)
        suffix = '.' + QByteArray::number(n);
    else if (n > 4)
        suffix = '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    return shortened(name, LongestEntry - suffix.size()) + suffix;
}

} // namespace

struct TrashFolders::Place
{
    quint64 mount = 0;  // of the files it keeps
    QByteArray trash;
    QByteArray topdir;  // empty for the home trash (its info paths whole)
    bool across = false; // on another mount than the files: they are copied
    std::shared_ptr<Fd> top, info, files;
};

// The home trash on the home's own mount; else the trash at the top of
// theirs, then the home trash holding copies.
std::vector<TrashFolders::Place> TrashFolders::trashesFor(const QByteArray &file, quint64 mount)
{
    std::vector<TrashFolders::Place> found;
    const QByteArray data = homeData();
    const std::optional<Mount> home = data.isEmpty() ? std::nullopt : mountOf(data);
    TrashFolders::Place p;
    p.mount = mount;
    if (home && home->id == mount) {
        p.trash = data + "/Trash";
        found.push_back(p);
        return found;
    }
    p.topdir = topOf(realFile(file), mount);
    const QByteArray uid = QByteArray::number(effectiveUser());
    if (sharedTrash(p.topdir)) {
        p.trash = under(p.topdir, ".Trash/" + uid);
        found.push_back(p);
    }
    p.trash = under(p.topdir, ".Trash-" + uid);
    found.push_back(p);
    if (!data.isEmpty()) {
        p.trash = data + "/Trash";
        p.topdir.clear();
        p.across = true;
        found.push_back(p);
    }
    return found;
}

TrashFolders::TrashFolders(OwnerOf ownerOf, CopyChunk copyChunk)
    : m_ownerOf(std::move(ownerOf)), m_copyChunk(std::move(copyChunk))
{
}

TrashFolders::~TrashFolders() = default;

void TrashFolders::clear()
{
    std::lock_guard lock(m_mutex);
    m_places.clear();
}

TrashFolders::Place TrashFolders::place(const QByteArray &path, quint64 mount, bool again)
{
    std::lock_guard lock(m_mutex);
    if (again)
        std::erase_if(m_places, [mount](const Place &p) { return p.mount == mount; });
    for (const Place &p : m_places) {
        if (p.mount == mount)
            return p;
    }
    const QByteArray data = homeData();
    if (!data.isEmpty())
        QDir().mkpath(PathFromBytes(data));
    QStringList tried;
    for (Place p : trashesFor(path, mount)) {
        ::mkdir(p.trash.constData(), 0700);
        const uid_t owner = ownerIn(p.trash, m_ownerOf);
        if ((p.top = openOwnFolder(p.trash, m_ownerOf, owner))
            && (p.files = openOwnFolder(p.trash + "/files", m_ownerOf, owner))
            && (p.info = openOwnFolder(p.trash + "/info", m_ownerOf, owner))) {
            removeStaleCopies(p.top->fd);
            m_places.push_back(p);
            return p;
        }
        tried << PathFromBytes(p.trash) + QStringLiteral(": ") + errorText(errno);
    }
    notKept(path, QStringLiteral("no trash of its own at ") + tried.join(QStringLiteral("; nor at ")));
}

std::optional<TrashFolders::Held> TrashFolders::heldBeside(const QByteArray &folder)
{
    const std::optional<Mount> here = mountOf(absolute(folder));
    if (!here)
        return std::nullopt;
    std::vector<Place> trashes;
    {
        std::lock_guard lock(m_mutex);
        for (const Place &p : m_places) {
            if (p.mount == here->id)
                trashes.push_back(p);
        }
    }
    if (trashes.empty())
        trashes = trashesFor(under(absolute(folder), "-"), here->id);
    for (const Place &p : trashes) {
        const Fd files(::open((p.trash + "/files").constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct ::stat st;
        if (files.fd < 0 || ::fstat(files.fd, &st) != 0)
            continue;
        // A trash on another disk takes no room on this one.
        if (st.st_dev != here->device)
            return std::nullopt;
        const qint64 bytes = bytesBelow(files.fd, st.st_dev);
        if (bytes <= 0)
            return std::nullopt;
        return Held{p.trash, bytes};
    }
    return std::nullopt;
}

KeptFile::KeptFile(TrashFolders &trashes, const QByteArray &path, const struct ::stat &st, bool copyBytes, bool links)
    : m_trashes(trashes), m_path(absolute(path)), m_st(st)
{
    const std::optional<Mount> mount = mountOf(m_path, false);
    const quint64 onMount = mount ? mount->id : quint64(st.st_dev);
    TrashFolders::Place folders = trashes.place(m_path, onMount, false);
    const QByteArray name = m_path.mid(m_path.lastIndexOf('/') + 1);
    // In a trash at the top of a mount the path is told from there, so the
    // disk's files are restored wherever it is mounted next.
    QByteArray original = m_path;
    if (!folders.topdir.isEmpty()) {
        const QByteArray real = realFile(m_path);
        const QByteArray top = folders.topdir == "/" ? QByteArray("/") : folders.topdir + '/';
        if (real.startsWith(top))
            original = real.mid(top.size());
    }
    const QByteArray info = "[Trash Info]\nPath=" + original.toPercentEncoding("/")
        + "\nDeletionDate=" + deletionDate() + "\n";
    bool reopened = false;
    for (int n = 1; n < 100; ++n) {
        m_top = folders.top;
        m_files = folders.files;
        m_trash = folders.trash;
        const QByteArray entry = trashEntry(name, n);
        // The info file first: it reserves the name.
        const QByteArray infoPath = m_trash + "/info/" + entry + ".trashinfo";
        const int fd = ::openat(folders.info->fd, (entry + ".trashinfo").constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            if (errno == ENOENT && !reopened) {
                // The trash was removed while the run went on: made anew.
                folders = trashes.place(m_path, onMount, true);
                reopened = true;
                --n;
                continue;
            }
            notKept(path, errno);
        }
        const bool written = ::write(fd, info.constData(), size_t(info.size())) == ssize_t(info.size());
        const int writeErr = errno;
        ::close(fd);
        if (!written) {
            ::unlink(infoPath.constData());
            notKept(path, writeErr);
        }
        m_info = infoPath;
        m_trashed = m_trash + "/files/" + entry;
        int err = 0;
        if (!copyBytes && !folders.across) {
            if (links && ::linkat(AT_FDCWD, m_path.constData(), folders.files->fd, entry.constData(), 0) == 0)
                return;
            err = links ? errno : EPERM;
            if (err == EPERM || err == EOPNOTSUPP || err == EMLINK) {
                // No links here: moved just before the replace instead.
                m_moveAtReplace = true;
                return;
            }
        }
        // Its bytes copied: for a file written in place, and where the
        // trash is on another mount (told only now where the system names
        // no mounts).
        if (err == 0 || err == EXDEV) {
            if (copyInto(entry))
                return;
            err = errno;
        }
        ::unlink(infoPath.constData());
        m_info.clear();
        if (err == EEXIST)
            continue;
        notKept(path, err);
    }
    notKept(path, QStringLiteral("too many files of that name in the trash"));
}

bool KeptFile::copyInto(const QByteArray &entry)
{
    // Written under a temporary name outside files/, and named last: a kill
    // on the way leaves no part of a file that a .trashinfo would restore.
    QByteArray temp = m_trash + '/' + LocalFileSystem::TempPrefix + "XXXXXX";
    Fd out(::mkostemp(temp.data(), O_CLOEXEC));
    if (out.fd < 0)
        return false;
    const QByteArray tempName = temp.mid(temp.lastIndexOf('/') + 1);
    // Locked, so that no other run takes it for a stale one.
    bool done = ::flock(out.fd, LOCK_EX) == 0 && copyBytesTo(m_path, out.fd, m_trashes.m_copyChunk) && ::fchmod(out.fd, m_st.st_mode & 0777) == 0
        && ::futimens(out.fd, std::array<struct timespec, 2>{m_st.st_atim, m_st.st_mtim}.data()) == 0
        && ::fdatasync(out.fd) == 0;
    if (done) {
        done = ::renameat2(m_top->fd, tempName.constData(), m_files->fd, entry.constData(), RENAME_NOREPLACE) == 0;
        if (!done && errno == EINVAL) {
            // No such rename on this file system: the info file holds the name.
            struct ::stat there;
            if (::fstatat(m_files->fd, entry.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0)
                errno = EEXIST;
            else
                done = ::renameat(m_top->fd, tempName.constData(), m_files->fd, entry.constData()) == 0;
        }
    }
    const int err = errno;
    if (!done)
        ::unlinkat(m_top->fd, tempName.constData(), 0);
    errno = err;
    return done;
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
    if (::rename(m_path.constData(), m_trashed.constData()) == 0) {
        m_moved = true;
        return;
    }
    int err = errno;
    if (err == EXDEV) {
        // The trash is on another mount after all: a copy instead.
        if (copyInto(m_trashed.mid(m_trashed.lastIndexOf('/') + 1))) {
            m_moveAtReplace = false;
            return;
        }
        err = errno;
    }
    notKept(m_path, err);
}

void KeptFile::moveBack()
{
    if (m_moved && ::rename(m_trashed.constData(), m_path.constData()) == 0)
        m_moved = false;
}
