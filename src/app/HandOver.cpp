#include "HandOver.h"

#include "SingleInstance.h"
#include "platform/FileSystem.h"
#include "platform/NumberedError.h"
#include "platform/ProgramSettings.h"
#include "platform/SettingsStore.h"
#include "platform/WindowPort.h"
#include "synclist/Session.h"
#include "template/TemplateDocument.h"
#include "ui/MessageBox.h"
#include "ui/fmain.h"

#include <QApplication>

#include <cstdio>

using namespace SettingsKeys;

int SendHandOver(const QString &templatePath, FileSystem &fs, SettingsStore &store, const QString &serverName)
{
    QString path = templatePath;
    if (!path.isEmpty())
        fs.NormalizeLongPath(path);
    // Written also when empty: the running window must not reopen the path
    // of an earlier hand-over.
    store.write(DynData, NewVelcor, path);
    if (!store.sync()) {
        ShowMessageBox(nullptr,
                       store.fileName() + QStringLiteral("\r\r")
                           + NumberedError::standardDescription(NumberedError::PermissionDenied),
                       Msg::Critical, AppTitle);
        return 1;
    }
    if (!SingleInstance::HandOver(serverName)) {
        std::fprintf(stderr, "corvel: the running window ended before it took the template\n");
        return 1;
    }
    return 0;
}

void OpenHandedOverTemplate(Session &s)
{
    s.store.sync(); // the later start wrote the path from another process
    const QString path = s.store.read(DynData, NewVelcor);
    if (path.isEmpty()) {
        CheckSaved(s, QStringLiteral("Close"));
        return;
    }
    if (CheckSaved(s, QStringLiteral("Open")) == Msg::Cancel)
        return;
    OpenVelcor(s, path);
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

void HookMainWindow(fmain &window, SingleInstance &instance)
{
    instance.setHandler(
        [&window] {
            RestoreInstanceWindow(window);
            OpenHandedOverTemplate(window.session());
        },
        [&window] {
            return !window.session().Closing && !window.isBusy() && !QApplication::activeModalWidget()
                && !QApplication::activePopupWidget();
        });
}
