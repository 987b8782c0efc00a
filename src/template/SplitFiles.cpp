/*
 * Writes template items into a run of numbered split files once a session is in split mode. All
 * state lives in the shared Session: EnterSplitMode resets the counters, WriteSplitItem opens a
 * new file whenever SplitItemCount is 0 and appends one item line, NextSplitItem moves the count
 * on and wraps it to start the next file, and EndSplitMode closes any open stream and resets the
 * state.
 */
#include "SplitFiles.h"

#include "TemplateFormat.h"
#include "platform/NumberedError.h"
#include "platform/WindowPort.h"
#include "synclist/Session.h"

#include <QDateTime>
#include <QDir>

void EnterSplitMode(Session &s)
{
    s.port->MsgBox(QStringLiteral("You have reached the max Grid Rows number, then will be created a splitted Sync template."),
                   Msg::Information, QStringLiteral("Add"));
    s.SplitMode = true;
    s.SplitItemCount = 0;
    s.SplitFileIndex = 0;
}

void NextSplitItem(Session &s)
{
    ++s.SplitItemCount;
    // The count runs from 0 to SplitFileItems - 1. With SplitFileItems of 3 it goes 0, 1, 2, 0, so
    // every third advance starts a new file.
    if (s.SplitItemCount > SplitFileItems - 1)
        s.SplitItemCount = 0;
}

void WriteSplitItem(Session &s, const QString &source, const QString &target)
{
    try {
        // A template path, when there is one, sets the base on every call; without one, a
        // home-folder base is made once and then kept.
        if (!s.CurrentTemplatePath.isEmpty())
            s.SplitBasePath = SplitBaseForTemplate(s.CurrentTemplatePath);
        else if (s.SplitBasePath.isEmpty())
            s.SplitBasePath = SplitBaseForHome(QDir::homePath(), QDateTime::currentDateTime());

        if (s.SplitItemCount == 0) {
            if (s.SplitStream) {
                // A close that fails is ignored so that the next file still opens.
                try {
                    s.SplitStream->close();
                } catch (const NumberedError &) {
                }
                s.SplitStream.reset();
            }
            int n = s.SplitFileIndex;
            // The search starts at the last index used and skips names that already exist on disk.
            while (s.fs.stat(SplitFileName(s.SplitBasePath, n)).exists)
                ++n;
            s.SplitFileIndex = n;
            s.SplitStream = s.fs.CreateTextFile(SplitFileName(s.SplitBasePath, n));
            for (const QString &line : SplitFileHeaderLines())
                s.SplitStream->writeLine(line);
        }
        // A split file that failed was reported once; its items are lost
        // until the next file starts, not reported one by one.
        if (!s.SplitStream)
            return;
        s.SplitStream->writeLine(ItemLine(true, source, target));
        // The first item of a file shows 0%, since the count is still 0 when the percent is set.
        s.port->SetPercent(s.SplitItemCount * 100.0 / SplitFileItems);
        s.port->PLineDrawing();
    } catch (const NumberedError &e) {
        // With the stream dropped, later items are skipped until the count wraps to 0 and a new
        // file is tried.
        s.SplitStream.reset();
        s.port->MsgBox(e.description(), Msg::Critical, QStringLiteral("Next Sync template"));
    }
}

void EndSplitMode(Session &s)
{
    s.SplitMode = false;
    s.SplitItemCount = 0;
    s.SplitFileIndex = 0;
    if (s.SplitStream) {
        try {
            s.SplitStream->close();
        } catch (const NumberedError &) {
        }
        s.SplitStream.reset();
    }
}
