#include "Finder.h"

#include "AddItems.h"
#include "Session.h"
#include "platform/NumberedError.h"
#include "platform/WindowPort.h"

#include <unordered_set>
#include <vector>

namespace {

const QString ScanningTitle = QStringLiteral("Scanning files");
const QString SubfolderTitle = QStringLiteral("Subdirectory counter");
const QString EmptyFolderFile = QStringLiteral("desktop.ini");

struct FolderId
{
    quint64 device;
    quint64 inode;
    bool operator==(const FolderId &o) const { return device == o.device && inode == o.inode; }
};

struct FolderIdHash
{
    size_t operator()(const FolderId &id) const noexcept { return std::hash<quint64>()(id.inode * 31 + id.device); }
};

// One walk: the folders it has entered, so that a link back to an ancestor
// (or two links to one folder) cannot make it go round for ever.
class Walk
{
public:
    Walk(Session &s, bool noPrompt) : m_s(s), m_noPrompt(noPrompt) {}

    // False when the folder was entered before in this walk.
    bool enter(const QString &folder)
    {
        const FileStat st = m_s.fs.stat(folder);
        if (!st.exists)
            return true; // its listing tells what went wrong
        return m_entered.insert({st.device, st.inode}).second;
    }

    bool cancelled() const { return !m_s.KeepAdding; }

    bool scanFiles(const QString &folder)
    {
        m_s.KeepAdding = true;
        const QString f = AddBackslash(folder);
        std::vector<DirEntry> entries;
        try {
            entries = list(f);
            bool anyFile = false;
            for (const DirEntry &e : entries)
                anyFile = anyFile || !e.isDir;
            if (!anyFile) {
                // A folder without files still becomes an item, through an
                // empty file of its own.
                const QString marker = f + EmptyFolderFile;
                m_s.fs.CreateTextFile(marker, false)->close();
                if (m_s.fs.FileExists(marker))
                    entries = list(f);
            }
        } catch (const NumberedError &e) {
            tell(f, e, ScanningTitle);
            return cancelled();
        }
        return addFiles(f, entries);
    }

    bool scanTree(const QString &folder, const QString &low, const QString &high, bool useRange)
    {
        m_s.KeepAdding = true;
        struct Frame
        {
            QString folder;
            QString low;
            QStringList subs;
            qsizetype next;
        };
        std::vector<Frame> frames;
        QStringList subs = useRange ? subfolders(folder, low, high) : subfolders(folder, {}, {});
        m_s.port->Yield();
        if (cancelled())
            return true;
        frames.push_back({folder, low, subs, subs.size() - 1});
        // Depth first without recursion, so that any depth is safe.
        while (!frames.empty()) {
            Frame &top = frames.back();
            if (top.next >= 0) {
                const QString sub = top.subs[top.next--];
                m_s.port->Yield();
                if (cancelled())
                    return true;
                if (!enter(sub))
                    continue;
                const QString subLow = AddBackslash(top.folder);
                QStringList below = useRange ? subfolders(sub, subLow, high) : subfolders(sub, {}, {});
                m_s.port->Yield();
                if (cancelled())
                    return true;
                const qsizetype last = below.size() - 1;
                frames.push_back({sub, subLow, std::move(below), last});
                continue;
            }
            if (cancelled())
                return true;
            if (!top.low.isEmpty()) {
                const QString f = AddBackslash(top.folder);
                std::vector<DirEntry> entries;
                bool listed = true;
                try {
                    entries = list(f);
                } catch (const NumberedError &e) {
                    tell(f, e, ScanningTitle);
                    listed = false;
                }
                if (listed && addFiles(f, entries))
                    return true;
            }
            frames.pop_back();
        }
        return cancelled();
    }

    QStringList subfolders(const QString &folder, const QString &low, const QString &high)
    {
        const QString f = AddBackslash(folder);
        QStringList out;
        std::vector<DirEntry> entries;
        try {
            entries = list(f);
        } catch (const NumberedError &e) {
            tell(f, e, SubfolderTitle);
            return {};
        }
        for (const DirEntry &e : entries) {
            if (e.isDir) {
                const QString sub = AddBackslash(f + e.name);
                if (!m_s.lists.ExistSourcePath(sub)
                    && (high.isEmpty()
                        || (sub.compare(low, Qt::CaseInsensitive) > 0 && sub.compare(high, Qt::CaseInsensitive) < 0)))
                    out << f + e.name;
            }
            m_s.port->Yield();
            if (cancelled())
                return {};
        }
        return out;
    }

private:
    // A listing; a bad name reads as an empty folder.
    std::vector<DirEntry> list(const QString &folder)
    {
        try {
            return m_s.fs.ListFolder(folder);
        } catch (const NumberedError &e) {
            if (e.number() == NumberedError::BadFileName)
                return {};
            throw;
        }
    }

    void tell(const QString &folder, const NumberedError &e, const QString &title)
    {
        m_s.port->MsgBox(folder + QStringLiteral("\r\r") + e.description(), Msg::Exclamation, title);
    }

    // The files of one folder, in listing order; true when cancelled.
    bool addFiles(const QString &f, const std::vector<DirEntry> &entries)
    {
        Session &s = m_s;
        if (!SamePath(f, s.SkippedFolder))
            s.SkipFolderActive = false;
        for (const DirEntry &e : entries) {
            s.port->Yield();
            if (cancelled())
                return true;
            if (!s.SkipFolderActive)
                s.SkippedFolder.clear();
            // Folders are walked, not added; pipes, sockets and devices are
            // not files.
            if (e.isDir || !e.isFile || SamePath(f, s.SkippedFolder))
                continue;
            if (!m_noPrompt)
                s.Found = true;
            AddSourceItem(s, f + e.name, false);
            s.Found = false;
            if (cancelled())
                return true;
            if (s.SkipFolderActive)
                s.SkippedFolder = f;
        }
        return cancelled();
    }

    Session &m_s;
    bool m_noPrompt;
    std::unordered_set<FolderId, FolderIdHash> m_entered;
};

} // namespace

bool ScanFolderFiles(Session &s, const QString &folder, bool noPrompt)
{
    return Walk(s, noPrompt).scanFiles(folder);
}

bool ScanFolderTree(Session &s, const QString &folder, const QString &low, const QString &high, bool useRange,
                    bool noPrompt)
{
    Walk walk(s, noPrompt);
    walk.enter(folder);
    return walk.scanTree(folder, low, high, useRange);
}

QStringList ListSubfolders(Session &s, const QString &folder, const QString &low, const QString &high)
{
    return Walk(s, true).subfolders(folder, low, high);
}

void AddFolder(Session &s, const QString &folder)
{
    Walk walk(s, true);
    walk.enter(folder);
    if (!walk.scanFiles(folder))
        walk.scanTree(folder, {}, {}, false);
}
