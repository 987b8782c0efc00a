#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include <sys/stat.h>

// Files being written in place (their folder takes no temporary file) are
// marked before the first byte and unmarked after the last. A kill or a
// failure in between leaves the mark, and the file then reads as torn:
// older than anything, and never copied anywhere.
//
// The mark is on the file itself, so every user and root sees it whatever
// their own folders: the sticky bit (meaningless on a file here, kept by
// writes, never carried by our copies) and, where the file system has
// them, the extended attribute TornAttribute. The attribute tells our mark
// from a sticky bit a user set; where there are none, the bit alone tells.
// A new file at the path, even under the same inode number, has neither.
// A note in the user's state folder besides (device and inode) still finds
// a torn file whose sticky bit was taken away.
class InPlaceNotes
{
public:
    static constexpr const char *TornAttribute = "user.corvel.torn";

    // Notes live in `folder` (created when first needed, private to the user).
    explicit InPlaceNotes(QByteArray folder) : m_folder(std::move(folder)) {}

    // Whether the file at `path` (or open as `fd` when >= 0), whose stat is
    // `st`, was left half-written. No system call for a file without the
    // bit and without a note; safe from several threads.
    bool isTorn(const QByteArray &path, const struct ::stat &st) { return isTorn(path, -1, st); }
    bool isTorn(int fd, const struct ::stat &st) { return isTorn({}, fd, st); }
    // Notes and marks the open file `fd` (named `path`, with the stat `st`)
    // durably before it is written. Throws NumberedError when it cannot be
    // (a refusal where the file system keeps no mark): nothing is written then.
    void begin(const QString &path, int fd, const struct ::stat &st);
    // The file was written whole and is on the disk: its permission bits
    // become `mode`, and the mark and the note go.
    void end(const QString &path, int fd, const struct ::stat &st, mode_t mode);

private:
    using Key = std::pair<quint64, quint64>;
    bool isTorn(const QByteArray &path, int fd, const struct ::stat &st);
    bool noted(const Key &key);
    void load();
    void forget(const Key &key);
    QByteArray noteName(const Key &key) const;

    QByteArray m_folder;
    std::once_flag m_loaded;
    std::mutex m_mutex;
    std::vector<Key> m_torn;
    std::atomic<bool> m_any{false};
};
