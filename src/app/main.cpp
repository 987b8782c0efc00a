#include "basMain.h"
#include "platform/FileSystem.h"
#include "platform/ProgramSettings.h"
#include "platform/SettingsStore.h"
#include "platform/Termination.h"
#include "ui/fmain.h"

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
    std::unique_ptr<fmain> window = Main(app.arguments().mid(1), fs, store, &exitStatus);
    if (!window)
        return exitStatus;
    QTimer ending;
    QObject::connect(&ending, &QTimer::timeout, [&] {
        if (!TerminationRequested())
            return;
        window->session().CancelRequested = true;
        window->session().Closing = true;
        app.exit(128 + TerminationSignal());
    });
    ending.start(200);
    return app.exec();
}
