#include "Startup.h"

#include "Components.h"
#include "FileTypeAssociation.h"
#include "HandOver.h"
#include "SingleInstance.h"

#include "platform/ErrorLog.h"
#include "files/FileSystem.h"
#include "files/NumberedError.h"
#include "settings/ProgramSettings.h"
#include "settings/SettingsStore.h"
#include "platform/Termination.h"
#include "platform/WindowPort.h"
#include "ui/MessageBox.h"
#include "ui/MainWindow.h"
#include "ui/QtWindowPort.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>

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

const char *const UsageText =
    "Usage: corvel [--] [TEMPLATE]\n"
    "Open a Corvel sync template (.syn) in the Corvel window, or start with\n"
    "empty lists. A running Corvel window takes the template over instead.\n"
    "\n"
    "Options:\n"
    "  --help   show this text\n"
    "  --       the rest of the command line is the template's path\n";

CommandLineRequest ReadCommandLineRequest(QStringList &arguments, FileSystem &fs)
{
    if (arguments.isEmpty())
        return CommandLineRequest::Template;
    const QString &first = arguments.first();
    if (first == u"--") {
        arguments.removeFirst();
        return CommandLineRequest::Template;
    }
    if (!first.startsWith(u'-') || fs.FileExists(CommandLineTemplatePath(arguments)))
        return CommandLineRequest::Template;
    if (first == u"--help" || first == u"-h" || first == u"-?")
        return CommandLineRequest::Help;
    return CommandLineRequest::UnknownOption;
}

QStringList WithoutToolkitOptions(const QStringList &arguments)
{
    // With the number of values each takes as a separate argument.
    static const QHash<QString, int> toolkit = {
        {QStringLiteral("platform"), 1},   {QStringLiteral("platformpluginpath"), 1},
        {QStringLiteral("platformtheme"), 1}, {QStringLiteral("plugin"), 1},
        {QStringLiteral("qwindowgeometry"), 1}, {QStringLiteral("geometry"), 1},
        {QStringLiteral("qwindowtitle"), 1}, {QStringLiteral("title"), 1},
        {QStringLiteral("qwindowicon"), 1}, {QStringLiteral("icon"), 1},
        {QStringLiteral("session"), 1},    {QStringLiteral("display"), 1},
        {QStringLiteral("name"), 1},       {QStringLiteral("style"), 1},
        {QStringLiteral("stylesheet"), 1}, {QStringLiteral("visual"), 1},
        {QStringLiteral("ncols"), 1},      {QStringLiteral("reverse"), 0},
        {QStringLiteral("widgetcount"), 0}, {QStringLiteral("nograb"), 0},
        {QStringLiteral("dograb"), 0},     {QStringLiteral("cmap"), 0},
        {QStringLiteral("testability"), 0}, {QStringLiteral("qmljsdebugger"), 0},
    };
    QStringList rest;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (arg == u"--") {
            rest += arguments.mid(i);
            break;
        }
        // The toolkit reads --name as -name, and -name=value too.
        QString name = arg.startsWith(u"--") ? arg.mid(2) : arg.startsWith(u'-') ? arg.mid(1) : QString();
        const qsizetype equals = name.indexOf(u'=');
        const bool withValue = equals > 0;
        if (withValue)
            name.truncate(equals);
        const auto option = toolkit.constFind(name);
        if (name.isEmpty() || option == toolkit.cend()) {
            rest << arg;
            continue;
        }
        if (!withValue)
            i += *option;
    }
    return rest;
}

std::unique_ptr<MainWindow> Main(const QStringList &arguments, FileSystem &fs, SettingsStore &store, int *exitStatus)
{
    int ignored = 0;
    int &exit = exitStatus ? *exitStatus : ignored;
    exit = 1;
    try {
        if (!RegisterComponent(QStringLiteral("SCRRUN.DLL")) || !RegisterComponent(QStringLiteral("MSFLXGRD.OCX")))
            return nullptr;
        // The template file type, for an administrator; failures go to the
        // error log and start-up goes on.
        if (IsAdministrator()) {
            const QString program = QCoreApplication::applicationFilePath();
            ErrorLog log(fs, AppFolder(), QFileInfo(program).completeBaseName());
            FileTypeAssociation(log).RegisterFileType(FileTypeAssociation::Places::FromEnvironment(program));
        }

        // The template a running instance has open (or the last run left).
        const QString velcor = store.read(DynData, Velcor);
        if (!velcor.isEmpty() && !fs.FileExists(velcor))
            ShowMessageBox(nullptr, velcor + QStringLiteral("\r\rFile not found."), Msg::Information, AppTitle);
        if (TerminationRequested())
            return nullptr;

        const QString templatePath = CommandLineTemplatePath(arguments);
        ProgramOptions options;
        options.MultiInstance = ReadMultiInstance(store);

        // A start that finds a running instance hands its template over and
        // ends without a window. The running window is found through its
        // socket, whatever its caption shows.
        std::unique_ptr<SingleInstance> instance;
        if (!options.MultiInstance) {
            const QString serverName = SingleInstance::ServerName();
            if (SingleInstance::ClaimOrFind(serverName, instance) == SingleInstance::Claim::Running) {
                exit = SendHandOver(templatePath, fs, store, serverName);
                return nullptr;
            }
        }
        store.write(DynData, Velcor, QString());

        options.SaveBakFile = ReadSaveBakFile(store);
        LoadProgSettings(store, options);
        store.sync();

        auto window = std::make_unique<MainWindow>(fs, store, options);
        window->session().log.AppFolder = AppFolder();
        QCoreApplication::processEvents();

        if (!templatePath.isEmpty() && window->OpenTemplate(templatePath))
            window->port().FocusList(MainWindow::SourceList);
        // Closed while the template was opening: no window is left to show,
        // and the socket must not outlive it, or every later start would
        // hand over to a process nobody sees.
        if (window->session().run.Closing || TerminationRequested()) {
            exit = 0;
            return nullptr;
        }
        // Hand-overs are taken even when the command line's template could
        // not be opened: the window stays, and a later start must not be
        // ignored by it.
        if (instance) {
            instance->setParent(window.get());
            HookMainWindow(*window, *instance.release());
        }
        // The drop hook is installed here once it exists; not after a failed open.
        return window;
    } catch (const NumberedError &e) {
        ShowMessageBox(nullptr, e.description(), Msg::Critical, AppTitle);
        return nullptr;
    }
}
