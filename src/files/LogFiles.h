#pragma once

#include <QString>

#include <memory>

class FileSystem;
class TextWriter;

// The program's logs lie next to its executable. An installed program's
// folder is no place for them (and usually cannot be written): they go to
// the user's state folder then, $XDG_STATE_HOME/Corvel/.
namespace LogFiles {

// $XDG_STATE_HOME/Corvel/ (default ~/.local/state/Corvel/), with the separator.
QString StateFolder();

// Whether `appFolder` is the folder the program was built to be installed in.
bool IsInstallFolder(const QString &appFolder);

// Opens the log `fileName` next to the program (unless it is installed), or
// in the state folder when that fails. `append` keeps the lines already
// there; otherwise the file is emptied. Only a missing or regular file is
// ever opened. Throws NumberedError when neither place takes the log.
std::unique_ptr<TextWriter> Open(FileSystem &fs, const QString &appFolder, const QString &fileName, bool append);

} // namespace LogFiles
