/*
 * Creates a folder together with any missing ancestors and clears a file's read-only attribute.
 * Folder creation calls the port's Yield between steps, so a cancel request can stop it.
 */
#include "CopyOperation.h"

#include "files/FileSystem.h"
#include "platform/WindowPort.h"
#include "synclist/Session.h"


// For "/a/b/c" with only "/a" existing, the walk collects "/a/b/c", "/a/b" and "/a". The second
// loop then creates "/a/b" and "/a/b/c" from the top down, skipping any folder that exists.
bool CreateFolderPath(Session &s, const QString &folder)
{
    QStringList chain{folder};
    bool stopped = false;
    for (;;) {
        s.port->Yield();
        if (s.run.CancelRequested) {
            stopped = true;
            break;
        }
        const QString parent = FileSystem::GetParentFolderName(chain.last());
        // A path with no existing ancestor at all ends at the root.
        if (parent.isEmpty() || parent == chain.last())
            break;
        chain << parent;
        if (s.fs.FolderExists(parent))
            break;
    }
    if (!stopped) {
        for (qsizetype i = chain.size() - 1; i >= 0; --i) {
            if (s.fs.FolderExists(chain[i]))
                continue;
            s.port->Yield();
            if (s.run.CancelRequested) {
                stopped = true;
                break;
            }
            s.fs.CreateFolder(chain[i]);
        }
    }
    if (!stopped)
        return true;
    // The cancel is consumed here: the flag is reset, and false tells the caller that the folder
    // may not exist.
    s.run.CancelRequested = false;
    return false;
}

void RemoveWriteProtection(Session &s, const QString &path)
{
    const int attributes = s.fs.GetAttributes(path);
    // Only the ReadOnly bit is cleared, and SetAttributes is called only when that bit was set;
    // the other attributes are kept.
    if (attributes & FileStat::ReadOnly)
        s.fs.SetAttributes(path, attributes & ~FileStat::ReadOnly);
}
