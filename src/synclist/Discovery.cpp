#include "Discovery.h"

#include "Finder.h"
#include "Session.h"

namespace {

QString parentOf(const QString &folder)
{
    return AddBackslash(FileSystem::GetParentFolderName(folder));
}

} // namespace

Discovery::Discovery(Session &s) : m_s(s), m_discovering(s.options.AddNewEntry)
{
    s.add.BeginCommand();
}

bool Discovery::keepOn(bool cancelled)
{
    if (cancelled)
        m_discovering = false;
    return m_discovering;
}

void Discovery::beforeItem(const QString &itemSource)
{
    if (!m_discovering)
        return;
    const QString current = FolderOf(itemSource);
    if (m_first.isEmpty())
        m_first = current;
    if (m_previous.isEmpty()) {
        m_previous = current;
        return;
    }
    // Items of one folder come together: nothing to scan between them.
    if (SamePath(m_previous, current)) {
        m_previous = current;
        return;
    }
    // A folder gone from the disk has nothing to offer: go on from the
    // current folder.
    if (!m_s.fs.FolderExists(m_previous)) {
        m_previous = current;
        return;
    }
    scanAround(current);
}

void Discovery::scanAround(const QString &current)
{
    const QString previous = m_previous;
    const QString previousParent = parentOf(previous);
    const QString currentParent = parentOf(current);
    QString parent = previousParent.isEmpty() ? previous : previousParent;

    // A folder directly inside the previous one: the walk goes down and
    // never comes back to the previous folder, so its other subfolders are
    // scanned now (the current one, listed already, is passed over).
    if (SamePath(currentParent, previous)) {
        if (keepOn(ScanFolderFiles(m_s, previous, false)))
            keepOn(ScanFolderTree(m_s, previous, {}, {}, false, false));
        m_previous = current;
        return;
    }
    if (SamePath(previousParent, currentParent)) {
        // Siblings: the rest of the folder left, its subfolders, and the
        // folders between the two.
        if (keepOn(ScanFolder(m_s, previous, false)))
            keepOn(ScanFolderTree(m_s, parent, previous, current, true, false));
        m_previous = current;
        return;
    }
    if (!keepOn(ScanFolderFiles(m_s, previous, false)))
        return;
    // Only while the walk stays below the template's first folder text.
    if (parent.contains(m_first, Qt::CaseInsensitive)
        && !keepOn(ScanFolderTree(m_s, parent, previous, current, true, false)))
        return;
    keepOn(ScanFolderTree(m_s, previous, {}, {}, false, false));
    m_previous = current;
}

bool Discovery::finish()
{
    if (!m_discovering || m_previous.isEmpty() || !m_s.fs.FolderExists(m_previous))
        return true;
    return keepOn(ScanFolder(m_s, m_previous, false));
}
