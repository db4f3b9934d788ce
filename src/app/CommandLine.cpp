// The command-line mode of VemloUtilityApplication: options, help, listings and the console.
#include "app/VemloUtilityApplication.h"

#include "app/CommandLineDeviceSetup.h"
#include "app/CommandLineOptions.h"
#include "app/CommandLineReport.h"
#include "app/DeviceTypeOrder.h"
#include "app/OutputFileWriter.h"
#include "measurement/LogTableData.h"

#include <jack/jack.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

namespace
{
// Return codes this file sets itself; a test's own outcome brings its code from
// CommandLineReport::getOutcome. A run in which nothing calls printError ends with the framework's
// default of 0.
constexpr int unrecognisedCommandCode = 1;
constexpr int outputFileErrorCode = 1;
constexpr int deviceSetupErrorCode = 2;
constexpr int interruptedCode = 4;

// Closing a device whose server has frozen can block for ever; by the time the run has ended
// its output is complete, so the process then ends without waiting for the close.
constexpr int shutdownGraceMs = 1500;

// printHelp sends each entry through printLine, which ends the line, so a \n inside an entry
// leaves a blank line there.
const char* const helpLines[] = {
    "\n-----------------+-----+---------------------------------------------------------",
    " Command         | Alt | Description ",
    "-----------------+-----+---------------------------------------------------------",
    " --version       | -v  | Display current application version.                (1)",
    " --listdevices   | -ld | List available audio devices by device type. Any other ",
    "                 |     | commands will be ignored if this is specified.      (1)",
    "-----------------+-----+---------------------------------------------------------",
    " --type          | -t  | Set audio device type (ASIO, CoreAudio, DirectSound, ",
    "                 |     | Windows Audio, etc).",
    " --device        | -d  | Set input audio device by name. Will also be used for ",
    "                 |     | output device if output device is not supplied.",
    " --deviceout     | -do | Set output audio device by name. Input device will be",
    "                 |     | used if this is not supplied.",
    "-----------------+-----+---------------------------------------------------------",
    " --listrates     | -lr | List available sample rates for specified device.   (2)",
    " --listbuffers   | -lb | List available buffer sizes for specified device.   (2)",
    " --controlpanel  | -cp | Attempt to open control panel for specified device. (2)",
    "-----------------+-----+---------------------------------------------------------",
    " --extended      | -e  | Set extended mode (5 second test)",
    " --multiple      | -m  | Enable multiple row mode (result per input channel)",
    " --rate          | -r  | Set sample rate in Hz (e.g. 48000).",
    " --ratekhz       | -rk | Set sample rate in kHz (e.g. 48).",
    " --buffer        | -b  | Set buffer size in samples (e.g. 256).",
    " --inputs        | -i  | Select inputs using decimal coded bitmask.          (3)",
    " --outputs       | -o  | Select outputs using decimal coded bitmask.         (3)",
    " --inputsbinary  | -ib | Select inputs using binary coded bitmask.           (3)",
    " --outputsbinary | -ob | Select outputs using binary integer bitmask.        (3)",
    " --inputindex    | -ii | Select single input channel by 1-based index.       (4)",
    " --outputindex   | -oi | Select single output channel by 1-based index.      (4)",
    " --format        | -f  | Specify output format: simple, csv, csvwithheader, ",
    "                 |     | xml, json.",
    " --outputpath    | -op | Write measurement output to a file path.",
    " --wait          | -w  | Set wait time between launch and test (msec)        (5)",
    "-----------------+-----+---------------------------------------------------------",
    "\n(1) These commands can only be used separately, and no test will be performed.",
    "\n(2) Any of these commands can run together, but no test will be performed.",
    "\n(3) Integer bitmasks have first channel at bit 0, second channel at bit 1 etc.",
    "    A decimal value of 1 means only the first channel is selected. A value of",
    "    4 means only the third channel is selected. A value of 3 means the first",
    "    and second channel are both selected.",
    "\n(4) Select a single channel using a decimal number (counting from 1).",
    "    E.g. -oi 2 selects the 2nd output channel.",
    "\n(5) Delaying the start of the test gives time for the device driver to respond",
    "    after setting the requested parameters. This is important for some device",
    "    types. The default value of 2500 msec is chosen for high reliability.",
    "\nReturn codes:\n",
    " 0 - OK",
    " 1 - Command unrecognised",
    " 2 - Unable to initialise device",
    " 3 - Unable to detect signal",
    " 4 - Invalid measurement\n",
};

/** libjack prints to standard error when no server runs; the console carries only our lines.
    The framework loads the same library, so this silences its calls too. */
void silenceJackMessages()
{
    // The lambdas capture nothing, so they convert to the plain function pointers the C library
    // takes. Both settings hold for the whole process, which is why one call is enough.
    jack_set_error_function ([] (const char*) {});
    jack_set_info_function ([] (const char*) {});
}

// Starts a detached thread that ends the process with the given code after 1500 ms. In a normal
// shutdown the process is gone before that and the thread with it. The code is captured by value
// because the caller's frame no longer exists when the thread wakes.
void exitIfShutdownHangs (int code)
{
    std::thread ([code]
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (shutdownGraceMs));
        // _Exit runs no destructors or exit handlers, which could block on the same frozen device.
        // Nor is it bound to flush streams, so all output has to be written and flushed before the
        // countdown starts.
        std::_Exit (code);
    }).detach();
}
} // namespace

//==============================================================================
void VemloUtilityApplication::beginCommandLineMode()
{
    // This method has to run before processCommandLine, which uses the watchdog without a null
    // check and may open a device that makes libjack print.
    silenceJackMessages();

    // The framework's own handler would quit with code 0, as if the run had succeeded.
    interruptWatcher = std::make_unique<InterruptSignalWatcher> ([this] { handleInterrupt(); });

    CommandLineWatchdog::Settings settings;
    // Gives the watchdog its own way to take a pending interrupt, one that does not go through
    // handleInterrupt.
    settings.takeInterrupt = [] { return InterruptSignalWatcher::takeInterrupt(); };
    watchdog = std::make_unique<CommandLineWatchdog> (std::move (settings));
}

// Ends the run early with code 4. What happens depends on how far the run has come: after its end
// nothing, before its start the opening blank line is printed first, and in between it is simply
// cut short.
void VemloUtilityApplication::handleInterrupt()
{
    // A second pass would print another done marker and replace the return code that was already
    // settled.
    if (commandLineRunEnded)
        return;

    if (! commandLineRunStarted)
    {
        // processCommandLine opens its output with a blank line, and here the interrupt came
        // before it. Printing the line now makes the output start the same way; processCommandLine
        // then returns at once because the run has ended.
        commandLineRunStarted = true;
        printLine ({});
    }

    // From here on a change in the tester no longer reaches this object, so a test that is still
    // running cannot report after the interruption.
    sweepTester.removeChangeListener (this);
    // Must come before endRun, which reads the return code that printError sets.
    printError ("Interrupted", interruptedCode);
    endRun();
}

//==============================================================================
bool VemloUtilityApplication::hasOption (const juce::StringArray& names)
{
    // Asking has a side effect: a match marks the command line as recognised. With "--type" as the
    // sole option, this is what lets the run pass the check in processCommandLine.
    if (! CommandLineOptions::hasOption (arguments, names))
        return false;

    commandRecognised = true;
    return true;
}

// Reads the value and leaves commandRecognised alone, so pair it with hasOption where the option
// should count as a command.
juce::String VemloUtilityApplication::getOptionValue (const juce::StringArray& names) const
{
    return CommandLineOptions::getOptionValue (arguments, names);
}

// A start that met another instance prints without a watchdog: it never reaches a device.
void VemloUtilityApplication::printLine (const juce::String& text)
{
    if (watchdog != nullptr)
        watchdog->printLine (text);
    else
        std::cout << text.toStdString() << '\n' << std::flush;
}

// Prints and also sets the process's return code. The last call wins, so a caller that wants to
// report a problem without changing the result passes the current return value.
void VemloUtilityApplication::printError (const juce::String& text, int code)
{
    if (watchdog != nullptr)
        watchdog->printError (text);
    else
        std::cerr << "ERROR: " << text.toStdString() << '\n' << std::flush;

    setApplicationReturnValue (code);
}

// Without a watchdog the marker goes to standard error, which keeps it out of results read from
// standard output.
void VemloUtilityApplication::printDoneMarker()
{
    if (watchdog != nullptr)
        watchdog->printDoneMarker();
    else
        std::cerr << "--DONE--" << std::flush;
}

// The order matters. The flag comes first so that a late interrupt or timer finds the run ended,
// the marker follows all other output, and the countdown takes the return code as it stands, so
// errors must be printed before this call. quit() merely asks the message loop to stop, so callers
// have to return afterwards.
void VemloUtilityApplication::endRun()
{
    commandLineRunEnded = true;
    printDoneMarker();
    exitIfShutdownHangs (getApplicationReturnValue());
    quit();
}

// Does the same as endRun, except that the quit is left to a timer.
void VemloUtilityApplication::endRunAfterZeroDelay()
{
    commandLineRunEnded = true;
    printDoneMarker();
    exitIfShutdownHangs (getApplicationReturnValue());
    // The timer fires from the message loop, so the callback now running finishes before the quit.
    // The lambda captures nothing and so does not depend on this object.
    juce::Timer::callAfterDelay (0, [] { juce::JUCEApplicationBase::quit(); });
}

//==============================================================================
void VemloUtilityApplication::printHelp()
{
    for (const auto* line : helpLines)
        printLine (line);
}

void VemloUtilityApplication::printVersion()
{
    printLine ("Vemlo Utility version " + getApplicationVersion());
}

void VemloUtilityApplication::printDeviceList()
{
    for (auto* type : deviceManager.getAvailableDeviceTypes())
    {
        // Starts with all input names; each output found among them moves to inputOutput, so what
        // remains is input only. With inputs A and B and outputs B and C, the groups are B for
        // both, A for input and C for output.
        auto inputs = type->getDeviceNames (true);
        juce::StringArray inputOutput, outputOnly;

        for (const auto& output : type->getDeviceNames (false))
        {
            if (inputs.contains (output))
            {
                inputs.removeString (output);
                inputOutput.add (output);
            }
            else
            {
                outputOnly.add (output);
            }
        }

        const auto printGroup = [&] (const juce::StringArray& devices, const char* heading)
        {
            // An empty group prints no heading either.
            if (devices.isEmpty())
                return;

            printLine ("\n" + type->getTypeName() + heading);
            for (const auto& device : devices)
                printLine ("- " + device);
        };

        printGroup (inputOutput, " - Input/Output Devices");
        printGroup (inputs, " - Input Only Devices");
        printGroup (outputOnly, " - Output Only Devices");
    }

    // The lines below describe the manager's current setup, not the list above, so the default
    // device is opened with one input and one output before the setup is read.
    deviceManager.initialiseWithDefaultDevices (1, 1);
    const auto setup = deviceManager.getAudioDeviceSetup();

    printLine ("\nDefault audio device");
    printLine ("--------------------");
    printLine ("Device type     : " + deviceManager.getCurrentAudioDeviceType());
    printLine ("Input device    : " + setup.inputDeviceName);
    printLine ("Output device   : " + setup.outputDeviceName);
    printLine ("Sample rate     : " + juce::String (setup.sampleRate, 1));
    printLine ("Buffer size     : " + juce::String (setup.bufferSize));
    // Decimal, then binary padded to at least eight digits, with the first channel at bit 0:
    // channels 1 and 2 print as 3 (00000011). The decimal form matches the bitmask that --inputs
    // takes.
    printLine ("Input channels  : " + setup.inputChannels.toString (10, 1) + " (" + setup.inputChannels.toString (2, 8) + ")");
    printLine ("Output channels : " + setup.outputChannels.toString (10, 1) + " (" + setup.outputChannels.toString (2, 8) + ")");
    printLine ({});
}

//==============================================================================
void VemloUtilityApplication::processCommandLine()
{
    // An interrupt may have ended the run before the start-up timer got here.
    if (commandLineRunEnded)
        return;

    // Set before the blank line is printed, so that an interrupt from now on does not print a
    // second one.
    commandLineRunStarted = true;
    printLine ({});

    // From here until the test is scheduled a driver may block the message thread for ever.
    watchdog->beginDeviceSetUp();
    sweepTester.setWindowsAudioWarningShown();
    // The tester is registered before any device is opened, so it hears of the very first one.
    deviceManager.addAudioCallback (&sweepTester);
    deviceManager.addChangeListener (&sweepTester);

    // The three commands that stand alone are tried in turn and the first match ends the run:
    // "--help -v" prints just the help.
    if (hasOption ({ "--help", "help", "-h" }))
    {
        printHelp();
        endRun();
        return;
    }

    if (hasOption ({ "--version", "-v" }))
    {
        printVersion();
        endRun();
        return;
    }

    if (hasOption ({ "--listdevices", "-ld" }))
    {
        printDeviceList();
        endRun();
        return;
    }

    // Every test run opens the default device first, also one whose options are then refused.
    const auto openError = hasOption ({ "--type", "-t" })
                             ? DeviceTypeOrder::openTypeWithDefaultDevices (deviceManager, getOptionValue ({ "--type", "-t" }))
                             : deviceManager.initialiseWithDefaultDevices (1, 1);

    // An empty string means the device opened.
    if (openError.isNotEmpty())
    {
        printError (openError, deviceSetupErrorCode);
        endRun();
        return;
    }

    const auto options = CommandLineOptions::readTestOptions (arguments);
    // Joined with "or" because hasOption may already have recognised --type above; a plain
    // assignment would lose that.
    commandRecognised = commandRecognised || options.recognised;
    invalidArguments = invalidArguments || options.hasInvalidArguments();
    outputFormat = options.outputFormat;
    outputPath = options.outputPath;

    if (options.extendedMode)
        sweepTester.setExtendedMode (true);

    if (options.multipleResultMode)
        sweepTester.multipleResultMode = true;

    // One recognised option is not enough: a single invalid argument still refuses the whole run.
    if (! commandRecognised || invalidArguments)
    {
        printError ("Command not recognised or arguments invalid, list available commands with --help, -h or help",
                    unrecognisedCommandCode);
        endRun();
        return;
    }

    // Routes the set-up's output through this class, so its lines go by way of the watchdog and
    // its errors set the return code.
    const CommandLineDeviceSetup::Console console { [this] (const juce::String& text) { printLine (text); },
                                                    [this] (const juce::String& text, int code) { printError (text, code); } };

    // The set-up step decides how the run goes on. Both ending cases return here; startTest alone
    // leaves the switch and reaches the scheduling below.
    switch (CommandLineDeviceSetup::apply (deviceManager, options, console))
    {
        case CommandLineDeviceSetup::Next::endRun:                endRun(); return;
        case CommandLineDeviceSetup::Next::endRunAfterZeroDelay:  endRunAfterZeroDelay(); return;
        case CommandLineDeviceSetup::Next::startTest:             break;
    }

    // Added after the set-up, so changes the tester announces while devices are being opened do
    // not reach this object.
    sweepTester.addChangeListener (this);
    // Closes the phase opened by beginDeviceSetUp. The earlier exits skip it, as they end the run
    // and start the shutdown countdown instead.
    watchdog->endDeviceSetUp();
    juce::Timer::callAfterDelay (options.waitMs, [this]
    {
        // An interrupt can end the run during the wait while this timer is still pending; the test
        // must not start then.
        if (! commandLineRunEnded)
            sweepTester.startTest();
    });
}

//==============================================================================
void VemloUtilityApplication::reportTestResults()
{
    if (commandLineRunEnded)
        return;

    // Stops listening first, so that a further change from the tester cannot report the same test
    // twice.
    sweepTester.removeChangeListener (this);
    const auto results = sweepTester.getResults();

    // The first result speaks for the whole run, also with one row per input, so there must be at
    // least one. An empty message means success and leaves the return code untouched.
    if (const auto outcome = CommandLineReport::getOutcome (results.front()); outcome.message.isNotEmpty())
        printError (outcome.message, outcome.code);

    {
        // The archive the window shows, failed tests included; the test's rows are written at once.
        LogTableData store;

        // The measurement itself stands: the return code stays the test's.
        if (const auto saved = store.addResults (results); saved.failed())
            printError ("Unable to write results archive: " + store.getArchiveFile().getFullPathName()
                            + " (" + saved.getErrorMessage() + ")",
                        getApplicationReturnValue());
    }

    // Comes after the archive is saved, so a reader that stalls the output cannot keep the results
    // from being stored.
    for (const auto& text : CommandLineReport::getOutputTexts (results, outputFormat))
        writeOutput (text);

    // A Ctrl+C that ended the wait for a stalled reader of the output: the run was interrupted,
    // though its text has been shown.
    if (InterruptSignalWatcher::takeInterrupt())
        printError ("Interrupted", interruptedCode);

    // Last, because the countdown it starts uses the return code as left by the errors above.
    endRunAfterZeroDelay();
}

// Handles one text of the results. Each text tries the file afresh, so a failed write sends that
// text to the console without diverting those that follow.
void VemloUtilityApplication::writeOutput (const juce::String& text)
{
    if (outputPath.isNotEmpty())
    {
        if (writeOutputFile (text))
            return;

        // The result must not be lost: it goes to the console instead.
        printError ("Unable to write output file: " + outputPath, outputFileErrorCode);
    }

    printLine (text);
}

bool VemloUtilityApplication::writeOutputFile (const juce::String& text)
{
    // The last argument is true until a write has succeeded. If the first of three texts fails and
    // the second succeeds, the calls pass true, true and false.
    const auto written = OutputFileWriter::write (outputPath, text, ! outputFileWritten);
    // Once set, the flag stays set: a later failure must not make the next text count as the first
    // one again.
    outputFileWritten = outputFileWritten || written;
    return written;
}
