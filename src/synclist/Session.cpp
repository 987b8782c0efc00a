#include "Session.h"

#include "record/SyncState.h"
#include "platform/WindowPort.h"

namespace {

void sayNotAvailable(WindowPort &port, const SyncState &state)
{
    port.MsgBox(QStringLiteral("The record of the last synchronization is not available:\r") + state.Problem()
                     + QStringLiteral("\r\rUntil it is, times alone decide; it is made anew at the next run."),
                 Msg::Exclamation, QStringLiteral("Record"));
}

} // namespace

void Session::LoadSyncState()
{
    if (state && !state->Load() && port)
        sayNotAvailable(*port, *state);
}

void Session::LoadSyncState(std::vector<uint64_t> keys)
{
    if (state && !state->LoadOnly(std::move(keys)) && port)
        sayNotAvailable(*port, *state);
}

void Session::SyncStateLost()
{
    if (state && !state->Available() && port)
        sayNotAvailable(*port, *state);
}

void Session::EnableStart(bool flag)
{
    run.ListLoading = !flag;
    if (port)
        port->EnableStart(flag);
}
