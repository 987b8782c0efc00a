#pragma once

#include "ColumnWidths.h"

class ListWindow;

// What the main window keeps between runs in the settings store: its
// placement, the status and list colours, the column shares and hidden
// columns, and the option flags the window owns.
void LoadViewSettings(ListWindow &window);
void SaveSettingsAtExit(ListWindow &window);
// The column shares of both lists as they are shown now.
void SaveColumnPercents(ListWindow &window);
// The Hide ... column commands: hides or shows the column, keeping the
// other columns' shares, and stores the result.
void ToggleHideColumn(ListWindow &window, int list, HideColumn column);
