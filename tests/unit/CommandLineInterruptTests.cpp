/*
 * Checks that InterruptSignalWatcher turns a SIGINT into one callback on the message thread, then
 * leaves the signal at its default action, and puts the earlier handler back when destroyed. The
 * test installs its own handler first, raises the signal in-process and runs the message loop so
 * that the watcher can poll.
 */
#include "app/InterruptSignalWatcher.h"

#include <gtest/gtest.h>

#include <csignal>

namespace
{
// Runs the message loop in 5 ms slices until the condition holds or the time is up. It returns
// quietly in both cases, so callers must check the outcome themselves.
void pumpUntil (const std::function<bool()>& condition, int timeoutMs = 2000)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (! condition() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

struct sigaction currentAction()
{
    struct sigaction action {};
    // A null new action makes this a pure query.
    sigaction (SIGINT, nullptr, &action);
    return action;
}

// Does nothing; its address is what the test recognises later.
void recordingHandler (int) {}

TEST (CommandLineInterrupt, CtrlCReachesTheMessageThreadOnceAndThenTakesTheDefaultAction)
{
    // Stand-in for the framework's own handler, which must come back afterwards.
    struct sigaction previous {};
    previous.sa_handler = recordingHandler;
    sigemptyset (&previous.sa_mask);
    struct sigaction saved {};
    ASSERT_EQ (sigaction (SIGINT, &previous, &saved), 0);

    {
        int calls = 0;
        bool onMessageThread = false;
        InterruptSignalWatcher watcher ([&]
        {
            ++calls;
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        });
        ASSERT_TRUE (watcher.isWatching());

        // Several polls without a signal must not call back.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (3 * InterruptSignalWatcher::pollIntervalMs);
        EXPECT_EQ (calls, 0);

        ASSERT_EQ (std::raise (SIGINT), 0);
        pumpUntil ([&] { return calls > 0; });
        EXPECT_EQ (calls, 1);
        EXPECT_TRUE (onMessageThread);

        // A second Ctrl+C must end a program that no longer serves its message loop.
        EXPECT_EQ (currentAction().sa_handler, SIG_DFL);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (3 * InterruptSignalWatcher::pollIntervalMs);
        EXPECT_EQ (calls, 1);
    }

    // The watcher's scope has ended, so its destructor has run by now.
    EXPECT_EQ (currentAction().sa_handler, &recordingHandler);
    sigaction (SIGINT, &saved, nullptr);
}
} // namespace
