#pragma once

#include "SyncLists.h"
#include "record/PairKeys.h"
#include "files/FileSystem.h"
#include "settings/ProgramSettings.h"

#include "grid/Rgb.h"

#include <QString>

#include <functional>
#include <cstdint>
#include <memory>
#include <vector>

class SettingsStore;
class SyncState;
class WindowPort;
struct PairFacts;
struct PairDecision;

// Colours of the item states and of the two lists.
struct StatusColors
{
    Rgb MissingBackColor{255, 0, 0};
    Rgb MissingForeColor{255, 255, 0};
    Rgb OlderBackColor{255, 255, 0};
    Rgb OlderForeColor{0, 0, 255};
    Rgb NewerBackColor{150, 0, 0};
    Rgb NewerForeColor{0, 255, 255};
    Rgb DiffSizeBackColor{128, 128, 0};
    Rgb DiffSizeForeColor{255, 255, 255};
    Rgb ConflictBackColor{160, 0, 160};
    Rgb ConflictForeColor{255, 255, 255};
    // Entry 0 the Source List, 1 the Target List.
    Rgb NormalBackColor[2]{{255, 255, 255}, {255, 255, 255}};
    Rgb NormalForeColor[2]{{0, 0, 0}, {0, 0, 0}};
};

// The open template.
struct DocumentState
{
    QString CurrentTemplatePath;
    bool Modified = false;
    QString LastTemplateFolder;
    // The template's own settings, saved with it.
    TemplateSettings Settings;
    // Not empty: the lists hold only part of the file at CurrentTemplatePath,
    // and this says what is missing ("nothing read from line 5 on"). That
    // file is then never written over with them unasked.
    QString Incomplete;
    // A backup that holds the whole of such a file: later saves of the
    // document leave it alone.
    QString KeptBackup;
};

// Shared by long operations and the handlers that run nested in them.
// Which side a run keeps where it must choose.
enum class KeepSide { Neither, Source, Target };

// What a synchronization run has done so far. A pause keeps it, so that
// the run resumed goes on counting and its report covers it from Start.
struct RunTally
{
    int Updated = 0, Unchanged = 0, Added = 0, NotFound = 0, Conflicts = 0;
    // Items passed over: refused, a missing disk, write protection kept.
    int Refused = 0;
    int FirstRow = 0; // the run's first row
    qint64 BytesCopied = 0;
    qint64 RunMs = 0;    // time run, pauses left out
    qint64 AskingMs = 0; // of which spent waiting for answers
};

struct RunState
{
    // How a run settles a conflict (both sides changed since the record).
    KeepSide ConflictChoice = KeepSide::Neither;
    // Keep Source / Keep Target: that side goes over the other for every
    // item of the run, whatever the times say.
    KeepSide ForcedSide = KeepSide::Neither;
    // The list commands are off (mirrors the last EnableStart).
    bool ListLoading = false;
    bool CancelRequested = false;
    bool Busy = false;
    // A synchronization run is on (also while it waits for an answer).
    bool Running = false;
    bool Closing = false;
    int ResumeRow = 0;
    // Set by Resume for the run it starts: that run carries on Paused.
    bool Resuming = false;
    RunTally Paused;
    // The code of the last open with the associated program.
    int LastShellResult = 0;
    // Told what a synchronization run did with each enabled item of its
    // range: 'K' in step, 'U' copied ('B' copied back from the target; the
    // cells tell the state now), 'N'
    // newer target left, 'M' source missing, 'I' a file paired with itself,
    // 'P' write protection kept (nothing copied), 'X' refused (a link, or
    // not a regular file, at a path it would use), 'F' the run stopped on
    // this item's failure. `reason` says why for I, P, X and F.
    std::function<void(int row, char outcome, const QString &reason)> ItemOutcome;
    // Told each enabled item's decision and the facts it was made on, before
    // the run acts on it; for a caller that explains it (none: no cost).
    std::function<void(int row, const PairFacts &facts, const PairDecision &decision)> ItemDecided;
    // Bytes the run will copy, when its caller worked them out; -1 else.
    qint64 BytesToCopy = -1;
    // Milliseconds of a monotonic clock for the run's duration; none: the
    // steady clock. Tests give a fixed one.
    std::function<qint64()> Clock;
    // How a status line names a file; none: by its name, as the window's
    // status box does.
    std::function<QString(const QString &path)> ShownPath;
    // What the last run did, since its Start, also when it was stopped.
    RunTally LastTally;
};

// The list handlers' own state.
struct ListEventState
{
    // Set while code moves the lists, so their handlers stay quiet.
    bool SuppressGridEvents = false;
    // The list a popup command acts on: "S", "T" or empty.
    QString PopupSource;
};

// Adding items.
struct AddState
{
    // An add may go on; cleared by a Cancel answer or the Cancel button.
    bool KeepAdding = false;
    // The file being added was found by a scan that offers new entries.
    bool Found = false;
    // The empty file that stands for a folder without files: made on the
    // disk only when its item is added.
    QString FolderMarker;
    // Drops and clipboard lists: duplicates are passed over without a word.
    bool SilentDuplicates = false;
    // A file whose name a template cannot keep was named in this command.
    bool UncarriableNamed = false;
    // The user answered Skip: the scan passes over the rest of SkippedFolder.
    bool SkipFolderActive = false;
    QString SkippedFolder;
    // Target folders chosen in this command, by source folder: asked once,
    // even when no file of that folder became an item.
    FolderMap ChosenTargets;
    // Set when nobody is there to ask or to show a box to (corvel-sync):
    // every file or folder passed over is told through it, one by one, with
    // why; links are passed over, a folder whose target cannot be derived
    // too, and no file is made for a folder without files.
    std::function<void(const QString &path, const QString &why)> PassedOver;

    // What one add command remembers starts afresh.
    void BeginCommand()
    {
        UncarriableNamed = false;
        ChosenTargets.Clear();
    }
};

// Split mode: the lists are full and further items go to split files.
struct SplitState
{
    bool Active = false;
    int ItemCount = 0;
    int FileIndex = 0;
    QString BasePath;
    std::unique_ptr<TextWriter> Stream;
};

// Where the log of missing sources goes: this folder (with its separator)
// and the program's base name.
struct LogPlace
{
    QString AppFolder;
    QString ProgramName = QStringLiteral("corvel");
};

// The state of the main window without the window: the two lists with
// their sets, the open document, the option flags and the flags that long
// operations and event handlers share, grouped by who owns them. The window
// owns one; tests and the command-line tool make their own.
class Session
{
public:
    Session(FileSystem &fs, SettingsStore &store, int capacity = MaxGridRows)
        : fs(fs), store(store), lists(capacity)
    {
    }

    FileSystem &fs;
    SettingsStore &store;
    // The window (or its stand-in) that answers prompts and shows progress.
    WindowPort *port = nullptr;
    // The record of the last synchronized state; none: times alone decide.
    SyncState *state = nullptr;
    SyncLists lists;
    ProgramOptions options;
    StatusColors colors;

    DocumentState document;
    RunState run;
    ListEventState events;
    AddState add;
    SplitState split;
    LogPlace log;

    // The list commands on or off for a long operation.
    void EnableStart(bool flag);
    // Called as the list commands come back on: the rows may have changed.
    std::function<void()> AfterListsChange;
    // Reads the record of the last synchronized state, once per run or open;
    // says once when it is not available, or gone since the last time.
    void LoadSyncState();
    // The same for these pairs only.
    void LoadSyncState(PairKeys keys);
    // Says once that the record could not be written (a run's end).
    void SyncStateLost();

private:
    void sayLoaded(bool loaded);
    void sayNotAvailable();
    // A problem of the record no run can get past, once told.
    QString m_lastingProblemTold;
};
