#include "Startup.h"
#include "platform/PathCodec.h"
#include "platform/FileSystem.h"
#include "platform/ProgramSettings.h"
#include "platform/SettingsStore.h"
#include "platform/Termination.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(AppTitle);
    QCoreApplication::setOrganizationName(AppTitle);
    LocalFileSystem fs;
    SettingsStore store;
    // Ended by the session or a terminal, the window abandons a copy in
    // flight (its temporary file goes with it) and quits.
    InstallTerminationHandlers(true);
    fs.setCopyInterrupt([] { return TerminationRequested(); });
    fs.setSyncCopies(ReadSyncCopiesToDisk(store));
    int exitStatus = 1;
    // The arguments as bytes: a template's name need not be UTF-8. Qt has
    // taken its own options out of argv by now.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << PathFromBytes(argv[i]);
    std::unique_ptr<MainWindow> window = Main(arguments, fs, store, &exitStatus);
    if (!window)
        return exitStatus;
    QTimer ending;
    QObject::connect(&ending, &QTimer::timeout, [&] {
        if (!TerminationRequested())
            return;
        window->session().run.CancelRequested = true;
        window->session().run.Closing = true;
        app.exit(128 + TerminationSignal());
    });
    ending.start(200);
    return app.exec();
}
