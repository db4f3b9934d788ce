// The command-line mode of VemloUtilityApplication: options, help, listings and the console.
#include "app/VemloUtilityApplication.h"

#include <iostream>

namespace
{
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
} // namespace

//==============================================================================
bool VemloUtilityApplication::hasOption (const juce::StringArray& names)
{
    for (const auto& name : names)
    {
        if (arguments.contains (name))
        {
            commandRecognised = true;
            return true;
        }
    }

    return false;
}

juce::String VemloUtilityApplication::getOptionValue (const juce::StringArray& names) const
{
    for (const auto& name : names)
    {
        const auto index = arguments.indexOf (name);
        if (index >= 0 && index + 1 < arguments.size())
            return arguments[index + 1];
    }

    return {};
}

void VemloUtilityApplication::printLine (const juce::String& text)
{
    std::cout << text.toStdString() << '\n' << std::flush;
}

void VemloUtilityApplication::printError (const juce::String& text, int code)
{
    std::cerr << "ERROR: " << text.toStdString() << '\n' << std::flush;
    setApplicationReturnValue (code);
}

void VemloUtilityApplication::printDoneMarker()
{
    std::cerr << "--DONE--" << std::flush;
}

void VemloUtilityApplication::endRun()
{
    printDoneMarker();
    quit();
}

void VemloUtilityApplication::endRunAfterZeroDelay()
{
    printDoneMarker();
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

    deviceManager.initialiseWithDefaultDevices (1, 1);
    const auto setup = deviceManager.getAudioDeviceSetup();

    printLine ("\nDefault audio device");
    printLine ("--------------------");
    printLine ("Device type     : " + deviceManager.getCurrentAudioDeviceType());
    printLine ("Input device    : " + setup.inputDeviceName);
    printLine ("Output device   : " + setup.outputDeviceName);
    printLine ("Sample rate     : " + juce::String (setup.sampleRate, 1));
    printLine ("Buffer size     : " + juce::String (setup.bufferSize));
    printLine ("Input channels  : " + setup.inputChannels.toString (10, 1) + " (" + setup.inputChannels.toString (2, 8) + ")");
    printLine ("Output channels : " + setup.outputChannels.toString (10, 1) + " (" + setup.outputChannels.toString (2, 8) + ")");
    printLine ({});
}

//==============================================================================
void VemloUtilityApplication::processCommandLine()
{
    printLine ({});
    sweepTester.setWindowsAudioWarningShown();
    deviceManager.addAudioCallback (&sweepTester);
    deviceManager.addChangeListener (&sweepTester);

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

    // Test runs come with the device set-up of the command line.
    printError ("Command not recognised or arguments invalid, list available commands with --help, -h or help", 1);
    endRun();
}

void VemloUtilityApplication::reportTestResults()
{
    endRun();
}
