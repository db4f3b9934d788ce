#pragma once

#include "app/CommandLineOptions.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

/** The command line's device set-up after its options have been read: up to three attempts at
    the requested set-up, the buffer-size and sample-rate listings, the control panel, and the
    checks of the device as it was finally set up. Runs on the message thread. */
class CommandLineDeviceSetup
{
public:
    /** Where the set-up writes: informational lines, and errors with their return codes. */
    struct Console
    {
        std::function<void (const juce::String&)> printLine;
        std::function<void (const juce::String&, int)> printError;
    };

    /** How the run goes on. */
    enum class Next
    {
        endRun,                  // done or failed: end the run now
        endRunAfterZeroDelay,    // failed a channel check: end the run on a later turn
        startTest                // the device is ready for the test
    };

    static constexpr int maxAttempts = 3;

    static Next apply (juce::AudioDeviceManager& manager, const CommandLineOptions::TestOptions& options,
                       const Console& console);

private:
    CommandLineDeviceSetup() = delete;
};
