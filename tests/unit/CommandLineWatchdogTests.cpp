#include "app/CommandLineWatchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <future>
#include <memory>
#include <sstream>

namespace
{
constexpr int shortLimitMs = 100;

/** A watchdog writing into strings; its process exit only records the code. */
struct WatchdogRig
{
    explicit WatchdogRig (int limitMs = shortLimitMs)
    {
        CommandLineWatchdog::Settings settings;
        settings.setUpTimeLimitMs = limitMs;
        settings.takeInterrupt = [this] { ++interruptQuestions; return pendingInterrupt.exchange (false); };
        settings.exitProcess = [this] (int code) { exited.set_value (code); };
        settings.out = &out;
        settings.err = &err;
        watchdog = std::make_unique<CommandLineWatchdog> (std::move (settings));
    }

    /** The code the watchdog ended the run with, or -1 when it did not within the time. */
    int waitForExit (int timeoutMs = 20000)
    {
        auto result = exited.get_future();
        return result.wait_for (std::chrono::milliseconds (timeoutMs)) == std::future_status::ready ? result.get() : -1;
    }

    /** The streams, read once the watchdog's thread has gone. */
    std::pair<std::string, std::string> finish()
    {
        watchdog.reset();
        return { out.str(), err.str() };
    }

    std::ostringstream out, err;
    std::atomic<bool> pendingInterrupt { false };
    std::atomic<int> interruptQuestions { 0 };
    std::promise<int> exited;
    std::unique_ptr<CommandLineWatchdog> watchdog;
};

TEST (CommandLineWatchdog, EndsAStuckSetUpOnCtrlCOrAfterItsLimit)
{
    {
        WatchdogRig rig (60000);
        rig.watchdog->printLine ({});
        rig.watchdog->beginDeviceSetUp();
        rig.watchdog->printError ("Device setup failed. Busy (will re-attempt)");
        rig.pendingInterrupt = true;
        EXPECT_EQ (rig.waitForExit(), 4);

        // The run has ended: whatever the message thread still prints is dropped.
        rig.watchdog->printError ("Device has not been activated correctly");
        rig.watchdog->printDoneMarker();
        EXPECT_EQ (rig.finish(), std::make_pair (std::string ("\n"),
                                                 std::string ("ERROR: Device setup failed. Busy (will re-attempt)\n"
                                                              "ERROR: Interrupted\n--DONE--")));
    }

    {
        WatchdogRig rig;
        rig.watchdog->beginDeviceSetUp();
        EXPECT_EQ (rig.waitForExit(), 2);
        EXPECT_EQ (rig.finish().second, "ERROR: Device has not been activated correctly\n--DONE--");
    }
}

TEST (CommandLineWatchdog, LeavesTheRunAloneOutsideTheSetUp)
{
    // Before the set-up, after it and after the run's own end the message thread serves
    // Ctrl+C, and a long wait or test is no hang.
    for (const auto phase : { "before", "after", "ended" })
    {
        SCOPED_TRACE (phase);
        WatchdogRig rig;

        if (juce::String (phase) != "before")
        {
            rig.watchdog->beginDeviceSetUp();
            if (juce::String (phase) == "after")
                rig.watchdog->endDeviceSetUp();
            else
                rig.watchdog->printDoneMarker();
        }

        rig.pendingInterrupt = true;
        EXPECT_EQ (rig.waitForExit (5 * shortLimitMs), -1);
        EXPECT_TRUE (rig.pendingInterrupt.load());
        EXPECT_EQ (rig.interruptQuestions.load(), 0);

        // The end marker is written once, by whoever ends the run.
        rig.watchdog->printDoneMarker();
        EXPECT_EQ (rig.finish().second, "--DONE--");
    }
}

//==============================================================================
// A fault inside the framework's device code during the set-up must not end the process with a
// crash; outside the set-up it is a crash as before. Run in a child process each.
TEST (CommandLineWatchdogDeathTest, AFaultDuringTheSetUpEndsTheRunAsAFailedSetUp)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    for (const auto faultSignal : { SIGSEGV, SIGBUS, SIGABRT })
    {
        EXPECT_EXIT ({
                         CommandLineWatchdog watchdog ({});
                         watchdog.beginDeviceSetUp();
                         std::raise (faultSignal);
                     },
                     ::testing::ExitedWithCode (2), "^ERROR: Device has not been activated correctly\n--DONE--$");
    }

    // After the set-up, and after the run has ended, a fault is a crash as before.
    using Leave = void (*) (CommandLineWatchdog&);
    const std::pair<Leave, const char*> leavings[] = {
        { [] (CommandLineWatchdog& watchdog) { watchdog.endDeviceSetUp(); }, "^$" },
        { [] (CommandLineWatchdog& watchdog) { watchdog.printDoneMarker(); }, "^--DONE--$" },
    };

    for (const auto& [leave, errorOutput] : leavings)
    {
        EXPECT_EXIT ({
                         CommandLineWatchdog watchdog ({});
                         watchdog.beginDeviceSetUp();
                         leave (watchdog);
                         std::raise (SIGSEGV);
                     },
                     ::testing::KilledBySignal (SIGSEGV), errorOutput);
    }
}
} // namespace
