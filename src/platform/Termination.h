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
// Sleeps until `fd` has something to read, `timeoutMs` has passed (-1: no
// limit) or the program is asked to end; a signal that came just before
// the sleep also ends it. True when `fd` is readable.
bool WaitReadable(int fd, long long timeoutMs);
