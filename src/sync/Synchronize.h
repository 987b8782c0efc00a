#pragma once

#include <QString>

class RunItems;
class Session;

// Brings the enabled items of rows first..last (last -1: the last row) into
// step, both ways when asked, with a report at the end.
void RunSynchronize(Session &s, int first, int last);
// The same over other items than the window's lists.
void RunSynchronize(Session &s, RunItems &items, int first, int last);

// The file of missing sources: next to the program, or in the user's state
// folder when the program's folder cannot be written.
QString MissingLogPath(const Session &s);
QString FallbackMissingLogPath(const Session &s);

// The run controls and range commands.
void StartClick(Session &s);
// `popup`: the command came from a list's popup menu (PopupSource decides);
// otherwise the focused list decides.
void SynchronizeOnlyThis(Session &s, bool popup);
void SynchronizeThisToLast(Session &s, bool popup);
void SynchronizeSelected(Session &s, bool popup);
