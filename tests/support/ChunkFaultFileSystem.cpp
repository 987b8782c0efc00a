/*
 * File-system doubles for tests: one copies until the output file reaches a set offset and then
 * fails with a set errno, and can report a set amount of free space; another can never create a
 * temporary file.
 */
#include "ChunkFaultFileSystem.h"

#include <cerrno>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

long ChunkFaultFileSystem::copyChunk(int in, int out, size_t max, ContentHash *hash)
{
    const long limit = m_limit;
    if (limit < 0)
        return LocalFileSystem::copyChunk(in, out, max, hash);
    // Where this file's copy stands: the output's offset.
    const off_t done = ::lseek(out, 0, SEEK_CUR);
    if (done >= limit) {
        errno = m_errno;
        return -1;
    }
    // The chunk is shortened to end exactly at the limit: limit 100, offset 60, max 64 copies at
    // most 40 bytes.
    return LocalFileSystem::copyChunk(in, out, std::min(max, size_t(limit - done)), hash);
}

int ClosedFolderFileSystem::createTemp(QByteArray &)
{
    errno = EACCES;
    return -1;
}

int ChunkFaultFileSystem::statFileSystem(int fd, struct ::statvfs &room)
{
    const int result = LocalFileSystem::statFileSystem(fd, room);
    const qint64 free = m_free;
    if (result == 0 && free >= 0)
        room.f_bavail = fsblkcnt_t(free / qint64(room.f_frsize));
    return result;
}
