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
    std::unique_ptr<fmain> window = Main(app.arguments().mid(1), fs, store);
    if (!window)
        return 1;
    return app.exec();
}
