#pragma once

#include <QString>

class Session;

// The open template as a document: open, save, save as, new, close, and
// the unsaved-changes prompt that guards them.

// The answer of CheckSaved when no prompt was needed.
inline constexpr int NoPromptNeeded = 0;

// Opens a template into the lists; true when it was opened.
bool OpenTemplateFile(Session &s, const QString &path);
// Asks to save unsaved changes: Msg::Yes, Msg::No or Msg::Cancel, or
// NoPromptNeeded. A Yes whose save did not happen comes back as Cancel.
int CheckSaved(Session &s, const QString &title);
// Saves the lists; true when the template was written.
bool SaveTemplate(Session &s, bool asNew);
QString AskTemplateFileName(Session &s);
bool CloseTemplate(Session &s, const QString &title);
void ChooseAndOpenTemplate(Session &s);
void NewTemplate(Session &s);
void BeginTemplateLoad(Session &s);
void EndTemplateLoad(Session &s);
// The caption for a template path ("" for none), also the progress line's
// title; it tells when the lists hold only part of the file.
void SetDocumentCaption(Session &s, const QString &path);
// Keeps an option (a key of the Settings section) the user changed, already
// in force: in the open template when the template sets that option itself
// (the template is then modified), else in the settings store.
void KeepOption(Session &s, const QString &key, bool on);
// Watch for changes belongs to the open template alone: kept in its own
// settings (the template is then modified), never in the settings store.
void KeepWatchChanges(Session &s, bool on);
