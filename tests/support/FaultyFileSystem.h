#pragma once

#include "files/FileSystem.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// Wraps a file system and makes chosen calls fail the way the disk would
// not on demand here: permission denied as root, a full disk, a file that
// vanishes between two calls.
class FaultyFileSystem : public FileSystem
{
public:
    enum class Op { Open, Create, Write, Close, Copy, Delete, MakeFolder, Rename, Attributes, List, Stat, Any };

    explicit FaultyFileSystem(FileSystem &inner) : m_inner(inner) {}

    // Calls of `op` on `path` (either side of a copy or rename) fail with
    // `errorNumber`. A stat failing with 70 reads as denied (a folder on
    // the way that this user may not enter), with any other as missing.
    void failOn(Op op, const QString &path, int errorNumber);
    // Writes fail with 61 once this many more bytes were written in all.
    void diskFullAfter(qint64 bytes) { m_bytesLeft = bytes; }
    // After `stats` more stat calls on `path`, it reads as missing and every
    // call on it fails with 53.
    void vanishAfter(const QString &path, int stats) { m_vanish[path] = stats; }
    void setFreeSpace(qint64 bytes) { m_freeSpace = bytes; }

    // The path lists of every RecycleFiles call, in order.
    QList<QStringList> trashCalls;

    FileStat stat(const QString &path) override;
    bool IsLink(const QString &path) override { return m_inner.IsLink(path); }
    void setCopyInterrupt(std::function<bool()> check) override { m_inner.setCopyInterrupt(std::move(check)); }
    void setSyncCopies(bool on) override { m_inner.setSyncCopies(on); }
    void setKeepReplaced(bool on) override { m_inner.setKeepReplaced(on); }
    void setListedPaths(ListedPaths listed) override { m_inner.setListedPaths(std::move(listed)); }
    void removeStaleTemporaries(const QStringList &folders) override { m_inner.removeStaleTemporaries(folders); }
    bool SameContent(const QString &a, const QString &b, quint64 *hash = nullptr) override
    {
        return m_inner.SameContent(a, b, hash);
    }
    quint64 HashContent(const QString &path) override { return m_inner.HashContent(path); }
    void SetModifiedTime(const QString &path, qint64 sec, qint32 nsec) override
    {
        check(Op::Attributes, path);
        m_inner.SetModifiedTime(path, sec, nsec);
    }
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
    KeptSpace KeptOnDisk(const QString &folder) override { return m_inner.KeptOnDisk(folder); }
    QString MountPoint(const QString &path) override;
    // Records each call; files named by failOn(Op::Delete, ...) stay put
    // and make the call report failure.
    bool RecycleFiles(const QStringList &paths) override;
    std::vector<DirEntry> ListFolder(const QString &path) override;

    // Charges `bytes` of writing; throws 61 when the disk is "full".
    void chargeWrite(qint64 bytes, const QString &path);
    void check(Op op, const QString &path);

private:
    bool vanished(const QString &path) const;
    std::unique_ptr<TextWriter> wrap(std::unique_ptr<TextWriter> w, const QString &path);

    FileSystem &m_inner;
    QHash<QString, QHash<int, int>> m_failures; // path -> op -> error
    QHash<QString, int> m_vanish;               // path -> stats left before it vanishes
    std::optional<qint64> m_bytesLeft;
    std::optional<qint64> m_freeSpace;
};
