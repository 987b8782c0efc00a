#pragma once

class GridModel;
class MainMenus;
class PathPanel;
class QMainWindow;
class QPushButton;
class QtWindowPort;
class Session;
class ShellService;
struct ListColumns;

// The main window as its menus, their commands and the view settings see
// it. The window includes their headers; they reach it only through this.
class ListWindow
{
public:
    // The two lists, side by side.
    enum List { SourceList = 0, TargetList = 1 };

    // The window as a widget: the parent of menus and pickers, placed and
    // sized from the settings.
    virtual QMainWindow &widget() = 0;
    virtual Session &session() = 0;
    virtual GridModel &grid(int list) = 0;
    virtual MainMenus &menus() = 0;
    virtual QtWindowPort &port() = 0;
    virtual QPushButton *startButton() const = 0;
    virtual ShellService &shell() const = 0;
    virtual int twipsPerPixel() const = 0;
    // A long operation runs: the list commands are off or Cancel is on.
    virtual bool isBusy() const = 0;
    // F5: a click on Start while it reads "Start".
    virtual void F5Pressed() = 0;
    // Watch for changes follows the open template's setting and its rows.
    virtual void followWatch() = 0;

    // --- Columns ---------------------------------------------------------
    virtual ListColumns &columns(int list) = 0;
    virtual void ApplyColumnWidths(int list) = 0;
    // The shown widths of a list's columns as shares of its width.
    virtual void ReadColumnPercents(int list) = 0;

    // --- The path panel, the legend and the about box ---------------------
    virtual PathPanel *pathPanel() const = 0;
    // The panel's stored top edge, in twips.
    virtual void setPanelTop(int top) = 0;
    virtual void showPathPanel() = 0;
    // Hides the panel and keeps its place: the View item was unchecked.
    virtual void hidePathPanel() = 0;
    // Places the path panel's top edge at the lists' header row, or at the
    // stored top.
    virtual void SetTop() = 0;
    // The panel shows the selected item again (its status may have changed):
    // of the popup's list, else of the focused one, else of the Source List.
    virtual void RefreshPathPanel() = 0;
    // Why?: the facts and the reason of the popup's item.
    virtual void ShowWhy() = 0;
    virtual void ShowLegend() = 0;
    virtual void ShowAbout() = 0;

protected:
    ~ListWindow() = default;
};
