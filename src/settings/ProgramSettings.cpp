/*
 * Turns the text values in the store's Settings section into the ProgramOptions flags, and lets a
 * template's own settings override them. A flag read with readFlag is false when its key is
 * absent, because TextToBoolean of an empty text is false. Some readers also write a default back
 * into the store, so the key exists afterwards. Those writes stay pending until the store is
 * synced.
 */
#include "ProgramSettings.h"

#include "SettingsStore.h"
#include "TextValues.h"

using namespace SettingsKeys;

namespace {

bool readFlag(const SettingsStore &store, const QString &key)
{
    return TextToBoolean(store.read(Settings, key));
}

// A value that is empty, whether absent or stored empty, is replaced in the store by defaultText,
// so the next read finds it there.
bool readWithDefault(SettingsStore &store, const QString &key, const QString &defaultText)
{
    QString value = store.read(Settings, key);
    if (value.isEmpty()) {
        store.write(Settings, key, defaultText);
        value = defaultText;
    }
    return TextToBoolean(value);
}

} // namespace

void LoadProgSettings(SettingsStore &store, ProgramOptions &options)
{
    options.AddNewEntry = readFlag(store, AddNewEntry);
    // Read only when AddNewEntry is on; with it off, the prompt flag stays false whatever the
    // store says.
    options.PromptIFAdd = options.AddNewEntry && readFlag(store, PromptIFAdd);
    if (store.read(Settings, MsgBoxResult).isEmpty())
        store.write(Settings, MsgBoxResult, QStringLiteral("1"));
    options.ViewPanelPath = readFlag(store, ViewPanelPath);
    options.DisableOppositeSynchro = readFlag(store, DisableOppositeSynchro);
    options.DisablePromptAttributeChange = readFlag(store, DisablePromptAttributeChange);
    options.DisablePromptOppositeSynchro = readFlag(store, DisablePromptOppositeSynchro);
    options.SortList = readFlag(store, SortList);
    // The default applies only to an absent key; a key stored with an empty value reads as false.
    options.KeepReplacedFiles = TextToBoolean(store.read(Settings, KeepReplacedFiles, QStringLiteral("True")));
    const QString allowSkip = store.read(Settings, AllowSkip);
    if (!allowSkip.isEmpty()) {
        options.AllowSkip = TextToBoolean(allowSkip);
    } else {
        options.AllowSkip = true;
        store.write(Settings, AllowSkip, QStringLiteral("True"));
    }
}

// Returns the member's address so a caller that matches a key can set that option. The comparison
// is exact, so letter case matters.
std::optional<bool> *TemplateSettings::find(const QString &key)
{
    if (key == SettingsKeys::AddNewEntry)
        return &AddNewEntry;
    if (key == SettingsKeys::PromptIFAdd)
        return &PromptIFAdd;
    if (key == SettingsKeys::SortList)
        return &SortList;
    if (key == SettingsKeys::WatchChanges)
        return &WatchChanges;
    return nullptr;
}

void ApplyTemplateSettings(ProgramOptions &options, const TemplateSettings &own)
{
    // WatchChanges is not copied, since ProgramOptions has no field for it.
    options.AddNewEntry = own.AddNewEntry.value_or(options.AddNewEntry);
    options.PromptIFAdd = own.PromptIFAdd.value_or(options.PromptIFAdd);
    options.SortList = own.SortList.value_or(options.SortList);
}

bool ReadMultiInstance(SettingsStore &store)
{
    return readWithDefault(store, MultiInstance, QStringLiteral("0"));
}

bool ReadSaveBakFile(SettingsStore &store)
{
    return readWithDefault(store, SaveBakFile, QStringLiteral("1"));
}

bool ReadSyncCopiesToDisk(const SettingsStore &store)
{
    return TextToBoolean(store.read(Settings, SyncCopiesToDisk, QStringLiteral("False")));
}

bool ReadMsgBoxResult(const SettingsStore &store)
{
    return TextToBoolean(store.read(Settings, MsgBoxResult, QStringLiteral("True")));
}
