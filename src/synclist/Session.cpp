/*
 * Loads the record of the last synchronization through SyncState, tells the user through the port
 * when it cannot be used, and switches the list commands. Both LoadSyncState overloads pass their
 * result to sayLoaded, which first shows any notice the state holds and then, on failure,
 * sayNotAvailable. A passing problem is told every time; a lasting one only when its text differs
 * from the last one told, kept in m_lastingProblemTold. Without a port nothing is shown; without a
 * state nothing is loaded.
 */
#include "Session.h"

#include "record/SyncState.h"
#include "platform/WindowPort.h"

void Session::sayNotAvailable()
{
    if (!port)
        return;
    if (!state->ProblemLasts()) {
        port->MsgBox(QStringLiteral("The record of the last synchronization is not available:\r") + state->Problem()
                         + QStringLiteral("\r\rUntil it is, times alone decide; it is made anew at the next run."),
                     Msg::Exclamation, QStringLiteral("Record"));
        return;
    }
    // No later run could make it either: said once, with what is in the way.
    if (m_lastingProblemTold == state->Problem())
        return;
    m_lastingProblemTold = state->Problem();
    port->MsgBox(QStringLiteral("The record of the last synchronization cannot be made:\r") + state->Problem()
                     + QStringLiteral("\r\rUntil that is moved out of the way, times alone decide."),
                 Msg::Exclamation, QStringLiteral("Record"));
}

void Session::LoadSyncState()
{
    // With no state nothing is read and nothing is said.
    if (state)
        sayLoaded(state->Load());
}

void Session::LoadSyncState(PairKeys keys)
{
    if (state)
        sayLoaded(state->LoadOnly(std::move(keys)));
}

// Before any pair is decided by its times alone.
void Session::sayLoaded(bool loaded)
{
    const QString notice = state->TakeNotice();
    if (port && !notice.isEmpty())
        port->MsgBox(notice, Msg::Exclamation, QStringLiteral("Record"));
    if (!loaded)
        sayNotAvailable();
}

void Session::SyncStateLost()
{
    // Only a record that the state says is no longer available is reported.
    if (state && !state->Available())
        sayNotAvailable();
}

void Session::EnableStart(bool flag)
{
    // ListLoading is the reverse of the flag, so the list passes can tell a long operation is on.
    run.ListLoading = !flag;
    if (port)
        port->EnableStart(flag);
    // The callback runs only as the commands come back on, never as they go off.
    if (flag && AfterListsChange)
        AfterListsChange();
}
