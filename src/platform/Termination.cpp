/*
 * Records the first ending signal in an atomic, and lets a caller sleep on a descriptor without
 * missing one. WaitReadable blocks the three signals, checks the flag, then lets ppoll unblock
 * them only for the sleep.
 */
#include "Termination.h"

#include <atomic>
#include <csignal>
#include <ctime>
#include <poll.h>

namespace {

std::atomic<int> requested{0};

void onSignal(int signal)
{
    int none = 0;
    // Only replaces 0, so the first signal asked stays even if another follows.
    requested.compare_exchange_strong(none, signal);
}

} // namespace

void InstallTerminationHandlers(bool withInterrupt)
{
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    if (withInterrupt)
        sigaction(SIGINT, &action, nullptr);
}

int TerminationSignal()
{
    return requested.load();
}

bool WaitReadable(int fd, long long timeoutMs)
{
    // The signals are held back until ppoll lets them in, so that none
    // falls between the check and the sleep.
    sigset_t ending, before;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGHUP);
    sigaddset(&ending, SIGINT);
    sigprocmask(SIG_BLOCK, &ending, &before);
    bool readable = false;
    if (!TerminationRequested()) {
        struct pollfd p {fd, POLLIN, 0};
        struct timespec limit {};
        if (timeoutMs >= 0) {
            // For example, 1500 ms gives 1 s and 500000000 ns.
            limit.tv_sec = time_t(timeoutMs / 1000);
            limit.tv_nsec = long(timeoutMs % 1000) * 1000000L;
        }
        // A negative fd passes no descriptors, so ppoll only sleeps until the limit or a signal.
        readable = ::ppoll(&p, fd >= 0 ? 1 : 0, timeoutMs >= 0 ? &limit : nullptr, &before) > 0
            && (p.revents & POLLIN);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return readable;
}
