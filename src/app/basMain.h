#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class fmain;
class FileSystem;
class SettingsStore;

// The executable's folder with a trailing separator.
QString AppFolder();

// The template named on the command line: the arguments joined with single
// blanks form the whole argument text, which is one path, optionally in
// double quotes. No switches.
QString CommandLineTemplatePath(const QStringList &arguments);

// Start-up: settings, the main window, the template of the command line.
// Returns the shown main window, or null when the process is to end (after
// its message). `arguments` excludes the program name.
std::unique_ptr<fmain> Main(const QStringList &arguments, FileSystem &fs, SettingsStore &store);
