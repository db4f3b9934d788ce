#include "EngineTestSupport.h"

#include <cmath>

using namespace EngineTest;

namespace
{
/** An engine analysing recordings made in memory, in the given result mode. */
struct Analyser
{
    explicit Analyser (bool multiple = false, bool extended = false)
    {
        engine.useResultModeOverride = true;
        engine.multipleResultMode = multiple;
        engine.setExtendedMode (extended);
    }

    std::vector<VemloResult> analyse (double rate, int channels,
                                      std::function<void (juce::AudioBuffer<float>&, const juce::AudioBuffer<float>&)> fill)
    {
        engine.prepareTestForAnalysis (rate, channels, std::move (fill));
        return engine.analyseRecording();
    }

    juce::ApplicationProperties properties;
    SweepTester engine { properties };
};

//==============================================================================
struct DelayCase
{
    double rate;
    int delay;
    float gain;
    int expectedLatency;
};

class DelayTest : public ::testing::TestWithParam<DelayCase> {};

TEST_P (DelayTest, APatternDelayedByDSamplesMeasuresD)
{
    const auto c = GetParam();
    Analyser a;
    const auto rows = a.analyse (c.rate, 1, [&] (auto& rec, const auto& sig) { addDelayedSignal (rec, sig, 0, c.delay, c.gain); });

    ASSERT_EQ (rows.size(), 1u);
    EXPECT_EQ (rows[0].latencySamples, c.expectedLatency);
    EXPECT_EQ (rows[0].validMeasurement, c.expectedLatency > 0);
}

INSTANTIATE_TEST_SUITE_P (Delays, DelayTest,
                          ::testing::Values (DelayCase { 48000.0, 1, 1.0f, 1 },
                                             DelayCase { 48000.0, 256, 1.0f, 256 },
                                             DelayCase { 48000.0, 1000, 0.0316f, 1000 },   // -30 dB
                                             DelayCase { 44100.0, 777, -1.0f, 777 },      // inverted
                                             DelayCase { 96000.0, 12345, 0.5f, 12345 },
                                             DelayCase { 48000.0, 0, 1.0f, -1 }));        // peak at lag 1 fails

TEST (Analysis, SilenceGivesTheSilenceLevelsAndAFailedUnreliableRow)
{
    Analyser a;
    LogCapture log;
    const auto rows = a.analyse (48000.0, 1, nullptr);

    ASSERT_EQ (rows.size(), 1u);
    EXPECT_EQ (rows[0].noiseFloorDb, -250.0f);
    EXPECT_EQ (rows[0].returnLevelDb, -247.0f);
    EXPECT_EQ (rows[0].latencySamples, -1);
    EXPECT_EQ (rows[0].correlationFactor, 0.0f);
    EXPECT_EQ (rows[0].numCorrelationPeaks, 0);
    EXPECT_FALSE (rows[0].validMeasurement);
    EXPECT_TRUE (rows[0].suspectResult);
    EXPECT_TRUE (log.contains ("Vemlo Measurement: Ch = 0, correlation failed - no Vemlo measurement"));
    EXPECT_TRUE (log.contains ("Vemlo Measurement: Single result mode, but no valid correlation peaks found on any channel"));
}

TEST (Analysis, LogLinesAndChartOfAGoodMeasurement)
{
    Analyser a;
    LogCapture log;
    const auto rows = a.analyse (48000.0, 1, [] (auto& rec, const auto& sig) { addDelayedSignal (rec, sig, 0, 500, 1.0f); });
    ASSERT_TRUE (rows[0].validMeasurement);

    EXPECT_TRUE (log.contains ("Vemlo Measurement: Auto-correlation detection method, reported Vemlo = 0, return level = "
                               + juce::String (rows[0].returnLevelDb, 1) + "dB, noise floor = -250.0dB"));
    EXPECT_TRUE (log.contains ("Vemlo Measurement: Ch = 0, measured Vemlo = 500"));
    EXPECT_TRUE (log.contains ("Vemlo Measurement: Single result mode, reporting results from channel 1 which had the best correlation factor of "
                               + juce::String (rows[0].correlationFactor, 3)));

    juce::String chart;
    for (const auto& line : log.lines)
        if (line.startsWith ("Vemlo Measurement: Ch = 0, correlation chart: | "))
            chart = line.fromFirstOccurrenceOf ("| ", false, false).upToLastOccurrenceOf (" |", false, false);

    // 200 lags from L - 100; the peak itself is lag L + 1.
    EXPECT_EQ (chart.length(), 200);
    EXPECT_EQ (chart.indexOfChar ((juce::juce_wchar) 0x2588), 101);
}

TEST (Analysis, APeakNearTheEndGivesAShorterChart)
{
    Analyser a;
    LogCapture log;
    // Peak lag 18151 - 60 leaves 60 lags after it: the chart runs from L - 100 = peak - 101.
    const auto rows = a.analyse (48000.0, 1, [] (auto& rec, const auto& sig) { addDelayedSignal (rec, sig, 0, 18151 - 61, 1.0f); });
    ASSERT_TRUE (rows[0].validMeasurement);

    for (const auto& line : log.lines)
        if (line.contains ("correlation chart"))
            EXPECT_EQ (line.fromFirstOccurrenceOf ("| ", false, false).upToLastOccurrenceOf (" |", false, false).length(), 161);
}

TEST (Analysis, ReturnLevelIsTheMeanOfTheTwelveLargestMagnitudes)
{
    juce::ApplicationProperties properties;
    SweepTester engine (properties);
    engine.prepareTestForAnalysis (48000.0, 1, nullptr);

    std::vector<float> x (1000, 0.0f);
    for (int i = 0; i < 12; ++i)
        x[(size_t) (500 + i * 7)] = (i % 2 == 0) ? 0.5f : -0.5f;
    for (int i = 0; i < 200; ++i)
        x[(size_t) (700 + i)] = 0.1f * std::sin ((float) i);

    const auto expected = 20.0f * std::log10 (0.5f) + 3.0f;
    EXPECT_FLOAT_EQ (engine.measureReturnLevel (x.data(), 0, 1000), expected);
    EXPECT_FLOAT_EQ (engine.measureReturnLevel (x.data(), 100, 1000), expected);   // a run of zeros first
    EXPECT_FLOAT_EQ (engine.measureReturnLevel (x.data(), 0, 0), -247.0f);
}

TEST (Analysis, SuspectRuleBoundaries)
{
    juce::ApplicationProperties properties;
    SweepTester engine (properties);

    struct Case { int latency; int peaks; bool suspect; };
    const Case cases[] = { { 99, 1, false }, { 98, 1, true }, { 125, 1, false }, { 126, 1, true },
                           { 100, 3, false }, { 100, 4, true }, { -1, 1, true } };

    for (const auto& c : cases)
    {
        VemloResult r;
        r.deviceInputLatencySamples = 60;
        r.deviceOutputLatencySamples = 40;
        r.latencySamples = c.latency;
        r.numCorrelationPeaks = c.peaks;
        EXPECT_EQ (engine.isSuspectLatency (r), c.suspect) << c.latency << " / " << c.peaks;
    }
}

TEST (Analysis, ReturnMustBeMoreThan15dBAboveTheNoiseFloor)
{
    // A square wave of amplitude a before the pattern gives a noise floor of exactly 20 log10 (a);
    // the clean return then sits `margin` dB above it.
    for (const auto margin : { 14.9f, 15.1f })
    {
        Analyser a;
        const auto rows = a.analyse (48000.0, 1, [&] (auto& rec, const auto& sig)
        {
            addDelayedSignal (rec, sig, 0, 300, 1.0f);
            const auto returnDb = a.engine.measureReturnLevel (rec.getReadPointer (0), a.engine.getTestPatternStart() - 1,
                                                               a.engine.getTestLength());
            const auto amplitude = std::pow (10.0f, (returnDb - margin) / 20.0f);
            for (int i = 0; i < a.engine.getTestPatternStart() - 1; ++i)
                rec.setSample (0, i, (i % 2 == 0) ? amplitude : -amplitude);
        });

        EXPECT_NEAR (rows[0].returnLevelDb - rows[0].noiseFloorDb, margin, 0.01f);
        EXPECT_EQ (rows[0].validMeasurement, margin > 15.0f) << margin;
        EXPECT_EQ (rows[0].correlationFactor > 1.0f, true);
    }
}

TEST (Analysis, SuspectNoiseFloorMeansLowerThanTheIdealOfTheBitDepth)
{
    EXPECT_FLOAT_EQ (VemloResult::getIdealNoiseFloorDb (16), -(16 * 6.02f + 1.76f));
    EXPECT_FLOAT_EQ (VemloResult::getIdealNoiseFloorDb (24), -146.24f);

    // No device: bit depth 0 gives an ideal of -1.76 dB, and any quieter noise floor is suspect.
    Analyser a;
    const auto rows = a.analyse (48000.0, 1, [] (auto& rec, const auto& sig)
    {
        addDelayedSignal (rec, sig, 0, 300, 1.0f);
        addNoise (rec, 0, -60.0f, 1);
    });
    EXPECT_TRUE (rows[0].suspectNoiseFloor);

    const auto loud = a.analyse (48000.0, 1, [] (auto& rec, const auto&) { addNoise (rec, 0, 0.0f, 1); });
    EXPECT_FALSE (loud[0].suspectNoiseFloor);
}

//==============================================================================
TEST (ResultMode, SingleModeReportsTheEarliestChannelWithTheLargestPeak)
{
    Analyser a;
    LogCapture log;
    const auto rows = a.analyse (48000.0, 3, [] (auto& rec, const auto& sig)
    {
        addDelayedSignal (rec, sig, 1, 400, 1.0f);
        addDelayedSignal (rec, sig, 2, 400, 1.0f);
    });

    ASSERT_EQ (rows.size(), 1u);
    EXPECT_EQ (rows[0].latencySamples, 400);
    EXPECT_TRUE (log.contains ("Vemlo Measurement: Single result mode, reporting results from channel 2 which had the best correlation factor of "
                               + juce::String (rows[0].correlationFactor, 3)));
}

TEST (ResultMode, MultipleModeGivesOneRowPerChannelInOrder)
{
    Analyser a (true);
    LogCapture log;
    const auto rows = a.analyse (48000.0, 3, [] (auto& rec, const auto& sig)
    {
        addDelayedSignal (rec, sig, 0, 100, 1.0f);
        addDelayedSignal (rec, sig, 2, 300, 0.5f);
    });

    ASSERT_EQ (rows.size(), 3u);
    EXPECT_EQ (rows[0].latencySamples, 100);
    EXPECT_EQ (rows[1].latencySamples, -1);
    EXPECT_EQ (rows[2].latencySamples, 300);
    EXPECT_TRUE (log.contains ("Vemlo Measurement: Multiple result mode, reporting results for all active input channels"));
    EXPECT_TRUE (log.contains ("Vemlo Measurement: Ch = 2, measured Vemlo = 300"));
}

TEST (ResultMode, SingleModePrefersAValidChannelOverALouderInvalidOne)
{
    // Channel 0: loud noise whose raw peak is far larger than the quiet true loop's on channel 1.
    Analyser a;
    LogCapture log;
    const auto rows = a.analyse (48000.0, 2, [] (auto& rec, const auto& sig)
    {
        addNoise (rec, 0, -3.0f, 7);
        addDelayedSignal (rec, sig, 1, 640, 0.05f);
    });

    ASSERT_EQ (rows.size(), 1u);
    EXPECT_TRUE (rows[0].validMeasurement);
    EXPECT_EQ (rows[0].latencySamples, 640);
    EXPECT_TRUE (log.contains ("Vemlo Measurement: Single result mode, reporting results from channel 2 which had the best correlation factor of "
                               + juce::String (rows[0].correlationFactor, 3)));
}

TEST (ResultMode, SettingDecidesWithoutTheOverride)
{
    juce::ApplicationProperties properties;
    auto folder = juce::File::createTempFile ("settings");
    folder.createDirectory();
    juce::PropertiesFile::Options options;
    options.applicationName = "Vemlo Utility Test";
    options.filenameSuffix = ".settings";
    options.folderName = folder.getFullPathName();
    properties.setStorageParameters (options);
    properties.getUserSettings()->setValue ("EnableMultipleRowMode", true);

    SweepTester engine (properties);
    engine.prepareTestForAnalysis (48000.0, 2, nullptr);
    EXPECT_EQ (engine.analyseRecording().size(), 2u);

    engine.useResultModeOverride = true;
    EXPECT_EQ (engine.analyseRecording().size(), 1u);
    folder.deleteRecursively();
}

//==============================================================================
// A recording in which the pattern never came back must never be a valid measurement.
struct NoiseCase
{
    double rate;
    bool extended;
    float levelDb;
};

class NoiseOnlyTest : public ::testing::TestWithParam<NoiseCase> {};

TEST_P (NoiseOnlyTest, IsNeverValid)
{
    const auto c = GetParam();
    Analyser a (true, c.extended);

    for (unsigned seed = 1; seed <= 50; ++seed)
    {
        const auto rows = a.analyse (c.rate, 1, [&] (auto& rec, const auto&) { addNoise (rec, 0, c.levelDb, seed); });
        ASSERT_FALSE (rows[0].validMeasurement) << "seed " << seed << " latency " << rows[0].latencySamples
                                                << " return " << rows[0].returnLevelDb << " noise " << rows[0].noiseFloorDb;
    }
}

INSTANTIATE_TEST_SUITE_P (LevelsRatesModes, NoiseOnlyTest,
                          ::testing::ValuesIn ([]
                          {
                              std::vector<NoiseCase> cases;
                              for (auto rate : { 44100.0, 48000.0, 96000.0 })
                                  for (auto extended : { false, true })
                                      for (auto level : { -40.0f, -20.0f, -6.0f })
                                          cases.push_back ({ rate, extended, level });
                              return cases;
                          }()));

/** A speaker and a microphone: a low-pass and a decaying echo. */
void addSmearedReturn (juce::AudioBuffer<float>& rec, const juce::AudioBuffer<float>& sig, int delay)
{
    juce::AudioBuffer<float> direct (1, rec.getNumSamples());
    direct.clear();
    addDelayedSignal (direct, sig, 0, delay, 0.3f);

    // Second-order low-pass near 3 kHz at 48 kHz (two cascaded one-pole sections).
    const auto a = 0.33f;
    auto s1 = 0.0f, s2 = 0.0f;
    for (int i = 0; i < direct.getNumSamples(); ++i)
    {
        s1 += a * (direct.getSample (0, i) - s1);
        s2 += a * (s1 - s2);
        direct.setSample (0, i, s2);
    }

    for (int i = 0; i < rec.getNumSamples(); ++i)
    {
        auto v = direct.getSample (0, i);
        for (int e = 1; e <= 4; ++e)
            if (i - 53 * e >= 0)
                v += std::pow (0.45f, (float) e) * direct.getSample (0, i - 53 * e);
        rec.addSample (0, i, v);
    }
}

TEST (PatternReturn, GenuineReturnsStayValidAtTheirDelay)
{
    Analyser a;

    const auto clean = a.analyse (48000.0, 1, [] (auto& rec, const auto& sig) { addDelayedSignal (rec, sig, 0, 1234, 0.0316f); });
    EXPECT_TRUE (clean[0].validMeasurement);
    EXPECT_EQ (clean[0].latencySamples, 1234);

    const auto inverted = a.analyse (48000.0, 1, [] (auto& rec, const auto& sig) { addDelayedSignal (rec, sig, 0, 1234, -0.5f); });
    EXPECT_TRUE (inverted[0].validMeasurement);
    EXPECT_EQ (inverted[0].latencySamples, 1234);

    for (unsigned seed = 1; seed <= 20; ++seed)
    {
        // The pulses peak at -3 dBFS x 0.1: noise 20 dB below the return's RMS-equivalent level.
        const auto noisy = a.analyse (48000.0, 1, [&] (auto& rec, const auto& sig)
        {
            addDelayedSignal (rec, sig, 0, 4321, 0.1f);
            addNoise (rec, 0, -23.0f - 20.0f, seed);
        });
        EXPECT_TRUE (noisy[0].validMeasurement) << seed;
        EXPECT_EQ (noisy[0].latencySamples, 4321) << seed;
    }
}

TEST (PatternReturn, ASmearedAcousticReturnStaysValidNearItsMainPeak)
{
    // The impulse response of the two one-pole sections peaks about 2 samples late, and the
    // smear can move the correlation peak by a few more: accept 6 samples.
    constexpr int tolerance = 6;
    Analyser a;

    for (const auto delay : { 500, 2000, 9000 })
    {
        const auto rows = a.analyse (48000.0, 1, [&] (auto& rec, const auto& sig) { addSmearedReturn (rec, sig, delay); });
        EXPECT_TRUE (rows[0].validMeasurement) << delay;
        EXPECT_NEAR (rows[0].latencySamples, delay + 2, tolerance) << delay;
    }
}

TEST (PatternReturn, APatternCutOffAtTheEndIsMeasuredRightOrNotAtAll)
{
    // Every delay whose peak lies in the last 200 lags: either the exact delay or a failure.
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto gain : { 1.0f, -1.0f, -0.03f })
        {
            Analyser a;
            a.engine.prepareTestForAnalysis (rate, 1, nullptr);
            const auto numLags = a.engine.getTestLength() - a.engine.getTestPatternStart() + 1;

            for (int recorded = 1; recorded <= 200; ++recorded)
            {
                const auto delay = numLags - recorded - 1;
                const auto rows = a.analyse (rate, 1, [&] (auto& rec, const auto& sig) { addDelayedSignal (rec, sig, 0, delay, gain); });

                if (rows[0].validMeasurement)
                    ASSERT_EQ (rows[0].latencySamples, delay) << rate << " recorded " << recorded;

                // A quiet return near the end may fail the raw-peak minimum; a loud one must not.
                if (recorded >= SweepTester::minRecordedPatternSamples && std::abs (gain) >= 1.0f)
                    ASSERT_TRUE (rows[0].validMeasurement) << rate << " gain " << gain << " recorded " << recorded
                                                           << " peak " << rows[0].correlationFactor;
            }
        }
    }
}

TEST (PatternReturn, TheLastWholePatternIsMeasured)
{
    // 48 kHz: 24200 samples, pattern at 6050; the last delay whose whole pattern is recorded.
    Analyser a;
    const auto rows = a.analyse (48000.0, 1, [] (auto& rec, const auto& sig) { addDelayedSignal (rec, sig, 0, 24200 - 6250, 1.0f); });
    EXPECT_TRUE (rows[0].validMeasurement);
    EXPECT_EQ (rows[0].latencySamples, 17950);
}
} // namespace
