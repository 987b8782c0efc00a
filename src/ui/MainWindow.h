#pragma once

#include "ColumnWidths.h"
#include "GridView.h"
#include "ListWindow.h"
#include "ProgressLine.h"
#include "record/SyncState.h"
#include "synclist/Session.h"

#include <QMainWindow>

#include <memory>

class QFrame;
class QLabel;
class QPushButton;
class QTimer;
class FileSystem;
class ListHandlers;
class MainMenus;
class MenuCommands;
class PathPanel;
struct PairFactTable;
class QtWindowPort;
class SettingsStore;
class ShellService;
class StatusBox;
class InotifyFolderWatch;
class ListWatch;

// The main window: the Source List and the Target List side by side, the
// Start, Cancel and Exit buttons, the status box and the progress line.
// It owns the session (the lists and the document), builds and lays out
// the controls and keeps the view settings. Its menus, the handlers of its
// lists and the window port through which the core asks and reports each
// live in their own class beside it; the menus and the view settings see
// it as a ListWindow.
class MainWindow : public QMainWindow, public ListWindow
{
    Q_OBJECT

public:
    // Builds and shows the window. `options` are the option flags read at
    // start-up.
    MainWindow(FileSystem &fs, SettingsStore &store, const ProgramOptions &options, int capacity = MaxGridRows);
    ~MainWindow() override;

    QMainWindow &widget() override { return *this; }
    Session &session() override { return *m_session; }
    const Session &session() const { return *m_session; }
    GridModel &grid(int list) override { return list == SourceList ? m_session->lists.SourceGrid : m_session->lists.TargetGrid; }
    GridView *view(int list) const { return list == SourceList ? m_sourceList : m_targetList; }
    MainMenus &menus() override { return *m_menus; }
    ListHandlers &listHandlers() { return *m_listHandlers; }
    QtWindowPort &port() override { return *m_port; }
    ProgressLine &progressLine() { return m_progressLine; }
    ListColumns &columns(int list) override { return m_columns[list]; }
    int twipsPerPixel() const override { return m_tpp; }

    QWidget *clientArea() const { return m_client; }
    QPushButton *startButton() const override { return m_startButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QPushButton *exitButton() const { return m_exitButton; }
    StatusBox *statusBox() const { return m_statusBox; }
    // Items done of total and the time left, left of the buttons during a run.
    QLabel *runStatusLine() const { return m_runStatusLine; }

    bool isBusy() const override;
    // Opens a template as the Open command does after its picker.
    bool OpenTemplate(const QString &path);
    // The Cancel button.
    void CancelClick();
    void F5Pressed() override;
    void followWatch() override;
    ListWatch &listWatch() { return *m_listWatch; }

    // --- Rows of the two lists -----------------------------------------
    void SelectItemRow(int row, int scope);
    void RevealItemRow(int row);
    void SetItemCheck(int row, bool checked);
    void SetStatusCell(int list, int row, Rgb back, Rgb fore);

    // --- Columns ---------------------------------------------------------
    void SetupGrid(int list);
    void ApplyColumnWidths(int list) override;
    void ReadColumnPercents(int list) override;

    // --- The path panel, the legend and the about box ---------------------
    PathPanel *pathPanel() const override { return m_pathPanel; }
    void setPanelTop(int top) override { PanelTop = top; }
    void showPathPanel() override;
    // Shows and places the panel while the option is on, once the window is
    // on the screen: a panel mapped before its owner is stacked under it.
    void placePathPanel();
    void closePathPanel();
    void hidePathPanel() override;
    void SetTop() override;
    // The panel shows the selected item of `list`; the other list scrolls
    // with it.
    void UpdatePathPanel(int list);
    void RefreshPathPanel() override;
    void ShowWhy() override;
    // Row `row`'s facts and reason, read now; none while the lists change.
    PairFactTable itemReason(int row);
    void ShowLegend() override;
    void ShowAbout() override;

    // Opening with the associated program goes through this service
    // (tests give their own).
    ShellService &shell() const override { return *m_shell; }
    void setShellService(ShellService *shell) { m_shell = shell; }

    // The path panel's stored top edge.
    int PanelTop = 0;

signals:
    // Asked for by a handler whose window comes with a later part of the
    // program (the legend and the about box).
    void legendRequested();
    void aboutRequested();
    void executeFileRequested();

protected:
    void closeEvent(QCloseEvent *event) override;
    // Minimizing and restoring also lay the window out (the path panel
    // hides and comes back with it).
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    void buildPathPanel();
    // The panel shows the selected item again after its cells (or the
    // lists) changed under it: once, at the next pass of the event loop.
    void watchRowsForPathPanel(int list);
    void resizeControls();
    int dateMinimumTwips() const;
    int availableShare(int list) const;

    std::unique_ptr<Session> m_session;
    std::unique_ptr<SyncState> m_state; // the record of the last synchronized state
    GridView *m_sourceList = nullptr;
    GridView *m_targetList = nullptr;
    QWidget *m_client = nullptr;
    QFrame *m_buttonBar = nullptr;
    QPushButton *m_startButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_exitButton = nullptr;
    StatusBox *m_statusBox = nullptr;
    QLabel *m_runStatusLine = nullptr;
    ProgressLine m_progressLine;
    PathPanel *m_pathPanel = nullptr;
    bool m_panelLoaded = false;
    QTimer *m_panelRefresh = nullptr;
    std::unique_ptr<ShellService> m_desktopShell;
    ShellService *m_shell = nullptr;
    std::unique_ptr<QtWindowPort> m_port;
    std::unique_ptr<MainMenus> m_menus;
    std::unique_ptr<MenuCommands> m_commands;
    std::unique_ptr<ListHandlers> m_listHandlers;
    std::unique_ptr<InotifyFolderWatch> m_folderWatch;
    std::unique_ptr<ListWatch> m_listWatch;

    ListColumns m_columns[2];
    int m_tpp = 15;
    bool m_showing = false;
};
