/*
 * Runs the notification helper as a child process, with the summary and body as its two arguments
 * and this process's environment, and waits for it to end.
 */
#include "NotifyHelper.h"

#include "ConsolePort.h"
#include "files/PathCodec.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

bool NotifyThroughHelper(const QString &appFolder, const QString &summary, const QString &body)
{
    const QByteArray helper = PathToBytes(appFolder + QStringLiteral(CORVEL_NOTIFY_HELPER));
    QByteArray summaryBytes = summary.toUtf8(), bodyBytes = body.toUtf8();
    char *argv[] = {const_cast<char *>(helper.constData()), summaryBytes.data(), bodyBytes.data(), nullptr};
    pid_t pid = 0;
    if (const int error = posix_spawn(&pid, helper.constData(), nullptr, nullptr, argv, environ); error != 0) {
        ErrorLine(QStringLiteral("%1: %2").arg(PathFromBytes(helper), QString::fromLocal8Bit(std::strerror(error))));
        return false;
    }
    int status = 0;
    // waitpid is repeated when a signal interrupts it; any other failure returns false.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    // Only a normal exit with status 0 counts as success; a helper killed by a signal gives false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
