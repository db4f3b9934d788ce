#include "app/VemloUtilityApplication.h"

#include "app/SettingsFileCheck.h"

#include <iostream>

namespace
{
constexpr int startUpTimerMs = 10;

/** The command line writes no log: engine lines must not reach the console either. */
struct DiscardingLogger final : juce::Logger
{
    void logMessage (const juce::String&) override {}
};
} // namespace

VemloUtilityApplication::VemloUtilityApplication() = default;

VemloUtilityApplication::~VemloUtilityApplication()
{
    // No device callback or change message may reach the engine or the tab once they are gone.
    deviceManager.closeAudioDevice();
    deviceManager.removeAudioCallback (&sweepTester);
    deviceManager.removeChangeListener (&sweepTester);
    deviceManager.removeChangeListener (this);

    if (mainWindow != nullptr)
        deviceManager.removeChangeListener (&mainWindow->getMainComponent().getMainTab());

    // The window goes now, while the settings it writes its state into still exist, and before
    // the look-and-feel that its components use.
    mainWindow.reset();
    juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);

    if (juce::Logger::getCurrentLogger() == discardingLogger.get())
        juce::Logger::setCurrentLogger (nullptr);
}

juce::PropertiesFile::Options VemloUtilityApplication::getSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.filenameSuffix = ".settings";
    // An absolute folder: on this platform the framework would otherwise use ~/<folderName>.
    options.folderName = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                             .getChildFile (applicationName).getFullPathName();
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

const juce::String VemloUtilityApplication::getApplicationName()    { return applicationName; }
const juce::String VemloUtilityApplication::getApplicationVersion() { return VEMLO_VERSION_STRING; }
bool VemloUtilityApplication::moreThanOneInstanceAllowed()           { return false; }

bool VemloUtilityApplication::isWindowModeCommandLine (const juce::StringArray& args, const juce::String& parameterText)
{
    return args.isEmpty() || parameterText == "-NSDocumentRevisionsDebugMode YES";
}

void VemloUtilityApplication::initialise (const juce::String&)
{
    initialised = true;
    arguments = getCommandLineParameterArray();

    instanceChannel.startListening ([this] (const juce::String& message)
    {
        const auto prefix = getApplicationName() + "/";
        if (message.startsWith (prefix))
            anotherInstanceStarted (message.substring (prefix.length()));
    });

    if (! isWindowModeCommandLine (arguments, getCommandLineParameters().trimStart()))
    {
        commandLineMode = true;
        sweepTester.useResultModeOverride = true;

        discardingLogger = std::make_unique<DiscardingLogger>();
        juce::Logger::setCurrentLogger (discardingLogger.get());
        beginCommandLineMode();
    }
    else
    {
        applicationLogger.reset (juce::FileLogger::createDefaultAppLogger (getApplicationName(),
                                                                           getApplicationName() + " application log.txt",
                                                                           getApplicationName() + " " + getApplicationVersion(),
                                                                           10 * 1024 * 1024));
        juce::Logger::setCurrentLogger (applicationLogger.get());

        applicationProperties.setStorageParameters (SettingsFileCheck::makeSafeToOpen (getSettingsOptions()));

        juce::Desktop::getInstance().setDefaultLookAndFeel (&lookAndFeel);

        auto* settings = applicationProperties.getUserSettings();
        mainWindow = std::make_unique<MainWindow> (settings, applicationLogger.get(), deviceManager, sweepTester);

        deviceManager.addChangeListener (&sweepTester);
        deviceManager.addChangeListener (&mainWindow->getMainComponent().getMainTab());
    }

    startTimer (startUpTimerMs);
}

void VemloUtilityApplication::shutdown()
{
    if (! initialised)
    {
        // The framework found another instance holding the lock: hand our command line over.
        instanceChannel.sendToRunningInstance (getApplicationName() + "/" + getCommandLineParameters());

        // A script must not take a measurement that never happened for success.
        if (! isWindowModeCommandLine (getCommandLineParameterArray(), getCommandLineParameters()))
        {
            printLine ({});
            printError ("Another instance of " + getApplicationName() + " is already running", 2);
            printDoneMarker();
        }
        return;
    }

    // The command line keeps its discarding logger until the device is closed in the destructor.
    if (applicationLogger != nullptr && juce::Logger::getCurrentLogger() == applicationLogger.get())
    {
        juce::Logger::writeToLog ("Shutting down app");
        juce::Logger::writeToLog ("**********************************************************\n\n");
        juce::Logger::setCurrentLogger (nullptr);
    }

}

void VemloUtilityApplication::anotherInstanceStarted (const juce::String&)
{
    std::cout << "Quitting because another instance of " << getApplicationName() << " is already running." << std::endl;
}

void VemloUtilityApplication::systemRequestedQuit()
{
    quit();
}

void VemloUtilityApplication::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &sweepTester && ! sweepTester.getResults().empty())
        reportTestResults();
    else if (source == &deviceManager)
        saveDeviceSettings();
}

void VemloUtilityApplication::timerCallback()
{
    if (isInitialising())
        return;

    stopTimer();

    if (commandLineMode)
    {
        processCommandLine();
        return;
    }

    restoreLastAudioDevice();
    deviceManager.addAudioCallback (&sweepTester);
    deviceManager.addChangeListener (this);

    if (mainWindow != nullptr)
        mainWindow->refreshDeviceSelector();
}
