/*
 * Keeps the open template's rows under a PairWatch and, when their files have changed and then
 * held still, synchronizes just those rows through a port that answers every question itself.
 * Events on the folder watch's descriptor and a single-shot timer both call wake(), which takes
 * pending events, queues due pairs with their paths, and runs them only when no other command is
 * busy; schedule() then sets the timer for the time wakeAt() returns. Pairs are numbered row - 1,
 * and their paths are copied into m_paths at watch time, so later edits to the lists cannot change
 * what an event refers to.
 */
#include "ListWatch.h"

#include "RunItems.h"
#include "Synchronize.h"
#include "files/FolderWatch.h"
#include "files/PathCodec.h"
#include "platform/WindowPort.h"
#include "synclist/ItemStatus.h"
#include "synclist/Session.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>

namespace {

// While a command is busy, due rows are tried again this often (and only
// then: an idle watch sets no timer).
constexpr qint64 BusyRetryMs = 500;

// The window for a watch's run: shows what a run shows, asks nothing. Each
// question gets the answer that changes nothing the user did not ask for:
// No to copying back or saving, OK to go on.
class QuietPort : public WindowPort
{
public:
    explicit QuietPort(WindowPort &window) : w(window) {}

    // Only the button set in flags decides the answer: a YesNoCancel question gets No, and an
    // AbortRetryIgnore error gets Ignore, so the run carries on.
    int MsgBox(const QString &, int flags, const QString &) override
    {
        switch (flags & Msg::ButtonsMask) {
        case Msg::YesNo:
        case Msg::YesNoCancel: return Msg::No;
        case Msg::AbortRetryIgnore: return Msg::Ignore;
        case Msg::RetryCancel: return Msg::Cancel;
        default: return Msg::OK;
        }
    }
    int MsgBox2(const QStringList &, const QString &) override { return Msg::No; }
    QStringList OpenFileDialog(OpenFileRequest &) override { return {QString()}; }
    QString SaveFileDialog(SaveFileRequest &) override { return {}; }
    QString BrowseForFolder(const FolderRequest &) override { return {}; }
    void Beep() override {}
    void QuestionBeep() override {}
    // Calls that only show progress or state are passed through to the real window, so the run
    // stays visible while no box appears.
    void Yield() override { w.Yield(); }
    bool EventsDue() const override { return w.EventsDue(); }
    void SetPercent(double percent) override { w.SetPercent(percent); }
    void PLineDrawing() override { w.PLineDrawing(); }
    void SetCaption(const QString &caption) override { w.SetCaption(caption); }
    QString Caption() override { return w.Caption(); }
    void SetProgressTitle(const QString &title) override { w.SetProgressTitle(title); }
    QString StartCaption() override { return w.StartCaption(); }
    void SetStartCaption(const QString &caption) override { w.SetStartCaption(caption); }
    void ShowStatusBox(const QString &text) override { w.ShowStatusBox(text); }
    void HideStatusBox() override { w.HideStatusBox(); }
    void ShowRunProgress(const RunProgress &p) override { w.ShowRunProgress(p); }
    void EnableStart(bool enable) override { w.EnableStart(enable); }
    void EnableSyncMenu(bool enable) override { w.EnableSyncMenu(enable); }
    void SetStartButtonEnabled(bool enable) override { w.SetStartButtonEnabled(enable); }
    void SetCancelEnabled(bool enable) override { w.SetCancelEnabled(enable); }
    void SetExitEnabled(bool enable) override { w.SetExitEnabled(enable); }
    void SetSaveEnabled(bool enable) override { w.SetSaveEnabled(enable); }
    void FocusList(int list) override { w.FocusList(list); }
    int FocusedList() override { return w.FocusedList(); }
    void SaveColumnPercents() override { w.SaveColumnPercents(); }
    void ApplyColumnWidths() override { w.ApplyColumnWidths(); }
    void SetBusyCursor(bool busy) override { w.SetBusyCursor(busy); }
    void ShowOptions(const ProgramOptions &o) override { w.ShowOptions(o); }

private:
    WindowPort &w;
};

// The timer is held by a shared pointer captured in the lambda, so every copy of the std::function
// reads the same start point.
std::function<qint64()> steadyClock()
{
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer] { return timer->elapsed(); };
}

} // namespace

ListWatch::ListWatch(Session &s, FolderWatch &folders, std::function<qint64()> clock, PairWatch::Timing timing)
    : s(s), m_folders(folders), m_clock(clock ? std::move(clock) : steadyClock()), m_pairs(folders, s.fs, timing),
      m_timer(std::make_unique<QTimer>())
{
    // Single-shot: schedule() restarts it after each wake, so it fires only when something is due.
    m_timer->setSingleShot(true);
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] { wake(); });
}

ListWatch::~ListWatch() = default;

QByteArray ListWatch::pathOf(int pair, int side) const
{
    const auto &paths = m_paths[size_t(pair)];
    return side == 0 ? paths.first : paths.second;
}

void ListWatch::watchRows()
{
    const ListRunItems rows(s);
    // When the watch is off, count is 0, so watch() is given no pairs and drops every folder watch
    // it held.
    const int count = m_on ? rows.LastRow() : 0;
    m_paths.clear();
    m_paths.reserve(size_t(count));
    // Row r becomes pair r - 1. The paths are kept as bytes, the form PairWatch matches event
    // names against.
    for (int row = 1; row <= count; ++row)
        m_paths.emplace_back(PathToBytes(rows.SourcePath(row)), PathToBytes(rows.TargetPath(row)));
    // `rows` is a local object, and the enabled callback is used only within this call; the path
    // callback reads m_paths, which outlives it.
    m_pairs.watch(
        count, [this](int pair, int side) { return pathOf(pair, side); },
        [&rows](int pair) { return rows.Enabled(pair + 1); }, {}, now());
}

void ListWatch::setOn(bool on)
{
    if (on == m_on)
        return;
    m_on = on;
    // Queued rows are dropped both when turning on and when turning off.
    m_queued.clear();
    watchRows();
    // A negative descriptor gives no notifier; only the timer then wakes the watch.
    if (on && m_folders.descriptor() >= 0) {
        m_notifier = std::make_unique<QSocketNotifier>(m_folders.descriptor(), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { wake(); });
    } else {
        m_notifier.reset();
    }
    schedule();
}

ListWatch::Waiting ListWatch::waiting(int pair) const
{
    return {pair + 1, PathFromBytes(pathOf(pair, 0)), PathFromBytes(pathOf(pair, 1))};
}

// First checks the row the pair was at; if that row no longer holds both paths, it looks the
// source up and accepts the found row only when the target matches too. A pair watched at row 5
// that moved to row 3 after a sort is found at row 3.
int ListWatch::rowOf(const Waiting &w) const
{
    const int rows = s.lists.SourceGrid.Rows() - 1;
    if (w.row <= rows && s.lists.SourcePath(w.row) == w.source && s.lists.TargetPath(w.row) == w.target)
        return w.row;
    const int row = s.lists.FindSourceRow(w.source);
    return row > 0 && s.lists.TargetPath(row) == w.target ? row : 0;
}

void ListWatch::listsChanged()
{
    if (!m_on)
        return;
    // What waits for its quiet time goes on waiting under its new row.
    m_pairs.take(now());
    std::vector<Waiting> pending;
    for (int pair : m_pairs.pending())
        pending.push_back(waiting(pair));
    watchRows();
    // watchRows cleared PairWatch's pending set, so each waiting pair that is still in the lists
    // is marked changed again under its new number; its quiet time starts anew.
    for (const Waiting &w : pending) {
        if (const int row = rowOf(w))
            m_pairs.changedPair(row - 1, now());
    }
    schedule();
}

bool ListWatch::busy() const
{
    // Any of these flags, including a run left to resume (ResumeRow above 0), keeps the queued
    // rows waiting.
    return m_running || s.run.Running || s.run.ListLoading || s.run.Busy || s.run.ResumeRow > 0
        || (busyElsewhere && busyElsewhere());
}

void ListWatch::wake()
{
    if (!m_on)
        return;
    m_pairs.take(now());
    // Due pairs are queued with their paths at once, because a busy command may reorder the rows
    // before they run.
    for (int pair : m_pairs.due(now()))
        m_queued.push_back(waiting(pair));
    if (!m_queued.empty() && !busy()) {
        std::vector<int> rows;
        // std::exchange empties the queue. Pairs gone from the lists are dropped, and a row queued
        // twice is kept once after sorting.
        for (const Waiting &w : std::exchange(m_queued, {})) {
            if (const int row = rowOf(w))
                rows.push_back(row);
        }
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        if (!rows.empty())
            runRows(std::move(rows));
    }
    schedule();
}

qint64 ListWatch::wakeAt() const
{
    if (!m_on)
        return -1;
    const qint64 at = m_pairs.wakeAt();
    if (m_queued.empty())
        return at;
    // While rows wait for a busy command, a wake is due every 500 ms: with PairWatch due at
    // now+2000 and a non-empty queue, the result is now+500.
    const qint64 retry = now() + BusyRetryMs;
    return at < 0 ? retry : std::min(at, retry);
}

void ListWatch::schedule()
{
    const qint64 at = wakeAt();
    if (at < 0 || m_running) {
        m_timer->stop(); // the run's end schedules again
        return;
    }
    // The delay is clamped to 0..one day, so an overdue time fires at once and the value fits the
    // int.
    m_timer->start(int(std::clamp<qint64>(at - now(), 0, 24 * 3600 * 1000)));
}

// One run over these rows, as the window's run would make it but asking
// nothing: a newer target stays when the run would ask about it. Each row
// then shows the state its files are in.
void ListWatch::runRows(std::vector<int> rows)
{
    // Puts back the real port, the option, the Start button and m_running when the function is
    // left, including by an exception from RunSynchronize.
    struct Restore
    {
        ListWatch &w;
        WindowPort *port;
        bool disableOpposite;
        ~Restore()
        {
            w.s.port = port;
            w.s.options.DisableOppositeSynchro = disableOpposite;
            port->SetStartButtonEnabled(true);
            w.m_running = false;
        }
    } restore{*this, s.port, s.options.DisableOppositeSynchro};
    m_running = true;
    QuietPort quiet(*s.port);
    s.port->SetStartButtonEnabled(false);
    // From here on, every box the run raises goes to QuietPort, while its progress calls still
    // reach the window.
    s.port = &quiet;
    // When the run would prompt about synchronizing in the opposite direction, that direction is
    // switched off for this run only; Restore puts the option back.
    if (!s.options.DisablePromptOppositeSynchro)
        s.options.DisableOppositeSynchro = true;
    ListRowsRunItems items(s, rows);
    // ListRowsRunItems numbers the chosen rows 1..LastRow, so the run covers exactly those rows.
    RunSynchronize(s, items, 1, items.LastRow());
    // A run tells only what it copied or marked; a pair it left (a newer
    // target) shows its state too.
    for (int row : rows)
        UpdateItemStatus(s, row);
    // Rows that are still the pairs watched there.
    std::vector<int> pairs;
    // Only pairs whose watched paths are still at the same row are settled; for any other row, the
    // pair number now names other paths.
    for (int row : rows) {
        const int pair = row - 1;
        if (pair < int(m_paths.size()) && rowOf(waiting(pair)) == row)
            pairs.push_back(pair);
    }
    // Each pair's settled state is taken from the record the run left, so the run's own writes do
    // not count as a new change.
    SettleFromRecord(m_pairs, s, pairs, [this](int pair, int side) { return pathOf(pair, side); });
}
