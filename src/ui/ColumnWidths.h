#pragma once

// Percentages of the three variable columns of a list (path, file, date)
// and the rules that turn them into widths and back. Pure arithmetic, so
// the rules are testable without a window.

struct ListColumns
{
    float path = 62;
    float file = 20;
    float date = 18;
    bool fileHidden = false;
    bool dateHidden = false;
};

enum class HideColumn { File, Date };

struct ColumnWidths
{
    int path = 0;
    int file = 0;
    int date = 0;
};

// Makes two percentages add up to 100 when one of them is 0; true when it
// changed them.
bool BalancePercents(float &a, float &b);

// The share D for the three text columns, in twips.
//   listWidth, listHeight: the list's size; headerRowHeight: height of the
//   header row (taken as every row's height); rows: Rows of the list;
//   scrollBarPixels: the system's vertical scroll bar width; twipsPerPixel;
//   fixedColumns: 550 for the Source List, 250 for the Target List.
int AvailableShare(int listWidth, int listHeight, int headerRowHeight, int rows, int scrollBarPixels,
                   int twipsPerPixel, int fixedColumns);

// The percentages made consistent (date minimum, file minimum of 20, the
// path takes the rest) and the widths of the path, file and date columns.
//   share: D; dateMinimum: width of a date text plus 10 pixels, in twips.
ColumnWidths ApplyPercents(ListColumns &list, int share, int dateMinimum);

// Percentages from the present column widths (then the same minimums).
void ReadPercents(ListColumns &list, int pathWidth, int fileWidth, int dateWidth, int share, int dateMinimum);

// The hide flags applied to stored percentages when the settings are loaded:
// a stored 0 or a set flag hides the column and its share goes to the others.
void ApplyHideFlagsAtLoad(ListColumns &list, bool hideFileFlag, bool hideDateFlag);

// A hide-column command after its flag was inverted: `nowHidden` is the new
// state of `column`; storedPath and storedOther are the stored shares of the
// path column and of the list's other hideable column (the caller applies
// the defaults 40 and 30 to absent values).
void ToggleHidePercents(ListColumns &list, HideColumn column, bool nowHidden, float storedPath, float storedOther);
