#pragma once

#include "files/FileSystem.h"

#include <QString>

#include <vector>

class Session;
class WindowPort;

// The items a synchronization run works on, by row (from 1). The window's
// two lists are one form; a run without a window keeps a compact array
// instead of list rows.
class RunItems
{
public:
    virtual ~RunItems() = default;

    // False, after the warning, when the two lists do not match.
    virtual bool CountsMatch(WindowPort &port) = 0;
    virtual int LastRow() const = 0;
    // The selected row, 0 when none.
    virtual int SelectedRow() const = 0;
    virtual bool Enabled(int row) const = 0;
    virtual QString SourcePath(int row) const = 0;
    virtual QString TargetPath(int row) const = 0;
    // Shows `row` as the one being worked on.
    virtual void Select(int row) = 0;
    virtual void MarkSourceMissing(int row) = 0;
    // Both sides changed since the last synchronization: left as they are.
    virtual void MarkConflict(int row) = 0;
    // Records the item's state after a copy; a null stat is read anew.
    virtual void Refresh(int row, const FileStat *source, const FileStat *target) = 0;
    // The item is in step, as these stats say: a row that still shows it
    // otherwise (a disk plugged in again, a file put back since the lists
    // were read) shows it so.
    virtual void ShowInStep(int row, const FileStat &source, const FileStat &target)
    {
        Q_UNUSED(row);
        Q_UNUSED(source);
        Q_UNUSED(target);
    }
    // Whether Enabled and the paths may be read from a second thread while
    // the run goes on.
    virtual bool ReadableAside() const { return false; }
};

// The window's two lists as run items.
class ListRunItems : public RunItems
{
public:
    explicit ListRunItems(Session &s) : s(s) {}

    bool CountsMatch(WindowPort &port) override;
    int LastRow() const override;
    int SelectedRow() const override;
    bool Enabled(int row) const override;
    QString SourcePath(int row) const override;
    QString TargetPath(int row) const override;
    void Select(int row) override;
    void MarkSourceMissing(int row) override;
    void MarkConflict(int row) override;
    void Refresh(int row, const FileStat *source, const FileStat *target) override;
    void ShowInStep(int row, const FileStat &source, const FileStat &target) override;

private:
    Session &s;
};

// Some rows of the window's lists as run items, in the order given: run
// row r is list row rows[r - 1]. The selection stays where the user put it.
class ListRowsRunItems : public RunItems
{
public:
    ListRowsRunItems(Session &s, std::vector<int> rows) : m_lists(s), m_rows(std::move(rows)) {}

    bool CountsMatch(WindowPort &port) override { return m_lists.CountsMatch(port); }
    int LastRow() const override { return int(m_rows.size()); }
    int SelectedRow() const override { return 0; }
    bool Enabled(int row) const override { return m_lists.Enabled(listRow(row)); }
    QString SourcePath(int row) const override { return m_lists.SourcePath(listRow(row)); }
    QString TargetPath(int row) const override { return m_lists.TargetPath(listRow(row)); }
    void Select(int) override {}
    void MarkSourceMissing(int row) override { m_lists.MarkSourceMissing(listRow(row)); }
    void MarkConflict(int row) override { m_lists.MarkConflict(listRow(row)); }
    void Refresh(int row, const FileStat *source, const FileStat *target) override
    {
        m_lists.Refresh(listRow(row), source, target);
    }
    int listRow(int row) const { return m_rows[size_t(row - 1)]; }

private:
    ListRunItems m_lists;
    std::vector<int> m_rows;
};
