#pragma once

#include <QString>

class FileSystem;
class QWidget;
class Session;
class SettingsStore;
class SingleInstance;
class MainWindow;

// A template handed from a later start to the running window.

// The later start: hands the template path (normalised when it exists;
// "" for none) over with its message, leaves it in DynData/NewVelcor too,
// and waits until the running window has handled it. Returns the process's
// exit status.
int SendHandOver(const QString &templatePath, FileSystem &fs, SettingsStore &store, const QString &serverName);

// The running window: opens the handed-over template as the Open command
// does after its picker; with none it only asks to save unsaved changes.
void OpenHandedOverTemplate(Session &s, const QString &path);

// Shows the window un-minimised and brings it to the front.
void RestoreInstanceWindow(QWidget &window);

// From now on the window takes hand-overs: each restores it and opens the
// template, once no long operation runs and no dialog is open.
void HookMainWindow(MainWindow &window, SingleInstance &instance);
