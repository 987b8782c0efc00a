#pragma once

#include <QObject>

#include <functional>

class ListWindow;
class MainMenus;

// What the menu items run: each item connected to the procedure that does
// its command, and the option items stored as they change. A command runs
// only while its item and its menu are enabled, also through a shortcut.
class MenuCommands : public QObject
{
    Q_OBJECT

public:
    explicit MenuCommands(ListWindow &window);

private:
    // Runs `handler` when the item is triggered and its command available.
    void onCommand(const char *name, std::function<void()> handler);
    void connectCommands();
    // The add commands, the path commands and the new-entry options.
    void connectAddCommands();
    // The commands on the items' files, the list colours and the path panel.
    void connectFileCommands();
    // Set Backcolor / Set Forecolor of a list.
    void pickListColor(int list, bool back);
    void connectOptions();
    void onAutoscroll();

    ListWindow &m_window;
    MainMenus &m_menus;
};
