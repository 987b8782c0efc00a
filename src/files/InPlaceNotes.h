#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

// Files being written in place (their folder takes no temporary file) are
// noted on the disk before the first byte and cleared after the last. A kill
// or a failure in between leaves the note, and the file then reads as torn:
// older than anything, so no later run copies it over the other side.
class InPlaceNotes
{
public:
    // Notes live in `folder` (created when first needed, private to the user).
    explicit InPlaceNotes(QByteArray folder) : m_folder(std::move(folder)) {}

    // Whether the file with this identity was left half-written. Cheap when
    // no note exists; safe from several threads.
    bool isTorn(quint64 device, quint64 inode);
    // Notes `path` durably before it is written; throws NumberedError when
    // the note cannot be made (the file is then not written).
    void begin(const QString &path, quint64 device, quint64 inode);
    // The file was written whole and is on the disk.
    void end(quint64 device, quint64 inode);

private:
    using Key = std::pair<quint64, quint64>;
    void load();
    QByteArray noteName(const Key &key) const;

    QByteArray m_folder;
    std::once_flag m_loaded;
    std::mutex m_mutex;
    std::vector<Key> m_torn;
    std::atomic<bool> m_any{false};
};
