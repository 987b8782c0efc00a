#pragma once

#include "sync/RunItems.h"

#include <vector>

class FileSystem;
class ItemArray;

// The items in the order the window lists them: the template's order, or
// sorted as the lists sort (by source folder, then file name, letter case
// ignored, equal keys in file order).
std::vector<int> ListOrder(const ItemArray &items, bool sorted);

// The run's items straight from the template's items: no list rows, and
// for each item only whether it ended in step.
class BatchItems : public RunItems
{
public:
    BatchItems(FileSystem &fs, const ItemArray &items, std::vector<int> order);

    bool CountsMatch(WindowPort &) override { return true; }
    int LastRow() const override { return int(order.size()); }
    int SelectedRow() const override { return 0; }
    bool Enabled(int row) const override;
    QString SourcePath(int row) const override;
    QString TargetPath(int row) const override;
    void Select(int) override {}
    bool ReadableAside() const override { return true; }
    void MarkSourceMissing(int row) override { inStep[size_t(row)] = 0; }
    void MarkConflict(int row) override { inStep[size_t(row)] = 0; }
    void Refresh(int row, const FileStat *source, const FileStat *target) override;
    bool EndedInStep(int row) const { return inStep[size_t(row)] != 0; }
    // How many enabled items of first..last the run did not leave in step,
    // by each row's outcome letter (K in step, U/B copied, ...).
    int NotInStep(const std::vector<char> &outcomes, int first, int last) const
    {
        int count = 0;
        for (int r = first; r <= last; ++r) {
            const char what = outcomes[size_t(r)];
            if (Enabled(r) && !(what == 'K' || ((what == 'U' || what == 'B') && EndedInStep(r))))
                ++count;
        }
        return count;
    }
    // The template's index of a row (from 1).
    int index(int row) const { return order[size_t(row - 1)]; }

private:
    FileSystem &fs;
    const ItemArray &items;
    std::vector<int> order;
    std::vector<char> inStep;
};
