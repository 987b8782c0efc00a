#pragma once

#include "files/FileSystem.h"

#include <atomic>

// The real file system whose file copies fail half-way: after a number of
// bytes each copy reports the chosen errno, as a full disk or a failing
// device would in the middle of a file.
class ChunkFaultFileSystem : public LocalFileSystem
{
public:
    using LocalFileSystem::LocalFileSystem;
    void failCopiesAfter(long bytes, int err)
    {
        m_limit = bytes;
        m_errno = err;
    }
    // The room every file system reports from now on (-1: what it has).
    void reportFreeBytes(qint64 bytes) { m_free = bytes; }

protected:
    long copyChunk(int in, int out, size_t max, ContentHash *hash = nullptr) override;
    int statFileSystem(int fd, struct ::statvfs &room) override;

private:
    std::atomic<long> m_limit{-1};
    int m_errno = 0;
    std::atomic<qint64> m_free{-1};
};

// The same, on which a target's folder takes no temporary file (not
// writable for this user, as root cannot reproduce): copies of files that
// exist are written in place.
class ClosedFolderFileSystem : public ChunkFaultFileSystem
{
public:
    using ChunkFaultFileSystem::ChunkFaultFileSystem;

protected:
    int createTemp(QByteArray &) override;
};
