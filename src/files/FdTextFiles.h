#pragma once

#include "FileSystem.h"

#include <memory>

// Line reader and writer over an open descriptor, which they own. A writer
// with a temporary name moves it over `finalName` (or the path) on close().
std::unique_ptr<TextReader> MakeFdTextReader(int fd, const QString &path);
std::unique_ptr<TextWriter> MakeFdTextWriter(int fd, const QString &path, const QByteArray &tempName = {},
                                             const QByteArray &finalName = {});
