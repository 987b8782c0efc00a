#pragma once

#include <QString>

class Session;
struct FileStat;

// Asks for the target folder of a source folder that has none yet (`base`:
// the base folder under which new source folders are mirrored). "" when the
// user cancels. A found file (not empty) is named in the question.
QString AskTargetFolder(Session &s, const QString &sourceFolder, bool base, const QString &foundFile = {});

// Set Target Path ("S": from the Source List's selection) or Set Source Path
// ("T": from the Target List's); any other side does nothing.
void SetPathCommand(Session &s, const QString &side);

// Points the targets of rows first..last (last -1: to the end) whose source
// lies in `sourceFolder` at `target` (a folder, or an existing file whose
// name the item then takes), appending Target List rows that do not exist
// yet. first -1 does nothing.
void AssignTargetPath(Session &s, const QString &sourceFolder, const QString &target, int first, int last);
// The same, for one row whose source was just read (spares a second stat).
void AssignTargetPath(Session &s, const QString &sourceFolder, const QString &target, int row,
                      const FileStat &source);

// Points the sources of rows first..last (last -1: to the end) whose target
// lies in `targetFolder` at `newSourceFolder`, and checks them.
void AssignSourcePath(Session &s, const QString &newSourceFolder, const QString &targetFolder, int first, int last);
