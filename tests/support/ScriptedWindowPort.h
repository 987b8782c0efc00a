#pragma once

#include "platform/WindowPort.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>

// The window port of tests: answers prompts from a script in order, records
// every message and fails the running test on a prompt it was not told of.
class ScriptedWindowPort : public WindowPort
{
public:
    struct Message
    {
        QString text;
        int flags = 0;
        QString title;
        int buttons() const { return flags & Msg::ButtonsMask; }
        int icon() const { return flags & Msg::IconMask; }
        int defaultButton() const { return flags & Msg::DefaultMask; }
    };

    ~ScriptedWindowPort() override;

    // Next prompt gets `answer`. Message boxes with only an OK button need
    // no script entry; they are recorded and answered OK.
    void answer(int result);
    void answerOpen(const QStringList &paths);
    void answerSave(const QString &path);
    void answerFolder(const QString &path);
    // True when every scripted answer was used; fails the test otherwise.
    bool allAnswered() const;

    QList<Message> messages;
    // Titles of the folder pickers shown, in order.
    QStringList folderTitles;
    QStringList statusTexts;
    // Titles of the open, save and folder pickers, in order.
    QStringList pickerTitles;
    QStringList captions;
    QList<double> percents;
    // Every status line of a run, in order.
    QList<RunProgress> runProgress;
    int beeps = 0;
    int questionBeeps = 0;
    int yields = 0;
    bool startEnabled = true;
    bool syncMenuEnabled = true;
    bool cancelEnabled = false;
    bool exitEnabled = true;
    bool saveEnabled = true;
    bool statusVisible = false;
    QString caption_ = QStringLiteral("Corvel");
    QString progressTitle;
    QString startCaption = QStringLiteral("Start");
    bool startButtonEnabled = false;
    int columnSaves = 0;
    int columnLayouts = 0;
    int focusedList = -1;
    int busyDepth = 0;
    std::function<void()> onYield;
    // Called at each message box, after what the run put off was shown.
    std::function<void()> onMessage;
    // False: no yield lets events run, as between a window's paints.
    bool eventsDue = true;

    int MsgBox(const QString &text, int flags, const QString &title) override;
    int MsgBox2(const QStringList &texts, const QString &title) override;
    QStringList OpenFileDialog(OpenFileRequest &request) override;
    QString SaveFileDialog(SaveFileRequest &request) override;
    QString BrowseForFolder(const FolderRequest &request) override;
    void Beep() override { ++beeps; }
    void QuestionBeep() override { ++questionBeeps; }
    void Yield() override;
    bool EventsDue() const override { return eventsDue; }
    void SetPercent(double percent) override { percents.append(percent); }
    void PLineDrawing() override {}
    void SetCaption(const QString &caption) override
    {
        captions.append(caption);
        caption_ = caption;
        progressTitle = caption;
    }
    QString Caption() override { return caption_; }
    void SetProgressTitle(const QString &title) override { progressTitle = title; }
    QString StartCaption() override { return startCaption; }
    void SetStartCaption(const QString &caption) override { startCaption = caption; }
    void ShowStatusBox(const QString &text) override;
    void ShowRunProgress(const RunProgress &progress) override { runProgress.append(progress); }
    void HideStatusBox() override { statusVisible = false; }
    void EnableStart(bool enable) override { startEnabled = enable; }
    void EnableSyncMenu(bool enable) override { syncMenuEnabled = enable; }
    void SetCancelEnabled(bool enable) override { cancelEnabled = enable; }
    void SetExitEnabled(bool enable) override { exitEnabled = enable; }
    void SetSaveEnabled(bool enable) override { saveEnabled = enable; }
    void FocusList(int list) override { focusedList = list; }
    int FocusedList() override { return focusedList; }
    void SetStartButtonEnabled(bool enable) override { startButtonEnabled = enable; }
    void SaveColumnPercents() override { ++columnSaves; }
    void ApplyColumnWidths() override { ++columnLayouts; }
    void SetBusyCursor(bool busy) override { busyDepth += busy ? 1 : -1; }

private:
    struct Answer
    {
        enum Kind { Prompt, Open, Save, Folder } kind;
        int result = 0;
        QStringList paths;
    };
    Answer take(Answer::Kind kind, const QString &what);

    std::deque<Answer> m_script;
};
