#include "basMain.h"

#include "platform/FileSystem.h"
#include "platform/NumberedError.h"
#include "platform/ProgramSettings.h"
#include "platform/SettingsStore.h"
#include "platform/WindowPort.h"
#include "ui/MessageBox.h"
#include "ui/fmain.h"

#include <QCoreApplication>

using namespace SettingsKeys;

QString AppFolder()
{
    QString folder = QCoreApplication::applicationDirPath();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

QString CommandLineTemplatePath(const QStringList &arguments)
{
    QString text = arguments.join(u' ');
    if (text.isEmpty())
        return {};
    if (text.startsWith(u'"')) {
        text.remove(0, 1);
        if (text.endsWith(u'"'))
            text.chop(1);
    }
    return text;
}

std::unique_ptr<fmain> Main(const QStringList &arguments, FileSystem &fs, SettingsStore &store)
{
    try {
        // The file-system service and the grid are this program's own
        // code, so the component check has nothing to register here. The
        // template file type is registered at this point for an
        // administrator once the association exists.

        // The template a running instance has open (or the last run left).
        QString expectedCaptionSuffix;
        QString velcor = store.read(DynData, Velcor);
        if (!velcor.isEmpty()) {
            if (fs.FileExists(velcor)) {
                fs.NormalizeLongPath(velcor);
                expectedCaptionSuffix = QStringLiteral(" - ") + velcor.toLower();
            } else {
                ShowMessageBox(nullptr, velcor + QStringLiteral("\r\rFile not found."), Msg::Information, AppTitle);
            }
        }

        const QString templatePath = CommandLineTemplatePath(arguments);
        ProgramOptions options;
        options.MultiInstance = ReadMultiInstance(store);

        // A start that finds a running instance hands its template over and
        // ends here, once the hand-over exists; until then every start opens
        // its own window.
        Q_UNUSED(expectedCaptionSuffix);
        store.write(DynData, Velcor, QString());

        options.SaveBakFile = ReadSaveBakFile(store);
        LoadProgSettings(store, options);
        store.sync();

        auto window = std::make_unique<fmain>(fs, store, options);
        window->session().AppFolder = AppFolder();
        QCoreApplication::processEvents();

        if (!templatePath.isEmpty()) {
            if (!window->OpenTemplate(templatePath))
                return window; // the window stays, without the hooks
            window->FocusList(fmain::SourceList);
        }
        if (window->session().Closing)
            return nullptr;
        // The hand-over and drop hooks are installed here once they exist.
        return window;
    } catch (const NumberedError &e) {
        ShowMessageBox(nullptr, e.description(), Msg::Critical, AppTitle);
        return nullptr;
    }
}
