#pragma once

#include <QString>
#include <QStringList>

class FileSystem;
class QMimeData;
class QUrl;
class Session;

// Add file(s) (F3): one file through AddSourceItem, several files of one
// folder in one go with one target-path pass.
void AddFilesCommand(Session &s);
// Add directory: a chosen folder and everything below it.
void AddDirectoryCommand(Session &s);
// Get Source List from Clipboard, with the paths the clipboard holds.
void AddClipboardFiles(Session &s, const QStringList &paths);
// Files and folders dropped on the Source List, in order.
void AddDroppedFiles(Session &s, const QStringList &paths);

// The local files and folders named by a drop or the clipboard, in order:
// a file manager's copied files (its first line says copy or cut), a URI
// list (local files only), or plain text that is nothing but absolute
// paths, one a line, each of which exists (tested when `fs` is given).
// Anything else gives no path.
QStringList FileListFromMimeData(const QMimeData *mime, FileSystem *fs);
// The path of a file URL, its bytes taken as they are; "" for any other URL.
QString LocalPathFromUrl(const QUrl &url);
