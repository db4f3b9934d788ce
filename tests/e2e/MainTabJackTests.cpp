// The Main tab on JUCE's JACK device, in process: a private dummy server and the loop client, a
// cable of known length (a loop with delay N measures exactly N plus one period).

#include "fixtures/JackServer.h"
#include "gui/MainComponent.h"
#include "gui/MainTab.h"
#include "measurement/SweepTester.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
using Field = MostRecentResultPanel::Field;

constexpr int sampleRate = 48000;
constexpr int period = 256;
constexpr int loopDelay = 100;
const juce::String loopName ("vemlo-loop");

bool pumpUntil (std::function<bool()> condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

void pumpFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** The tab wired as the application wires it, on the JACK device of the loop client. */
struct JackTab : juce::ChangeListener
{
    JackTab()
    {
        manager.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (juce::AudioIODeviceType::createAudioIODeviceType_JACK()));
        manager.addChangeListener (&engine);
        manager.addChangeListener (&tab);
        engine.addChangeListener (this);
        engine.useResultModeOverride = true;
        tab.setSize (840, 498);
    }

    ~JackTab() override
    {
        engine.removeChangeListener (this);
        manager.closeAudioDevice();
        manager.removeAudioCallback (&engine);
        manager.removeChangeListener (&tab);
        manager.removeChangeListener (&engine);
    }

    juce::String open()
    {
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.inputDeviceName = setup.outputDeviceName = loopName;
        setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
        setup.inputChannels.setRange (0, 1, true);
        setup.outputChannels.setRange (0, 1, true);
        const auto error = manager.setAudioDeviceSetup (setup, true);
        manager.addAudioCallback (&engine);
        tab.refreshDeviceSelector();
        pumpFor (200);
        return error;
    }

    // What the main component does at the end of a test.
    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        ++ends;
        tab.showResult (engine.getResults().front());
    }

    /** A click on Measure and the wait for the result; false when the test did not end. */
    bool measure (int timeoutMs = 20000)
    {
        const auto before = ends;
        tab.getMeasureButton().triggerClick();
        return pumpUntil ([&] { return ends > before; }, timeoutMs);
    }

    /** Measures until a run without a real xrun of the unprivileged dummy server. */
    bool measureWithoutGlitch()
    {
        for (int i = 0; i < 20; ++i)
        {
            if (! measure())
                return false;
            if (! tab.getLastResult().xRunOccurred)
                return true;
        }
        return false;
    }

    bool controlsEnabled()
    {
        return tab.getMeasureButton().isEnabled() && tab.getExtendedButton().isEnabled() && tab.getStoreCompareButton().isEnabled()
               && tab.getTestToneButton().isEnabled() && tab.getBurgerButton().isEnabled()
               && tab.getDeviceSelector() != nullptr && tab.getDeviceSelector()->isEnabled();
    }

    juce::String text (Field f) { return tab.getLastMeasurementPanel().getLabel (f).getText(); }

    juce::ApplicationProperties properties;
    SweepTester engine { properties };
    juce::AudioDeviceManager manager;
    MainTab tab { manager, engine, nullptr };
    int ends = 0;
};

struct MainTabThroughJack : ::testing::Test
{
    void SetUp() override
    {
        JackServer::silenceJackMessages();
        ASSERT_TRUE (server.start()) << server.getLastError();
        JackServer::LoopOptions loop;
        loop.name = loopName.toStdString();
        loop.channels = 2;
        loop.delay = loopDelay;
        loop.recordFile = juce::File::createTempFile (".raw").getFullPathName().toStdString();
        recordFile = loop.recordFile;
        ASSERT_GT (server.startLoopClient (loop), 0) << server.getLastError();
        ASSERT_TRUE (rig.open().isEmpty());
        ASSERT_NE (rig.manager.getCurrentAudioDevice(), nullptr);
    }

    void TearDown() override
    {
        juce::File (recordFile).deleteFile();
    }

    /** What the loop client received on its in_1 since `from` (a sample index). */
    std::vector<float> recordedSince (size_t from)
    {
        const auto all = JackServer::readRecording (recordFile);
        return all.size() > from ? std::vector<float> (all.begin() + (long) from, all.end()) : std::vector<float>();
    }

    JackServer server { { sampleRate, period } };
    std::string recordFile;
    JackTab rig;
};

TEST_F (MainTabThroughJack, MeasureShowsTheLoopsLatencyAndGivesTheControlsBack)
{
    ASSERT_TRUE (rig.controlsEnabled());
    ASSERT_TRUE (rig.measureWithoutGlitch());

    const auto expected = loopDelay + period;
    EXPECT_TRUE (rig.tab.getLastResult().validMeasurement);
    EXPECT_EQ (rig.tab.getLastResult().latencySamples, expected);
    EXPECT_EQ (rig.text (Field::latencySamples), juce::String (expected));
    EXPECT_EQ (rig.text (Field::latencyMs), juce::String (expected * 1000.0 / sampleRate, 3));
    EXPECT_EQ (rig.text (Field::sampleRate), "48.0");
    EXPECT_EQ (rig.text (Field::bufferSize), juce::String (period));
    EXPECT_TRUE (rig.controlsEnabled());
    EXPECT_EQ (rig.tab.getBusyOverlay()->getParentComponent(), nullptr);

    // Store, then a second measurement: the comparison is in the tooltips.
    rig.tab.getStoreCompareButton().triggerClick();
    pumpFor (20);
    ASSERT_TRUE (rig.tab.isCompareEnabled());
    ASSERT_TRUE (rig.measureWithoutGlitch());
    auto& samples = rig.tab.getLastMeasurementPanel().getLabel (Field::latencySamples);
    EXPECT_EQ (samples.getTooltip(), "Stored: " + juce::String (expected) + "\nDelta: 0");
    auto& ms = rig.tab.getLastMeasurementPanel().getLabel (Field::latencyMs);
    EXPECT_TRUE (ms.getTooltip().endsWith ("\nDelta: 0.000 msec (0.0 mm)")) << ms.getTooltip();
}

TEST_F (MainTabThroughJack, ACutLoopLeavesTheLightDarkAndTheResultUnreliable)
{
    auto& lights = rig.tab.getSignalPresenceIndicator();
    const auto level = [&] { return lights.getNumChannels() > 0 ? lights.getChannel (0)->getLevel() : 0.0f; };

    // Tone on: the light of the looped input glows green.
    rig.tab.getTestToneButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return level() > -30.0f; }, 3000)) << level();
    EXPECT_EQ (lights.getLevelColour (level()).getHue(), juce::Colour (0xff00ff00).getHue());

    // The cable cut: the input now hears the dummy's silent capture port. (A port left without
    // any connection is not active for JUCE's JACK device at all.)
    ASSERT_TRUE (server.connect ("system:capture_1", "JUCEJack:in_1"));
    ASSERT_TRUE (server.disconnect (loopName.toStdString() + ":out_1", "JUCEJack:in_1"));
    ASSERT_TRUE (pumpUntil ([&] { return lights.getNumChannels() == 1 && level() <= -100.0f; }, 5000)) << level();
    EXPECT_EQ (lights.getLevelColour (level()), juce::Colour (0xff000000));

    // Digital silence is analysed, so it is not "no signal" but an unreliable result.
    ASSERT_TRUE (rig.measureWithoutGlitch());
    const auto& r = rig.tab.getLastResult();
    EXPECT_FALSE (r.validMeasurement);
    EXPECT_FLOAT_EQ (r.returnLevelDb, -247.0f);
    EXPECT_FLOAT_EQ (r.noiseFloorDb, -250.0f);
    EXPECT_EQ (MainComponent::chooseWarning (r).title, "Couldn't reliably detect test signal");
    EXPECT_EQ (rig.text (Field::latencySamples), "--");
    EXPECT_EQ (rig.text (Field::returnLevel), "--");
    EXPECT_EQ (level(), -100.0f);
    EXPECT_TRUE (rig.controlsEnabled());
}

TEST_F (MainTabThroughJack, TonePlays440HzIntoTheLoopAndMeasureStopsIt)
{
    pumpFor (300);
    const auto start = JackServer::readRecording (recordFile).size();

    rig.tab.getTestToneButton().triggerClick();
    pumpFor (1500);
    ASSERT_TRUE (rig.engine.isTestToneEnabled());
    const auto tone = recordedSince (start);
    ASSERT_GT (tone.size(), (size_t) sampleRate);

    // One second from the middle of what arrived: 440 rising zero crossings, amplitude 0.1.
    const auto first = tone.size() / 2 - sampleRate / 2;
    int crossings = 0;
    float peak = 0.0f;
    for (size_t i = first; i < first + sampleRate; ++i)
    {
        crossings += (tone[i - 1] < 0.0f && tone[i] >= 0.0f) ? 1 : 0;
        peak = juce::jmax (peak, std::abs (tone[i]));
    }
    EXPECT_NEAR (crossings, 440, 1);
    EXPECT_NEAR (peak, 0.1f, 0.001f);

    // Measure: the tone goes off; after the test, silence arrives.
    ASSERT_TRUE (rig.measure());
    EXPECT_FALSE (rig.engine.isTestToneEnabled());
    EXPECT_FALSE (rig.tab.getTestToneButton().getToggleState());
    pumpFor (300);
    const auto afterTest = JackServer::readRecording (recordFile).size();
    pumpFor (500);
    const auto tail = recordedSince (afterTest);
    ASSERT_GT (tail.size(), (size_t) (sampleRate / 4));
    for (const auto s : tail)
        ASSERT_EQ (s, 0.0f);
}

TEST_F (MainTabThroughJack, AServerThatWentAwayRefusesMeasureInsteadOfHanging)
{
    server.kill();
    ASSERT_TRUE (pumpUntil ([&] { return rig.engine.getCurrentDevice() == nullptr; }, 5000));
    pumpFor (200);
    ASSERT_NE (rig.manager.getCurrentAudioDevice(), nullptr);   // the device object stays current

    rig.tab.getMeasureButton().triggerClick();
    pumpFor (500);
    EXPECT_FALSE (rig.engine.isTestActive());
    EXPECT_TRUE (rig.controlsEnabled());
    EXPECT_EQ (rig.tab.getBusyOverlay()->getParentComponent(), nullptr);
}
} // namespace
