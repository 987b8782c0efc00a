#pragma once

#include <QString>
#include <QtGlobal>

// How far a synchronization run has come, and how long it may still take.
struct RunProgress
{
    // What the run is doing: working, waiting for the user's answer, or
    // paused (it goes on at Resume).
    enum class State { Running, Asking, Paused };

    State state = State::Running;
    int itemsDone = 0;
    int itemsTotal = 0;      // 0: no run under way
    qint64 bytesCopied = 0;
    qint64 bytesToCopy = -1; // -1 when not known before the run
    // Without bytesToCopy: of the `surveyTotal` enabled items still to come
    // when the survey began, `surveyed` were looked at so far, and they
    // will copy `surveyBytes`; `bytesBefore` were copied before it began.
    int surveyTotal = 0;
    int surveyed = 0;
    qint64 surveyBytes = 0;
    qint64 bytesBefore = 0;
    // Time spent working, questions and pauses left out.
    qint64 elapsedMs = 0;

    // Milliseconds left, -1 while too little is done to tell.
    qint64 msLeft() const;
    // Bytes per second so far, 0 before the first second.
    qint64 bytesPerSecond() const;
};

// "45 s", "3 min 05 s", "2 h 07 min": rounded to what a reader cares about.
QString FormatDuration(qint64 ms);
// "512 B", "1.5 KiB", "20.0 MiB".
QString FormatBytes(qint64 bytes);
// The window's line: "120 of 4,000 items, about 2 min 05 s left", and what
// the run waits for while it asks or is paused.
QString RunStatusText(const RunProgress &p);
