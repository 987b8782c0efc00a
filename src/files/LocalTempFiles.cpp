#include "FileSystem.h"

#include "PosixFiles.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <utility>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// The temporary files that copies and saves write beside their target, and
// the cleaning of those a killed process left behind.

bool LocalFileSystem::IsTempName(const char *name)
{
    // mkostemp's six characters of [A-Za-z0-9] after the prefix, nothing else.
    const size_t prefixLength = std::strlen(TempPrefix);
    if (std::strncmp(name, TempPrefix, prefixLength) != 0 || std::strlen(name) != prefixLength + 6)
        return false;
    for (const char *c = name + prefixLength; *c; ++c) {
        if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9')))
            return false;
    }
    return true;
}

// Removes the temporaries that killed copies and saves left in `folders`.
// Ours only: our exact name shape, our owner, nobody writing it (a live copy
// holds its lock), and no file of the template, whatever path names it.
void LocalFileSystem::removeStaleTemps(const std::vector<QByteArray> &folders, bool again)
{
    struct Candidate
    {
        QByteArray path;
        dev_t device;
        ino_t inode;
    };
    std::vector<Candidate> found;
    for (const QByteArray &folder : folders) {
        if (m_cleanedFolders.contains(folder) && !again)
            continue;
        m_cleanedFolders.insert(folder);
        DIR *dir = ::opendir(folder.constData());
        if (!dir)
            continue;
        while (const struct dirent *e = ::readdir(dir)) {
            if (!IsTempName(e->d_name))
                continue;
            const QByteArray full = folder + (folder.endsWith('/') ? "" : "/") + e->d_name;
            struct ::stat st;
            if (::lstat(full.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == effectiveUser())
                found.push_back({full, st.st_dev, st.st_ino});
        }
        ::closedir(dir);
    }
    // A copy still being written holds its lock: left first, so that the
    // template is looked through only for a file nobody writes.
    std::vector<std::pair<Candidate, Fd>> held;
    for (Candidate &c : found) {
        Fd fd(::open(c.path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        struct ::stat st;
        if (fd.fd < 0 || ::fstat(fd.fd, &st) != 0 || st.st_dev != c.device || st.st_ino != c.inode
            || ::flock(fd.fd, LOCK_EX | LOCK_NB) != 0)
            continue;
        held.emplace_back(std::move(c), std::move(fd));
    }
    if (held.empty())
        return;
    // The files the template names, by identity: a linked folder or a "."
    // on the way spells one of them otherwise.
    std::set<std::pair<dev_t, ino_t>> listed;
    if (m_listed) {
        m_listed([&](const QString &path) {
            struct ::stat st;
            if (::stat(encode(path).constData(), &st) == 0)
                listed.insert({st.st_dev, st.st_ino});
            return true;
        });
    }
    for (const auto &[c, fd] : held) {
        if (listed.count({c.device, c.inode}))
            continue;
        // Still the file we locked under that name?
        struct ::stat named;
        if (::lstat(c.path.constData(), &named) == 0 && named.st_dev == c.device && named.st_ino == c.inode)
            ::unlink(c.path.constData());
    }
}

void LocalFileSystem::removeStaleTemporaries(const QStringList &folders)
{
    std::vector<QByteArray> names;
    names.reserve(size_t(folders.size()));
    for (const QString &folder : folders)
        names.push_back(folder.isEmpty() ? QByteArray(".") : encode(folder));
    removeStaleTemps(names, true);
}

int LocalFileSystem::createTemp(QByteArray &name)
{
    return ::mkostemp(name.data(), O_CLOEXEC);
}

// Creates a fresh, locked temporary file in `folder` (the folder of
// the target, so that the final rename stays on one file system). The name is
// short whatever the target's length. -1 with errno set on failure.
int LocalFileSystem::openTempIn(const QString &folder, QByteArray &tempName, bool clean)
{
    const QByteArray dir = folder.isEmpty() ? QByteArray(".") : encode(folder);
    if (clean)
        removeStaleTemps({dir});
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempName = dir + (dir.endsWith('/') ? "" : "/") + TempPrefix + "XXXXXX";
        Fd fd(createTemp(tempName));
        if (fd.fd < 0)
            return -1;
        // Locked from now on, so no cleaner takes it for a stale one; if a
        // cleaner got in before the lock, the name is gone: take another.
        struct ::stat st;
        if (::flock(fd.fd, LOCK_EX) == 0 && ::fstat(fd.fd, &st) == 0 && st.st_nlink > 0)
            return fd.release();
    }
    errno = EEXIST;
    return -1;
}

