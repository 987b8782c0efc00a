/*
 * Presents a template's items to a run as numbered rows, with no list widget involved. ListOrder
 * chooses the row order, and BatchItems maps row r, counted from 1, to template index order[r-1].
 * Each row also has one in-step flag, which Refresh sets and the Mark calls clear.
 */
#include "BatchItems.h"

#include "files/FileSystem.h"
#include "files/PathCodec.h"
#include "synclist/ItemStatus.h"
#include "template/ItemArray.h"

#include <algorithm>

namespace {

// `a` against `b` as QString::compare(..., Qt::CaseInsensitive) puts them:
// straight from the bytes when both are ASCII, else as text.
int compareIgnoringCase(QByteArrayView a, QByteArrayView b)
{
    const auto ascii = [](QByteArrayView v) {
        return std::all_of(v.begin(), v.end(), [](char c) { return uchar(c) < 0x80; });
    };
    // Bytes are compared directly only when both sides are ASCII; otherwise both are decoded with
    // PathFromBytes and compared as text.
    if (ascii(a) && ascii(b))
        return a.compare(b, Qt::CaseInsensitive);
    return PathFromBytes(a).compare(PathFromBytes(b), Qt::CaseInsensitive);
}

} // namespace

std::vector<int> ListOrder(const ItemArray &items, bool sorted)
{
    std::vector<int> order(static_cast<size_t>(items.Count()));
    for (int i = 0; i < items.Count(); ++i)
        order[size_t(i)] = i;
    if (sorted) {
        // stable_sort keeps items with equal keys in template order.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const QByteArrayView pa = items.SourceBytes(a), pb = items.SourceBytes(b);
            // Each path is split after its last '/': "a/B.txt" gives folder "a/" and name "B.txt",
            // and a path without '/' has an empty folder.
            const qsizetype sa = pa.lastIndexOf('/') + 1, sb = pb.lastIndexOf('/') + 1;
            const int c = compareIgnoringCase(pa.first(sa), pb.first(sb));
            if (c != 0)
                return c < 0;
            return compareIgnoringCase(pa.sliced(sa), pb.sliced(sb)) < 0;
        });
    }
    return order;
}

// inStep has one extra slot so rows 1..n index it directly; the size is read from this->order
// because the parameter has already been moved from.
BatchItems::BatchItems(FileSystem &fs, const ItemArray &items, std::vector<int> order)
    : fs(fs), items(items), order(std::move(order)), inStep(this->order.size() + 1, 0)
{
}

bool BatchItems::Enabled(int row) const
{
    return items.Enabled(index(row));
}

QString BatchItems::SourcePath(int row) const
{
    return items.Source(index(row));
}

QString BatchItems::TargetPath(int row) const
{
    return items.Target(index(row));
}

void BatchItems::Refresh(int row, const FileStat *source, const FileStat *target)
{
    const FileStat src = source ? *source : fs.stat(SourcePath(row));
    const FileStat tgt = target ? *target : fs.stat(TargetPath(row));
    // A row counts as in step only if its source is a regular file and CompareItem finds it in
    // step with its target.
    inStep[size_t(row)] = src.isFile() && CompareItem(src, tgt) == ItemStatus::InStep;
}
