#pragma once

#include <QString>

class Session;

// The most items a split template file holds.
inline constexpr int SplitFileItems = 58300;

// The lists are full: tell the user and send this and every later item of
// the running load or add to split template files.
void EnterSplitMode(Session &s);
// Writes one item to the current split file, starting the next file when
// the item count is 0. Failures are shown, not thrown.
void WriteSplitItem(Session &s, const QString &source, const QString &target);
// Advances the item count of the current split file for the next item.
void NextSplitItem(Session &s);
void EndSplitMode(Session &s);
