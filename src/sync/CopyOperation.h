#pragma once

#include <QString>
#include <QStringList>

class Session;

// Makes sure `folder` and its missing ancestors exist, outermost first,
// yielding once per level. False when stopped by CancelRequested (which is
// then cleared); a folder that cannot be made throws NumberedError.
bool CreateFolderPath(Session &s, const QString &folder);
// Clears the read-only attribute (hidden cannot be cleared here).
void RemoveWriteProtection(Session &s, const QString &path);
