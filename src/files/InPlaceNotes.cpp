#include "InPlaceNotes.h"

#include "NumberedError.h"
#include "PosixFiles.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QByteArray InPlaceNotes::noteName(const Key &key) const
{
    return m_folder + '/' + QByteArray::number(key.first) + '-' + QByteArray::number(key.second);
}

// Reads the notes left by earlier runs. A note whose path now holds another
// file (replaced whole since) is stale and goes.
void InPlaceNotes::load()
{
    DIR *dir = ::opendir(m_folder.constData());
    if (!dir)
        return;
    std::vector<Key> found;
    while (const struct dirent *e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        const QByteArray name(e->d_name);
        const qsizetype dash = name.indexOf('-');
        bool okDevice = false, okInode = false;
        const Key key{name.left(dash).toULongLong(&okDevice), name.mid(dash + 1).toULongLong(&okInode)};
        if (dash <= 0 || !okDevice || !okInode)
            continue;
        const QByteArray full = m_folder + '/' + name;
        QByteArray path;
        const int fd = ::open(full.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && path.size() < 65536)
                path.append(buffer, n);
            ::close(fd);
        }
        struct ::stat st;
        if (!path.isEmpty() && ::lstat(path.constData(), &st) == 0 && quint64(st.st_dev) == key.first
            && quint64(st.st_ino) == key.second)
            found.push_back(key);
        else
            ::unlink(full.constData());
    }
    ::closedir(dir);
    std::lock_guard lock(m_mutex);
    m_torn.insert(m_torn.end(), found.begin(), found.end());
    m_any = !m_torn.empty();
}

bool InPlaceNotes::isTorn(quint64 device, quint64 inode)
{
    std::call_once(m_loaded, [this] { load(); });
    if (!m_any.load(std::memory_order_acquire))
        return false;
    std::lock_guard lock(m_mutex);
    return std::find(m_torn.begin(), m_torn.end(), Key{device, inode}) != m_torn.end();
}

void InPlaceNotes::begin(const QString &path, quint64 device, quint64 inode)
{
    std::call_once(m_loaded, [this] { load(); });
    const Key key{device, inode};
    // The folder and those above it that are missing, private to this user.
    for (qsizetype slash = m_folder.indexOf('/', 1); slash > 0; slash = m_folder.indexOf('/', slash + 1))
        ::mkdir(m_folder.left(slash).constData(), 0700);
    if (::mkdir(m_folder.constData(), 0700) != 0 && errno != EEXIST)
        throwErrno(path);
    const QByteArray note = noteName(key);
    QByteArray bytes = encode(path);
    if (!bytes.startsWith('/')) {
        // Found again from any folder.
        std::vector<char> cwd(4096);
        if (::getcwd(cwd.data(), cwd.size()))
            bytes.prepend(QByteArray(cwd.data()) + '/');
    }
    const int fd = ::open(note.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throwErrno(path);
    try {
        writeAll(fd, bytes.constData(), bytes.size(), path);
    } catch (...) {
        ::close(fd);
        ::unlink(note.constData());
        throw;
    }
    // On the disk before the first byte of the file is.
    const bool synced = ::fsync(fd) == 0;
    const int err = errno;
    ::close(fd);
    if (!synced) {
        ::unlink(note.constData());
        throwErrno(path, err);
    }
    syncFolder(m_folder);
    std::lock_guard lock(m_mutex);
    if (std::find(m_torn.begin(), m_torn.end(), key) == m_torn.end())
        m_torn.push_back(key);
    m_any = true;
}

void InPlaceNotes::end(quint64 device, quint64 inode)
{
    const Key key{device, inode};
    ::unlink(noteName(key).constData());
    std::lock_guard lock(m_mutex);
    m_torn.erase(std::remove(m_torn.begin(), m_torn.end(), key), m_torn.end());
    m_any = !m_torn.empty();
}
