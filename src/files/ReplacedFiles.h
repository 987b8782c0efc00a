#pragma once

#include <QByteArray>
#include <QString>

#include <mutex>
#include <vector>

#include <sys/stat.h>

// The trash folders files were kept in, each made and checked once and then
// held open, so that a kept file costs no more than its own entries and no
// folder can be swapped for a link on the way. Cleared when a run ends: an
// open folder would keep its disk from being unmounted.
class TrashFolders
{
public:
    TrashFolders();
    ~TrashFolders();
    TrashFolders(const TrashFolders &) = delete;
    TrashFolders &operator=(const TrashFolders &) = delete;
    void clear();

private:
    friend class KeptFile;
    struct Place;
    // The trash for a file on `device`; `again`: checked anew (it went).
    Place place(const QByteArray &path, dev_t device, bool again);
    std::mutex m_mutex;
    std::vector<Place> m_places;
};

// A replaced file kept in the freedesktop trash of its own file system (the
// home trash when it is on the home's file system, else $topdir/.Trash-$uid),
// with its .trashinfo, so any file manager can restore it.
class KeptFile
{
public:
    // Keeps `path` (whose lstat is `st`): a hard link in the trash, or a copy
    // of its bytes when `copyBytes` (a file about to be written in place).
    // Where no link can be made (FAT), the file is moved there by
    // moveAside() just before it is replaced. Throws a refusal
    // (NumberedError 75 with a reason) when it cannot be kept.
    // `links`: false where the file system is known to have none.
    KeptFile(TrashFolders &trashes, const QByteArray &path, const struct ::stat &st, bool copyBytes,
             bool links = true);
    // Not replaced after all: the trash entry goes again.
    ~KeptFile();
    KeptFile(const KeptFile &) = delete;
    KeptFile &operator=(const KeptFile &) = delete;

    // Moves the file into the trash when it could not be linked there;
    // throws a refusal when that fails.
    void moveAside();
    // Puts a moved file back (the replace failed).
    void moveBack();
    // The file was replaced: the trash entry stays.
    void keep() { m_done = true; }

    // The trash entry's file, for tests and messages.
    QByteArray trashedPath() const { return m_trashed; }

private:
    QByteArray m_path;
    QByteArray m_trashed;
    QByteArray m_info;
    bool m_moveAtReplace = false;
    bool m_moved = false;
    bool m_done = false;
};
