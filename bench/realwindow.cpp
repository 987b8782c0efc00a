/*
 * Times the real corvel executable from an F5 key press to its report window, in turns with
 * corvel-sync on the same templates. RealDisplay starts a private Xvfb server, plus openbox when
 * installed, with home, config and runtime folders inside a temporary folder. oneF5 launches
 * corvel there and waits until its window is active and its CPU time stops changing. It then
 * watches root-window map events with xev while xdotool presses F5. benchRealWindowF5 restores the
 * mixed tree before each mixed run and reports medians against a 1.10x goal; missing tools, or a
 * window run with no report, make it return false.
 */
#include "BenchSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace Bench {

namespace {

// The real corvel as a user starts it: its own process on a private X
// server with a window manager, its own settings, the bench's record and
// trash (inherited from the bench's environment).
class RealDisplay
{
public:
    // Returns false with missing() set to the first of the three required tools not found on the
    // PATH; openbox is optional.
    bool start()
    {
        for (const char *tool : {"Xvfb", "xdotool", "xev"}) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
                m_missing = QLatin1String(tool);
                return false;
            }
        }
        // Takes the first display number from 80 that has no socket, stopping at 200; at 200 that
        // number is used even if it is taken.
        int number = 80;
        while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) && number < 200)
            ++number;
        m_display = QStringLiteral(":%1").arg(number);
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("DISPLAY"), m_display);
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_env.insert(QStringLiteral("HOME"), m_home.path());
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
        m_env.insert(QStringLiteral("CORVEL_INSTANCE_DIR"), m_home.path());
        // The home folder also serves as XDG_RUNTIME_DIR, which the XDG base directory rules
        // require to be accessible to its owner only.
        QFile::setPermissions(m_home.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_xvfb.start(QStringLiteral("Xvfb"), {m_display, QStringLiteral("-screen"), QStringLiteral("0"),
                                              QStringLiteral("1600x1000x24"), QStringLiteral("-nolisten"),
                                              QStringLiteral("tcp")});
        // Polls up to 100 times, 50 ms apart (about 5 s), until the server answers; start returns
        // true even if it never does.
        for (int i = 0; i < 100 && !run(QStringLiteral("xdotool"), {QStringLiteral("getdisplaygeometry")}); ++i)
            QThread::msleep(50);
        if (!QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()) {
            m_wm.setProcessEnvironment(m_env);
            m_wm.start(QStringLiteral("openbox"), {});
            // A fixed 300 ms gives the window manager time to start before any window is mapped.
            QThread::msleep(300);
        }
        return true;
    }
    // Stops the window manager before the server it runs on, waiting up to 3 s for each.
    ~RealDisplay()
    {
        for (QProcess *p : {&m_wm, &m_xvfb}) {
            p->terminate();
            p->waitForFinished(3000);
        }
    }
    const QString &missing() const { return m_missing; }
    const QProcessEnvironment &env() const { return m_env; }

    // True only when the program ends within 10 s with a normal exit and code 0; its output is
    // discarded.
    bool run(const QString &program, const QStringList &args)
    {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(program, args);
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

private:
    QTemporaryDir m_home;
    QString m_display, m_missing;
    QProcessEnvironment m_env;
    QProcess m_xvfb, m_wm;
};

// Returns utime plus stime, in clock ticks, from /proc/<pid>/stat. The text is split after the
// last ')', so spaces in the command name cannot shift fields. Index 0 is then the state (field
// 3), so indices 11 and 12 are fields 14 and 15. Returns -1 when the file cannot be read or has
// too few fields.
qint64 cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

// Starts corvel on the template, waits until its window shows and it has
// gone quiet, presses F5 and waits for the next top-level window (the
// report). Milliseconds from the key press to the report's mapping, or a
// negative value when the window did not get that far.
double oneF5(RealDisplay &display, const QString &corvel, const QString &syn)
{
    QProcess window;
    window.setProcessEnvironment(display.env());
    window.setStandardOutputFile(QProcess::nullDevice());
    window.setStandardErrorFile(QProcess::nullDevice());
    window.start(corvel, {syn});
    if (!window.waitForStarted())
        return -1;
    const QString pid = QString::number(window.processId());
    // With --sync, xdotool waits until a visible window of that pid exists and has been activated,
    // so the later F5 goes to it.
    display.run(QStringLiteral("xdotool"),
                {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                 QStringLiteral("--pid"), pid, QStringLiteral("windowactivate"), QStringLiteral("--sync")});
    // Idle: no CPU time used for 0.5 s.
    qint64 last = -2;
    // Quiet means five samples in a row, 100 ms apart, with unchanged ticks; it gives up after
    // 1,200 samples, about two minutes. last starts at -2, a value cpuTicks never returns, so the
    // first sample cannot count.
    for (int quiet = 0, i = 0; quiet < 5 && i < 1200; ++i) {
        QThread::msleep(100);
        const qint64 now = cpuTicks(window.processId());
        quiet = now == last ? quiet + 1 : 0;
        last = now;
    }
    QProcess xev;
    xev.setProcessEnvironment(display.env());
    // xev on the root window with substructure events reports each top-level window mapped on the
    // display.
    xev.start(QStringLiteral("xev"), {QStringLiteral("-root"), QStringLiteral("-event"), QStringLiteral("substructure")});
    xev.waitForStarted();
    QThread::msleep(200);
    // Output from xev's first 200 ms is discarded, so only events after the key press are parsed.
    xev.readAllStandardOutput();

    QElapsedTimer timer;
    timer.start();
    display.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("F5")});
    double ms = -1;
    bool mapped = false;
    QByteArray pending;
    // Waits at most ten minutes, and stops early if corvel exits.
    while (ms < 0 && timer.elapsed() < 600000 && window.state() == QProcess::Running) {
        if (!xev.waitForReadyRead(100))
            continue;
        pending += xev.readAllStandardOutput();
        qsizetype nl;
        // xev prints a MapNotify event over more than one line, with "override" on a later line.
        // The time is taken at the first mapped window with override NO, a normal top-level
        // window; override-redirect windows such as menus reset the search. Partial lines stay in
        // pending until their newline arrives.
        while (ms < 0 && (nl = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(nl);
            pending.remove(0, nl + 1);
            if (line.startsWith("MapNotify"))
                mapped = true;
            else if (mapped && line.contains("override NO"))
                ms = double(timer.nsecsElapsed()) / 1e6;
            else if (mapped && line.contains("override YES"))
                mapped = false;
        }
    }
    // Both are killed rather than closed, so corvel's shutdown never counts toward any figure.
    xev.kill();
    xev.waitForFinished();
    window.kill();
    window.waitForFinished();
    return ms;
}

} // namespace

// Only the window runs are checked for a negative time; the corvel-sync times are used as
// runProcess returns them.
bool benchRealWindowF5(const QString &corvel, const QString &tool, const QString &sameSyn, const QString &mixedSyn,
                       const std::function<void()> &freshMixed, int runs)
{
    RealDisplay display;
    if (!display.start()) {
        std::printf("  the real window: skipped, %s not found (apt-get install xvfb xdotool x11-utils openbox)\n",
                    qPrintable(display.missing()));
        return false;
    }
    std::vector<double> winSame, cliSame, winMixed, cliMixed;
    for (int run = 0; run < runs; ++run) {
        winSame.push_back(oneF5(display, corvel, sameSyn));
        cliSame.push_back(runProcess(tool, {QStringLiteral("--quiet"), sameSyn}));
        // freshMixed runs before each mixed run, so the window and corvel-sync both meet the mixed
        // tree in the same state; the in-step runs need no reset.
        freshMixed();
        winMixed.push_back(oneF5(display, corvel, mixedSyn));
        freshMixed();
        cliMixed.push_back(runProcess(tool, {QStringLiteral("--quiet"), mixedSyn}));
        std::printf("  real window, round %d: in step %.1f / %.1f ms, mixed %.1f / %.1f ms\n", run + 1, winSame.back(),
                    cliSame.back(), winMixed.back(), cliMixed.back());
    }
    for (const std::vector<double> *v : {&winSame, &winMixed}) {
        if (std::any_of(v->begin(), v->end(), [](double ms) { return ms < 0; })) {
            std::printf("  the real window: no report box after F5\n");
            return false;
        }
    }
    const double ws = median(winSame), cs = median(cliSame), wm = median(winMixed), cm = median(cliMixed);
    std::printf("  real corvel under X, F5 to the report (median of %d, in turns with corvel-sync)\n", runs);
    // With corvel-sync at 1,000 ms, the goal allows F5 up to 1,100 ms.
    std::printf("  F5, all in step %8.1f ms, corvel-sync %8.1f ms: %.2fx (goal <= 1.10x: %s)\n", ws, cs, ws / cs,
                ws <= 1.1 * cs ? "met" : "MISSED");
    std::printf("  F5, mixed tree  %8.1f ms, corvel-sync %8.1f ms: %.2fx (goal <= 1.10x: %s)\n", wm, cm, wm / cm,
                wm <= 1.1 * cm ? "met" : "MISSED");
    return true;
}

} // namespace Bench
