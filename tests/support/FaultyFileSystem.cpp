/*
 * Forwards each file-system call to the wrapped one after check() has looked up the failures set
 * by failOn() and the vanish counts set by vanishAfter(), throwing a NumberedError instead of
 * calling through when one applies. Writes are charged against an optional byte budget through
 * chargeWrite(): a copy charges the source's size up front, and the writers returned by the create
 * and append calls are wrapped so that each line is charged as it is written. stat() is the only
 * call that counts down a vanishing path; once its count reaches zero, check() makes every later
 * checked call on that path report a missing file.
 */
#include "FaultyFileSystem.h"

#include "files/NumberedError.h"

namespace {

// Sits between the caller and the inner writer, so each line and the close go through the same
// checks as the file system's own calls, under the path the writer was created for.
class FaultyWriter : public TextWriter
{
public:
    FaultyWriter(std::unique_ptr<TextWriter> inner, FaultyFileSystem &fs, QString path)
        : m_inner(std::move(inner)), m_fs(fs), m_path(std::move(path))
    {
    }
    void writeLine(const QString &line) override
    {
        // A failure set for Op::Write is thrown before anything is charged or written, so the
        // inner file gets no part of that line.
        m_fs.check(FaultyFileSystem::Op::Write, m_path);
        // Charges the line's UTF-8 byte count plus two; a 3-byte line costs 5 bytes of the budget.
        m_fs.chargeWrite(line.toUtf8().size() + 2, m_path);
        m_inner->writeLine(line);
    }
    void close() override
    {
        m_fs.check(FaultyFileSystem::Op::Close, m_path);
        m_inner->close();
    }

private:
    std::unique_ptr<TextWriter> m_inner;
    FaultyFileSystem &m_fs;
    QString m_path;
};

} // namespace

void FaultyFileSystem::failOn(Op op, const QString &path, int errorNumber)
{
    // A later call for the same op and path replaces the earlier error number; each op is kept per
    // path, so failing one path leaves every other path untouched.
    m_failures[path][int(op)] = errorNumber;
}

bool FaultyFileSystem::vanished(const QString &path) const
{
    const auto it = m_vanish.constFind(path);
    // A path vanishes only after vanishAfter() has put it in the map and stat() has counted it
    // down to zero or below.
    return it != m_vanish.constEnd() && *it <= 0;
}

void FaultyFileSystem::check(Op op, const QString &path)
{
    // A vanished path takes precedence over any failOn() entry for it.
    if (vanished(path))
        throw NumberedError(NumberedError::FileNotFound, path);
    const auto it = m_failures.constFind(path);
    if (it == m_failures.constEnd())
        return;
    // An error set for the exact op is preferred over one set for Op::Any on the same path.
    if (it->contains(int(op)))
        throw NumberedError(it->value(int(op)), path);
    if (it->contains(int(Op::Any)))
        throw NumberedError(it->value(int(Op::Any)), path);
}

void FaultyFileSystem::chargeWrite(qint64 bytes, const QString &path)
{
    // With no budget set by diskFullAfter(), every write passes.
    if (!m_bytesLeft)
        return;
    // A charge larger than what is left drops the budget to zero and throws. For example, with 10
    // bytes left a 12-byte charge leaves 0, and every later charge above zero throws too.
    if (*m_bytesLeft < bytes) {
        *m_bytesLeft = 0;
        throw NumberedError(NumberedError::DiskFull, path);
    }
    *m_bytesLeft -= bytes;
}

std::unique_ptr<TextWriter> FaultyFileSystem::wrap(std::unique_ptr<TextWriter> w, const QString &path)
{
    // The wrapper holds a reference to this file system, so it must not outlive it.
    return std::make_unique<FaultyWriter>(std::move(w), *this, path);
}

FileStat FaultyFileSystem::stat(const QString &path)
{
    const auto failure = m_failures.constFind(path);
    // An Op::Stat failure does not throw; stat returns an empty FileStat, with denied set only for
    // PermissionDenied. It is checked before the vanish count, so such stats do not count a path
    // down.
    if (failure != m_failures.constEnd() && failure->contains(int(Op::Stat))) {
        FileStat unseen;
        unseen.denied = failure->value(int(Op::Stat)) == NumberedError::PermissionDenied;
        return unseen;
    }
    auto it = m_vanish.find(path);
    if (it != m_vanish.end()) {
        // At zero the path reads as missing without asking the inner file system. Above zero, each
        // stat costs one: after vanishAfter(p, 2), two stats see the file and the third does not.
        if (*it <= 0)
            return {};
        --*it;
    }
    return m_inner.stat(path);
}

void FaultyFileSystem::SetAttributes(const QString &path, int attributes)
{
    check(Op::Attributes, path);
    m_inner.SetAttributes(path, attributes);
}

void FaultyFileSystem::CreateFolder(const QString &path)
{
    check(Op::MakeFolder, path);
    m_inner.CreateFolder(path);
}

FileStat FaultyFileSystem::CopyFile(const QString &from, const QString &to, bool overwrite, quint64 *hash)
{
    check(Op::Copy, from);
    check(Op::Copy, to);
    // Both ends are checked, then the source's size as the inner file system reports it is charged
    // to the target. A full budget therefore stops the copy before the inner copy starts.
    chargeWrite(m_inner.stat(from).size, to);
    return m_inner.CopyFile(from, to, overwrite, hash);
}

void FaultyFileSystem::DeleteFile(const QString &path, bool force)
{
    check(Op::Delete, path);
    m_inner.DeleteFile(path, force);
}

void FaultyFileSystem::Rename(const QString &from, const QString &to)
{
    check(Op::Rename, from);
    check(Op::Rename, to);
    m_inner.Rename(from, to);
}

std::unique_ptr<TextReader> FaultyFileSystem::OpenTextReader(const QString &path)
{
    check(Op::Open, path);
    return m_inner.OpenTextReader(path);
}

std::unique_ptr<TextWriter> FaultyFileSystem::CreateTextFile(const QString &path, bool overwrite)
{
    check(Op::Create, path);
    return wrap(m_inner.CreateTextFile(path, overwrite), path);
}

std::unique_ptr<TextWriter> FaultyFileSystem::CreateReplacingTextFile(const QString &path)
{
    check(Op::Create, path);
    return wrap(m_inner.CreateReplacingTextFile(path), path);
}

std::unique_ptr<TextWriter> FaultyFileSystem::OpenAppendTextFile(const QString &path)
{
    check(Op::Create, path);
    return wrap(m_inner.OpenAppendTextFile(path), path);
}

qint64 FaultyFileSystem::FreeSpace(const QString &path)
{
    // Passing Op::Any means only a failOn() entry made with Op::Any for this path applies here.
    check(Op::Any, path);
    // A size set with setFreeSpace() replaces the inner answer for every path.
    if (m_freeSpace)
        return *m_freeSpace;
    return m_inner.FreeSpace(path);
}

QString FaultyFileSystem::MountPoint(const QString &path)
{
    check(Op::Any, path);
    return m_inner.MountPoint(path);
}

bool FaultyFileSystem::RecycleFiles(const QStringList &paths)
{
    // Recorded before any check, so a call whose paths all fail still appears in trashCalls.
    trashCalls.append(paths);
    QStringList pass;
    bool all = true;
    // Each path is checked on its own. Those that would throw are left out of what reaches the
    // inner file system, and they make the whole call return false.
    for (const QString &p : paths) {
        try {
            check(Op::Delete, p);
            pass << p;
        } catch (const NumberedError &) {
            all = false;
        }
    }
    return m_inner.RecycleFiles(pass) && all;
}

std::vector<DirEntry> FaultyFileSystem::ListFolder(const QString &path)
{
    check(Op::List, path);
    return m_inner.ListFolder(path);
}
