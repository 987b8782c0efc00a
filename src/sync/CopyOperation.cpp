#include "CopyOperation.h"

#include "platform/FileSystem.h"
#include "platform/PathCodec.h"
#include "platform/WindowPort.h"
#include "synclist/Session.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

bool CreateFolderPath(Session &s, const QString &folder)
{
    QStringList chain{folder};
    bool stopped = false;
    for (;;) {
        s.port->Yield();
        if (s.CancelRequested) {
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
            if (s.CancelRequested) {
                stopped = true;
                break;
            }
            s.fs.CreateFolder(chain[i]);
        }
    }
    if (!stopped)
        return true;
    s.CancelRequested = false;
    return false;
}

void RemoveWriteProtection(Session &s, const QString &path)
{
    const int attributes = s.fs.GetAttributes(path);
    if (attributes & FileStat::ReadOnly)
        s.fs.SetAttributes(path, attributes & ~FileStat::ReadOnly);
}

bool RecycleFiles(const QStringList &paths)
{
    // The trash lives in the user's data folder, which must exist: without
    // it Qt 6.4 "trashes" into a relative ./files folder instead.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty() || !QDir().mkpath(data))
        return false;
    bool all = true;
    for (const QString &p : paths) {
        QString where;
        // Qt names a file by its UTF-8 form: a name that is not UTF-8 would
        // reach another file (or none), so it is not trashed this way.
        if (QFile::encodeName(p) != PathToBytes(p)) {
            all = false;
        } else if (!QFile::moveToTrash(p, &where)) {
            all = false;
        } else if (QDir::isRelativePath(where)) {
            QFile::rename(where, p); // not a trash: put it back
            all = false;
        }
    }
    return all;
}
