#pragma once

#include <QString>

#include <optional>

class SettingsStore;

// The application title: window captions, message titles and the name of
// the settings store.
inline const QString AppTitle = QStringLiteral("Corvel");

// Section and key names of the settings store.
namespace SettingsKeys {
inline const QString Settings = QStringLiteral("Settings");
inline const QString DynData = QStringLiteral("DynData");
inline const QString MainWindowSection = QStringLiteral("Main Window");
inline const QString PanelWindow = QStringLiteral("Panel Window");
inline const QString SourceList = QStringLiteral("Source List");
inline const QString TargetList = QStringLiteral("Target List");
inline const QString Installed = QStringLiteral("Installed");

// Settings
inline const QString MultiInstance = QStringLiteral("MultiInstance");
inline const QString SaveBakFile = QStringLiteral("SaveBakFile");
inline const QString AddNewEntry = QStringLiteral("AddNewEntry");
inline const QString PromptIFAdd = QStringLiteral("PromptIFAdd");
inline const QString MsgBoxResult = QStringLiteral("MsgBoxResult");
inline const QString ViewPanelPath = QStringLiteral("ViewPanelPath");
inline const QString DisableOppositeSynchro = QStringLiteral("DisableOppositeSynchro");
inline const QString DisablePromptAttributeChange = QStringLiteral("DisablePromptAttributeChange");
inline const QString DisablePromptOppositeSynchro = QStringLiteral("DisablePromptOppositeSynchro");
inline const QString SortList = QStringLiteral("SortList");
inline const QString AllowSkip = QStringLiteral("AllowSkip");
inline const QString AutoScrollLoading = QStringLiteral("AutoScrollLoading");
inline const QString SyncCopiesToDisk = QStringLiteral("SyncCopiesToDisk");
inline const QString KeepReplacedFiles = QStringLiteral("KeepReplacedFiles");
inline const QString MissingBackColor = QStringLiteral("MissingBackColor");
inline const QString MissingForeColor = QStringLiteral("MissingForeColor");
inline const QString OlderBackColor = QStringLiteral("OlderBackColor");
inline const QString OlderForeColor = QStringLiteral("OlderForeColor");
inline const QString NewerBackColor = QStringLiteral("NewerBackColor");
inline const QString NewerForeColor = QStringLiteral("NewerForeColor");
inline const QString DiffSizeBackColor = QStringLiteral("DiffSizeBackColor");
inline const QString DiffSizeForeColor = QStringLiteral("DiffSizeForeColor");
inline const QString ConflictBackColor = QStringLiteral("ConflictBackColor");
inline const QString ConflictForeColor = QStringLiteral("ConflictForeColor");
inline const QString NormalBackColorSource = QStringLiteral("NormalBackColorSource");
inline const QString NormalForeColorSource = QStringLiteral("NormalForeColorSource");
inline const QString NormalBackColorTarget = QStringLiteral("NormalBackColorTarget");
inline const QString NormalForeColorTarget = QStringLiteral("NormalForeColorTarget");
inline const QString PanelBackground = QStringLiteral("PanelBackground");
inline const QString PanelForecolor = QStringLiteral("PanelForecolor");
inline const QString PanelFontName = QStringLiteral("PanelFontName");
inline const QString PanelFontSize = QStringLiteral("PanelFontSize");
inline const QString PanelFontBold = QStringLiteral("PanelFontBold");
inline const QString PanelFontItalic = QStringLiteral("PanelFontItalic");
inline const QString HideSourceFileCol = QStringLiteral("HideSourceFileCol");
inline const QString HideSourceDateCol = QStringLiteral("HideSourceDateCol");
inline const QString HideTargetFileCol = QStringLiteral("HideTargetFileCol");
inline const QString HideTargetDateCol = QStringLiteral("HideTargetDateCol");
// A template's own: the window keeps its pairs in step as they change.
inline const QString WatchChanges = QStringLiteral("WatchChanges");

// DynData
inline const QString Velcor = QStringLiteral("Velcor");
inline const QString NewVelcor = QStringLiteral("NewVelcor");

// Main Window and Panel Window
inline const QString Left = QStringLiteral("Left");
inline const QString Top = QStringLiteral("Top");
inline const QString Height = QStringLiteral("Height");
inline const QString Width = QStringLiteral("Width");
inline const QString WindowState = QStringLiteral("WindowState");

// Source List and Target List
inline const QString PathWidePerc = QStringLiteral("PathWidePerc");
inline const QString FileWidePerc = QStringLiteral("FileWidePerc");
inline const QString DateWidePerc = QStringLiteral("DateWidePerc");
} // namespace SettingsKeys

// The option flags, named after their settings keys.
struct ProgramOptions
{
    bool AddNewEntry = false;
    bool PromptIFAdd = false;
    bool SortList = false;
    bool AllowSkip = true;
    bool DisableOppositeSynchro = false;
    bool DisablePromptOppositeSynchro = false;
    bool DisablePromptAttributeChange = false;
    bool ViewPanelPath = false;
    bool AutoScrollLoading = false;
    bool MultiInstance = false;
    bool SaveBakFile = true;
    // A file a copy replaces goes to the trash first.
    bool KeepReplacedFiles = true;
};

// The options a template sets in its own [Settings] section: they hold for
// that template only, over the program's stored options. Unset: the
// template leaves the option to the program.
struct TemplateSettings
{
    std::optional<bool> AddNewEntry;
    std::optional<bool> PromptIFAdd;
    std::optional<bool> SortList;
    // Only a template has it: the program has no such option of its own.
    std::optional<bool> WatchChanges;

    bool empty() const { return !AddNewEntry && !PromptIFAdd && !SortList && !WatchChanges; }
    // The entry of one of the four keys, null for any other key.
    std::optional<bool> *find(const QString &key);
};

// The options in force while a template is open: its own settings over the
// program's.
void ApplyTemplateSettings(ProgramOptions &options, const TemplateSettings &own);

// Reads the option flags; writes the defaults of MsgBoxResult and AllowSkip
// when they are absent.
void LoadProgSettings(SettingsStore &store, ProgramOptions &options);

// Start-up reads of MultiInstance and SaveBakFile: an empty value is
// replaced by its default ("0", "1") in the store before it is read.
bool ReadMultiInstance(SettingsStore &store);
bool ReadSaveBakFile(SettingsStore &store);

// Whether a synchronization run ends with its result message box.
bool ReadMsgBoxResult(const SettingsStore &store);
// Whether every copy is synced to the disk before it replaces its target
// (off unless the store says so).
bool ReadSyncCopiesToDisk(const SettingsStore &store);
