#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <vector>

// What a path really names, as bytes: absolute (a relative path against the
// current folder, which is what the file system reads it against), with ".",
// ".." and "//" resolved and its folder followed through its links. The name
// itself stays as it is (a link there is the pair's own file). A folder that
// is not there (yet) is resolved as far as it is, the rest as written: it is
// what the folder will be once made.
//
// Each folder is resolved once: a template's pairs lie in far fewer folders
// than there are pairs. A folder is the folder above it (resolved once for
// all in it) and its own name, looked at once to see whether it is a link.
// Not safe for use by several threads at once.
class RealPaths
{
public:
    // Appends `path`'s real form to `out`. False when that is `path` as it
    // is (its folder is spelled as it really is): nothing appended then.
    bool Append(QByteArrayView path, QByteArray &out);
    QByteArray Of(QByteArrayView path)
    {
        QByteArray out;
        return Append(path, out) ? out : path.toByteArray();
    }

private:
    struct Folder
    {
        QByteArray spelled, real; // spelled with its last '/'; real without
        uint64_t hash = 0;        // of spelled
        bool same = false;        // real is spelled without its last '/'
    };
    const Folder &folder(QByteArrayView spelled);
    QByteArray resolve(QByteArrayView spelled);

    // The folders met, found by a hash of their spelling: a template's
    // pairs are looked up here two at a time.
    std::vector<Folder> m_folders;
    std::vector<uint32_t> m_slots; // folder number + 1 (0: free)
    // The last two folders asked for (numbers + 1): a pair's source and
    // target folder.
    uint32_t m_recent[2] = {0, 0};
    int m_older = 0;
    QByteArray m_current; // the current folder, read at the first relative path
    bool m_currentRead = false;
};
