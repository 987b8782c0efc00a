/*
 * Implements `WindowPort` with no window. Display and enabling calls do nothing, dialogs and
 * prompts give their empty or Cancel answers, and only the start caption is kept between calls.
 */
#pragma once

#include "settings/ProgramSettings.h"
#include "WindowPort.h"

// A window port without a window: shows nothing, picks nothing, answers a
// prompt with Cancel. Tools without a window build on it and override what
// they answer or print.
class NullWindowPort : public WindowPort
{
public:
    int MsgBox(const QString &, int flags, const QString &) override
    {
        // A box with only an OK button answers OK, and any other set of buttons answers Cancel.
        return (flags & Msg::ButtonsMask) == Msg::OKOnly ? Msg::OK : Msg::Cancel;
    }
    int MsgBox2(const QStringList &, const QString &) override { return Msg::Cancel; }
    // One empty name rather than an empty list.
    QStringList OpenFileDialog(OpenFileRequest &) override { return {QString()}; }
    QString SaveFileDialog(SaveFileRequest &) override { return {}; }
    QString BrowseForFolder(const FolderRequest &) override { return {}; }
    void Beep() override {}
    void QuestionBeep() override {}
    void Yield() override {}
    void SetPercent(double) override {}
    void PLineDrawing() override {}
    void SetCaption(const QString &) override {}
    // Always the program title, since `SetCaption` stores nothing.
    QString Caption() override { return AppTitle; }
    void SetProgressTitle(const QString &) override {}
    QString StartCaption() override { return m_start; }
    void SetStartCaption(const QString &caption) override { m_start = caption; }
    void ShowStatusBox(const QString &) override {}
    void HideStatusBox() override {}
    void EnableStart(bool) override {}
    void EnableSyncMenu(bool) override {}
    void SetStartButtonEnabled(bool) override {}
    void SetCancelEnabled(bool) override {}
    void SetExitEnabled(bool) override {}
    void SetSaveEnabled(bool) override {}
    void FocusList(int) override {}
    // -1: no list has the focus.
    int FocusedList() override { return -1; }
    void SaveColumnPercents() override {}
    void ApplyColumnWidths() override {}
    void SetBusyCursor(bool) override {}

private:
    QString m_start = QStringLiteral("Start");
};
