#pragma once

#include <QByteArray>
#include <QString>

// Makes the record in `store` say that the side (source or target) of the
// pairs whose path on that side ends in `pathEnd` lay on another file
// system, mounted where `mountPoint` (a MountPointHash) says.
void RecordOnAnotherDisk(const QString &store, const QByteArray &pathEnd, bool sourceSide, quint64 mountPoint);
