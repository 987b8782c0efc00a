#pragma once

#include <QString>

class Session;

struct SelectedRange
{
    bool found = false;
    int first = 0;
    int last = 0;
};

// The list a command acts on: the list of the popup menu, else the focused
// list (0 Source List, 1 Target List); -1 when neither applies.
int CommandList(Session &s);

// The list a command acts on and its selected rows: the list of the popup
// menu, else the focused list; asks with `prompt` when neither applies.
SelectedRange GetSelectedRange(Session &s, int icon, const QString &prompt, const QString &title);

// Remove item(s): the selected items of the chosen list, after asking.
void RemoveCommand(Session &s);
// Removes rows first..last (last -1: first alone) from both lists.
void RemoveItems(Session &s, int first, int last);
// Inverts the check boxes of the Source List's selection.
void CheckCommand(Session &s);
void SelectAllCommand(Session &s);
// Sorts both lists by source folder and file name; each item's two halves
// stay on one row.
void SortLists(Session &s);
