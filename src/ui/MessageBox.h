#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// A modal message box with the classic flags and result codes; carriage
// returns in the text become line breaks. An empty title is the program's.
int ShowMessageBox(QWidget *owner, const QString &text, int flags, const QString &title);
