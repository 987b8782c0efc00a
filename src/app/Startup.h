#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class MainWindow;
class FileSystem;
class SettingsStore;

// The executable's folder with a trailing separator.
QString AppFolder();

// The template named on the command line: the arguments joined with single
// blanks form the whole argument text, which is one path, optionally in
// double quotes. No switches.
QString CommandLineTemplatePath(const QStringList &arguments);

// What the command line asks for: a template (or nothing), the usage text,
// or an option this program does not have. A first argument that starts
// with "-" is an option unless a file of that name exists; "--" ends the
// options (it is then left out of the template's path).
enum class CommandLineRequest { Template, Help, UnknownOption };
CommandLineRequest ReadCommandLineRequest(QStringList &arguments, FileSystem &fs);
// The command line without the options the toolkit takes for itself when
// the application starts (-platform NAME, -style=NAME, ...): what is left
// can be read before there is a display.
QStringList WithoutToolkitOptions(const QStringList &arguments);
extern const char *const UsageText;

// Start-up: settings, the main window, the template of the command line.
// Returns the shown main window, or null when the process is to end, with
// `exitStatus` 0 after a hand-over to the running window and 1 after a
// failure (with its message). `arguments` excludes the program name.
std::unique_ptr<MainWindow> Main(const QStringList &arguments, FileSystem &fs, SettingsStore &store,
                            int *exitStatus = nullptr);
