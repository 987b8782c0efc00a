// Benchmarks of Corvel's core on generated data.
//
//   corvel-bench [read] [--items N] [--runs R]
//
// read: writes a template of N items (default 58,300) and reads it into the
// item arrays and sets through the real reader, R times; prints the median
// time, lines per second and the peak memory of the process.

#include "platform/FileSystem.h"
#include "platform/ProgramSettings.h"
#include "platform/WindowPort.h"
#include "synclist/SyncLists.h"
#include "template/TemplateFormat.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Answers nothing and shows nothing: the benchmarks must not prompt.
class SilentPort : public WindowPort
{
public:
    int MsgBox(const QString &text, int, const QString &) override
    {
        std::fprintf(stderr, "unexpected message: %s\n", qPrintable(text));
        return Msg::Cancel;
    }
    int MsgBox2(const QStringList &, const QString &) override { return Msg::Cancel; }
    QStringList OpenFileDialog(OpenFileRequest &) override { return {QString()}; }
    QString SaveFileDialog(SaveFileRequest &) override { return {}; }
    QString BrowseForFolder(const FolderRequest &) override { return {}; }
    std::optional<QColor> PickColor(const QColor &) override { return std::nullopt; }
    std::optional<QFont> PickFont(const QFont &) override { return std::nullopt; }
    void Beep() override {}
    void QuestionBeep() override {}
    void Yield() override {}
    void SetPercent(double) override {}
    void PLineDrawing() override {}
    void SetCaption(const QString &) override {}
    void ShowStatusBox(const QString &) override {}
    void HideStatusBox() override {}
    void EnableStart(bool) override {}
    void EnableSyncMenu(bool) override {}
    void SetCancelEnabled(bool) override {}
    void SetExitEnabled(bool) override {}
    void SetSaveEnabled(bool) override {}
    void FocusList(int) override {}
    void SetBusyCursor(bool) override {}
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

long peakRssKiB()
{
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

QString writeTemplate(const QString &folder, int items)
{
    LocalFileSystem fs;
    const QString path = folder + QStringLiteral("/bench.syn");
    auto out = fs.CreateTextFile(path);
    out->writeLine(QStringLiteral("[Files]"));
    for (int i = 0; i < items; ++i) {
        const QString rel = QStringLiteral("projects/folder%1/sub/file%2.txt").arg(i % 500, 3, 10, QLatin1Char('0')).arg(i);
        out->writeLine(ItemLine(i % 10 != 0, QStringLiteral("/home/user/src/") + rel,
                                QStringLiteral("/media/backup/") + rel));
    }
    out->close();
    return path;
}

int benchRead(int items, int runs)
{
    QTemporaryDir dir;
    const QString path = writeTemplate(dir.path(), items);
    LocalFileSystem fs;
    SilentPort port;
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        SyncLists lists(MaxGridRows);
        ProgramOptions options;
        QElapsedTimer t;
        t.start();
        const ReadOutcome outcome = ReadTemplateFile(fs, path, lists, options, port);
        times.push_back(double(t.nsecsElapsed()) / 1e6);
        if (outcome != ReadOutcome::Complete || lists.ItemSource.size() != items) {
            std::fprintf(stderr, "read failed: %lld items\n", (long long)lists.ItemSource.size());
            return 1;
        }
    }
    const double ms = median(times);
    std::printf("read template: %d items, %d runs\n", items, runs);
    std::printf("  median %.1f ms (min %.1f, max %.1f), goal < 100 ms: %s\n", ms,
                *std::min_element(times.begin(), times.end()), *std::max_element(times.begin(), times.end()),
                ms < 100.0 ? "met" : "MISSED");
    std::printf("  %.0f lines/s, %.2f us/line\n", (items + 1) / (ms / 1000.0), ms * 1000.0 / (items + 1));
    std::printf("  peak memory %.1f MiB\n", peakRssKiB() / 1024.0);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString what = QStringLiteral("read");
    int items = 58300;
    int runs = 11;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--items") && i + 1 < args.size())
            items = args[++i].toInt();
        else if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = args[++i].toInt();
        else if (!args[i].startsWith(u'-'))
            what = args[i];
    }
    if (what == QLatin1String("read"))
        return benchRead(items, runs);
    std::fprintf(stderr, "usage: corvel-bench [read] [--items N] [--runs R]\n");
    return 2;
}
