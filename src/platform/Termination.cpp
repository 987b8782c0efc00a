#include "Termination.h"

#include <atomic>
#include <csignal>

namespace {

std::atomic<int> requested{0};

void onSignal(int signal)
{
    int none = 0;
    requested.compare_exchange_strong(none, signal);
}

} // namespace

void InstallTerminationHandlers(bool withInterrupt)
{
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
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
