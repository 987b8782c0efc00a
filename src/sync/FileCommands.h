#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

class Session;
class ShellService;

// Commands on the files behind the selected item: information boxes, open
// with the associated program, open the folder, delete to the trash.

// Texts of the information boxes.
QString SizeText(qint64 bytes, const QLocale &locale = QLocale());         // 1,200,000
QString TwoDecimalsText(double value, const QLocale &locale = QLocale());  // 1,234.50
// The locale's short date and its time with seconds (no time zone).
QString GeneralDateText(const QDateTime &time, const QLocale &locale = QLocale());
// "Archive-ReadOnly-System-Hidden-Directory" for the bits set, "Normal" for none.
QString AttributeWords(int attributes);
QString FreeSpaceText(const QString &drive, qint64 bytes, const QLocale &locale = QLocale());

// The path of an item's file in one list (0 Source List, 1 Target List).
QString ItemFilePath(const Session &s, int list, int row);

void ShowFileSize(Session &s);
void ShowFileDate(Session &s);
void ShowFileAttributes(Session &s);
void ShowFreeSpace(Session &s);

// Opens `path` with its associated program; "" on success, else the
// failure's text. Keeps the code in LastShellResult.
QString ShellOpen(Session &s, ShellService &shell, const QString &path);
// Execute File (opens the item's file) or Open Folder (its folder).
void OpenItemFile(Session &s, ShellService &shell, bool openFolder);

// Delete File(s) of the popup menu: the selected items' files of one list
// go to the trash after asking; their rows are refreshed.
void DeleteFilesCommand(Session &s);
// Rows first..last (last -1: first alone) of the list named by PopupSource.
void DeleteFiles(Session &s, int first, int last);
