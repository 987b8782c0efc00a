#include "ColumnWidths.h"

bool BalancePercents(float &, float &) { return false; }
int AvailableShare(int, int, int, int, int, int, int) { return 0; }
ColumnWidths ApplyPercents(ListColumns &, int, int) { return {}; }
void ReadPercents(ListColumns &, int, int, int, int, int) {}
void ApplyHideFlagsAtLoad(ListColumns &, bool, bool) {}
void ToggleHidePercents(ListColumns &, HideColumn, bool, float, float) {}
