#include "app/CommandLineWatchdog.h"

#include <atomic>
#include <csignal>
#include <iostream>
#include <iterator>
#include <unistd.h>

namespace
{
constexpr int interruptedCode = 4;
constexpr int deviceSetupErrorCode = 2;
constexpr char notActivatedText[] = "Device has not been activated correctly";

//==============================================================================
// A JACK server that dies while a device is being opened can make the framework's device code
// touch a client the JACK library has already freed. A fault there, during the set-up, ends
// the run as a failed set-up; anywhere else it keeps its default action.
enum FaultGuardState : int { guardOff, guardInSetUp, guardRunEnded };
std::atomic<int> faultGuardState { guardOff };
static_assert (std::atomic<int>::is_always_lock_free, "the fault handler needs a lock-free state");

constexpr int guardedSignals[] = { SIGSEGV, SIGBUS, SIGABRT };
struct sigaction previousFaultActions[std::size (guardedSignals)];
bool faultGuardInstalled = false;

extern "C" void handleFault (int signalNumber)
{
    // The handler has reset itself, and the signal is held until it returns: raised again, it
    // then takes its default action.
    int expected = guardInSetUp;
    if (! faultGuardState.compare_exchange_strong (expected, guardRunEnded))
    {
        std::raise (signalNumber);
        return;
    }

    static constexpr char lines[] = "ERROR: Device has not been activated correctly\n--DONE--";
    [[maybe_unused]] const auto written = ::write (STDERR_FILENO, lines, sizeof (lines) - 1);
    ::_exit (deviceSetupErrorCode);
}

void installFaultGuard()
{
    if (faultGuardInstalled)
        return;

    struct sigaction action {};
    action.sa_handler = handleFault;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESETHAND;

    for (size_t i = 0; i < std::size (guardedSignals); ++i)
        sigaction (guardedSignals[i], &action, &previousFaultActions[i]);

    faultGuardInstalled = true;
}

void removeFaultGuard()
{
    if (! faultGuardInstalled)
        return;

    for (size_t i = 0; i < std::size (guardedSignals); ++i)
        sigaction (guardedSignals[i], &previousFaultActions[i], nullptr);

    faultGuardInstalled = false;
    faultGuardState = guardOff;
}
} // namespace

CommandLineWatchdog::CommandLineWatchdog (Settings s)
    : settings (std::move (s)),
      out (settings.out != nullptr ? *settings.out : std::cout),
      err (settings.err != nullptr ? *settings.err : std::cerr)
{
    thread = std::thread ([this] { watch(); });
}

CommandLineWatchdog::~CommandLineWatchdog()
{
    {
        const std::lock_guard<std::mutex> guard (consoleLock);
        stopping = true;
    }

    wakeUp.notify_all();
    thread.join();
    removeFaultGuard();
}

void CommandLineWatchdog::printLine (const juce::String& text)
{
    const std::lock_guard<std::mutex> guard (consoleLock);
    write (out, text.toStdString() + '\n');
}

void CommandLineWatchdog::printError (const juce::String& text)
{
    const std::lock_guard<std::mutex> guard (consoleLock);
    write (err, "ERROR: " + text.toStdString() + '\n');
}

void CommandLineWatchdog::printDoneMarker()
{
    const std::lock_guard<std::mutex> guard (consoleLock);
    if (claimRunEnd())
        err << "--DONE--" << std::flush;
}

void CommandLineWatchdog::beginDeviceSetUp()
{
    const std::lock_guard<std::mutex> guard (consoleLock);
    if (runEnded)
        return;

    inDeviceSetUp = true;
    setUpStart = std::chrono::steady_clock::now();
    installFaultGuard();
    faultGuardState = guardInSetUp;
}

void CommandLineWatchdog::endDeviceSetUp()
{
    const std::lock_guard<std::mutex> guard (consoleLock);
    inDeviceSetUp = false;

    int expected = guardInSetUp;
    faultGuardState.compare_exchange_strong (expected, guardOff);
}

bool CommandLineWatchdog::claimRunEnd()
{
    // Whoever claims the end first writes the marker; the fault handler claims it without the lock.
    if (runEnded)
        return false;

    runEnded = true;
    return faultGuardState.exchange (guardRunEnded) != guardRunEnded;
}

void CommandLineWatchdog::write (std::ostream& stream, const std::string& text)
{
    if (! runEnded)
        stream << text << std::flush;
}

void CommandLineWatchdog::watch()
{
    std::unique_lock<std::mutex> guard (consoleLock);

    while (! stopping)
    {
        wakeUp.wait_for (guard, std::chrono::milliseconds (pollIntervalMs));

        // Outside the set-up the message thread serves Ctrl+C itself: the flag is left to it.
        if (stopping || runEnded || ! inDeviceSetUp)
            continue;

        if (settings.takeInterrupt != nullptr && settings.takeInterrupt())
            endRunHere ("Interrupted", interruptedCode);
        else if (std::chrono::steady_clock::now() - setUpStart > std::chrono::milliseconds (settings.setUpTimeLimitMs))
            endRunHere (notActivatedText, deviceSetupErrorCode);
    }
}

void CommandLineWatchdog::endRunHere (const char* error, int code)
{
    // The console lock is held: no line of the run is half written, and none follows.
    if (! claimRunEnd())
        return;

    err << "ERROR: " << error << "\n--DONE--" << std::flush;
    out.flush();
    settings.exitProcess (code);
}
