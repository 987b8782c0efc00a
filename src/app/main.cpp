#include "basMain.h"
#include "platform/FileSystem.h"
#include "platform/ProgramSettings.h"
#include "platform/SettingsStore.h"
#include "ui/fmain.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(AppTitle);
    QCoreApplication::setOrganizationName(AppTitle);
    LocalFileSystem fs;
    SettingsStore store;
    int exitStatus = 1;
    std::unique_ptr<fmain> window = Main(app.arguments().mid(1), fs, store, &exitStatus);
    if (!window)
        return exitStatus;
    return app.exec();
}
