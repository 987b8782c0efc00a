// corvel-notify: shows one desktop notification for corvel-sync. corvel-sync
// starts it only when a run leaves work for its user, so that corvel-sync
// itself never loads Qt D-Bus.
//   corvel-notify SUMMARY BODY
// Exit status 0 when the desktop took the notification, 1 when there is no
// session bus or nothing answered, 2 for another command line.

#include "DesktopNotification.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        std::fputs("Usage: corvel-notify SUMMARY BODY\n", stderr);
        return 2;
    }
    return SendDesktopNotification(args[1], args[2]) ? 0 : 1;
}
