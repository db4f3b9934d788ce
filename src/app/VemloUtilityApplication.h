#pragma once

#include "app/CommandLineWatchdog.h"
#include "app/InterruptSignalWatcher.h"
#include "app/SingleInstanceChannel.h"
#include "gui/MainWindow.h"
#include "gui/VemloLookAndFeel.h"
#include "measurement/ApplicationDataFolder.h"
#include "measurement/SettingsFileSaver.h"
#include "measurement/SweepTester.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The application object: owns everything that lives for the whole run and picks the mode. */
class VemloUtilityApplication final : public juce::JUCEApplication,
                                      public juce::ChangeListener,
                                      public juce::Timer
{
public:
    VemloUtilityApplication();
    ~VemloUtilityApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLineParameters) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback() override;

    /** Window mode for no arguments, or for exactly the parameter text the macOS debugger adds. */
    static bool isWindowModeCommandLine (const juce::StringArray& arguments, const juce::String& parameterText);

    static constexpr const char* applicationName = "Vemlo Utility";

    /** The settings-file options of window mode: beside the logs and the archive. */
    static juce::PropertiesFile::Options getSettingsOptions();

private:
    //==============================================================================
    // The device at start and the last device (AudioDeviceAtStart.cpp)
    void restoreLastAudioDevice();
    void saveDeviceSettings();

    //==============================================================================
    // Command line (CommandLine.cpp)
    void beginCommandLineMode();
    void processCommandLine();
    void reportTestResults();
    bool hasOption (const juce::StringArray& names);
    juce::String getOptionValue (const juce::StringArray& names) const;
    void printLine (const juce::String& text);
    void printError (const juce::String& text, int code);
    void printDoneMarker();
    void endRun();
    void endRunAfterZeroDelay();
    void printHelp();
    void printVersion();
    void printDeviceList();
    void writeOutput (const juce::String& text);
    bool writeOutputFile (const juce::String& text);
    void handleInterrupt();

    //==============================================================================
    juce::ApplicationProperties applicationProperties;
    std::unique_ptr<SettingsFileSaver> settingsSaver;   // destroyed before the settings it writes
    std::unique_ptr<juce::FileLogger> applicationLogger;
    juce::AudioDeviceManager deviceManager;
    SweepTester sweepTester { applicationProperties };
    std::unique_ptr<MainWindow> mainWindow;
    Gui::VemloLookAndFeel lookAndFeel;
    bool commandLineMode = false;
    bool commandRecognised = false;
    bool invalidArguments = false;
    juce::StringArray arguments;
    juce::String outputFormat { "simple" };
    juce::String outputPath;
    bool outputFileWritten = false;

    // Command line: once a run has ended nothing more may reach the console, whatever arrives.
    bool commandLineRunStarted = false;
    bool commandLineRunEnded = false;
    std::unique_ptr<InterruptSignalWatcher> interruptWatcher;
    std::unique_ptr<CommandLineWatchdog> watchdog;

    // Set when initialise met another instance holding the lock: the run ends before it starts.
    bool anotherInstanceRunning = false;
    SingleInstanceChannel instanceChannel { applicationName, getApplicationDataFolder() };
    std::unique_ptr<juce::Logger> discardingLogger;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VemloUtilityApplication)
};
