/*
 * Shared helpers of the benchmark: they build the generated tree of small files on disk once (a
 * marker file named complete says it is whole), write templates and rsync file lists over it,
 * restore the mixed copy between runs, and time a one-thread stat loop, child processes and the cp
 * and rsync baselines. Tree::path is the one source of every file name, so the generator, the
 * templates, the stat floor and the reset all map an item index to the same paths. makeTree must
 * run before anything that reads the tree, and resetMixed before each timed run that changes the
 * mixed copy.
 */
#include "BenchSupport.h"

#include "files/FileSystem.h"
#include "synclist/TemplateFormat.h"


#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <QTimer>
#include <QMap>

#include <fcntl.h>
#include <sys/stat.h>
#include <QElapsedTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace Bench {

// Takes the vector by value so the caller's samples stay in their order; for an even count it
// returns the upper of the two middle values (four samples give index 2), and 0 for none.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

long peakRssKiB()
{
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    // On Linux ru_maxrss is the peak resident size so far in kibibytes; callers divide by 1024 for
    // MiB.
    return ru.ru_maxrss;
}

// Uses raw POSIX calls so that futimens can set both access and modification time on the open
// descriptor, to `seconds` with zero nanoseconds; a failed open or a short write ends the program
// through qFatal.
void writeFile(const QString &path, const QByteArray &data, qint64 seconds)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, data.constData(), size_t(data.size())) != data.size())
        qFatal("cannot write %s", name.constData());
    const struct timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
    ::futimens(fd, times);
    ::close(fd);
}

Tree makeTree(const QString &root, int items, bool mixed)
{
    Tree t{root, items};
    if (QFile::exists(root + QStringLiteral("/complete")))
        return t;
    // Item i gets this base plus i seconds, so every item has a distinct time that is the same on
    // each regeneration.
    const qint64 base = 1760000000LL;
    std::printf("generating %d files in %s (once)...\n", items * (mixed ? 3 : 2), qPrintable(root));
    // Flushed so the message shows before the long write loop.
    std::fflush(stdout);
    // All 500 folders of all three parts are made up front, mixed too when `mixed` is false, so
    // the plain open in writeFile never meets a missing folder.
    for (const char *part : {"src", "same", "mixed"})
        for (int d = 0; d < 500; ++d)
            QDir().mkpath(root + u'/' + QLatin1String(part) + QStringLiteral("/d%1").arg(d, 3, 10, QLatin1Char('0')));
    for (int i = 0; i < items; ++i) {
        const QByteArray data = QByteArray("content of item ") + QByteArray::number(i) + '\n';
        writeFile(t.path("src", i), data, base + i);
        writeFile(t.path("same", i), data, base + i);
        // Items with i % 100 == 50 (50, 150, 250, ...) get no mixed target; with `mixed` false no
        // mixed file is written at all.
        if (!mixed || i % 100 == 50)
            continue; // missing
        // Items with i % 10 == 3 (3, 13, 23, ...) get a target 3600 seconds older than the source;
        // these never meet the missing ones, since i % 100 == 50 means i % 10 == 0.
        writeFile(t.path("mixed", i), data, i % 10 == 3 ? base + i - 3600 : base + i);
    }
    // The marker is written last, so an interrupted generation leaves none and is redone next
    // time.
    QFile f(root + QStringLiteral("/complete"));
    f.open(QIODevice::WriteOnly);
    return t;
}

// Pairs each source with the same index under `targets`; with `shuffled` the lines come in an
// order from the global generator, else in index order.
QString writeItems(const Tree &t, const QString &path, const char *targets, bool shuffled)
{
    std::vector<int> order(size_t(t.items));
    for (int i = 0; i < t.items; ++i)
        order[size_t(i)] = i;
    if (shuffled)
        std::shuffle(order.begin(), order.end(), *QRandomGenerator::global());
    LocalFileSystem fs;
    auto out = fs.CreateTextFile(path);
    out->writeLine(QStringLiteral("[Files]"));
    for (int i : order)
        out->writeLine(ItemLine(true, t.path("src", i), t.path(targets, i)));
    out->close();
    return path;
}

// Names are encoded before the clock starts so only the stat calls are timed; each of five rounds
// stats 2 × items paths, missing targets included, and the median round is kept.
double statFloor(const Tree &t, const char *targets)
{
    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
        QList<QByteArray> names;
        for (int i = 0; i < t.items; ++i)
            names << QFile::encodeName(t.path("src", i)) << QFile::encodeName(t.path(targets, i));
        QElapsedTimer timer;
        timer.start();
        struct stat st;
        qint64 found = 0;
        for (const QByteArray &n : names)
            found += ::stat(n.constData(), &st) == 0;
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        // No path existed, so the tree is absent; this is printed, but the time still counts.
        if (found == 0)
            std::printf("no files\n");
    }
    return median(times);
}

// Polls every 5 ms through a timer owned by `owner`, so it stops when owner is destroyed; a
// QMessageBox that is the active modal widget gets its Yes button clicked, or is accepted when it
// has none, and other modal widgets are left alone.
void answerPromptsWithYes(QObject *owner)
{
    auto *timer = new QTimer(owner);
    QObject::connect(timer, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            if (QAbstractButton *yes = box->button(QMessageBox::Yes))
                yes->click();
            else
                box->accept();
        }
    });
    timer->start(5);
}

// Only the missing and the older targets are touched: the first are unlinked, the second get back
// their mtime of base + i - 3600 through utimensat.
void resetMixed(const Tree &t)
{
    const qint64 base = 1760000000LL;
    for (int i = 0; i < t.items; ++i) {
        const QByteArray target = QFile::encodeName(t.path("mixed", i));
        if (i % 100 == 50) {
            ::unlink(target.constData());
        } else if (i % 10 == 3) {
            const struct timespec times[2] = {{time_t(base + i - 3600), 0}, {time_t(base + i - 3600), 0}};
            ::utimensat(AT_FDCWD, target.constData(), times, 0);
        }
    }
}

// mid(root.size() + 5) drops the root, the slash and "src/", leaving dNNN/fNNNNN.txt relative to
// the src/ argument of runRsync; the flush makes the lines readable by rsync while the file stays
// open.
void writeFileList(const Tree &t, QTemporaryFile &list)
{
    list.open();
    for (int i = 0; i < t.items; ++i)
        list.write(t.path("src", i).mid(t.root.size() + 5).toUtf8() + '\n');
    list.flush();
}

// Stdout goes to the null device and stderr is forwarded; the wait lasts up to 600000 ms, and a
// timeout or a nonzero exit ends the bench through qFatal. The time includes starting the process.
double runProcess(const QString &program, const QStringList &args, const QString &workDir)
{
    QProcess p;
    p.setWorkingDirectory(workDir);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        qFatal("%s failed", qPrintable(program));
    return double(t.nsecsElapsed()) / 1e6;
}

double runMeasured(const QString &program, const QStringList &args, double &peakMiB)
{
    const QString gnuTime = QStringLiteral("/usr/bin/time");
    if (!QFile::exists(gnuTime)) {
        // From here on the check below keeps the peak at -1, which callers print as not measured.
        peakMiB = -1;
        return runProcess(program, args);
    }
    QTemporaryFile report;
    report.open();
    // With -f %M GNU time writes only the child's maximum resident size in KiB, into the report
    // file named by -o, apart from the child's own output.
    const double ms = runProcess(gnuTime, QStringList{QStringLiteral("-f"), QStringLiteral("%M"), QStringLiteral("-o"),
                                                      report.fileName(), program}
                                              + args);
    const double kib = QString::fromLatin1(report.readAll()).trimmed().toDouble();
    if (peakMiB >= 0)
        peakMiB = std::max(peakMiB, kib / 1024.0);
    return ms;
}

// The trailing slashes make the relative paths of the list resolve under src/ and mixed/.
double runRsync(const Tree &t, const QTemporaryFile &list)
{
    return runProcess(QStringLiteral("rsync"), {QStringLiteral("-a"), QStringLiteral("--files-from=") + list.fileName(),
                                                t.root + QStringLiteral("/src/"), t.root + QStringLiteral("/mixed/")});
}

// Groups the changed items (older or missing in the mixed copy) by their folder index i % 500, the
// dNNN of Tree::path, so items 3 and 503 share one cp into d003; building the map is not timed.
double copyChangedWithCp(const Tree &t)
{
    QMap<int, QStringList> perFolder;
    for (int i = 0; i < t.items; ++i)
        if (i % 100 == 50 || i % 10 == 3)
            perFolder[i % 500] << t.path("src", i);
    QElapsedTimer timer;
    timer.start();
    for (auto it = perFolder.cbegin(); it != perFolder.cend(); ++it) {
        const QString folder = t.root + QStringLiteral("/mixed/d%1").arg(it.key(), 3, 10, QLatin1Char('0'));
        runProcess(QStringLiteral("cp"), QStringList{QStringLiteral("--preserve=timestamps"), QStringLiteral("-t"), folder} + it.value());
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

// Every tenth item (i % 10 == 0, the first included) is written unchecked; each source under
// /home/user/src/ is paired with the same relative path under /media/backup/.
QString writeTemplate(const QString &folder, int items)
{
    LocalFileSystem fs;
    const QString path = folder + QStringLiteral("/bench.syn");
    auto out = fs.CreateTextFile(path);
    out->writeLine(QStringLiteral("[Files]"));
    for (int i = 0; i < items; ++i) {
        // For i = 1234 this gives projects/folder234/sub/file1234.txt.
        const QString rel = QStringLiteral("projects/folder%1/sub/file%2.txt").arg(i % 500, 3, 10, QLatin1Char('0')).arg(i);
        out->writeLine(ItemLine(i % 10 != 0, QStringLiteral("/home/user/src/") + rel,
                                QStringLiteral("/media/backup/") + rel));
    }
    out->close();
    return path;
}

} // namespace Bench
