#pragma once

#include <QString>

#include <functional>
#include <vector>

class ConsolePort;
class FileSystem;
class ItemArray;
class Session;

// What corvel-sync --watch works with, set up as for a run.
struct WatchSetup
{
    Session &s;
    ConsolePort &port;
    FileSystem &fs;
    const ItemArray &items;
    std::vector<int> order; // the list's order of the items
    QString templatePath;
    QString optionsInForce;  // the lines after a report
    QString oppositeBecause; // why a newer target is left
    int verbosity = 0;
    // Tells the desktop of a run that left items out of step (status 1) or
    // stopped on an error (status 3).
    std::function<void(int status, int notInStep)> notify;
    // Starts this program again over the template (read anew); returns only
    // when that failed.
    std::function<void()> restart;
};

// One run of every item, then the items whose files change, until the
// program is asked to end; returns the exit status.
int WatchTemplate(WatchSetup &w);
