#pragma once

class Session;

// The run controls and range commands.
void StartClick(Session &s);
// `popup`: the command came from a list's popup menu (PopupSource decides);
// otherwise the focused list decides.
void SynchronizeOnlyThis(Session &s, bool popup);
void SynchronizeThisToLast(Session &s, bool popup);
void SynchronizeSelected(Session &s, bool popup);
