#include "RunProgress.h"

#include <QLocale>

#include <algorithm>

namespace {

// A copy costs its bytes plus about this much per item besides (opening,
// stat, rename), so runs of many small files are not estimated as free.
constexpr double ItemCostBytes = 64 * 1024;

} // namespace

qint64 RunProgress::msLeft() const
{
    if (itemsTotal <= 0 || itemsDone <= 0 || elapsedMs <= 0)
        return -1;
    if (itemsDone >= itemsTotal)
        return 0;
    double bytesTotal = 0;
    if (bytesToCopy >= 0)
        bytesTotal = double(bytesToCopy);
    else if (surveyed > 0 && surveyTotal > 0)
        // The items not looked at yet copy as much each as those that were.
        bytesTotal = double(bytesBefore) + double(surveyBytes) * surveyTotal / std::min(surveyed, surveyTotal);
    else
        // Nothing looked at ahead: the items to come copy as much each as
        // those done.
        bytesTotal = double(bytesCopied) * itemsTotal / itemsDone;
    bytesTotal = std::max(bytesTotal, double(bytesCopied));
    const double done = double(bytesCopied) + ItemCostBytes * itemsDone;
    const double total = bytesTotal + ItemCostBytes * itemsTotal;
    if (done <= 0 || total <= done)
        return 0;
    return qint64(elapsedMs * (total - done) / done + 0.5);
}

qint64 RunProgress::bytesPerSecond() const
{
    return elapsedMs >= 1000 ? bytesCopied * 1000 / elapsedMs : 0;
}

QString FormatDuration(qint64 ms)
{
    const qint64 s = (std::max<qint64>(ms, 0) + 500) / 1000;
    if (s < 60)
        return QStringLiteral("%1 s").arg(s);
    if (s < 3600)
        return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1 h %2 min").arg(s / 3600).arg(s % 3600 / 60, 2, 10, QLatin1Char('0'));
}

QString FormatBytes(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    static const char *const units[] = {"KiB", "MiB", "GiB", "TiB"};
    double v = double(bytes) / 1024;
    int u = 0;
    while (v >= 1024 && u < 3) {
        v /= 1024;
        ++u;
    }
    return QStringLiteral("%1 %2").arg(v, 0, 'f', 1).arg(QLatin1String(units[u]));
}

QString RunStatusText(const RunProgress &p)
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    QString text = QStringLiteral("%1 of %2 items").arg(locale.toString(p.itemsDone), locale.toString(p.itemsTotal));
    // A question or a pause stops the clock: no time left is promised then.
    if (p.state == RunProgress::State::Asking)
        return text + QStringLiteral(", waiting for an answer");
    if (p.state == RunProgress::State::Paused)
        return text + QStringLiteral(", paused");
    const qint64 left = p.msLeft();
    if (left > 0)
        text += QStringLiteral(", about %1 left").arg(FormatDuration(left));
    return text;
}
