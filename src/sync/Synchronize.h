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
