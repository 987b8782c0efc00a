#pragma once

#include "platform/NullWindowPort.h"

#include <QElapsedTimer>

#include <functional>

class Session;

// The window port of corvel-sync: prompts are answered from the options;
// the run's actions go to standard output, one line each, failures to
// standard error, and the progress line to standard error.
class ConsolePort : public NullWindowPort
{
public:
    enum class Opposite { Skip, CopyBack, Overwrite };
    Opposite opposite = Opposite::Skip;
    bool unprotect = false;
    int verbosity = 0;    // -1 quiet, 0 actions, 1 every item
    bool progress = false; // draw the progress line
    bool running = false; // print the run's status texts
    bool stoppedByError = false;
    bool failurePrinted = false; // an item's failure line was printed
    Session *session = nullptr;
    // The run's report, printed by the caller once it knows the outcome.
    QString report;
    // Also done between the run's steps (a watch takes its events).
    std::function<void()> alsoOnYield;
    // -v: the reason of the item decided last (of `reasonRow`), carried by
    // its lines.
    QString reason;
    int reasonRow = 0;
    // `text` with the reason of `row`'s item, where there is one.
    QString withReason(const QString &text, int row) const;

    int MsgBox(const QString &text, int flags, const QString &title) override;
    void Yield() override;
    void ShowStatusBox(const QString &text) override;
    void ShowRunProgress(const RunProgress &progress) override;

    // What the run did with an item; prints its line.
    void itemDone(char what, const QString &sourcePath);
    // The same, and an item left out of step named on standard error with
    // its list row and why (`oppositeBecause`: why a newer target is left).
    void itemOutcome(int row, const QString &source, const QString &target, char what, const QString &reason,
                     const QString &oppositeBecause);
    // A line of standard output, clear of the progress line.
    void line(const QByteArray &text);

private:
    void clearProgress();

    QString m_pending; // the status text of the copy under way
    bool m_progressShown = false;
    QElapsedTimer m_sinceProgress;
};

// An error line on standard error; what was printed before it comes first.
void ErrorLine(const QString &text);
// The progress line's text: items, bytes, rate and time left.
QString ProgressText(const RunProgress &p);
