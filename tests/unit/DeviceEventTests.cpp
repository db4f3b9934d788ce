/*
 * Runs the measurement engine against a simulated audio device and checks the result rows, change
 * messages and log lines that come out. A test typically starts a measurement, feeds blocks or
 * triggers a device event, and then pumps the message loop until the change counter rises. Nothing
 * arrives without pumping, because the engine reports through timers and change messages. Many
 * tests pump a little longer after the first message, so that an unwanted second one would still
 * be counted. The rows are read only after that.
 */
#include "EngineTestSupport.h"

#include <thread>

using namespace EngineTest;

namespace
{
SimulatedAudioDevice::Settings loopSettings (int delay = 512)
{
    SimulatedAudioDevice::Settings s;
    s.inputMode = SimulatedAudioDevice::InputMode::loop;
    // The delay in samples between output and input, which is the latency a good measurement
    // should find.
    s.loopDelay = delay;
    s.loopSourceOutput = 0;
    // Together with the output figure below the device reports 500 samples, whatever the real loop
    // delay is. Tests choose the delay to agree with this or to stray from it.
    s.inputLatencySamples = 200;
    s.outputLatencySamples = 300;
    s.bitDepth = 24;
    // Five inputs, more than are active by default, so that a channel mask can have a gap and more
    // than four digits.
    s.inputChannelNames = { "In L", "In R", "In 3", "In 4", "In 5" };
    s.outputChannelNames = { "Out L", "Out R" };
    return s;
}

TEST (DeviceSnapshot, AGoodTestThroughTheSimulatedLoop)
{
    ManagedEngine m ("Simulated", loopSettings (700), 48000.0, 256);
    ASSERT_TRUE (m.openError.isEmpty()) << m.openError;
    ChangeCounter changes (m.engine);

    m.engine.startTest();
    m.recordWholeTest();
    // Ends at the first message instead of a fixed time, so a slow machine only makes the test
    // longer.
    ASSERT_TRUE (pumpUntil ([&] { return changes.count > 0; }));
    pumpFor (120);

    EXPECT_EQ (changes.count, 1);
    const auto& rows = m.engine.getResults();
    ASSERT_EQ (rows.size(), 1u);
    const auto& r = rows[0];
    EXPECT_TRUE (r.validMeasurement);
    // Equals the loop delay and not the 500 samples the device reports.
    EXPECT_EQ (r.latencySamples, 700);
    EXPECT_EQ (r.deviceTypeName, "Simulated");
    EXPECT_EQ (r.deviceName, "Simulated Interface");
    EXPECT_EQ (r.sampleRateHz, 48000.0);
    EXPECT_EQ (r.bufferSizeSamples, 256);
    EXPECT_EQ (r.deviceInputLatencySamples, 200);
    EXPECT_EQ (r.deviceOutputLatencySamples, 300);
    EXPECT_EQ (r.bitDepth, 24);
    // Counts the active channels and not the five names the device offers.
    EXPECT_EQ (r.numInputs, 2);
    EXPECT_EQ (r.numOutputs, 2);
    EXPECT_EQ (r.activeInput, "In L");
    EXPECT_EQ (r.firstActiveOutput, "Out L");
    // Channel 0 is the rightmost digit and the mask is filled up to four digits, so two active
    // channels read as 0011.
    EXPECT_EQ (r.inputChannelMask, "0011");
    EXPECT_EQ (r.outputChannelMask, "0011");
    EXPECT_FALSE (r.xRunOccurred);
    // The limit is 1.25 x 500 = 625 samples, and 700 lies above it. The row stays valid all the
    // same.
    EXPECT_TRUE (r.suspectResult);   // 700 measured against 500 reported is above 1.25 x
    EXPECT_GT (r.dateTime.toMilliseconds(), 0);
}

TEST (DeviceSnapshot, MasksAndCountsFollowTheActiveChannels)
{
    ManagedEngine m ("Simulated", loopSettings(), 48000.0, 256, 0, 0);
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    m.manager.getAudioDeviceSetup (setup);
    setup.inputChannels.clear();
    // Bits 0, 1 and 4 give the mask 10011: five digits, with a gap for the two channels left out.
    setup.inputChannels.setBit (0).setBit (1).setBit (4);
    setup.outputChannels.clear();
    // With these flags set the device manager would put its default channels in place of the ones
    // chosen here.
    setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
    ASSERT_TRUE (m.manager.setAudioDeviceSetup (setup, true).isEmpty());

    const auto r = m.engine.createResultFromDevice();
    EXPECT_EQ (r.inputChannelMask, "10011");
    EXPECT_EQ (r.numInputs, 3);
    EXPECT_EQ (r.outputChannelMask, "0000");
    EXPECT_EQ (r.firstActiveOutput, "N/A");
    // The index counts active channels, not device channels. Active are 0, 1 and 4, so index 2 is
    // the fifth input, and index 3 is past the end and gives an empty name.
    EXPECT_EQ (m.engine.getActiveInputChannelName (2), "In 5");
    EXPECT_EQ (m.engine.getActiveInputChannelName (3), "");
}

TEST (DeviceSnapshot, CoreAudioPropertiesAreReadOnlyForThatType)
{
    for (const auto* typeName : { "CoreAudio", "Simulated" })
    {
        ManagedEngine m (typeName, loopSettings());
        ASSERT_TRUE (m.openError.isEmpty());
        pumpFor (20); // the manager's change message empties the properties first

        // The property is set for both device types, so the zero in the second round shows that
        // the type decides and not a missing property.
        m.engine.getDeviceProperties().setProperty ("inputSafetyOffset", 12);
        const auto row = m.engine.createResultFromDevice();
        EXPECT_EQ (row.coreAudioInputSafetyOffset, juce::String (typeName) == "CoreAudio" ? 12 : 0) << typeName;
        // The properties that were not set read as zero, and one sum covers them all.
        EXPECT_EQ (row.coreAudioDeviceInputLatency + row.coreAudioDeviceOutputLatency + row.coreAudioOutputSafetyOffset
                       + row.coreAudioInputBufferFrameSize + row.coreAudioOutputBufferFrameSize
                       + row.coreAudioInputStreamLatency + row.coreAudioOutputStreamLatency, 0);

        // The next device-manager change message empties them.
        m.manager.sendChangeMessage();
        // Change messages are delivered asynchronously, so the properties are still there until
        // the loop has run.
        pumpFor (20);
        EXPECT_FALSE (m.engine.getDeviceProperties().hasProperty ("inputSafetyOffset"));
    }
}

TEST (DeviceEvents, AStopRacingTheStartOfATestStillGivesExactlyOneMessageWithARow)
{
    ManagedEngine m ("Simulated", loopSettings());
    ChangeCounter changes (m.engine);

    // Repeated because the outcome of the race differs from run to run: the stop may come before,
    // during or after startTest.
    for (int i = 0; i < 40; ++i)
    {
        changes.count = 0;
        // The stop of the previous round leaves no playing device. The manager reopens the last
        // device only when none is current, so it is closed first.
        if (m.manager.getCurrentAudioDevice() == nullptr || ! m.manager.getCurrentAudioDevice()->isPlaying())
        {
            m.manager.closeAudioDevice();
            m.manager.restartLastAudioDevice();
        }
        ASSERT_NE (m.engine.getCurrentDevice(), nullptr);

        // Yielding gives startTest a chance to get going, which spreads the stop over different
        // moments of the start.
        std::thread stopper ([&] { std::this_thread::yield(); m.device().stopWithNotification(); });
        m.engine.startTest();
        // Joined before pumping, so the stop is complete and the device is no longer in use by the
        // other thread.
        stopper.join();

        ASSERT_TRUE (pumpUntil ([&] { return changes.count > 0; }, 6000)) << i;
        pumpFor (60);
        ASSERT_EQ (changes.count, 1) << i;
        // One row in each round also shows that a new test replaces the rows of the one before.
        ASSERT_EQ (m.engine.getResults().size(), 1u) << i;
        EXPECT_TRUE (m.engine.getResults()[0].deviceStopped) << i;
        EXPECT_FALSE (m.engine.isTestRunning()) << i;
    }
}

//==============================================================================
struct EventCase
{
    const char* name;
    std::function<void (SimulatedAudioDevice&)> trigger;
    // Runs the trigger on a separate thread, as real drivers often report stops and errors from a
    // thread of their own.
    bool fromAnotherThread;
    // The flags expected in the row. In each case exactly one of them is set.
    bool stopped, error, restarted;
    const char* logLine;
};

class DeviceEventTest : public ::testing::TestWithParam<EventCase> {};

TEST_P (DeviceEventTest, EndsTheTestWithOneFlaggedRowAndOneMessage)
{
    const auto& c = GetParam();
    LogCapture log;
    ManagedEngine m ("Simulated", loopSettings());
    ASSERT_TRUE (m.openError.isEmpty());
    ChangeCounter changes (m.engine);

    m.engine.startTest();
    // Puts the event in the middle of a recording, after some blocks have come in but before the
    // test could finish.
    m.device().processBlocks (20);

    if (c.fromAnotherThread)
        std::thread ([&] { c.trigger (m.device()); }).join();
    else
        c.trigger (m.device());

    ASSERT_TRUE (pumpUntil ([&] { return changes.count > 0; })) << c.name;
    pumpFor (200);   // no second message, no further timer tick

    EXPECT_EQ (changes.count, 1) << c.name;
    ASSERT_EQ (m.engine.getResults().size(), 1u);
    const auto& r = m.engine.getResults()[0];
    EXPECT_EQ (r.deviceStopped, c.stopped);
    EXPECT_EQ (r.deviceError, c.error);
    EXPECT_EQ (r.deviceRestarted, c.restarted);
    // A test cut short has no measurement, so the row carries fixed placeholder values here and in
    // the levels below, while the device fields are still filled in.
    EXPECT_EQ (r.latencySamples, -1);
    EXPECT_FALSE (r.validMeasurement);
    EXPECT_EQ (r.activeInput, "N/A");
    EXPECT_EQ (r.returnLevelDb, -200.0f);
    EXPECT_EQ (r.noiseFloorDb, -250.0f);
    EXPECT_EQ (r.deviceTypeName, "Simulated");
    EXPECT_EQ (r.deviceName, "Simulated Interface");
    EXPECT_EQ (r.bufferSizeSamples, 256);
    EXPECT_EQ (r.deviceInputLatencySamples, 200);
    EXPECT_EQ (r.deviceOutputLatencySamples, 300);
    EXPECT_TRUE (log.contains (c.logLine)) << c.name << "\n" << log.lines.joinIntoString ("\n");
    EXPECT_FALSE (m.engine.isTestActive());
    EXPECT_FALSE (m.engine.isTestRunning());
}

// In the two cases with a restart first, the later event must not set its own flag: the row says
// restarted and nothing else. The name function at the end turns spaces into underscores and drops
// apostrophes, since GoogleTest refuses other characters in test names.
INSTANTIATE_TEST_SUITE_P (Events, DeviceEventTest, ::testing::Values (
    EventCase { "stop", [] (SimulatedAudioDevice& d) { d.stopWithNotification(); }, false, true, false, false,
                "Vemlo Measurement: Vemlo: Audio Device stopped during test" },
    EventCase { "stop on the device's thread", [] (SimulatedAudioDevice& d) { d.stopWithNotification(); }, true, true, false, false,
                "Vemlo Measurement: Vemlo: Audio Device stopped during test" },
    EventCase { "error", [] (SimulatedAudioDevice& d) { d.reportError ("Overload"); }, false, false, true, false,
                "Vemlo Measurement: Vemlo: Audio Device error while running test: Overload" },
    EventCase { "error on the device's thread", [] (SimulatedAudioDevice& d) { d.reportError ("Gone"); }, true, false, true, false,
                "Vemlo Measurement: Vemlo: Audio Device error while running test: Gone" },
    EventCase { "restart", [] (SimulatedAudioDevice& d) { d.restart(); }, false, false, false, true,
                "Vemlo Measurement: Vemlo: Audio Device about to start or restart during test" },
    // After a restart the test no longer records: a later stop or error is a plain line, and the
    // next tick reports the restart.
    EventCase { "stop after a restart", [] (SimulatedAudioDevice& d) { d.restart(); d.stopWithNotification(); },
                false, false, false, true, "Vemlo: Audio Device stopped" },
    EventCase { "error after a restart", [] (SimulatedAudioDevice& d) { d.restart(); d.reportError ("Late"); },
                false, false, false, true, "Vemlo: Audio Device error: Late" }),
    [] (const auto& testInfo) { return juce::String (testInfo.param.name).replaceCharacter (' ', '_').replace ("'", "").toStdString(); });

TEST (DeviceEvents, OutsideATestTheyOnlyLog)
{
    LogCapture log;
    ManagedEngine m ("Simulated", loopSettings());
    ChangeCounter changes (m.engine);

    m.device().reportError ("Something odd");
    m.device().restart();
    pumpFor (100);

    EXPECT_TRUE (log.contains ("Vemlo: Audio Device error: Something odd"));
    EXPECT_TRUE (log.contains ("Vemlo: Audio Device about to start or restart"));
    // Pumping came first, so a message sent by the error or the restart would have been counted by
    // now.
    EXPECT_EQ (changes.count, 0);
    EXPECT_TRUE (m.engine.getResults().empty());

    m.device().stopWithNotification();
    // Checked without pumping, so the line has to be logged during the stop itself.
    EXPECT_TRUE (log.contains ("Vemlo: Audio Device stopped"));
    EXPECT_EQ (m.engine.getCurrentDevice(), nullptr);
}

TEST (DeviceEvents, AChangedXRunCountMakesEveryRowAGlitch)
{
    ManagedEngine m ("Simulated", loopSettings (700));
    ChangeCounter changes (m.engine);
    // Gives more than one row for a single test, so the flag can be checked on each of them.
    m.engine.multipleResultMode = true;

    m.engine.startTest();
    m.device().processBlocks (10);
    // Set after the first blocks, so the count differs from the one at the start of the test. The
    // change marks the glitch, not the number 3.
    m.device().setXRunCount (3);
    m.recordWholeTest();
    ASSERT_TRUE (pumpUntil ([&] { return changes.count > 0; }));

    ASSERT_EQ (m.engine.getResults().size(), 2u);
    for (const auto& r : m.engine.getResults())
    {
        EXPECT_TRUE (r.xRunOccurred);
        EXPECT_FALSE (r.validMeasurement);
        EXPECT_GT (r.correlationFactor, 1.0f);   // still analysed
    }
}

TEST (DeviceEvents, ADeviceThatCannotCountXRunsNeverReportsAGlitch)
{
    auto settings = loopSettings (700);
    // JUCE devices return -1 when they cannot count dropouts. The value stays the same through the
    // test and must not be taken for a change.
    settings.initialXRunCount = -1;
    ManagedEngine m ("Simulated", settings);
    ChangeCounter changes (m.engine);

    m.engine.startTest();
    m.recordWholeTest();
    ASSERT_TRUE (pumpUntil ([&] { return changes.count > 0; }));
    EXPECT_FALSE (m.engine.getResults()[0].xRunOccurred);
    EXPECT_TRUE (m.engine.getResults()[0].validMeasurement);
}

TEST (DeviceEvents, ADeviceThatGoesQuietEndsTheTestAsStoppedWithinTheWatchdogBound)
{
    LogCapture log;
    // 44.1 kHz: 0.5 s test, so the bound is about 2.5 s.
    ManagedEngine m ("Simulated", loopSettings(), 44100.0);
    ChangeCounter changes (m.engine);

    m.engine.startTest();
    m.device().processBlocks (5);
    // The device falls silent without any stop notification, so neither a callback nor an event
    // can end the test and only the time limit is left.
    m.device().freeze();

    // Taken from the engine's own calculation, so the test follows if the limit changes.
    const auto bound = SweepTester::getWatchdogTimeoutMs (m.engine.getTestLength(), 44100.0);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    // Waits longer than the 1500 ms of lateness allowed below, so a late end fails on the measured
    // time and not merely on the wait running out.
    ASSERT_TRUE (pumpUntil ([&] { return changes.count > 0; }, (int) bound + 2000));
    const auto waited = juce::Time::getMillisecondCounterHiRes() - started;
    pumpFor (150);

    // The clock above starts after the blocks were fed, later than the engine's own, so the
    // measured wait may be slightly short.
    EXPECT_GE (waited, bound - 100);
    EXPECT_LE (waited, bound + 1500);   // the bound, plus a loaded machine's late timer ticks
    EXPECT_EQ (changes.count, 1);
    ASSERT_EQ (m.engine.getResults().size(), 1u);
    EXPECT_TRUE (m.engine.getResults()[0].deviceStopped);
    EXPECT_EQ (m.engine.getResults()[0].deviceName, "Simulated Interface");   // the device is still there
}

TEST (DeviceEvents, WatchdogNeverAsksADeviceThatHasStopped)
{
    // Declared before the engine that is built with it, so it is destroyed after it.
    juce::ApplicationProperties properties;
    SweepTester engine (properties);
    ChangeCounter changes (engine);

    // No device ever started: nothing to record into, nothing to ask.
    engine.startTest();
    ASSERT_TRUE (pumpUntil ([&] { return changes.count > 0; }, 4000));
    ASSERT_EQ (engine.getResults().size(), 1u);
    EXPECT_TRUE (engine.getResults()[0].deviceStopped);
    // With no device there is nothing to describe, so the type stays empty, unlike in the row of a
    // frozen device.
    EXPECT_TRUE (engine.getResults()[0].deviceTypeName.isEmpty());
}

//==============================================================================
TEST (WindowsAudioWarning, IsShownOnceForWindowsTypesAndNeverForOthers)
{
    struct Case { const char* type; int expected; };
    for (const auto& c : { Case { "Windows Audio", 1 }, Case { "Windows Audio (Exclusive Mode)", 1 },
                           Case { "ASIO", 0 }, Case { "DirectSound", 0 } })
    {
        ManagedEngine m (c.type, loopSettings());
        int shown = 0;
        juce::String text, title;
        // Replaces the real message box before the loop is first pumped, so the change message
        // from opening the device already reaches this function.
        m.engine.showWarningBox = [&] (const juce::MessageBoxOptions& o) { ++shown; text = o.getMessage(); title = o.getTitle(); };

        pumpFor (50);
        // Open it again: the manager sends more change messages.
        m.manager.closeAudioDevice();
        m.manager.restartLastAudioDevice();
        pumpFor (50);

        // Still 1 after the device was opened a second time, so the warning comes once per engine
        // and not once per opening.
        EXPECT_EQ (shown, c.expected) << c.type;
        if (c.expected > 0)
        {
            EXPECT_EQ (title, "Vemlo Utility");
            EXPECT_EQ (text, "You are unlikely to get consistent latency measurements with Windows Audio (especially if you use "
                             "built-in speakers & microphones).\n\nWe recommend using an ASIO driver instead.");
        }
    }
}

TEST (WindowsAudioWarning, IsNeverShownOnceMarkedShown)
{
    ManagedEngine m ("Windows Audio", loopSettings());
    int shown = 0;
    m.engine.showWarningBox = [&] (const juce::MessageBoxOptions&) { ++shown; };
    // Marked before any pumping, so even the change message from the first opening finds the
    // warning already shown.
    m.engine.setWindowsAudioWarningShown();
    m.manager.closeAudioDevice();
    m.manager.restartLastAudioDevice();
    pumpFor (50);
    EXPECT_EQ (shown, 0);
}
} // namespace
