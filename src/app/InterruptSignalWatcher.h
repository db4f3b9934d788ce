#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** Turns Ctrl+C (SIGINT) into a call on the message thread.

    The signal handler only sets an atomic flag, which a timer on the message thread polls. The
    handler resets itself when it runs, so a second Ctrl+C ends a program that no longer gets
    round to its message loop. One watcher at a time; the previous handling comes back when it
    goes. */
class InterruptSignalWatcher final : private juce::Timer
{
public:
    explicit InterruptSignalWatcher (std::function<void()> onInterrupt);
    ~InterruptSignalWatcher() override;

    /** True when the handler is installed. */
    bool isWatching() const noexcept { return installed; }

    /** Takes a Ctrl+C that has not been served yet, from any thread: true once per signal.
        For a thread that serves it while the message thread cannot. */
    static bool takeInterrupt() noexcept;

    /** True while a Ctrl+C waits to be served, without taking it: for work that should stop
        early and leave the serving to the message thread. */
    static bool isInterruptPending() noexcept;

    static constexpr int pollIntervalMs = 20;

private:
    void timerCallback() override;

    std::function<void()> callback;
    bool installed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InterruptSignalWatcher)
};
