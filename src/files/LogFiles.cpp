/*
 * Chooses where a log file is opened: beside the program unless that folder is the configured
 * install folder, otherwise in the per-user state folder. Open tries the program folder first and
 * swallows its NumberedError, then makes the state folder and tries there, letting that second
 * error reach the caller. openAt refuses folders and anything stat marks as System before opening.
 */
#include "LogFiles.h"

#include "FileSystem.h"
#include "NumberedError.h"

#include <QDir>
#include <QFileInfo>

namespace LogFiles {

QString StateFolder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // An empty or relative value is ignored, so XDG_STATE_HOME=logs gives ~/.local/state/Corvel/.
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/Corvel/");
}

bool IsInstallFolder(const QString &appFolder)
{
#ifdef CORVEL_INSTALL_BINDIR
    const QString installed = QFileInfo(QStringLiteral(CORVEL_INSTALL_BINDIR)).canonicalFilePath();
    // The empty check keeps a missing install folder from matching a missing app folder, since
    // both would canonicalize to an empty string.
    return !installed.isEmpty() && QFileInfo(appFolder).canonicalFilePath() == installed;
#else
    Q_UNUSED(appFolder);
    return false;
#endif
}

namespace {

std::unique_ptr<TextWriter> openAt(FileSystem &fs, const QString &path, bool append)
{
    // A FIFO or device under the log's name would block the open or take
    // the lines elsewhere.
    const FileStat st = fs.stat(path);
    if (st.exists && (st.isDir || (st.attributes & FileStat::System)))
        throw NumberedError(NumberedError::PathFileAccessError, path);
    return append ? fs.OpenAppendTextFile(path) : fs.CreateTextFile(path);
}

} // namespace

std::unique_ptr<TextWriter> Open(FileSystem &fs, const QString &appFolder, const QString &fileName, bool append)
{
    if (!IsInstallFolder(appFolder)) {
        try {
            return openAt(fs, appFolder + fileName, append);
        } catch (const NumberedError &) {
        }
    }
    const QString folder = StateFolder();
    QDir().mkpath(folder);
    return openAt(fs, folder + fileName, append);
}

} // namespace LogFiles
