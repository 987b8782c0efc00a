#pragma once

#include <QString>
#include <QStringList>

class Session;

// Walks folders on disk and hands every regular file to AddSourceItem.
// With `noPrompt` false each file is a found new entry (Found is set around
// its add), so the new-entry rules and answers apply. Folders that are
// already source folders are passed over with everything below them; no
// folder (device and inode) is entered twice in one walk, so links to an
// ancestor end; pipes, sockets and devices are not files. The scans report
// true when the user cancelled (KeepAdding cleared).

// The files directly in `folder`; a folder without any file first gets an
// empty "desktop.ini", which is then added like any other file.
bool ScanFolderFiles(Session &s, const QString &folder, bool noPrompt);
// The files of every subfolder of `folder` at any depth, depth first, each
// folder's subfolders (in reverse listing order) before its own files. With
// `useRange`, only the first-level subfolders whose path lies strictly
// between `low` and `high`; a non-empty `low` also takes the files directly
// in `folder`.
bool ScanFolderTree(Session &s, const QString &folder, const QString &low, const QString &high, bool useRange,
                    bool noPrompt);
// The subfolders of `folder` (full paths without separator) that are not
// source folders; with `high`, only those whose path with separator sorts
// strictly between `low` and `high` (letter case ignored).
QStringList ListSubfolders(Session &s, const QString &folder, const QString &low, const QString &high);
// ScanFolderFiles and then, unless cancelled, ScanFolderTree without range.
bool ScanFolder(Session &s, const QString &folder, bool noPrompt);
// A whole tree as ordinary adds.
void AddFolder(Session &s, const QString &folder);
