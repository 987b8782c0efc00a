#pragma once

#include "CopyAhead.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#include <sys/types.h>

// What one stat of a path tells: existence, kind, time, size and attributes
// together, so callers that need several of them touch the disk once.
struct FileStat
{
    enum Attribute {
        ReadOnly = 1,   // owner write bit clear
        Hidden = 2,     // name starts with "."
        System = 4,     // neither a regular file nor a folder
        Directory = 16,
        Archive = 32,   // never set here
    };

    bool exists = false;
    bool isDir = false;
    bool isRegular = false; // a plain file: no folder, pipe, socket or device
    qint64 size = 0;
    // Modification time as the disk keeps it: seconds since the epoch over
    // the whole range of time_t, and nanoseconds within the second.
    qint64 mtimeSec = 0;
    qint32 mtimeNsec = 0;
    int attributes = 0;
    // Identity of the file on its device, so a walk can tell a folder it
    // has already entered through another path (a link to an ancestor).
    quint64 device = 0;
    quint64 inode = 0;
    // The file system's identity (Volumes.h): what a record keeps, as the
    // device number changes when a disk is mounted again. 0: not known.
    quint64 volume = 0;
    // Whether the inode outlives a remount (not on FAT, exFAT, FUSE, SMB).
    bool inodesStable = true;
    // Left half-written by an interrupted write in place: its time reads as
    // older than any other, and it is never copied anywhere.
    bool torn = false;
    // Not examined because this user may not enter a folder on its way:
    // whether it exists cannot be told (it reads as not existing).
    bool denied = false;

    // Only regular files are files: a pipe or device is never read or
    // written as one.
    bool isFile() const { return exists && isRegular; }
    QDateTime lastModified() const; // local time
};

// The time a torn file reads as: before any real file's.
inline constexpr qint64 TornTime = -(qint64(1) << 60);

// How far `a` was modified after `b`, in nanoseconds, saturated at the
// limits of qint64 so that times centuries apart still compare rightly.
qint64 ModifiedAheadNs(const FileStat &a, const FileStat &b);

// Line reader over a text file: lines end at CR LF, LF or CR alone; the
// last line needs no line end. Bytes are decoded as UTF-8 without loss
// (PathFromBytes): bytes that are not UTF-8 come back the same when written.
class TextReader
{
public:
    virtual ~TextReader() = default;
    // Reads the next line into `line`; false at the end of the stream, or
    // at a line longer than the limit (then lineTooLong() is true).
    virtual bool readLine(QString &line) = 0;
    virtual bool atEndOfStream() = 0;
    virtual void close() = 0;
    // A line of more bytes than this ends the reading (0: no limit), so a
    // file without line ends is never read whole into memory.
    virtual void setMaxLineBytes(qsizetype bytes) = 0;
    virtual bool lineTooLong() const = 0;
};

// Line writer: every line ends with CR LF; text is encoded as PathToBytes
// does. Errors surface as NumberedError
// at the write that hits them or at close().
class TextWriter
{
public:
    virtual ~TextWriter() = default;
    virtual void writeLine(const QString &line) = 0;
    // Flushes and closes; for a replacing writer this is the moment the new
    // file takes the place of the old one.
    virtual void close() = 0;
};

struct DirEntry
{
    QString name;
    bool isDir = false;  // a folder, or a link to one
    bool isFile = false; // a regular file, or a link to one
    bool isLink = false; // a symbolic link
};

// The file-system service. Every failure is a NumberedError. Paths are
// native; comparisons of paths as text ignore letter case elsewhere, but the
// disk is accessed as it is (case-sensitive).
class FileSystem
{
public:
    virtual ~FileSystem() = default;

    // Never fails: a path that cannot be examined reads as missing.
    virtual FileStat stat(const QString &path) = 0;
    // Whether stat() may run on another thread at the same time.
    virtual bool statIsThreadSafe() const { return false; }

    // Whether the path itself is a symbolic link (stat() reads through it).
    virtual bool IsLink(const QString &path)
    {
        Q_UNUSED(path);
        return false;
    }

    bool FileExists(const QString &path) { return stat(path).isFile(); }
    bool FolderExists(const QString &path) { const FileStat s = stat(path); return s.exists && s.isDir; }
    // Fails with 53 on a missing file (folders count as missing here).
    FileStat GetFile(const QString &path);
    // Attribute bits of a file or folder; fails with 53 when it is missing.
    int GetAttributes(const QString &path);

    // Sets the read-only bit (adds or clears the owner write bit). Hidden
    // cannot be changed here, so that bit is ignored.
    virtual void SetAttributes(const QString &path, int attributes) = 0;
    // Creates one folder; its parent must exist.
    virtual void CreateFolder(const QString &path) = 0;
    // Copies content, modification time and permission bits (0777 only). The
    // target is replaced by rename, so it is never seen half-written, and
    // keeps its owner and group where the process may set them. Fails with
    // 70 when the target exists read-only, and is refused (75, with a
    // reason) when the source is not a regular file or the target is a
    // symbolic link or not a regular file. Returns what a stat of the new
    // target would read, so that callers need not look again. `hash`, where
    // given, gets the hash of the bytes copied (ContentHash.h), or 0 where
    // the copy did not read them itself (a large file).
    virtual FileStat CopyFile(const QString &from, const QString &to, bool overwrite = true,
                              quint64 *hash = nullptr) = 0;
    // Asked between chunks of a copy; true abandons it (its temporary file
    // is removed and CopyInterrupted is thrown). Empty: never asked.
    virtual void setCopyInterrupt(std::function<bool()> check) { m_copyInterrupt = std::move(check); }
    // Each copy is synced to the disk before it replaces its target, and the
    // folder after; off by default, as for rsync.
    virtual void setSyncCopies(bool on) { m_syncCopies = on; }
    // A file that a copy replaces goes to the desktop trash first (the one
    // of its own mount, else a copy in the home trash); when it cannot be
    // kept, the copy is refused (75, with a reason; 61 when the trash's disk
    // is full) and nothing is replaced. Off by default.
    virtual void setKeepReplaced(bool on) { m_keepReplaced = on; }
    // A copy a run expects to make at its item `index`, of a source of
    // `size` bytes (from any thread): the file system may write it ahead,
    // to be put in place only by the CopyFile of the same two paths.
    // dropCopiesAhead removes what was written ahead and not used; a run
    // calls it at its end.
    virtual void offerCopy(int index, const QString &from, const QString &to, qint64 size)
    {
        Q_UNUSED(index);
        Q_UNUSED(from);
        Q_UNUSED(to);
        Q_UNUSED(size);
    }
    virtual void dropCopiesAhead() {}
    // Whether two regular files hold the same bytes (false when either
    // cannot be read); when they do, `hash` (where given) gets their hash.
    virtual bool SameContent(const QString &a, const QString &b, quint64 *hash = nullptr);
    // The hash of a regular file's bytes; 0 when it cannot be read.
    virtual quint64 HashContent(const QString &path);
    // Sets a file's modification time; never through a link.
    virtual void SetModifiedTime(const QString &path, qint64 sec, qint32 nsec);
    // Hands each path of the open template to `visit` until it returns false.
    using ListedPaths = std::function<void(const std::function<bool(const QString &)> &visit)>;
    // The files that a cleaner of stale temporary files must never remove,
    // whatever their names: those of these paths, however spelled (the
    // open template's own files). Empty: none.
    virtual void setListedPaths(ListedPaths listed) { m_listed = std::move(listed); }
    // Removes the temporary files that killed copies and saves left in these
    // folders (only what is surely ours); one still being written stays.
    virtual void removeStaleTemporaries(const QStringList &folders) { Q_UNUSED(folders); }
    // Deletes a file, read-only or not when `force`.
    virtual void DeleteFile(const QString &path, bool force = true) = 0;
    virtual void Rename(const QString &from, const QString &to) = 0;

    virtual std::unique_ptr<TextReader> OpenTextReader(const QString &path) = 0;
    // Creates or empties a file and writes it in place (split files).
    virtual std::unique_ptr<TextWriter> CreateTextFile(const QString &path, bool overwrite = true) = 0;
    // Writes a temporary file beside `path` that replaces it on close();
    // dropped unclosed, it is removed and `path` is untouched. When `path`
    // is a symbolic link, the file it points to is replaced and the link
    // stays. Fails with 70 when the file exists read-only.
    virtual std::unique_ptr<TextWriter> CreateReplacingTextFile(const QString &path) = 0;
    virtual std::unique_ptr<TextWriter> OpenAppendTextFile(const QString &path) = 0;

    // Free bytes for this user on the file system holding `path`.
    virtual qint64 FreeSpace(const QString &path) = 0;
    // The trash where files replaced in `folder` are kept, when it lies on
    // that folder's own disk, the bytes it holds there (0: none or empty)
    // and the room left on that disk, so that a full disk can say what
    // fills it.
    struct KeptSpace
    {
        QString trash;
        qint64 bytes = 0;
        qint64 free = 0;
    };
    virtual KeptSpace KeptOnDisk(const QString &folder)
    {
        Q_UNUSED(folder);
        return {};
    }
    // Where the file system holding `path` (or its nearest existing
    // ancestor) is mounted; fails with 76 when none can be found.
    virtual QString MountPoint(const QString &path) = 0;
    // Moves the files to the desktop trash in one call; true when every one
    // went.
    virtual bool RecycleFiles(const QStringList &paths) = 0;
    // Entries of a folder, without "." and "..".
    virtual std::vector<DirEntry> ListFolder(const QString &path) = 0;

    // When `path` names an existing file or folder (a trailing separator and
    // enclosing double quotes are ignored), replaces it by its absolute,
    // cleaned form (symbolic links are kept) and returns true.
    bool NormalizeLongPath(QString &path);

    // Why a path is refused (NumberedError::reason()).
    static QString LinkReason();
    static QString NotAFileReason();
    static QString NoNameReason();
    static QString TornReason();
    // A side changed while the copy was being made: nothing replaced; the
    // caller decides again from what the files are now.
    static QString ChangedMeanwhileReason();
    static QString UnmarkableReason();
    static QString DeniedReason();
    static QString NotKeptReason(const QString &why);

    // Path text helpers; they never touch the disk.
    static QString GetParentFolderName(const QString &path);
    static QString GetFileName(const QString &path);
    static QString GetBaseName(const QString &path);

protected:
    std::function<bool()> m_copyInterrupt;
    ListedPaths m_listed;
    bool m_syncCopies = false;
    bool m_keepReplaced = false;
};

// The paths no cleaner of stale temporaries removes, while this lives.
class ListedPathsScope
{
public:
    ListedPathsScope(FileSystem &fs, FileSystem::ListedPaths listed) : m_fs(fs)
    {
        m_fs.setListedPaths(std::move(listed));
    }
    ~ListedPathsScope() { m_fs.setListedPaths({}); }
    ListedPathsScope(const ListedPathsScope &) = delete;
    ListedPathsScope &operator=(const ListedPathsScope &) = delete;

private:
    FileSystem &m_fs;
};

// Thrown by CopyFile when its interrupt check asked it to stop; the target
// is untouched.
struct CopyInterrupted
{
};

class ContentHash;
class InPlaceNotes;
class TrashFolders;
struct stat;
struct statvfs;

// The real file system, on POSIX calls.
class LocalFileSystem : public FileSystem
{
public:
    // `inPlaceNotes`: where writes in place are noted while they run (the
    // user's state folder when empty).
    explicit LocalFileSystem(const QString &inPlaceNotes = {});
    ~LocalFileSystem() override;
    FileStat stat(const QString &path) override;
    bool IsLink(const QString &path) override;
    bool statIsThreadSafe() const override { return true; }
    void setKeepReplaced(bool on) override;
    void offerCopy(int index, const QString &from, const QString &to, qint64 size) override;
    void dropCopiesAhead() override;
    void removeStaleTemporaries(const QStringList &folders) override;
    void SetAttributes(const QString &path, int attributes) override;
    void CreateFolder(const QString &path) override;
    FileStat CopyFile(const QString &from, const QString &to, bool overwrite = true,
                      quint64 *hash = nullptr) override;
    void DeleteFile(const QString &path, bool force = true) override;
    void Rename(const QString &from, const QString &to) override;
    std::unique_ptr<TextReader> OpenTextReader(const QString &path) override;
    std::unique_ptr<TextWriter> CreateTextFile(const QString &path, bool overwrite = true) override;
    std::unique_ptr<TextWriter> CreateReplacingTextFile(const QString &path) override;
    std::unique_ptr<TextWriter> OpenAppendTextFile(const QString &path) override;
    qint64 FreeSpace(const QString &path) override;
    KeptSpace KeptOnDisk(const QString &folder) override;
    QString MountPoint(const QString &path) override;
    bool RecycleFiles(const QStringList &paths) override;
    std::vector<DirEntry> ListFolder(const QString &path) override;
    bool SameContent(const QString &a, const QString &b, quint64 *hash = nullptr) override;
    quint64 HashContent(const QString &path) override;
    void SetModifiedTime(const QString &path, qint64 sec, qint32 nsec) override;

    // Name prefix of the temporary files that copies and saves write beside
    // their target; nobody's own file is called so.
    static constexpr const char *TempPrefix = ".corvel-tmp-";
    // Exactly the shape of our temporary names: the prefix and six letters
    // or digits.
    static bool IsTempName(const char *name);

protected:
    // Copies the next bytes from `in` to `out` (at most `max`); returns the
    // count, 0 at the end of `in`, or -1 with errno set. `hash`, where
    // given, takes the bytes on their way. Tests override it to make a copy
    // fail half-way.
    virtual long copyChunk(int in, int out, size_t max, ContentHash *hash = nullptr);
    // Whether hard links can be made here (not on FAT). Tests override it.
    virtual bool hardLinks() const { return true; }
    // The owner the disk reports for a file. Tests override it to make a
    // disk look as one that keeps no owners, where every file, whoever made
    // it, has the mount's owner.
    virtual uid_t storedOwner(const struct ::stat &st) const;
    // Syncs a folder's entries to the disk. Tests override it to see which.
    virtual void syncFolderEntries(const QByteArray &folder);
    // Creates and opens the temporary file named by the template `name`
    // (mkostemp); -1 with errno set on failure. Tests override it to refuse
    // the folder.
    virtual int createTemp(QByteArray &name);
    // The room on the file system of `fd` (fstatvfs). Tests override it to
    // make a disk look fuller than it is.
    virtual int statFileSystem(int fd, struct ::statvfs &room);

private:
    int openTempIn(const QString &folder, QByteArray &tempName, bool clean = true);
    bool writeAhead(const QString &from, const QString &to, const std::atomic<bool> &cancelled,
                    CopyAhead::Ready &ready);
    // `again`: also where this file system looked before.
    void removeStaleTemps(const std::vector<QByteArray> &folders, bool again = false);
    QSet<QByteArray> m_cleanedFolders; // stale temporaries looked for here
    std::unique_ptr<InPlaceNotes> m_notes;
    std::unique_ptr<TrashFolders> m_trashes;
    std::unique_ptr<CopyAhead> m_copyAhead; // last: its worker ends first
};
