#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>

// What a path really names, as bytes: absolute (a relative path against the
// current folder, which is what the file system reads it against), with ".",
// ".." and "//" resolved and its folder followed through its links. The name
// itself stays as it is (a link there is the pair's own file). A folder that
// is not there (yet) is resolved as far as it is, the rest as written: it is
// what the folder will be once made.
//
// Each folder is resolved once: a template's pairs lie in far fewer folders
// than there are pairs. Not safe for use by several threads at once.
class RealPaths
{
public:
    // Appends `path`'s real form to `out`.
    void Append(QByteArrayView path, QByteArray &out);
    QByteArray Of(QByteArrayView path)
    {
        QByteArray out;
        Append(path, out);
        return out;
    }
    // How many folders were resolved on the disk.
    int Resolved() const { return int(m_folders.size()); }

private:
    const QByteArray &folder(QByteArrayView spelled);
    QByteArray resolve(QByteArrayView spelled);

    QHash<QByteArray, QByteArray> m_folders; // spelled (with its last '/') -> real
    // The last two folders asked for: a pair's source and target folder.
    struct Recent
    {
        QByteArray spelled, real;
        bool set = false;
    };
    Recent m_recent[2];
    int m_older = 0;
    QByteArray m_current; // the current folder, read at the first relative path
    bool m_currentRead = false;
};
