#pragma once

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

class ItemArray;
class Session;

// A pair of paths: source, target.
using PathPair = std::pair<QString, QString>;

// Fills the lists with every regular file below each source folder of
// `folders` (source, target, source, target, ...), paired with the same
// place below its target folder, as Add directory does with a target set
// and nobody to ask (s.add.PassedOver tells what is passed over). False
// when a source folder is not a folder (told).
bool CollectFolderItems(Session &s, const QStringList &folders);

// The items of the lists in their order, into `items`.
void ItemsFromLists(const Session &s, ItemArray &items);

// Reads the template at `path` into the lists and adds the files that have
// appeared among its folders, as the window's open does with AddNewEntry
// on, nobody asked; `added` gets the new items. With `save`, a template that
// gained items is saved as the window saves it (its backup first, its own
// settings kept). False when the template could not be read or saved (told).
bool AddNewEntries(Session &s, const QString &path, bool save, std::vector<PathPair> &added);
