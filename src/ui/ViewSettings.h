#pragma once

#include "ColumnWidths.h"

class MainWindow;

// What the main window keeps between runs in the settings store: its
// placement, the status and list colours, the column shares and hidden
// columns, and the option flags the window owns.
void LoadViewSettings(MainWindow &window);
void SaveSettingsAtExit(MainWindow &window);
// The column shares of both lists as they are shown now.
void SaveColumnPercents(MainWindow &window);
// The Hide ... column commands: hides or shows the column, keeping the
// other columns' shares, and stores the result.
void ToggleHideColumn(MainWindow &window, int list, HideColumn column);
