#pragma once

#include <QString>

class Session;

// Offers the files that have appeared in and between the folders of a
// template while it is built: the remaining files of each folder the walk
// leaves, its subfolders not yet listed, and the folders lying
// alphabetically between two consecutive item folders. Runs only while the
// AddNewEntry option is on and until the user cancels a question.
class Discovery
{
public:
    explicit Discovery(Session &s);

    bool active() const { return m_discovering; }
    // Before the item whose source is `itemSource` is built.
    void beforeItem(const QString &itemSource);
    // After the last item; false when the user cancelled.
    bool finish();

private:
    // Runs a scan; false (and discovery off) when it reports a cancel.
    bool keepOn(bool cancelled);
    void scanAround(const QString &current);

    Session &m_s;
    bool m_discovering;
    QString m_first;
    QString m_previous;
};
