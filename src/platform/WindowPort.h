#pragma once

#include "RunProgress.h"

#include <QString>
#include <QStringList>

#include <functional>

struct ProgramOptions;

// Message box flags and results, with the classic values so that prompts
// read as their texts describe them.
namespace Msg {
// Buttons
inline constexpr int OKOnly = 0;
inline constexpr int OKCancel = 1;
inline constexpr int AbortRetryIgnore = 2;
inline constexpr int YesNoCancel = 3;
inline constexpr int YesNo = 4;
inline constexpr int RetryCancel = 5;
inline constexpr int ButtonsMask = 7;
// Icons
inline constexpr int Critical = 16;
inline constexpr int Question = 32;
inline constexpr int Exclamation = 48;
inline constexpr int Information = 64;
inline constexpr int IconMask = 112;
// Default button
inline constexpr int DefaultButton1 = 0;
inline constexpr int DefaultButton2 = 256;
inline constexpr int DefaultButton3 = 512;
inline constexpr int DefaultMask = 768;
// Results
inline constexpr int OK = 1;
inline constexpr int Cancel = 2;
inline constexpr int Abort = 3;
inline constexpr int Retry = 4;
inline constexpr int Ignore = 5;
inline constexpr int Yes = 6;
inline constexpr int No = 7;
// Extra answers of the five-button new-entry box.
inline constexpr int Skip = 8;
inline constexpr int YesAll = 9;
} // namespace Msg

struct OpenFileRequest
{
    QString filter;         // "Description|pattern|..." pairs
    QString title;
    QString fileName;       // in-out
    QString initialFolder;  // in-out
    QString defaultExt;
    bool mustExist = true;
    bool multiSelect = false;
    int filterIndex = 1;    // in-out
};

struct SaveFileRequest
{
    QString filter;
    QString title;
    QString defaultExt;
    QString fileName;       // in-out
    QString initialFolder;
    int filterIndex = 1;    // in-out
};

struct FolderRequest
{
    QString title;          // instruction text above the folder tree
    bool newStyle = false;
    QString initialFolder;
    bool includeFiles = false;
};

// Everything the core needs from a window. The main window implements it;
// tests use a scripted fake; the command-line tool answers from options.
// Texts use carriage return (code 13) between lines, as built by the core.
class WindowPort
{
public:
    virtual ~WindowPort() = default;

    // flags = Msg::Buttons | Msg::Icon | Msg::DefaultButton; returns a Msg::Result.
    // An empty title means the application title.
    virtual int MsgBox(const QString &text, int flags, const QString &title) = 0;
    // The five-button question box: Yes, Yes All, No, Skip, Cancel
    // (6, 9, 7, 8, 2); closing it any other way gives 2.
    virtual int MsgBox2(const QStringList &texts, const QString &title) = 0;

    // Pickers. A cancel gives an empty result (one empty entry for the open
    // picker, as its callers expect).
    virtual QStringList OpenFileDialog(OpenFileRequest &request) = 0;
    virtual QString SaveFileDialog(SaveFileRequest &request) = 0;
    virtual QString BrowseForFolder(const FolderRequest &request) = 0;

    virtual void Beep() = 0;
    virtual void QuestionBeep() = 0;

    // Lets pending window events run; this is where Cancel and Pause clicks
    // arrive. Must be cheap: long loops call it once per item.
    virtual void Yield() = 0;
    // Whether the next Yield lets the window's events run (paints, clicks).
    // What only the eye needs may wait until then: ShowDeferred, when set,
    // is called before the events run and before any question is asked.
    virtual bool EventsDue() const { return true; }
    std::function<void()> ShowDeferred;

    // Progress line: percent 0..100; 0 clears the bar and restores the caption.
    virtual void SetPercent(double percent) = 0;
    virtual void PLineDrawing() = 0;
    // The caption and the progress line's Title together.
    virtual void SetCaption(const QString &caption) = 0;
    // The caption as shown now (with a percentage while progress shows).
    virtual QString Caption() = 0;
    // The progress line's Title alone.
    virtual void SetProgressTitle(const QString &title) = 0;
    // The Start button's caption: "Start", "Pause" or "Resume".
    virtual QString StartCaption() = 0;
    virtual void SetStartCaption(const QString &caption) = 0;
    virtual void ShowStatusBox(const QString &text) = 0;
    virtual void HideStatusBox() = 0;
    // Items done of total and the time left while a run goes on; a
    // progress of no items (itemsTotal 0) ends it. Called once per item.
    virtual void ShowRunProgress(const RunProgress &) {}

    virtual void EnableStart(bool enable) = 0;
    virtual void EnableSyncMenu(bool enable) = 0;
    // The Start button alone.
    virtual void SetStartButtonEnabled(bool enable) = 0;
    virtual void SetCancelEnabled(bool enable) = 0;
    virtual void SetExitEnabled(bool enable) = 0;
    virtual void SetSaveEnabled(bool enable) = 0;
    // 0 = Source List, 1 = Target List.
    virtual void FocusList(int list) = 0;
    // The list with the keyboard focus, or -1 when neither has it.
    virtual int FocusedList() = 0;
    // The column widths of both lists: store the present percentages, or
    // lay the columns out again after rows were added.
    virtual void SaveColumnPercents() = 0;
    virtual void ApplyColumnWidths() = 0;
    virtual void SetBusyCursor(bool busy) = 0;
    // The option flags changed under the menus (an open reads them from the
    // settings store and the template): the menus show them again.
    virtual void ShowOptions(const ProgramOptions &) {}
};
