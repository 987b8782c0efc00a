#pragma once

#include "files/FileSystem.h"
#include "record/SyncState.h"

#include "grid/Rgb.h"

#include <QString>

class Session;
struct StatusColors;

// How an item's target stands against its source.
// DiskMissing: a recorded side's disk is not mounted (nothing is made there).
enum class ItemStatus { Missing, Older, Newer, InStep, ChangedSize, Conflict, DiskMissing };

// Times within this many nanoseconds of each other count as equal.
inline constexpr qint64 TimeToleranceNs = 3'000'000'000LL;

// The comparison rule: target missing, then the times with a 3-second
// tolerance, then the sizes. A missing source counts as size 0 and older
// than any real file.
ItemStatus CompareItem(const FileStat &source, const FileStat &target);
// The same, where the record of the last synchronized state knows the pair:
// both sides changed since it, to other contents, is a conflict. `hint`: the
// pair's place among the keys the record was loaded for (SyncState::Find).
ItemStatus CompareItem(FileSystem &fs, const SyncState *state, const QString &sourcePath, const FileStat &source,
                       const QString &targetPath, const FileStat &target, qsizetype hint = -1);

// "(missing)", "(older)", "(newer)", "(changed size)", "(conflict)",
// "(disk missing)"; empty for in step.
QString StatusWord(ItemStatus status);
Rgb StatusBackColor(const StatusColors &colors, ItemStatus status);
Rgb StatusForeColor(const StatusColors &colors, ItemStatus status);

inline const QString MissingWord = QStringLiteral("(missing)");
inline const QString ConflictWord = QStringLiteral("(conflict)");
inline const QString DiskMissingWord = QStringLiteral("(disk missing)");

// Paints the Source List's status cell of an item: missing source, a
// conflict (marked in both lists), else plain.
void SetSourceStatusCell(Session &s, int row, bool sourceExists, ItemStatus status);

// Recomputes one item in place in both lists; the files are read unless
// their stats are given.
void UpdateItemStatus(Session &s, int row, const FileStat *source = nullptr, const FileStat *target = nullptr);
// Recomputes rows first..last (last -1: first alone) with progress and Cancel.
void RefreshItems(Session &s, int first, int last, bool keepCancelDisabled);
// The Refresh item(s) command on the selected rows.
void RefreshCommand(Session &s);
