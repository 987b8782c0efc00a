/*
 * Hands a template from a later start over to the running window and opens it there. SendHandOver
 * runs in the later start: it stores the path, sends it over the instance socket and waits for the
 * reply. HookMainWindow runs in the first start and gives the instance a handler and a readiness
 * test. The handler restores the window and then opens the path.
 */
#include "HandOver.h"

#include "SingleInstance.h"
#include "files/FileSystem.h"
#include "files/NumberedError.h"
#include "files/PathCodec.h"
#include "settings/ProgramSettings.h"
#include "settings/SettingsStore.h"
#include "platform/WindowPort.h"
#include "synclist/Session.h"
#include "template/TemplateDocument.h"
#include "ui/MessageBox.h"
#include "ui/MainWindow.h"

#include <QApplication>

#include <cstdio>

using namespace SettingsKeys;

int SendHandOver(const QString &templatePath, FileSystem &fs, SettingsStore &store, const QString &serverName)
{
    QString path = templatePath;
    if (!path.isEmpty())
        fs.NormalizeLongPath(path);
    // The message carries the path: two starts at once, or a start with
    // another home, would share or miss a stored value. It is still stored
    // (also when empty) for whatever reads it there.
    store.write(DynData, NewVelcor, path);
    // If the settings cannot be written, the later start ends with status 1 and sends nothing; the
    // message names the settings file.
    if (!store.sync()) {
        ShowMessageBox(nullptr,
                       store.fileName() + QStringLiteral("\r\r")
                           + NumberedError::standardDescription(NumberedError::PermissionDenied),
                       Msg::Critical, AppTitle);
        return 1;
    }
    if (!SingleInstance::HandOver(serverName, PathToBytes(path))) {
        std::fprintf(stderr, "corvel: the running window ended before it took the template\n");
        return 1;
    }
    return 0;
}

void OpenHandedOverTemplate(Session &s, const QString &path)
{
    // An empty path comes from a start without a template: nothing is opened, the user is only
    // asked to save, and the answer is ignored.
    if (path.isEmpty()) {
        CheckSaved(s, QStringLiteral("Close"));
        return;
    }
    if (CheckSaved(s, QStringLiteral("Open")) == Msg::Cancel)
        return;
    OpenTemplateFile(s, path);
    s.port->FocusList(0);
}

void RestoreInstanceWindow(QWidget &window)
{
    if (window.isMinimized())
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

void HookMainWindow(MainWindow &window, SingleInstance &instance)
{
    // Both lambdas capture the window by reference, so the instance must not call them after the
    // window is gone.
    instance.setHandler(
        [&window](const QString &path) {
            RestoreInstanceWindow(window);
            OpenHandedOverTemplate(window.session(), path);
        },
        [&window] {
            // A hand-over waits while the window is closing, busy, or showing a modal dialog or
            // popup.
            return !window.session().run.Closing && !window.isBusy() && !QApplication::activeModalWidget()
                && !QApplication::activePopupWidget();
        });
}
