#include "ConsolePort.h"

#include "files/FileSystem.h"
#include "files/PathCodec.h"
#include "platform/Termination.h"
#include "synclist/Session.h"

#include <cstdio>
#include <utility>

void ErrorLine(const QString &text)
{
    std::fflush(stdout);
    std::fprintf(stderr, "corvel-sync: %s\n", PathToBytes(text).constData());
    std::fflush(stderr);
}

QString ProgressText(const RunProgress &p)
{
    QString text = QStringLiteral("%1/%2 items").arg(p.itemsDone).arg(p.itemsTotal);
    text += QStringLiteral(", ") + FormatBytes(p.bytesCopied);
    if (p.bytesToCopy >= 0)
        text += QStringLiteral(" of ") + FormatBytes(p.bytesToCopy);
    if (p.bytesPerSecond() > 0)
        text += QStringLiteral(", ") + FormatBytes(p.bytesPerSecond()) + QStringLiteral("/s");
    const qint64 left = p.msLeft();
    if (left >= 0)
        text += QStringLiteral(", ") + FormatDuration(left) + QStringLiteral(" left");
    return text;
}

int ConsolePort::MsgBox(const QString &text, int flags, const QString &title)
{
    const QString shown = QString(text).replace(u'\r', u'\n');
    const int icon = flags & Msg::IconMask;
    if (title == u"Synchronize" && icon == Msg::Information) {
        report = shown;
        return Msg::OK;
    }
    if (title == u"Target Newer")
        return opposite == Opposite::CopyBack ? Msg::Yes : Msg::No;
    if (title == u"Remove file protection")
        return unprotect ? Msg::Yes : Msg::No;
    // The item's own line (row, paths, reason) was printed already; the
    // run goes on with the next item.
    if (title == u"Synchronize" && icon == Msg::Critical)
        return Msg::OK;
    // The window's notice that its option skips newer targets: each such
    // item gets its own line here, naming what decided.
    if (icon == Msg::Information && text.startsWith(u"This update is disabled from Options menu"))
        return Msg::OK;
    if (title == u"Start" || text.startsWith(u"Disk full")) {
        // A failure of no item (the log) has no line of its own yet.
        if (!std::exchange(failurePrinted, false))
            ErrorLine(shown);
        stoppedByError = true;
        return Msg::OK;
    }
    clearProgress();
    ErrorLine(shown);
    return (flags & Msg::ButtonsMask) == Msg::OKOnly ? Msg::OK : Msg::Cancel;
}

void ConsolePort::Yield()
{
    // A signal is a Cancel that also abandons the copy in flight.
    if (TerminationRequested() && session) {
        session->run.CancelRequested = true;
        session->run.Closing = true;
    }
    if (alsoOnYield)
        alsoOnYield();
}

void ConsolePort::ShowStatusBox(const QString &text)
{
    if (!running)
        return;
    // A copy's line waits for the copy: a refused or failed one has its
    // line on standard error instead.
    if (text.startsWith(u"Adding") || text.startsWith(u"Changed")) {
        m_pending = text;
        return;
    }
    const bool unchanged = text.startsWith(u"Skiping, File not changed");
    if (verbosity > 0 || (verbosity == 0 && !unchanged))
        line(PathToBytes(withReason(text, reasonRow)));
}

void ConsolePort::itemDone(char what, const QString &sourcePath)
{
    const QString pending = std::exchange(m_pending, QString());
    if (verbosity < 0)
        return;
    if (what == 'U' && !pending.isEmpty())
        line(PathToBytes(withReason(pending, reasonRow)));
    else if (what == 'B')
        line(PathToBytes(withReason(QStringLiteral("Newer target, copied back to File:  ") + sourcePath, reasonRow)));
}

QString ConsolePort::withReason(const QString &text, int row) const
{
    if (reason.isEmpty() || row != reasonRow)
        return text;
    return text + QStringLiteral(" \u2014 ") + reason;
}

void ConsolePort::line(const QByteArray &text)
{
    clearProgress();
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fputc('\n', stdout);
    if (progress)
        std::fflush(stdout);
}

void ConsolePort::ShowRunProgress(const RunProgress &p)
{
    if (!progress)
        return;
    if (p.itemsTotal <= 0) {
        clearProgress();
        return;
    }
    // Its questions are answered at once, and it is never paused.
    if (p.state != RunProgress::State::Running)
        return;
    // About ten times a second, and the last item always.
    const bool last = p.itemsDone >= p.itemsTotal;
    if (m_sinceProgress.isValid() && m_sinceProgress.elapsed() < 100 && !last)
        return;
    m_sinceProgress.start();
    std::fprintf(stderr, "\r%s\033[K", ProgressText(p).toUtf8().constData());
    std::fflush(stderr);
    m_progressShown = true;
}

void ConsolePort::clearProgress()
{
    if (!m_progressShown)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    m_progressShown = false;
}

void ConsolePort::itemOutcome(int row, const QString &source, const QString &target, char what, const QString &reason,
                              const QString &oppositeBecause)
{
    failurePrinted = what == 'F';
    itemDone(what, source);
    QString why = reason;
    if (what == 'N')
        why = QStringLiteral("target newer, left as it is (%1)").arg(oppositeBecause);
    else if (what == 'M')
        why = QStringLiteral("source missing, logged");
    if (!why.isEmpty())
        ErrorLine(withReason(QStringLiteral("row %1: %2 -> %3: %4").arg(row).arg(source, target, why), row));
}
