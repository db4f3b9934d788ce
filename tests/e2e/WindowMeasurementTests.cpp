// A measurement made from the window, through a private JACK dummy server: the result reaches the
// store and its archive, and the end of the test shows at most one warning, which its key suppresses.

#include "fixtures/JackServer.h"
#include "gui/MainWindow.h"
#include "measurement/SweepTester.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Fixture that joins a real window, engine and JACK device in one process. SetUp wires them
// together; a test then calls open to pick the devices and measure to run one test, and reads the
// outcome from the engine's results, the window's log table, the archive file and the warnings
// list.
struct WindowWithJack : ::testing::Test
{
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs an X server";

        // HOME belongs to the whole process, so the old value is kept for TearDown to put back;
        // tests that run later would otherwise see the deleted folder.
        previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        // createTempFile only picks an unused name, so the folder itself still has to be created.
        home = juce::File::createTempFile ("vemlo-home");
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

        JackServer::silenceJackMessages();
        server = std::make_unique<JackServer> (JackServer::Options { 48000, 256 });
        ASSERT_TRUE (server->start()) << server->getLastError();
        JackServer::LoopOptions loop;
        loop.name = "vemlo-loop";
        loop.delay = 100;
        ASSERT_GT (server->startLoopClient (loop), 0) << server->getLastError();

        juce::PropertiesFile::Options options;
        options.applicationName = "Vemlo Utility";
        options.filenameSuffix = ".settings";
        // The folder name is an absolute path inside the temporary home, and archive() looks in
        // the same folder. The two must change together.
        options.folderName = home.getChildFile (".config/Vemlo Utility").getFullPathName();
        settings = std::make_unique<juce::PropertiesFile> (options);

        manager.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (juce::AudioIODeviceType::createAudioIODeviceType_JACK()));
        manager.addChangeListener (&engine);
        manager.addAudioCallback (&engine);
        window = std::make_unique<MainWindow> (settings.get(), nullptr, manager, engine);
        // Warnings are collected as "title|message" instead of being shown, so a test can count
        // them and match both parts in one string.
        window->getMainComponent().showWarning = [this] (const juce::String& title, const juce::String& message)
        {
            warnings.add (title + "|" + message);
        };
    }

    void TearDown() override
    {
        // The window goes first because it was given the manager, the engine and the settings
        // pointer. The device is closed before the server is released, so the JACK client shuts
        // down while its server still exists, except where a test has already killed it.
        window.reset();
        manager.closeAudioDevice();
        manager.removeAudioCallback (&engine);
        manager.removeChangeListener (&engine);
        settings.reset();
        server.reset();
        if (previousHome.isNotEmpty())
            setenv ("HOME", previousHome.toRawUTF8(), 1);
        home.deleteRecursively();
    }

    // Opens the first channel of each device and returns the manager's error text, which is empty
    // on success. The default-channel flags must be off, or the manager would choose the channels
    // itself.
    juce::String open (const juce::String& inputDevice, const juce::String& outputDevice)
    {
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.inputDeviceName = inputDevice;
        setup.outputDeviceName = outputDevice;
        setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
        setup.inputChannels.setRange (0, 1, true);
        setup.outputChannels.setRange (0, 1, true);
        const auto error = manager.setAudioDeviceSetup (setup, true);
        // The manager announces a device change asynchronously, so the engine hears of it only
        // when the message loop runs.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        return error;
    }

    /** Starts a test as the Measure button does and waits for the row to reach the table. */
    bool measure (std::function<void()> during = {})
    {
        auto& store = window->getMainComponent().getLogTab().getLogTableData();
        const auto rowsBefore = store.getNumRows();
        engine.startTest();
        if (during != nullptr)
            during();

        // The row arrives through the message loop, so the wait pumps messages in 10 ms slices
        // instead of sleeping. After 15 seconds it gives up and measure returns false.
        const auto end = juce::Time::getMillisecondCounter() + 15000;
        while (store.getNumRows() == rowsBefore && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        // The loop ends as soon as the row is there; this extra time lets messages that follow it,
        // such as a warning, be handled before the test looks.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        return store.getNumRows() > rowsBefore;
    }

    juce::File archive() const { return home.getChildFile (".config/Vemlo Utility/Log table data archive.xml"); }

    juce::String previousHome;
    juce::File home;
    std::unique_ptr<JackServer> server;
    std::unique_ptr<juce::PropertiesFile> settings;
    juce::ApplicationProperties properties;
    SweepTester engine { properties };
    juce::AudioDeviceManager manager;
    std::unique_ptr<MainWindow> window;
    juce::StringArray warnings;
};

TEST_F (WindowWithJack, AMeasurementReachesTheArchiveWithoutAWarning)
{
    ASSERT_TRUE (open ("vemlo-loop", "vemlo-loop").isEmpty());

    for (int attempt = 0; attempt < 10; ++attempt)
    {
        // Each attempt starts with an empty list, so a warning from a glitched attempt does not
        // count against the clean one.
        warnings.clear();
        ASSERT_TRUE (measure());
        const auto& row = engine.getResults().front();
        if (row.xRunOccurred)
            continue;   // a real glitch of a server without realtime: measure again

        EXPECT_TRUE (row.validMeasurement);
        // 356 is the loop client's delay of 100 samples plus the 256 given in the server's
        // options.
        EXPECT_EQ (row.latencySamples, 356);
        EXPECT_TRUE (warnings.isEmpty()) << warnings.joinIntoString ("\n");

        const auto xml = juce::parseXML (archive());
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (archive().loadFileAsString().contains ("latencySamples=\"356\""));
        return;
    }

    FAIL() << "every attempt glitched";
}

TEST_F (WindowWithJack, DigitalSilenceWarnsOfAnUnreliableSignalWithTheIdealNoiseFloorOf32Bits)
{
    // The dummy server's capture ports are silent: nothing comes back.
    ASSERT_TRUE (open ("system", "system").isEmpty());
    ASSERT_TRUE (measure());

    const auto& row = engine.getResults().front();
    if (row.xRunOccurred)
        GTEST_SKIP() << "the server glitched";

    ASSERT_EQ (warnings.size(), 1);
    EXPECT_TRUE (warnings[0].startsWith ("Couldn't reliably detect test signal|Check connections and channel gains\n\n"));
    // For 32 bits the ideal is -(32 x 6.02 + 1.76) = -194.4 dB.
    EXPECT_TRUE (warnings[0].contains ("ideal SINR for this bit depth (-194.4 dB)")) << warnings[0];
    EXPECT_EQ (window->getMainComponent().getLogTab().getLogTableData().getNumRows(), 1);

    // The window reads this same settings object. The key silences only the message: the second
    // measurement still adds its row, while the warning count stays at 1.
    settings->setValue ("SuppressInvalidSignalWarning", true);
    ASSERT_TRUE (measure());
    EXPECT_EQ (warnings.size(), 1);
    EXPECT_EQ (window->getMainComponent().getLogTab().getLogTableData().getNumRows(), 2);
}

TEST_F (WindowWithJack, AServerThatGoesAwayDuringTheTestWarnsOfAStoppedDevice)
{
    ASSERT_TRUE (open ("vemlo-loop", "vemlo-loop").isEmpty());
    engine.setExtendedMode (true);

    // The callback runs right after startTest, so the server dies about 300 ms into the test. A
    // row must still reach the table, marked as stopped.
    ASSERT_TRUE (measure ([this]
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        server->kill();
    }));

    EXPECT_TRUE (engine.getResults().front().deviceStopped);
    ASSERT_EQ (warnings.size(), 1);
    EXPECT_TRUE (warnings[0].startsWith ("Device was stopped during test|"));
    EXPECT_TRUE (archive().loadFileAsString().contains ("deviceStopped=\"1\""));
}
} // namespace
