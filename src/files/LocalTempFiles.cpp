#include "FileSystem.h"

#include "PathCodec.h"
#include "PosixFiles.h"

#include <cerrno>
#include <cstring>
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

// Removes the temporaries that a killed copy or save left in `folder`. One
// that another copy is still writing is locked by it and stays.
void LocalFileSystem::removeStaleTemps(const QByteArray &folder)
{
    if (m_cleanedFolders.contains(folder))
        return;
    m_cleanedFolders.insert(folder);
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return;
    while (const struct dirent *e = ::readdir(dir)) {
        if (!IsTempName(e->d_name))
            continue;
        const QByteArray full = folder + '/' + e->d_name;
        Fd fd(::open(full.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        struct ::stat held, named;
        // Ours only: our owner, nobody writing it, and no file of the template.
        if (fd.fd < 0 || ::fstat(fd.fd, &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != effectiveUser()
            || ::flock(fd.fd, LOCK_EX | LOCK_NB) != 0)
            continue;
        if (m_listed && m_listed(PathFromBytes(full)))
            continue;
        // Still the file we locked under that name?
        if (::lstat(full.constData(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            ::unlink(full.constData());
    }
    ::closedir(dir);
}

// Creates a fresh, locked temporary file in `folder` (the folder of
// the target, so that the final rename stays on one file system). The name is
// short whatever the target's length. -1 with errno set on failure.
int LocalFileSystem::openTempIn(const QString &folder, QByteArray &tempName, bool clean)
{
    const QByteArray dir = folder.isEmpty() ? QByteArray(".") : encode(folder);
    if (clean)
        removeStaleTemps(dir);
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

