#include "app/VemloUtilityApplication.h"

#include "app/SettingsFileCheck.h"
#include "app/SingleInstanceLock.h"
#include "measurement/ApplicationDataFolder.h"

#include <iostream>

namespace
{
constexpr int startUpTimerMs = 10;

/** The command line writes no log: engine lines must not reach the console either. */
struct DiscardingLogger final : juce::Logger
{
    void logMessage (const juce::String&) override {}
};

/** The process's own: held until the process ends, so that the settings and the archive, which
    are written while the application object is destroyed, are written under it. */
SingleInstanceLock& getInstanceLock()
{
    static SingleInstanceLock lock { getApplicationDataFolder().getChildFile (
        juce::String (VemloUtilityApplication::applicationName) + ".lock") };
    return lock;
}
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
    // The framework's writer can put a cut file in place of good settings: SettingsFileSaver
    // writes the file instead, with the same layout, delay and save at the end.
    options.doNotSave = true;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

const juce::String VemloUtilityApplication::getApplicationName()    { return applicationName; }
const juce::String VemloUtilityApplication::getApplicationVersion() { return VEMLO_VERSION_STRING; }

// One instance per user is kept by the program's own lock (initialise): the framework's lock is a
// single file for the whole machine, which other users cannot open and then count as free.
bool VemloUtilityApplication::moreThanOneInstanceAllowed()           { return true; }

bool VemloUtilityApplication::isWindowModeCommandLine (const juce::StringArray& args, const juce::String& parameterText)
{
    return args.isEmpty() || parameterText == "-NSDocumentRevisionsDebugMode YES";
}

void VemloUtilityApplication::initialise (const juce::String&)
{
    // A lock that cannot be made at all (no data folder) stops no start: nothing can be kept there.
    if (getInstanceLock().acquire() == SingleInstanceLock::Outcome::heldByAnotherInstance)
    {
        // Nothing of this run may start: shutdown hands the command line over.
        anotherInstanceRunning = true;
        quit();
        return;
    }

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
    else if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        // An ssh shell, or a display that has gone: no window can be placed. Nothing has been
        // opened yet, so the settings, logs and archive stay as they are.
        printError ("No display could be opened for the window. The command-line options measure without one "
                    "(see --help).", 1);
        quit();
        return;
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
        settingsSaver = std::make_unique<SettingsFileSaver> (*settings, getSettingsOptions().millisecondsBeforeSaving);
        mainWindow = std::make_unique<MainWindow> (settings, applicationLogger.get(), deviceManager, sweepTester);

        deviceManager.addChangeListener (&sweepTester);
        deviceManager.addChangeListener (&mainWindow->getMainComponent().getMainTab());
    }

    startTimer (startUpTimerMs);
}

void VemloUtilityApplication::shutdown()
{
    if (anotherInstanceRunning)
    {
        // Another instance of this user holds the lock: hand our command line over.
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
