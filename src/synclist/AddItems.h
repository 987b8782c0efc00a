#pragma once

#include <QString>

class Session;

// The target folder that source folder `sourceFolder` (with its separator)
// takes without asking: its own entry in FolderTargets, else the nearest
// ancestor's entry with the relative path below it appended. "" when none.
QString DeriveTargetFolder(Session &s, const QString &sourceFolder);

// Asks where a new source folder goes (or mirrors it under the base target
// folder chosen before). "" when the user cancelled or chose the source
// folder itself (told); KeepAdding is then cleared. A found file is named
// in the question.
QString AskNewTargetFolder(Session &s, const QString &sourceFolder, const QString &foundFile = {});

// Adds one file as an item: refuses duplicates, derives its target folder,
// applies the new-entry rules when the file was found by a scan (Found),
// appends both rows. `singleFile`: the one-file Add file(s), whose duplicate
// warning has no Cancel. Files that are not regular files are passed over.
void AddSourceItem(Session &s, const QString &path, bool singleFile);

// Whether the item can be kept in a template as it is (see
// ItemLineReadsBack). When not, the first such file of a command is named
// once (AddState::UncarriableNamed) and false is returned.
bool CarriableItem(Session &s, const QString &source, const QString &target);
