/*
 * Keeps the scripted answers in a queue that the prompt methods take from front to back; each
 * checks that the front entry is of the kind it needs. A mismatch or an empty queue fails the
 * running test and yields Cancel. Message boxes run ShowDeferred and onMessage before being
 * recorded, so a test sees what the run held back at the moment of each message. allAnswered() is
 * the closing check that nothing scripted was left over.
 */
#include "ScriptedWindowPort.h"

#include <QTest>

ScriptedWindowPort::~ScriptedWindowPort() = default;

void ScriptedWindowPort::answer(int result)
{
    m_script.push_back({Answer::Prompt, result, {}});
}

void ScriptedWindowPort::answerOpen(const QStringList &paths)
{
    m_script.push_back({Answer::Open, 0, paths});
}

void ScriptedWindowPort::answerSave(const QString &path)
{
    m_script.push_back({Answer::Save, 0, {path}});
}

void ScriptedWindowPort::answerFolder(const QString &path)
{
    m_script.push_back({Answer::Folder, 0, {path}});
}

bool ScriptedWindowPort::allAnswered() const
{
    if (m_script.empty())
        return true;
    QTest::qFail(qPrintable(QStringLiteral("%1 scripted answer(s) were never asked for").arg(m_script.size())),
                 __FILE__, __LINE__);
    return false;
}

ScriptedWindowPort::Answer ScriptedWindowPort::take(Answer::Kind kind, const QString &what)
{
    if (m_script.empty() || m_script.front().kind != kind) {
        QTest::qFail(qPrintable(QStringLiteral("Unexpected prompt: ") + what), __FILE__, __LINE__);
        // The failing prompt gets Msg::Cancel with no paths, and the script is left untouched, so
        // the entries after it keep their order.
        return {kind, Msg::Cancel, {}};
    }
    Answer a = m_script.front();
    m_script.pop_front();
    return a;
}

int ScriptedWindowPort::MsgBox(const QString &text, int flags, const QString &title)
{
    if (ShowDeferred)
        ShowDeferred();
    if (onMessage)
        onMessage();
    messages.append({text, flags, title});
    // Boxes whose only button is OK take no script entry and are answered OK.
    if ((flags & Msg::ButtonsMask) == Msg::OKOnly)
        return Msg::OK;
    return take(Answer::Prompt, title + QStringLiteral(": ") + text).result;
}

int ScriptedWindowPort::MsgBox2(const QStringList &texts, const QString &title)
{
    if (ShowDeferred)
        ShowDeferred();
    if (onMessage)
        onMessage();
    // The texts are stored joined by a blank line, with flags set to -1. These boxes always take a
    // script entry.
    messages.append({texts.join(QStringLiteral("\r\n\r\n")), -1, title});
    return take(Answer::Prompt, title + QStringLiteral(": ") + texts.join(u' ')).result;
}

QStringList ScriptedWindowPort::OpenFileDialog(OpenFileRequest &request)
{
    pickerTitles << request.title;
    const Answer a = take(Answer::Open, QStringLiteral("open picker ") + request.title);
    // A scripted empty list, or an empty first path, comes back as a list holding one empty string
    // rather than an empty list.
    if (a.paths.isEmpty() || a.paths.first().isEmpty())
        return {QString()};
    return a.paths;
}

QString ScriptedWindowPort::SaveFileDialog(SaveFileRequest &request)
{
    pickerTitles << request.title;
    const Answer a = take(Answer::Save, QStringLiteral("save picker ") + request.title);
    // value(0) gives an empty string when no path was scripted.
    return a.paths.value(0);
}

QString ScriptedWindowPort::BrowseForFolder(const FolderRequest &request)
{
    folderTitles.append(request.title);
    const Answer a = take(Answer::Folder, QStringLiteral("folder picker ") + request.title);
    return a.paths.value(0);
}

void ScriptedWindowPort::Yield()
{
    ++yields;
    // With eventsDue false, a yield only counts and calls onYield.
    if (eventsDue && ShowDeferred)
        ShowDeferred();
    if (onYield)
        onYield();
}

void ScriptedWindowPort::ShowStatusBox(const QString &text)
{
    statusTexts.append(text);
    statusVisible = true;
}
