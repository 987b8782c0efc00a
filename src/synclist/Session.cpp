#include "Session.h"

#include "platform/SyncState.h"
#include "platform/WindowPort.h"

void Session::LoadSyncState()
{
    if (!state || state->Load() || !port)
        return;
    port->MsgBox(QStringLiteral("The record of the last synchronization is not available:\r") + state->Problem()
                     + QStringLiteral("\r\rUntil it is, times alone decide; it is made anew at the next run."),
                 Msg::Exclamation, QStringLiteral("Record"));
}

void Session::EnableStart(bool flag)
{
    run.ListLoading = !flag;
    if (port)
        port->EnableStart(flag);
}
