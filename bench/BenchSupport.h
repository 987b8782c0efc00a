#pragma once
// What the benchmark's parts share: a silent window port, the generated
// tree of real files, the bench's own state folders, timing and running
// other programs.

#include "platform/NullWindowPort.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <cstdio>
#include <functional>
#include <vector>

class MainWindow;
class Session;

namespace Bench {

// Shows nothing; a prompt in a benchmark is a fault and is printed.
class SilentPort : public NullWindowPort
{
public:
    int MsgBox(const QString &text, int flags, const QString &title) override
    {
        std::fprintf(stderr, "unexpected message: %s\n", qPrintable(text));
        return NullWindowPort::MsgBox(text, flags, title);
    }
};

// The generated tree: src/dNNN/fNNNNN.txt, same/... (in step), mixed/...
// (every tenth item older, every hundredth missing). Paths are made when
// needed, so the benchmark's own data does not weigh on the program's
// memory.
struct Tree
{
    QString root;
    int items = 0;
    QString path(const char *part, int i) const
    {
        return root + u'/' + QLatin1String(part)
            + QStringLiteral("/d%1/f%2.txt").arg(i % 500, 3, 10, QLatin1Char('0')).arg(i, 5, 10, QLatin1Char('0'));
    }
};

// The record of the last synchronized state and the trash of replaced files
// live in the bench's own folder, not the user's; a run's kept files go.
struct BenchState
{
    explicit BenchState(const QString &dataDir)
        : state(dataDir + QStringLiteral("/state")), data(dataDir + QStringLiteral("/data"))
    {
        QDir().mkpath(data);
        QFile off(dataDir + QStringLiteral("/no-state"));
        off.open(QIODevice::WriteOnly); // a file where the store's folder would be
        offState = off.fileName() + QStringLiteral("/state");
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        use(state);
    }
    void use(const QString &stateHome) { qputenv("XDG_STATE_HOME", QFile::encodeName(stateHome)); }
    void emptyTrash() { QDir(data + QStringLiteral("/Trash")).removeRecursively(); }
    QString state, data, offState;
};

double median(std::vector<double> v);

long peakRssKiB();

// A file with these contents and this modification time.
void writeFile(const QString &path, const QByteArray &data, qint64 seconds);

// `mixed` false: sources and in-step targets only.
Tree makeTree(const QString &root, int items, bool mixed = true);

QString writeItems(const Tree &t, const QString &path, const char *targets, bool shuffled);

// The floor: a plain loop that stats every source and target, one thread.
double statFloor(const Tree &t, const char *targets);

// Answers Yes to the prompts of a command started from the benchmark.
void answerPromptsWithYes(QObject *owner);

// Puts the mixed tree back as generated: every tenth target an hour older,
// every hundredth missing.
void resetMixed(const Tree &t);

// The relative paths of every source, for rsync --files-from.
void writeFileList(const Tree &t, QTemporaryFile &list);

double runProcess(const QString &program, const QStringList &args, const QString &workDir = {});

// Runs a program with its output thrown away; its time in milliseconds, and
// its own peak memory in `peakMiB` (the largest of the runs so far). The
// peak comes from GNU time: a child of this large process would carry this
// process's peak in its own.
double runMeasured(const QString &program, const QStringList &args, double &peakMiB);

double runRsync(const Tree &t, const QTemporaryFile &list);

// cp --preserve=timestamps of the changed items, one cp per folder.
double copyChangedWithCp(const Tree &t);

// A template of `items` items under folders that need not exist.
QString writeTemplate(const QString &folder, int items);

// The parts, each in a file of its own.
int benchRead(int items, int runs);
int benchOpen(const QString &dataDir, int items, int runs);
int benchSync(const QString &dataDir, int items, int runs);
int benchCli(const QString &dataDir, int items, int runs);
int benchWindow(int items, int runs);
int benchExit(int items, int runs);
int benchAdd(const QString &dataDir, int items, int runs);
int benchWatch(const QString &dataDir, int items);
// F5 in the real corvel on a private X server against corvel-sync, in turns;
// false when it could not be measured (no X server or tools).
bool benchRealWindowF5(const QString &corvel, const QString &tool, const QString &sameSyn, const QString &mixedSyn,
                       const std::function<void()> &freshMixed, int runs);

} // namespace Bench
