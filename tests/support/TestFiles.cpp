/*
 * Builds and inspects the contents of one QTemporaryDir. Names are resolved relative to it, and
 * parent folders are made as needed. Modification times are set and read to the nanosecond through
 * utimensat and lstat. A failure to create a file or set its time aborts the whole test process
 * with qFatal rather than failing one test.
 */
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>

TestFiles::TestFiles() = default;

QString TestFiles::file(const QString &name) const
{
    return m_dir.filePath(name);
}

QString TestFiles::create(const QString &name, const QByteArray &data, qint64 mtimeNs)
{
    const QString full = file(name);
    // Parent folders for a nested name such as src/a.txt are made first.
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile f(full);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot create %s", qPrintable(full));
    f.write(data);
    f.close();
    if (mtimeNs >= 0)
        setMtime(full, mtimeNs);
    return full;
}

QString TestFiles::makeFolder(const QString &name)
{
    const QString full = file(name);
    QDir().mkpath(full);
    return full;
}

QByteArray TestFiles::read(const QString &name) const
{
    // A path starting with a slash is read as given; anything else is taken inside the folder. A
    // file that cannot be opened reads as empty.
    QFile f(name.startsWith(u'/') ? name : file(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void TestFiles::setMtime(const QString &path, qint64 mtimeNs)
{
    struct timespec times[2];
    times[0].tv_sec = 0;
    // UTIME_OMIT leaves the access time as it is.
    times[0].tv_nsec = UTIME_OMIT;
    // Splits the value into seconds and nanoseconds: 1500000000 ns becomes 1 s and 500000000 ns.
    times[1].tv_sec = time_t(mtimeNs / 1000000000);
    times[1].tv_nsec = long(mtimeNs % 1000000000);
    // Flags 0 means a link at path is followed, so the time of its target is set.
    if (::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) != 0)
        qFatal("cannot set the time of %s", qPrintable(path));
}

QStringList TestFiles::snapshot(const QString &folder)
{
    QStringList out;
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        struct ::stat st;
        // An entry that disappears between the listing and the lstat is skipped.
        if (::lstat(QFile::encodeName(entry.filePath()).constData(), &st) != 0)
            continue;
        // The mode is written in octal, so a regular file with permissions 644 shows as 100644.
        out << QStringLiteral("%1 %2 %3.%4 %5")
                   .arg(entry.fileName())
                   .arg(qint64(st.st_size))
                   .arg(qint64(st.st_mtim.tv_sec))
                   .arg(qint64(st.st_mtim.tv_nsec))
                   .arg(uint(st.st_mode), 0, 8);
    }
    return out;
}

int TestFiles::modeOf(const QString &path)
{
    struct ::stat st;
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
    // type.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}
