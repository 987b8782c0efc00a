#pragma once

#include "ColumnWidths.h"

#include <QHash>
#include <QObject>
#include <QString>

class ListWindow;
class QAction;
class QMenu;
struct ProgramOptions;

// The main window's menus: the menu bar, the item popup and the two
// column popups, built from one table, and the rules that enable items and
// set their captions as the window's state changes.
class MainMenus : public QObject
{
    Q_OBJECT

public:
    explicit MainMenus(ListWindow &window);

    QAction *action(const QString &name) const;
    QMenu *menu(const QString &name) const;
    // The popup of a list item, and the column popup of a list's header.
    QMenu *itemPopup() const { return menu(QStringLiteral("mnuPopup")); }
    QMenu *columnsPopup(int list) const;

    // The list commands on or off for a long operation.
    void EnableStart(bool flag);
    // The File, Edit, Options and Synchronize menus on or off.
    void EnableSyncMenu(bool flag);
    // Whether a command may run now: its item and its top-level menu are
    // enabled (shortcuts act through the items).
    bool commandAvailable(QAction *action) const;

    void setOptionChecks(const ProgramOptions &options);
    void setHideChecks(int list, HideColumn column, bool hidden);

private:
    void build();
    void onFileMenu();
    void onEditMenu();
    // Get Source List from Clipboard is on while the clipboard holds files.
    void updateClipboardCommand();
    void onViewMenu();
    void onPopupMenu();
    void onSynchronizeMenu();

    ListWindow &m_window;
    QHash<QString, QMenu *> m_menus;
};
