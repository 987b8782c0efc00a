#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "files/FileSystem.h"

// A stat's modification time in nanoseconds, for the times tests use (well
// inside the range where that fits).
inline qint64 mtimeNsOf(const FileStat &s)
{
    return s.mtimeSec * 1000000000LL + s.mtimeNsec;
}

// A fresh folder of real files for one test, with chosen contents and
// modification times.
class TestFiles
{
public:
    TestFiles();
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    // Full path of a relative name inside the folder.
    QString file(const QString &name) const;
    // Writes `data` to the relative `name` (creating folders); with
    // `mtimeNs` >= 0 the modification time is set to it exactly.
    QString create(const QString &name, const QByteArray &data, qint64 mtimeNs = -1);
    QString makeFolder(const QString &name);
    QByteArray read(const QString &name) const;
    static void setMtime(const QString &path, qint64 mtimeNs);
    // What is in a folder, one line an entry: its name, size, time and mode
    // (links not followed). Empty when there is no such folder.
    static QStringList snapshot(const QString &folder);
    // The permission bits of what is at `path` (a link's own), or -1.
    static int modeOf(const QString &path);

private:
    QTemporaryDir m_dir;
};
