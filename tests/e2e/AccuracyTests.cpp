// The engine measuring through a real JACK server: a private dummy server and the loop client, a
// cable of known length. A loop with delay N measures exactly N plus one period.

#include "fixtures/AudioPath.h"
#include "fixtures/JackServer.h"
#include "measurement/SweepTester.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <unistd.h>

namespace
{
struct AccuracyCase
{
    int sampleRate;
    int period;
    int delay;
    bool extended = false;
    double gainDb = 0.0;
    bool invert = false;
    std::optional<double> noiseDb {};
};

void PrintTo (const AccuracyCase& c, std::ostream* os)
{
    *os << c.sampleRate << " Hz, period " << c.period << ", delay " << c.delay << (c.extended ? ", extended" : "")
        << ", gain " << c.gainDb << (c.invert ? ", inverted" : "");
}

/** The engine on JUCE's JACK device, opened on the loop client for both directions. */
struct MeasuringSetup : juce::ChangeListener
{
    /** Inputs from `client`; outputs to it too, or to `outputClient` when one is given. */
    juce::String open (const juce::String& client, int channels, const juce::String& outputClient = {}, int outputChannels = 2)
    {
        manager.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (juce::AudioIODeviceType::createAudioIODeviceType_JACK()));
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.inputDeviceName = client;
        setup.outputDeviceName = outputClient.isEmpty() ? client : outputClient;
        setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
        setup.inputChannels.setRange (0, channels, true);
        setup.outputChannels.setRange (0, outputClient.isEmpty() ? channels : outputChannels, true);
        const auto error = manager.setAudioDeviceSetup (setup, true);
        manager.addChangeListener (&engine);
        manager.addAudioCallback (&engine);
        engine.addChangeListener (this);
        engine.useResultModeOverride = true;
        return error;
    }

    ~MeasuringSetup() override
    {
        engine.removeChangeListener (this);
        manager.closeAudioDevice();
        manager.removeAudioCallback (&engine);
        manager.removeChangeListener (&engine);
    }

    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++messages; }

    /** One test; the rows, or none when it did not end in time. */
    std::vector<VemloResult> measure (int timeoutMs = 20000)
    {
        const auto before = messages;
        engine.startTest();
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (messages == before && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        if (messages == before)
            return {};
        return engine.getResults();
    }

    juce::ApplicationProperties properties;
    SweepTester engine { properties };
    juce::AudioDeviceManager manager;
    int messages = 0;
};

class EngineThroughJack : public ::testing::TestWithParam<AccuracyCase> {};

TEST_P (EngineThroughJack, MeasuresTheLoopExactlyAndRepeatably)
{
    const auto& c = GetParam();
    JackServer::silenceJackMessages();
    JackServer server ({ c.sampleRate, c.period });
    ASSERT_TRUE (server.start()) << server.getLastError();

    JackServer::LoopOptions loop;
    loop.name = "vemlo-loop";
    loop.channels = 2;
    loop.delay = c.delay;
    loop.gainDb = c.gainDb;
    loop.invert = c.invert;
    loop.noiseDb = c.noiseDb;
    ASSERT_GT (server.startLoopClient (loop), 0) << server.getLastError();

    MeasuringSetup setup;
    setup.engine.setExtendedMode (c.extended);
    setup.engine.multipleResultMode = true;
    ASSERT_TRUE (setup.open ("vemlo-loop", 2).isEmpty());
    ASSERT_NE (setup.manager.getCurrentAudioDevice(), nullptr);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

    // Without realtime scheduling the dummy server can glitch for real: such a run is repeated
    // (and counted), never judged.
    constexpr int wantedRuns = 3;
    int goodRuns = 0, glitchedRuns = 0;

    while (goodRuns < wantedRuns && glitchedRuns < 30)
    {
        const auto rows = setup.measure();
        ASSERT_EQ (rows.size(), 2u) << "the test did not end";

        if (rows[0].xRunOccurred || rows[1].xRunOccurred)
        {
            ++glitchedRuns;
            continue;
        }

        for (const auto& r : rows)
        {
            EXPECT_TRUE (r.validMeasurement) << r.activeInput;
            EXPECT_EQ (r.latencySamples, c.delay + c.period) << r.activeInput;
            EXPECT_EQ (r.deviceTypeName, "JACK");
            EXPECT_EQ (r.bufferSizeSamples, c.period);
            EXPECT_EQ (r.sampleRateHz, (double) c.sampleRate);
        }
        ++goodRuns;
    }

    std::cout << "[ runs     ] " << goodRuns << " measured, " << glitchedRuns << " repeated after an xrun" << std::endl;

    // A machine too busy to run the server without glitches says nothing about the measurement.
    if (goodRuns == 0)
        GTEST_SKIP() << "every one of " << glitchedRuns << " runs had a real xrun";
}

std::vector<AccuracyCase> accuracyCases()
{
    std::vector<AccuracyCase> cases;
    for (auto period : { 64, 256, 1024 })
        for (auto delay : { 0, 1, 1000 })
            cases.push_back ({ 48000, period, delay });

    cases.push_back ({ 44100, 256, 333 });
    cases.push_back ({ 96000, 512, 2500 });
    cases.push_back ({ 48000, 256, 17950 - 256 });                  // the last delay whose whole pattern is recorded
    cases.push_back ({ 48000, 256, 100, true });                   // extended
    cases.push_back ({ 48000, 256, 100, false, -30.0 });           // a quiet return
    cases.push_back ({ 48000, 256, 100, false, -6.0, true });      // inverted
    cases.push_back ({ 48000, 256, 100, false, -6.0, false, -40.0 });   // with noise well below the return
    return cases;
}

INSTANTIATE_TEST_SUITE_P (Loops, EngineThroughJack, ::testing::ValuesIn (accuracyCases()));

//==============================================================================
// The input carries a signal other than the test's own return, and the outputs go to the
// speakers: the test signal never comes back, so no test may report a valid latency.
struct ForeignInputCase
{
    const char* name;
    std::vector<std::string> arguments;   // of the loop client (its inputs stay unconnected), or of jack_metro
    bool metronome = false;
};

void PrintTo (const ForeignInputCase& c, std::ostream* os) { *os << c.name; }

class ForeignInputThroughJack : public ::testing::TestWithParam<ForeignInputCase> {};

TEST_P (ForeignInputThroughJack, NeverGivesAValidLatency)
{
    const auto& c = GetParam();
    const std::string metronomePath = "/usr/bin/jack_metro";
    if (c.metronome && ::access (metronomePath.c_str(), X_OK) != 0)
        GTEST_SKIP() << "no jack_metro here";

    JackServer::silenceJackMessages();
    JackServer server ({ 48000, 256 });
    ASSERT_TRUE (server.start()) << server.getLastError();

    juce::String source = "vemlo-signal";
    auto channels = 2;

    if (c.metronome)
    {
        std::vector<std::string> arguments { metronomePath, "-n", "vemlo-metro" };
        arguments.insert (arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto pid = server.startProcess (arguments, "metro");
        ASSERT_GT (pid, 0) << server.getLastError();
        // Its one port is named after the tempo: wait for whichever appears.
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        while (server.getPorts ("vemlo-metro:").empty() && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (20);
        ASSERT_FALSE (server.getPorts ("vemlo-metro:").empty()) << server.getProcessLog (pid);
        source = "vemlo-metro";
        channels = 1;
    }
    else
    {
        JackServer::LoopOptions loop;
        loop.name = source.toStdString();
        loop.channels = channels;
        loop.extraArguments = c.arguments;
        ASSERT_GT (server.startLoopClient (loop), 0) << server.getLastError();
    }

    MeasuringSetup setup;
    setup.engine.multipleResultMode = true;
    ASSERT_EQ (setup.open (source, channels, "system"), juce::String());
    ASSERT_NE (setup.manager.getCurrentAudioDevice(), nullptr);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

    // Each test starts at another moment of the signal: another phase of the tone, another
    // place of the bursts and clicks in the recording.
    auto heard = false;
    for (int run = 0; run < 4; ++run)
    {
        const auto rows = setup.measure();
        ASSERT_EQ (rows.size(), (size_t) channels) << "the test did not end";

        for (const auto& r : rows)
        {
            // A slow metronome can fall silent for the analysed part of a test; not for all of them.
            heard = heard || r.returnLevelDb > -60.0f || r.noiseFloorDb > -60.0f;
            EXPECT_FALSE (r.validMeasurement) << "run " << run << ": latency " << r.latencySamples << ", peaks "
                                              << r.numCorrelationPeaks << ", return " << r.returnLevelDb
                                              << " dB, noise floor " << r.noiseFloorDb << " dB";
            EXPECT_EQ (r.latencySamples, -1);
        }

        juce::MessageManager::getInstance()->runDispatchLoopUntil (37 * (run + 1));
    }

    EXPECT_TRUE (heard) << "the signal did not reach the input";
}

INSTANTIATE_TEST_SUITE_P (Signals, ForeignInputThroughJack, ::testing::Values (
    ForeignInputCase { "metronome_120bpm", { "-b", "120" }, true },
    ForeignInputCase { "metronome_300bpm_1500Hz_20ms", { "-b", "300", "-f", "1500", "-D", "20" }, true },
    ForeignInputCase { "metronome_600bpm_440Hz_5ms", { "-b", "600", "-f", "440", "-D", "5" }, true },
    ForeignInputCase { "metronome_240bpm_2400Hz_2ms", { "-b", "240", "-f", "2400", "-D", "2" }, true },
    ForeignInputCase { "bursts_880Hz_100ms_2persecond", { "--bursts", "880" } },
    ForeignInputCase { "bursts_1500Hz_10ms_8persecond", { "--bursts", "1500", "--burst-ms", "10", "--burst-rate", "8" } },
    ForeignInputCase { "bursts_2400Hz_3ms_30persecond_noenvelope",
                       { "--bursts", "2400", "--burst-ms", "3", "--burst-rate", "30", "--attack", "0", "--decay", "0" } },
    ForeignInputCase { "clicks_10persecond", { "--clicks", "10" } },
    ForeignInputCase { "clicks_200persecond", { "--clicks", "200" } },
    ForeignInputCase { "tone_1kHz", { "--tone", "1000" } },
    ForeignInputCase { "tone_of_this_program", { "--tone", "440", "--level", "0.1" } },
    ForeignInputCase { "noise", { "--noise-db", "-20" } }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

//==============================================================================
// The loop client passes the return through a linear path, as a speaker and a microphone or a
// converter's filters would: the measurement is the loop plus the path's own peak shift.
struct PathCase
{
    const char* name;
    int sampleRate;
    int period;
    int delay;
    std::function<AudioPath (double rate)> path;
};

void PrintTo (const PathCase& c, std::ostream* os) { *os << c.name; }

/** The loop client's options for a path. */
std::vector<std::string> pathArguments (const AudioPath& path)
{
    std::vector<std::string> arguments;
    char text[256];

    for (const auto& tap : path.taps)
    {
        if (tap.offset == 0)
            continue;
        std::snprintf (text, sizeof text, "%d,%.17g", tap.offset, tap.gain);
        arguments.insert (arguments.end(), { "--echo", text });
    }

    for (const auto& s : path.sections)
    {
        std::snprintf (text, sizeof text, "%.17g,%.17g,%.17g,%.17g,%.17g", s.b0, s.b1, s.b2, s.a1, s.a2);
        arguments.insert (arguments.end(), { "--biquad", text });
    }

    return arguments;
}

/** Where the path alone puts the correlation peak, relative to the delay: the analysis of the
    pattern passed through it in memory. */
int peakShiftOf (AudioPath path, double rate)
{
    constexpr int delay = 1000;
    juce::ApplicationProperties properties;
    SweepTester engine { properties };
    engine.prepareTestForAnalysis (rate, 1, [&] (juce::AudioBuffer<float>& rec, const juce::AudioBuffer<float>& sig)
    {
        for (int i = delay; i < rec.getNumSamples(); ++i)
            rec.setSample (0, i, sig.getSample (0, i - delay));
        path.processInPlace (rec.getWritePointer (0), rec.getNumSamples());
    });
    const auto start = engine.getTestPatternStart() - 1;
    return engine.correlate (engine.getRecording().getReadPointer (0), start, engine.getTestLength(), 0).latency - delay;
}

class PathThroughJack : public ::testing::TestWithParam<PathCase> {};

TEST_P (PathThroughJack, IsValidAtTheLoopPlusThePathsOwnPeakShift)
{
    const auto& c = GetParam();
    const auto path = c.path (c.sampleRate);
    const auto expected = c.delay + c.period + peakShiftOf (path, c.sampleRate);

    JackServer::silenceJackMessages();
    JackServer server ({ c.sampleRate, c.period });
    ASSERT_TRUE (server.start()) << server.getLastError();

    JackServer::LoopOptions loop;
    loop.name = "vemlo-loop";
    loop.channels = 1;
    loop.delay = c.delay;
    loop.gainDb = -6.0;
    loop.extraArguments = pathArguments (path);
    ASSERT_GT (server.startLoopClient (loop), 0) << server.getLastError();

    MeasuringSetup setup;
    setup.engine.multipleResultMode = true;
    ASSERT_TRUE (setup.open ("vemlo-loop", 1).isEmpty());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

    int goodRuns = 0, glitchedRuns = 0;
    while (goodRuns < 2 && glitchedRuns < 30)
    {
        const auto rows = setup.measure();
        ASSERT_EQ (rows.size(), 1u) << "the test did not end";

        if (rows[0].xRunOccurred)
        {
            ++glitchedRuns;
            continue;
        }

        EXPECT_TRUE (rows[0].validMeasurement);
        EXPECT_NEAR (rows[0].latencySamples, expected, 2) << "loop " << c.delay + c.period;
        ++goodRuns;
    }

    if (goodRuns == 0)
        GTEST_SKIP() << "every one of " << glitchedRuns << " runs had a real xrun";
}

INSTANTIATE_TEST_SUITE_P (Paths, PathThroughJack, ::testing::Values (
    PathCase { "crossover_2kHz_96k", 96000, 512, 2500,
               [] (double r) { return AudioPath().with (Biquad::design (Biquad::Type::allPass, r, 2000.0, 0.707)); } },
    PathCase { "lowpass_1200Hz_48k", 48000, 1024, 1000,
               [] (double r) { return AudioPath().with (Biquad::design (Biquad::Type::lowPass, r, 1200.0, 0.707)); } },
    PathCase { "reflection_0_3ms_44k", 44100, 256, 333,
               [] (double r) { return AudioPath().withEcho ((int) std::lround (r * 0.0003), std::pow (10.0, -3.0 / 20.0)); } },
    PathCase { "telephone_band_48k", 48000, 256, 100,
               [] (double r) { return AudioPath().withButterworth (Biquad::Type::highPass, r, 300.0, 4).withButterworth (Biquad::Type::lowPass, r, 3400.0, 4); } }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

/** A server with a loop client and the engine opened on it, for the device-fault cases. */
struct FaultFixture : ::testing::Test
{
    void SetUp() override
    {
        JackServer::silenceJackMessages();
        ASSERT_TRUE (server.start()) << server.getLastError();
        JackServer::LoopOptions loop;
        loop.name = "vemlo-loop";
        ASSERT_GT (server.startLoopClient (loop), 0) << server.getLastError();
    }

    void openAndStartTest (bool extended)
    {
        setup.engine.setExtendedMode (extended);
        ASSERT_TRUE (setup.open ("vemlo-loop", 2).isEmpty());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
        before = setup.messages;
        setup.engine.startTest();
    }

    /** Runs the message loop until the test's one message arrives; how long that took, in ms. */
    double waitForTheEnd (int timeoutMs)
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (setup.messages == before && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        const auto waited = juce::Time::getMillisecondCounterHiRes() - started;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
        return waited;
    }

    JackServer server { { 48000, 256 } };
    MeasuringSetup setup;
    int before = 0;
};

TEST_F (FaultFixture, AServerThatGoesAwayEndsTheTestAsAStoppedDevice)
{
    openAndStartTest (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    server.kill();
    waitForTheEnd (15000);

    ASSERT_EQ (setup.messages, before + 1);
    ASSERT_EQ (setup.engine.getResults().size(), 1u);
    EXPECT_TRUE (setup.engine.getResults()[0].deviceStopped);
    EXPECT_EQ (setup.engine.getResults()[0].latencySamples, -1);
}

TEST_F (FaultFixture, AFrozenServerIsCaughtByTheWatchdog)
{
    openAndStartTest (false);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    server.freeze();

    const auto bound = SweepTester::getWatchdogTimeoutMs (setup.engine.getTestLength(), 48000.0);
    const auto waited = waitForTheEnd ((int) bound + 3000);

    ASSERT_EQ (setup.messages, before + 1);
    EXPECT_LE (waited, bound + 1500);   // the bound, plus a loaded machine's late timer ticks
    ASSERT_EQ (setup.engine.getResults().size(), 1u);
    EXPECT_TRUE (setup.engine.getResults()[0].deviceStopped);

    server.resume();
}
} // namespace
