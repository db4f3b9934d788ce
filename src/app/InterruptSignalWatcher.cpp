/*
 * Carries SIGINT from the handler to whichever thread exchanges the shared flag first: the timer,
 * which then runs the callback, or an outside caller of takeInterrupt(), in which case the
 * callback stays uncalled.
 */
#include "app/InterruptSignalWatcher.h"

#include <atomic>
#include <csignal>

namespace
{
std::atomic<bool> interruptReceived { false };
static_assert (std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

// Admits one watcher at a time, since previousAction has room for a single saved handler.
std::atomic<bool> watcherExists { false };
struct sigaction previousAction;

extern "C" void handleInterruptSignal (int)
{
    interruptReceived.store (true, std::memory_order_relaxed);
}
} // namespace

InterruptSignalWatcher::InterruptSignalWatcher (std::function<void()> onInterrupt)
    : callback (std::move (onInterrupt))
{
    if (watcherExists.exchange (true))
    {
        jassertfalse;
        return;
    }

    // Cleared before the handler goes in: a leftover interrupt is dropped, but one arriving after
    // installation is kept.
    interruptReceived.store (false);

    struct sigaction action {};
    action.sa_handler = handleInterruptSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;

    installed = (sigaction (SIGINT, &action, &previousAction) == 0);
    if (! installed)
    {
        watcherExists.store (false);
        return;
    }

    startTimer (pollIntervalMs);
}

InterruptSignalWatcher::~InterruptSignalWatcher()
{
    stopTimer();

    // A refused second watcher must leave the first one's handler and claim alone.
    if (installed)
    {
        sigaction (SIGINT, &previousAction, nullptr);
        watcherExists.store (false);
    }
}

bool InterruptSignalWatcher::takeInterrupt() noexcept
{
    // Reading and clearing in one step keeps two threads from serving the same signal.
    return interruptReceived.exchange (false);
}

bool InterruptSignalWatcher::isInterruptPending() noexcept
{
    return interruptReceived.load();
}

void InterruptSignalWatcher::timerCallback()
{
    if (! takeInterrupt())
        return;

    // Served once: the handler has reset itself, so a further Ctrl+C takes the default action.
    stopTimer();

    if (callback != nullptr)
        callback();
}
