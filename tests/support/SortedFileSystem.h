#pragma once

#include "files/FileSystem.h"

#include <algorithm>

// The real disk with folder listings in name order (or the reverse), so
// that tests of walks do not depend on the order the disk returns.
class SortedFileSystem : public LocalFileSystem
{
public:
    bool reversed = false;

    std::vector<DirEntry> ListFolder(const QString &path) override
    {
        std::vector<DirEntry> entries = LocalFileSystem::ListFolder(path);
        std::sort(entries.begin(), entries.end(), [this](const DirEntry &a, const DirEntry &b) {
            return reversed ? b.name < a.name : a.name < b.name;
        });
        return entries;
    }
};
