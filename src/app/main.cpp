#include "Startup.h"
#include "platform/PathCodec.h"
#include "platform/FileSystem.h"
#include "platform/ProgramSettings.h"
#include "platform/SettingsStore.h"
#include "platform/Termination.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <cstdio>

namespace {

QStringList argumentsOf(int argc, char **argv)
{
    // As bytes: a template's name need not be UTF-8.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << PathFromBytes(argv[i]);
    return arguments;
}

} // namespace

int main(int argc, char **argv)
{
    {
        // The usage needs no display: asked for before the window system.
        LocalFileSystem fs;
        QStringList arguments = argumentsOf(argc, argv);
        if (ReadCommandLineRequest(arguments, fs) == CommandLineRequest::Help) {
            std::fputs(UsageText, stdout);
            return 0;
        }
    }
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(AppTitle);
    QCoreApplication::setOrganizationName(AppTitle);
    LocalFileSystem fs;
    SettingsStore store;
    // Ended by the session or a terminal, the window abandons a copy in
    // flight (its temporary file goes with it) and quits; a box open then
    // is closed, also one that start-up shows.
    InstallTerminationHandlers(true);
    fs.setCopyInterrupt([] { return TerminationRequested(); });
    fs.setSyncCopies(ReadSyncCopiesToDisk(store));
    QTimer ending;
    QObject::connect(&ending, &QTimer::timeout, [&app] {
        if (!TerminationRequested())
            return;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *window = qobject_cast<MainWindow *>(widget)) {
                window->session().run.CancelRequested = true;
                window->session().run.Closing = true;
            }
        }
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
        app.exit(128 + TerminationSignal());
    });
    ending.start(200);
    // Qt has taken its own options out of argv by now.
    QStringList arguments = argumentsOf(argc, argv);
    if (ReadCommandLineRequest(arguments, fs) == CommandLineRequest::UnknownOption) {
        std::fprintf(stderr, "corvel: unknown option %s\n%s", PathToBytes(arguments.first()).constData(), UsageText);
        return 2;
    }
    int exitStatus = 1;
    std::unique_ptr<MainWindow> window = Main(arguments, fs, store, &exitStatus);
    if (TerminationRequested())
        return 128 + TerminationSignal();
    if (!window)
        return exitStatus;
    return app.exec();
}
