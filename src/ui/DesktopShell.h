#pragma once

#include "platform/ShellService.h"

#include <QStringList>

class QUrl;

// The file URL of a local path: its bytes, percent-encoded, so that a name
// that is not UTF-8 still names that file.
QUrl LocalFileUrl(const QString &path);

// The desktop's own opener (the freedesktop default applications).
class DesktopShell : public ShellService
{
public:
    int Open(const QString &target) override;
    int OpenLocal(const QString &path) override;

    // Whether the desktop names a default or added application for the
    // MIME type or one of its ancestors. `mimeTypes` starts with the type
    // itself; the folders are searched as the freedesktop rules say.
    static bool HasAssociation(const QStringList &mimeTypes, const QStringList &configFolders,
                               const QStringList &dataFolders);
    // The configuration and data folders of the freedesktop search path,
    // from XDG_CONFIG_HOME/XDG_CONFIG_DIRS and XDG_DATA_HOME/XDG_DATA_DIRS.
    static QStringList ConfigFolders();
    static QStringList DataFolders();
};
