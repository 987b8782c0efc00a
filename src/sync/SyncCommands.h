#pragma once

#include "synclist/Session.h"

// The run controls and range commands.
void StartClick(Session &s);
// `popup`: the command came from a list's popup menu (PopupSource decides);
// otherwise the focused list decides.
void SynchronizeOnlyThis(Session &s, bool popup);
void SynchronizeThisToLast(Session &s, bool popup);
void SynchronizeSelected(Session &s, bool popup);
// Keep Source / Keep Target: that file of each selected item is copied over
// the other (the replaced one kept in the trash), whatever the times say.
void KeepSideOfSelected(Session &s, KeepSide side);
