#pragma once

#include "platform/WindowPort.h"

#include <QElapsedTimer>
#include <QString>
#include <QTimer>

class MainWindow;

// The window port on Qt: what the core asks of the main window (message
// boxes, pickers, beeps, the yield, the progress line, the status box, the
// caption and the states of buttons and menus) done on its widgets.
class QtWindowPort : public WindowPort
{
public:
    explicit QtWindowPort(MainWindow &window);
    ~QtWindowPort() override;

    int MsgBox(const QString &text, int flags, const QString &title) override;
    int MsgBox2(const QStringList &texts, const QString &title) override;
    QStringList OpenFileDialog(OpenFileRequest &request) override;
    QString SaveFileDialog(SaveFileRequest &request) override;
    QString BrowseForFolder(const FolderRequest &request) override;
    void Beep() override;
    void QuestionBeep() override;
    void Yield() override;
    bool EventsDue() const override;
    void SetPercent(double percent) override;
    void PLineDrawing() override;
    void SetCaption(const QString &caption) override;
    QString Caption() override;
    void SetProgressTitle(const QString &title) override;
    QString StartCaption() override;
    void SetStartCaption(const QString &caption) override;
    void ShowStatusBox(const QString &text) override;
    void HideStatusBox() override;
    void ShowRunProgress(const RunProgress &progress) override;
    void EnableStart(bool enable) override;
    void EnableSyncMenu(bool enable) override;
    void SetStartButtonEnabled(bool enable) override;
    void SetCancelEnabled(bool enable) override;
    void SetExitEnabled(bool enable) override;
    void SetSaveEnabled(bool enable) override;
    void FocusList(int list) override;
    int FocusedList() override;
    void SaveColumnPercents() override;
    void ApplyColumnWidths() override;
    void SetBusyCursor(bool busy) override;
    void ShowOptions(const ProgramOptions &options) override;

private:
    // Around every box and picker: the rows built so far are shown, and the
    // busy pointer steps aside while the user answers.
    class Question
    {
    public:
        explicit Question(QtWindowPort &port);
        ~Question();

    private:
        QtWindowPort &m_port;
        int m_lifted = 0;
    };

    void applyStatusText(const QString &text);

    MainWindow &m_window;
    QString m_statusText;
    QTimer m_statusTimer;
    QElapsedTimer m_sinceEvents;
    QElapsedTimer m_sinceRunProgress;
    RunProgress::State m_runStateShown = RunProgress::State::Running;
    QElapsedTimer m_sinceRows;
    int m_busyCursor = 0;
    // The folder browser's own start folder, kept between calls.
    QString m_browseFolder;
};
