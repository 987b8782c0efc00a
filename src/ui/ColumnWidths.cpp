#include "ColumnWidths.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float FileMinimum = 20;
constexpr int MarginPixels = 8;

// Half of a share, rounded to a whole number first; the remainder is dropped.
float HalfShare(float percent)
{
    return static_cast<float>(std::lround(percent) / 2);
}

// Shown date column: at least wide enough for a date and time.
void RaiseToDateMinimum(ListColumns &list, int share, int dateMinimum)
{
    // Without any room there is nothing to measure the minimum against.
    if (list.dateHidden || share <= 0)
        return;
    const float minimum = 100.0f * static_cast<float>(dateMinimum) / static_cast<float>(share);
    if (minimum > list.date)
        list.date = minimum;
}

// File minimum, then the path column takes whatever is left. In a very
// narrow list the minimums can claim more than everything; the path column
// then gets nothing rather than a negative share.
void SettlePathShare(ListColumns &list)
{
    if (list.fileHidden)
        list.file = 0;
    else if (list.file < FileMinimum)
        list.file = FileMinimum;
    if (list.path + list.file + list.date != 100.0f)
        list.path = std::max(0.0f, 100.0f - list.file - list.date);
}

int ShareWidth(float percent, int share)
{
    const long width = std::lround(static_cast<double>(percent) * share / 100.0);
    return static_cast<int>(std::max(0L, width));
}

// Hides one column at load and gives its share to the other two.
void HideAtLoad(ListColumns &list, float &hidden, float &other, bool otherHidden)
{
    if (otherHidden) {
        list.path = 100;
        list.file = 0;
        list.date = 0;
        return;
    }
    if (hidden > 0 && !BalancePercents(list.path, other)) {
        const float half = HalfShare(hidden);
        list.path += half;
        other += half;
    }
    hidden = 0;
}

} // namespace

bool BalancePercents(float &a, float &b)
{
    const float sum = a + b;
    if (std::floor(sum) == 100.0f)
        return false;
    if (a != 0 && b != 0)
        return false;
    if (sum < 100) {
        if (a < b)
            a = 100 - b;
        else
            b = 100 - a;
    } else {
        if (a > b)
            a = 100 - b;
        else
            b = 100 - a;
    }
    return true;
}

int AvailableShare(int listWidth, int listHeight, int headerRowHeight, int rows, int scrollBarPixels,
                   int twipsPerPixel, int fixedColumns)
{
    // Every row is as high as the header row; once they fill the list a
    // vertical scroll bar takes its width off the columns.
    const bool scrollBar = static_cast<long long>(headerRowHeight) * rows >= listHeight;
    const long long marginPixels = scrollBar ? scrollBarPixels + MarginPixels : MarginPixels;
    const long long share = listWidth - marginPixels * twipsPerPixel - fixedColumns;
    return static_cast<int>(std::max(0LL, share));
}

ColumnWidths ApplyPercents(ListColumns &list, int share, int dateMinimum)
{
    if (list.dateHidden)
        list.date = 0;
    RaiseToDateMinimum(list, share, dateMinimum);
    SettlePathShare(list);
    return {ShareWidth(list.path, share), ShareWidth(list.file, share), ShareWidth(list.date, share)};
}

void ReadPercents(ListColumns &list, int pathWidth, int fileWidth, int dateWidth, int share, int dateMinimum)
{
    // Widths of a list without room for its text columns say nothing about
    // the shares; keep the ones we have.
    if (share <= 0)
        return;
    const auto percentOf = [share](int width) {
        return 100.0f * static_cast<float>(width) / static_cast<float>(share);
    };
    list.path = percentOf(pathWidth);
    list.file = list.fileHidden ? 0 : percentOf(fileWidth);
    list.date = list.dateHidden ? 0 : percentOf(dateWidth);
    if (!list.dateHidden && dateMinimum > dateWidth)
        list.date = percentOf(dateMinimum);
    SettlePathShare(list);
}

void ApplyHideFlagsAtLoad(ListColumns &list, bool hideFileFlag, bool hideDateFlag)
{
    list.fileHidden = list.file == 0;
    list.dateHidden = list.date == 0;
    if (hideFileFlag || list.fileHidden) {
        list.fileHidden = true;
        HideAtLoad(list, list.file, list.date, list.dateHidden);
    }
    if (hideDateFlag || list.dateHidden) {
        list.dateHidden = true;
        HideAtLoad(list, list.date, list.file, list.fileHidden);
    }
}

void ToggleHidePercents(ListColumns &list, HideColumn column, bool nowHidden, float storedPath, float storedOther)
{
    const bool toggleFile = column == HideColumn::File;
    float &toggled = toggleFile ? list.file : list.date;
    float &other = toggleFile ? list.date : list.file;
    const bool otherHidden = toggleFile ? list.dateHidden : list.fileHidden;
    (toggleFile ? list.fileHidden : list.dateHidden) = nowHidden;

    float path = storedPath;
    float rest = storedOther;
    if (nowHidden) {
        if (path + rest != 100.0f) {
            if (otherHidden) {
                path = 100;
                rest = 0;
            } else if (toggled <= 0) {
                path = 70;
                rest = 30;
            } else if (!BalancePercents(path, rest)) {
                const float half = HalfShare(toggled);
                path += half;
                rest += half;
            }
        }
        toggled = 0;
    } else {
        toggled = 30;
        if (otherHidden) {
            if (path + 30 != 100.0f)
                path = 70;
            rest = 0;
        } else if (path + rest + 30 != 100.0f) {
            path = 40;
            rest = 30;
        }
    }
    list.path = path;
    other = rest;
}
