#include "Finder.h"

#include "AddItems.h"
#include "Session.h"
#include "files/NumberedError.h"
#include "platform/Termination.h"
#include "platform/WindowPort.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

const QString ScanningTitle = QStringLiteral("Scanning files");
const QString SubfolderTitle = QStringLiteral("Subdirectory counter");
const QString EmptyFolderFile = QStringLiteral("desktop.ini");
// Why a walk with nobody to ask passes over an entry.
const QString LinkText = QStringLiteral("a symbolic link");
const QString SpecialFileText = QStringLiteral("not a regular file (a pipe, socket or device)");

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

    // A program that is closing (or asked to end) walks no further: its
    // boxes would only flash up and be closed.
    bool cancelled() const { return !m_s.add.KeepAdding || m_s.run.Closing || TerminationRequested(); }

    // The files of a folder, then its subfolders: one listing serves both.
    bool scanAll(const QString &folder)
    {
        if (scanFiles(folder, true))
            return true;
        return scanTree(folder, {}, {}, false);
    }

    bool scanFiles(const QString &folder, bool keep = false)
    {
        m_s.add.KeepAdding = true;
        const QString f = AddBackslash(folder);
        std::vector<DirEntry> entries;
        try {
            entries = list(f);
            bool anyFile = false;
            for (const DirEntry &e : entries)
                anyFile = anyFile || !e.isDir;
            // Nobody there to see it: nothing is written into a source folder.
            if (!anyFile && !m_s.add.PassedOver) {
                // A folder without files still becomes an item, through an
                // empty file of its own, written when the item is added.
                m_s.add.FolderMarker = f + EmptyFolderFile;
                entries.push_back({EmptyFolderFile, false, true});
            }
            if (keep)
                m_listings[f] = entries;
        } catch (const NumberedError &e) {
            tell(f, e, ScanningTitle);
            return cancelled();
        }
        const bool cancelledHere = addFiles(f, entries);
        m_s.add.FolderMarker.clear();
        return cancelledHere;
    }

    bool scanTree(const QString &folder, const QString &low, const QString &high, bool useRange)
    {
        m_s.add.KeepAdding = true;
        struct Frame
        {
            QString folder;
            QString low;
            QStringList subs;
            qsizetype next;
        };
        std::vector<Frame> frames;
        QStringList subs = useRange ? subfolders(folder, low, high, !low.isEmpty())
                                    : subfolders(folder, {}, {}, !low.isEmpty());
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
                QStringList below = useRange ? subfolders(sub, subLow, high, true) : subfolders(sub, {}, {}, true);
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

    // `keep`: the folder's files are listed next, from the same listing.
    QStringList subfolders(const QString &folder, const QString &low, const QString &high, bool keep = false)
    {
        const QString f = AddBackslash(folder);
        QStringList out;
        std::vector<DirEntry> entries;
        try {
            entries = list(f, keep);
        } catch (const NumberedError &e) {
            tell(f, e, SubfolderTitle);
            return {};
        }
        QString sub = f;
        for (const DirEntry &e : entries) {
            if (e.isDir && e.isLink && m_s.add.PassedOver) {
                m_s.add.PassedOver(f + e.name, LinkText);
            } else if (e.isDir) {
                sub.resize(f.size());
                sub += e.name;
                sub += u'/';
                if ((high.isEmpty()
                     || (sub.compare(low, Qt::CaseInsensitive) > 0 && sub.compare(high, Qt::CaseInsensitive) < 0))
                    && !m_s.lists.ExistSourcePath(sub))
                    out << sub.chopped(1);
            }
            m_s.port->Yield();
            if (cancelled())
                return {};
        }
        return out;
    }

private:
    // A listing; a bad name reads as an empty folder. A folder's subfolders
    // and then its files are taken from one listing.
    std::vector<DirEntry> list(const QString &folder, bool keep = false)
    {
        const auto it = m_listings.find(folder);
        if (it != m_listings.end()) {
            std::vector<DirEntry> entries = std::move(it->second);
            m_listings.erase(it);
            return entries;
        }
        std::vector<DirEntry> entries;
        try {
            entries = m_s.fs.ListFolder(folder);
        } catch (const NumberedError &e) {
            if (e.number() != NumberedError::BadFileName)
                throw;
        }
        if (keep)
            m_listings[folder] = entries;
        return entries;
    }

    void tell(const QString &folder, const NumberedError &e, const QString &title)
    {
        m_s.port->MsgBox(folder + QStringLiteral("\r\r") + e.description(), Msg::Exclamation, title);
    }

    // The files of one folder, in listing order; true when cancelled.
    bool addFiles(const QString &f, const std::vector<DirEntry> &entries)
    {
        Session &s = m_s;
        if (!SamePath(f, s.add.SkippedFolder))
            s.add.SkipFolderActive = false;
        for (const DirEntry &e : entries) {
            s.port->Yield();
            if (cancelled())
                return true;
            if (!s.add.SkipFolderActive)
                s.add.SkippedFolder.clear();
            // Folders are walked, not added; pipes, sockets and devices are
            // not files.
            if (e.isDir || SamePath(f, s.add.SkippedFolder))
                continue;
            if (!e.isFile || e.isLink) {
                if (s.add.PassedOver)
                    s.add.PassedOver(f + e.name, e.isLink ? LinkText : SpecialFileText);
                continue;
            }
            if (!m_noPrompt)
                s.add.Found = true;
            AddSourceItem(s, f + e.name, false);
            s.add.Found = false;
            if (cancelled())
                return true;
            if (s.add.SkipFolderActive)
                s.add.SkippedFolder = f;
        }
        return cancelled();
    }

    Session &m_s;
    bool m_noPrompt;
    std::unordered_set<FolderId, FolderIdHash> m_entered;
    std::unordered_map<QString, std::vector<DirEntry>> m_listings;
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

bool ScanFolder(Session &s, const QString &folder, bool noPrompt)
{
    Walk walk(s, noPrompt);
    walk.enter(folder);
    return walk.scanAll(folder);
}

void AddFolder(Session &s, const QString &folder)
{
    ScanFolder(s, folder, true);
}
