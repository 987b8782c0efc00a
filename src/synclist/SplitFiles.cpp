/*
 * Writes items that no longer fit in the lists to a series of numbered split template files.
 * EnterSplitMode tells the user and resets the counters; EndSplitMode closes any open file and
 * resets them again. ItemCount, advanced by NextSplitItem, decides when WriteSplitItem starts a
 * new file: at 0 it closes the current one and opens the next free number with its header lines. A
 * write error drops the open file, so later items are skipped until a new file is started.
 */
#include "SplitFiles.h"

#include "Session.h"
#include "TemplateFormat.h"
#include "files/NumberedError.h"
#include "platform/WindowPort.h"

#include <QDateTime>
#include <QDir>

void EnterSplitMode(Session &s)
{
    s.port->MsgBox(QStringLiteral("You have reached the max Grid Rows number, then will be created a splitted Sync template."),
                   Msg::Information, QStringLiteral("Add"));
    s.split.Active = true;
    s.split.ItemCount = 0;
    s.split.FileIndex = 0;
}

void NextSplitItem(Session &s)
{
    ++s.split.ItemCount;
    // The count runs 0 to SplitFileItems - 1 and wraps; were SplitFileItems 3, it would go 0, 1,
    // 2, 0.
    if (s.split.ItemCount > SplitFileItems - 1)
        s.split.ItemCount = 0;
}

void WriteSplitItem(Session &s, const QString &source, const QString &target)
{
    try {
        // With a template open, the base is taken from its path at every write; otherwise one
        // home-folder base is made once and kept.
        if (!s.document.CurrentTemplatePath.isEmpty())
            s.split.BasePath = SplitBaseForTemplate(s.document.CurrentTemplatePath);
        else if (s.split.BasePath.isEmpty())
            s.split.BasePath = SplitBaseForHome(QDir::homePath(), QDateTime::currentDateTime());

        if (s.split.ItemCount == 0) {
            if (s.split.Stream) {
                // A failed close is ignored; the stream is dropped either way.
                try {
                    s.split.Stream->close();
                } catch (const NumberedError &) {
                }
                s.split.Stream.reset();
            }
            int n = s.split.FileIndex;
            // Numbers whose file exists are skipped, so no existing file is written over; the
            // search starts at the last number used.
            while (s.fs.stat(SplitFileName(s.split.BasePath, n)).exists)
                ++n;
            s.split.FileIndex = n;
            s.split.Stream = s.fs.CreateTextFile(SplitFileName(s.split.BasePath, n));
            for (const QString &line : SplitFileHeaderLines())
                s.split.Stream->writeLine(line);
        }
        // A split file that failed was reported once; its items are lost
        // until the next file starts, not reported one by one.
        if (!s.split.Stream)
            return;
        s.split.Stream->writeLine(ItemLine(true, source, target));
        // Progress is the share of the current file filled, e.g. item 50 of 200 gives 25 %.
        s.port->SetPercent(s.split.ItemCount * 100.0 / SplitFileItems);
        s.port->PLineDrawing();
    } catch (const NumberedError &e) {
        s.split.Stream.reset();
        s.port->MsgBox(e.description(), Msg::Critical, QStringLiteral("Next Sync template"));
    }
}

void EndSplitMode(Session &s)
{
    s.split.Active = false;
    s.split.ItemCount = 0;
    // The numbering restarts at 0, so the next split mode searches for a free number from the
    // start.
    s.split.FileIndex = 0;
    if (s.split.Stream) {
        try {
            s.split.Stream->close();
        } catch (const NumberedError &) {
        }
        s.split.Stream.reset();
    }
}
