#pragma once

#include "grid/Rgb.h"

class Session;

// Row operations that keep the two lists together as one list of items.
// They move the models' selection and scroll state; the views follow.

// Selects `row` in both lists (scope 0) or in the Target List only (2).
void SelectItemRow(Session &s, int row, int scope);
// Scrolls both lists to show `row` without changing the selection.
void RevealItemRow(Session &s, int row);
void SetItemCheck(Session &s, int row, bool checked);
// Inverts each item's check box from `first` to `last` (-1: the last row).
void ToggleItemChecks(Session &s, int first, int last);
// Paints one status cell (the fore colour is not used: the cell holds no text).
void SetStatusCell(Session &s, int list, int row, Rgb back, Rgb fore);
