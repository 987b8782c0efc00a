#include "Startup.h"
#include "files/PathCodec.h"
#include "files/FileSystem.h"
#include "settings/ProgramSettings.h"
#include "settings/SettingsStore.h"
#include "platform/Termination.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

QStringList argumentsOf(int argc, char **argv)
{
    // As bytes: a template's name need not be UTF-8.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << PathFromBytes(argv[i]);
    return arguments;
}

int unknownOption(const QString &option)
{
    std::fprintf(stderr, "corvel: unknown option %s\n%s", PathToBytes(option).constData(), UsageText);
    return 2;
}

// The toolkit ends the process with a core when no display can be opened
// (none set, none reachable, a server not yet ready). While the application
// starts, that is said in one line and the process ends with status 1; the
// toolkit's notes on the way there are held back unless it starts after all.
struct DisplayWatch
{
    static inline QList<QString> held;

    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        const bool platform = context.category && std::strncmp(context.category, "qt.qpa", 6) == 0;
        if (type == QtFatalMsg) {
            const QByteArray display = qgetenv("DISPLAY");
            const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
            if (display.isEmpty() && wayland.isEmpty())
                std::fputs("corvel: no display to open (DISPLAY is not set); start it in a desktop session "
                           "or under xvfb-run\n", stderr);
            else
                std::fprintf(stderr, "corvel: cannot open the display %s\n",
                             (display.isEmpty() ? wayland : display).constData());
            std::fflush(stderr);
            std::_Exit(1);
        }
        const QString line = qFormatLogMessage(type, context, message);
        if (platform)
            held << line;
        else
            std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    }

    DisplayWatch() { qInstallMessageHandler(handler); }
    ~DisplayWatch()
    {
        qInstallMessageHandler(nullptr);
        for (const QString &line : std::as_const(held))
            std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
        held.clear();
    }
};

} // namespace

int main(int argc, char **argv)
{
    {
        // The usage needs no display: asked for before the window system.
        // So is a wrong option.
        LocalFileSystem fs;
        QStringList arguments = WithoutToolkitOptions(argumentsOf(argc, argv));
        switch (ReadCommandLineRequest(arguments, fs)) {
        case CommandLineRequest::Help:
            std::fputs(UsageText, stdout);
            return 0;
        case CommandLineRequest::UnknownOption:
            return unknownOption(arguments.first());
        case CommandLineRequest::Template:
            break;
        }
    }
    std::optional<DisplayWatch> watch(std::in_place);
    QApplication app(argc, argv);
    watch.reset();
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
    if (ReadCommandLineRequest(arguments, fs) == CommandLineRequest::UnknownOption)
        return unknownOption(arguments.first());
    int exitStatus = 1;
    std::unique_ptr<MainWindow> window = Main(arguments, fs, store, &exitStatus);
    if (TerminationRequested())
        return 128 + TerminationSignal();
    if (!window)
        return exitStatus;
    return app.exec();
}
