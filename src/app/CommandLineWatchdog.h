#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <thread>

/** The console of a command-line run, and a thread that ends the run when its device set-up
    hangs.

    Opening a device can block inside the driver for ever (a JACK server that froze), and the
    message thread then serves neither its timers nor Ctrl+C. While the set-up is marked, the
    watchdog's own thread ends the run when Ctrl+C arrives or when the set-up has taken longer
    than its limit: it prints the error and the end marker and ends the process, touching none
    of the objects the message thread may be blocked in. A fatal signal during the set-up (a
    driver library that fails when its server dies under it) ends the run the same way, as a
    set-up that failed. The set-up writes no file, so nothing can be cut in the middle.

    Every console write of the run goes through here, so that the watchdog's lines never cut
    into the run's own and the end marker is written once, by whoever ends the run; after it,
    nothing more is written. */
class CommandLineWatchdog final
{
public:
    struct Settings
    {
        int setUpTimeLimitMs = defaultSetUpTimeLimitMs;
        /** True once for each Ctrl+C that is still to be served; asked on the watchdog's thread. */
        std::function<bool()> takeInterrupt;
        /** Ends the process with the code; the watchdog holds the console while it runs. */
        std::function<void (int)> exitProcess = [] (int code) { std::_Exit (code); };
        std::ostream* out = nullptr;   // standard output when null
        std::ostream* err = nullptr;   // standard error when null
    };

    explicit CommandLineWatchdog (Settings settings);
    ~CommandLineWatchdog();

    /** The text and a line feed, on standard output. */
    void printLine (const juce::String& text);
    /** "ERROR: ", the text and a line feed, on standard error. */
    void printError (const juce::String& text);
    /** Ends the run: "--DONE--" without a line feed, on standard error. */
    void printDoneMarker();

    /** The message thread is about to open or set up devices, which may block. */
    void beginDeviceSetUp();
    /** The set-up is over (the test is scheduled); from now on the message thread ends the run. */
    void endDeviceSetUp();

    static constexpr int defaultSetUpTimeLimitMs = 6000;
    static constexpr int pollIntervalMs = 20;

private:
    void watch();
    void endRunHere (const char* error, int code);
    bool claimRunEnd();
    void write (std::ostream& stream, const std::string& text);

    Settings settings;
    std::ostream& out;
    std::ostream& err;

    std::mutex consoleLock;   // guards the streams and every member below
    std::condition_variable wakeUp;
    bool runEnded = false;
    bool inDeviceSetUp = false;
    bool stopping = false;
    std::chrono::steady_clock::time_point setUpStart;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CommandLineWatchdog)
};
