#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <sys/stat.h>

struct Fd;

// The trash folders files were kept in, each made and checked once and then
// held open, so that a kept file costs no more than its own entries and no
// folder can be swapped for a link on the way. Cleared when a run ends: an
// open folder would keep its disk from being unmounted.
class TrashFolders
{
public:
    // The owner a disk reports for a file; tests make a disk look as one
    // that keeps no owners (FAT), where every file has the mount's owner.
    using OwnerOf = std::function<uid_t(const struct ::stat &)>;
    // Copies the next bytes of a kept copy (as LocalFileSystem::copyChunk).
    using CopyChunk = std::function<long(int in, int out, size_t max)>;
    TrashFolders(OwnerOf ownerOf, CopyChunk copyChunk);
    ~TrashFolders();
    TrashFolders(const TrashFolders &) = delete;
    TrashFolders &operator=(const TrashFolders &) = delete;
    void clear();

    // The trash where files replaced in `folder` are kept, when it lies on
    // that folder's own disk, and the bytes its kept files take there;
    // nothing when there is no such trash or it is empty. Makes nothing.
    struct Held
    {
        QByteArray trash;
        qint64 bytes = 0;
    };
    std::optional<Held> heldBeside(const QByteArray &folder);

private:
    friend class KeptFile;
    struct Place;
    // The trash for a file on the mount `mount`; `again`: checked anew (it
    // went).
    Place place(const QByteArray &path, quint64 mount, bool again);
    // Where files on `mount` are kept, in the order they are tried.
    static std::vector<Place> trashesFor(const QByteArray &file, quint64 mount);
    OwnerOf m_ownerOf;
    CopyChunk m_copyChunk;
    std::mutex m_mutex;
    std::vector<Place> m_places;
};

// A replaced file kept in the freedesktop trash, with its .trashinfo, so any
// file manager can restore it. The trash is the home trash when the file is
// on the home's own mount, else the one at the top of the file's mount
// ($topdir/.Trash/$uid where an administrator made $topdir/.Trash, else
// $topdir/.Trash-$uid), else the home trash again, holding a copy.
class KeptFile
{
public:
    // Keeps `path` (whose lstat is `st`): a hard link in the trash, or a copy
    // of its bytes when `copyBytes` (a file about to be written in place) or
    // when the trash is on another mount. Where no link can be made (FAT),
    // the file is moved there by moveAside() just before it is replaced.
    // Throws a refusal (NumberedError 75 with a reason) when it cannot be
    // kept, 61 when the trash's disk is full.
    // `links`: false where the file system is known to have none.
    KeptFile(TrashFolders &trashes, const QByteArray &path, const struct ::stat &st, bool copyBytes,
             bool links = true);
    // Not replaced after all: the trash entry goes again.
    ~KeptFile();
    KeptFile(const KeptFile &) = delete;
    KeptFile &operator=(const KeptFile &) = delete;

    // Moves the file into the trash when it could not be linked there (or
    // copies it, where the trash is on another mount after all); throws a
    // refusal when that fails.
    void moveAside();
    // Puts a moved file back (the replace failed).
    void moveBack();
    // The file was replaced: the trash entry stays.
    void keep() { m_done = true; }

    // The trash entry's file, for tests and messages.
    QByteArray trashedPath() const { return m_trashed; }

private:
    // Copies the file's bytes into the trash entry `entry`: into a temporary
    // file of the trash first, named last. False with errno set; EEXIST when
    // the name was taken meanwhile.
    bool copyInto(const QByteArray &entry);

    TrashFolders &m_trashes;
    QByteArray m_path;
    QByteArray m_trashed;
    QByteArray m_info;
    struct ::stat m_st;
    std::shared_ptr<Fd> m_top, m_files; // the trash folder and its files/
    QByteArray m_trash;
    bool m_moveAtReplace = false;
    bool m_moved = false;
    bool m_done = false;
};
