#pragma once

#include "ColumnWidths.h"
#include "GridView.h"
#include "StatusBox.h"
#include "clsProgressLine.h"
#include "platform/WindowPort.h"
#include "synclist/Session.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>

#include <functional>
#include <memory>

class QFrame;
class QMenu;
class QPushButton;
class FileSystem;
class PathPanel;
class SettingsStore;
class ShellService;

// The main window: the Source List and the Target List side by side, the
// Start, Cancel and Exit buttons, the status box and the progress line.
// It owns the session (the lists and the document) and is the window port
// through which the core asks and reports.
class fmain : public QMainWindow, public WindowPort
{
    Q_OBJECT

public:
    enum List { SourceList = 0, TargetList = 1 };

    // Builds and shows the window (the load handler). `options` are the
    // option flags read at start-up.
    fmain(FileSystem &fs, SettingsStore &store, const ProgramOptions &options, int capacity = MaxGridRows);
    ~fmain() override;

    Session &session() { return *m_session; }
    GridModel &grid(int list) { return list == SourceList ? m_session->lists.fxGrd1 : m_session->lists.fxGrd2; }
    GridView *view(int list) const { return list == SourceList ? fxGrd1 : fxGrd2; }
    clsProgressLine &progressLine() { return m_pline; }
    ListColumns &columns(int list) { return m_columns[list]; }
    int twipsPerPixel() const { return m_tpp; }
    bool isBusy() const;
    // Opens a template as the Open command does after its picker.
    bool OpenTemplate(const QString &path);
    // The Cancel button.
    void CancelClick();
    // F5: a click on Start while it reads "Start".
    void F5Pressed();

    // --- Rows of the two lists -----------------------------------------
    void SelectItemRow(int row, int scope);
    void RevealItemRow(int row);
    void SetItemCheck(int row, bool checked);
    void ToggleItemChecks(int first, int last);
    void SetStatusCell(int list, int row, const QColor &back, const QColor &fore);
    int RowFromY(int list, int y) const;

    // --- Columns ---------------------------------------------------------
    void SetupGrid(int list);
    void ApplyColumnWidths(int list);
    void ReadColumnPercents(int list);
    void ToggleHideColumn(int list, HideColumn column);
    void SaveColumnPercents() override;
    void ApplyColumnWidths() override;

    // --- Settings ----------------------------------------------------------
    void LoadViewSettings();
    void SaveSettingsAtExit();

    // --- Command state -----------------------------------------------------
    void EnableStart(bool flag) override;
    void EnableSyncMenu(bool flag) override;
    // Whether a command may run now: its item and its top-level menu are
    // enabled (shortcuts act through the items).
    bool commandAvailable(QAction *action) const;

    // --- Secondary windows and file commands ------------------------------
    PathPanel *pathPanel() const { return fpanel; }
    // Places the path panel's top edge at the lists' header row, or at the
    // stored PanelTop.
    void SetTop();
    void UpdatePathPanel(int list);
    // Opening with the associated program goes through this service
    // (tests give their own).
    void setShellService(ShellService *shell) { m_shell = shell; }
    void ShowLegend();
    void ShowAbout();

    // --- List events -------------------------------------------------------
    void GridSelChange(int list);
    void GridScroll(int list);
    void GridMouseDown(int list, int button, int shift, int x, int y);
    void GridMouseUp(int list, int button, int shift, int x, int y);
    void GridKeyDown(int list, int keyCode, int shift);
    bool GridKeyPress(int list, int ascii);
    void GridDblClick(int list);

    // --- WindowPort --------------------------------------------------------
    int MsgBox(const QString &text, int flags, const QString &title) override;
    int MsgBox2(const QStringList &texts, const QString &title) override;
    QStringList OpenFileDialog(OpenFileRequest &request) override;
    QString SaveFileDialog(SaveFileRequest &request) override;
    QString BrowseForFolder(const FolderRequest &request) override;
    std::optional<QColor> PickColor(const QColor &initial) override;
    std::optional<QFont> PickFont(const QFont &initial) override;
    void Beep() override;
    void QuestionBeep() override;
    void Yield() override;
    void SetPercent(double percent) override;
    void PLineDrawing() override;
    void SetCaption(const QString &caption) override;
    QString Caption() override;
    void SetProgressTitle(const QString &title) override;
    QString StartCaption() override;
    void SetStartCaption(const QString &caption) override;
    void ShowStatusBox(const QString &text) override;
    void HideStatusBox() override;
    void SetCancelEnabled(bool enable) override;
    void SetExitEnabled(bool enable) override;
    void SetSaveEnabled(bool enable) override;
    void FocusList(int list) override;
    int FocusedList() override;
    void SetStartButtonEnabled(bool enable) override;
    void SetBusyCursor(bool busy) override;

    // State of the list handlers, readable by tests.
    bool StatusBoxShown = false;
    bool SourceHeaderClicked = false;
    bool TargetHeaderClicked = false;
    int SourceAnchorRow = 0;
    int TargetAnchorRow = 0;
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
    void connectFileCommandsAndWindows();
    void showPathPanel();
    void closePathPanel();
    void pickListColor(int list, bool back);
    void buildMenus();
    void connectCommands();
    void connectAddCommands();
    // Files dropped on the Source List; true when the event was one of a drop.
    bool dropOnSourceList(QEvent *event);
    void onCommand(const char *name, std::function<void()> handler);
    void buildControls();
    QAction *addItem(QMenu *menu, const QString &name, const QString &caption, const QKeySequence &shortcut = {});
    QMenu *addMenu(QMenu *parent, const QString &name, const QString &caption);
    QAction *action(const QString &name) const;
    void setOptionChecks();
    void onFileMenu();
    void onEditMenu();
    void onViewMenu();
    void onPopupMenu();
    void onSynchronizeMenu();
    void onAutoscroll();
    void Form_Resize();
    int dateMinimumTwips() const;
    int availableShare(int list) const;
    void setHideChecks(int list, HideColumn column, bool hidden);

    std::unique_ptr<Session> m_session;
    GridView *fxGrd1 = nullptr;
    GridView *fxGrd2 = nullptr;
    QWidget *m_client = nullptr;
    QFrame *fraAction = nullptr;
    QPushButton *btnStart = nullptr;
    QPushButton *btnCancel = nullptr;
    QPushButton *btnExit = nullptr;
    StatusBox *picProc = nullptr;
    clsProgressLine m_pline;

    QMenu *mnuFile = nullptr;
    QMenu *mnuEdit = nullptr;
    QMenu *mnuView = nullptr;
    QMenu *mnuSynchronize = nullptr;
    QMenu *mnuOptions = nullptr;
    QMenu *mnuHelp = nullptr;
    QMenu *mnuPopup = nullptr;
    QMenu *mnuGrid1 = nullptr;
    QMenu *mnuGrid2 = nullptr;

    ListColumns m_columns[2];
    int m_tpp = 15;
    bool ShowingWindow = false;
    void applyStatusText(const QString &text);
    QString m_statusText;
    QTimer m_statusTimer;
    QElapsedTimer m_sinceEvents;
    QElapsedTimer m_sinceRows;
    int m_busyCursor = 0;
    std::unique_ptr<ShellService> m_desktopShell;
    ShellService *m_shell = nullptr;
    PathPanel *fpanel = nullptr;
    bool m_panelLoaded = false;
    // The folder browser's own start folder, kept between calls.
    QString m_browseFolder;
};
