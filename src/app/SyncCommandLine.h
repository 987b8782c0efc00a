#pragma once

#include <QString>
#include <QStringList>

// What the command line of corvel-sync asks for.
struct SyncOptions
{
    enum class Opposite { Stored, Skip, CopyBack, Overwrite };
    enum class Progress { Auto, On, Off };

    bool help = false;
    bool version = false;
    bool check = false;
    bool explain = false; // --check: the reason of each item too
    bool dryRun = false;
    int verbosity = 0; // -1 quiet, 0 actions, 1 every item
    bool unprotect = false;
    bool fsync = false;
    bool notify = false;
    bool watch = false;
    Opposite opposite = Opposite::Stored;
    QString oppositeText; // the value as given
    Progress progress = Progress::Auto;
    enum class Conflicts { Skip, Source, Target };
    Conflicts conflicts = Conflicts::Skip;
    enum class KeepReplaced { Stored, Trash, Off };
    KeepReplaced keepReplaced = KeepReplaced::Stored;
    int firstRow = 1;
    int lastRow = -1; // -1: the last row
    QString templatePath;

    // Making a template and keeping it current.
    bool newTemplate = false; // --new: write TEMPLATE from the folders
    bool force = false;       // --new may replace an existing template
    QStringList folders;      // --new: source, target, source, target, ...
    enum class AddNew { Stored, On, Off };
    AddNew addNew = AddNew::Stored;
};

// Parses the arguments (without the program name) the GNU way: long
// options as --name=value or --name value, short ones alone or bundled,
// options anywhere, "--" ends them. Returns the usage error, empty when none.
QString ParseSyncArguments(const QStringList &args, SyncOptions &options);
// The option part of --help, from the same table as the parser.
QString SyncOptionsHelp();
