#pragma once

// SIGTERM and SIGHUP (and, for a program run from a terminal, SIGINT) only
// note that the program is asked to end, so that a copy in flight can be
// abandoned cleanly and its temporary file removed instead of left behind.
void InstallTerminationHandlers(bool withInterrupt);
// The signal that asked the program to end, 0 when none did.
int TerminationSignal();
inline bool TerminationRequested()
{
    return TerminationSignal() != 0;
}
