/*
 * Runs the engine's analysis on recordings built in memory, so delay, gain, noise and filtering
 * are known and no audio device is needed. The usual path is Analyser::analyse: a callback mixes a
 * delayed copy of the test signal, noise or a foreign signal into a silent recording, the engine
 * analyses it, and the test checks the returned rows and sometimes the captured log. Several tests
 * then call the engine's correlation and path fit on the same recording to see which limit decided
 * the verdict. Lags count from one sample before the pattern, so a delay of L samples peaks at lag
 * L + 1. Noise is seeded, which keeps failures repeatable.
 */
#include "EngineTestSupport.h"
#include "fixtures/AudioPath.h"
#include "fixtures/ForeignSignal.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <limits>
#include <random>

using namespace EngineTest;

namespace
{
/** An engine analysing recordings made in memory, in the given result mode. */
struct Analyser
{
    // The override makes multipleResultMode decide how many rows come back, in place of the stored
    // user setting; the last ResultMode test shows the difference. Both modes are set before a
    // test is prepared.
    explicit Analyser (bool multiple = false, bool extended = false)
    {
        engine.useResultModeOverride = true;
        engine.multipleResultMode = multiple;
        engine.setExtendedMode (extended);
    }

    // Each call prepares a new test of the given rate and channel count before analysing it, so
    // one Analyser can serve many recordings in turn. `fill` gets the recording to write into and
    // the test signal to copy from; a null `fill` leaves silence. Several callbacks read the
    // pattern's start and length from the engine, so those must be set by the time `fill` runs.
    std::vector<VemloResult> analyse (double rate, int channels,
                                      std::function<void (juce::AudioBuffer<float>&, const juce::AudioBuffer<float>&)> fill)
    {
        engine.prepareTestForAnalysis (rate, channels, std::move (fill));
        return engine.analyseRecording();
    }

    // Must stay above the engine: members are built in declaration order and the engine takes this
    // in its constructor. It is also destroyed after the engine.
    juce::ApplicationProperties properties;
    SweepTester engine { properties };
};

//==============================================================================
struct DelayCase
{
    double rate;
    int delay;
    // A negative gain inverts the polarity. The value is ignored when rawPeak is set.
    float gain;
    // -1 means the recording must give no measurement. With two copies this is the smaller of the
    // two delays.
    int expectedLatency;
    float rawPeak = 0.0f;       // when set, the gain is chosen so that the raw correlation peak is exactly this
    int secondCopyDelay = -1;   // when set, a second copy of the same gain at this delay
};

// GoogleTest uses this to describe the parameter. Nine significant digits tell neighbouring floats
// apart: with the default six, 1 and 1.00000012 would both print as 1.
void PrintTo (const DelayCase& c, std::ostream* os)
{
    *os << c.rate << " Hz, delay " << c.delay << ", gain " << c.gain;
    if (c.rawPeak > 0.0f)
        *os << ", raw peak " << std::setprecision (9) << c.rawPeak;
    if (c.secondCopyDelay >= 0)
        *os << ", second copy at " << c.secondCopyDelay;
}

/** The correlation of the pattern with a copy of itself scaled by `gain`, at the lag where they
    line up: the sum the engine forms there, in single precision in increasing order. */
float alignedCorrelation (const juce::AudioBuffer<float>& signal, int patternStart, int patternLength, float gain)
{
    auto sum = 0.0f;
    for (int k = 0; k < patternLength; ++k)
    {
        const auto p = signal.getSample (0, patternStart + k);
        // The inner product stands for the recorded sample, already scaled, and only then meets
        // the pattern. Regrouping it as gain * (p * p) could round differently and break the exact
        // comparisons in DelayTest.
        sum += p * (gain * p);
    }
    return sum;
}

/** The smallest positive gain whose aligned correlation reaches `target`: the raw peak only grows
    with the gain, so a search over the floats (ordered like their bit patterns) finds it. */
float gainForRawPeak (const juce::AudioBuffer<float>& signal, int patternStart, int patternLength, float target)
{
    // Copying the bytes reads the bit pattern without breaking the aliasing rules. For positive
    // floats a larger pattern means a larger value, so the integers can be bisected in place of
    // the floats.
    const auto toBits = [] (float f) { std::uint32_t b; std::memcpy (&b, &f, sizeof b); return b; };
    const auto fromBits = [] (std::uint32_t b) { float f; std::memcpy (&f, &b, sizeof f); return f; };

    // The range runs from the smallest normal float to 1.0, about a thousand million bit patterns,
    // so some 30 halvings suffice. If even a gain of 1 misses the target, the search still ends at
    // 1.0 and reports nothing, so the caller has to compare the correlation it gets with the
    // target.
    auto low = toBits (std::numeric_limits<float>::min()), high = toBits (1.0f);
    while (low < high)
    {
        // Patterns below `low` are known to be too small, and `high` is never moved to one that
        // misses the target. Since `middle` is always below `high`, each turn shrinks the range
        // and the loop ends.
        const auto middle = low + (high - low) / 2;
        if (alignedCorrelation (signal, patternStart, patternLength, fromBits (middle)) < target)
            low = middle + 1;
        else
            high = middle;
    }
    return fromBits (low);
}

class DelayTest : public ::testing::TestWithParam<DelayCase> {};

// Puts one or two copies of the pattern at known delays and expects the delay back to the sample,
// or a failed row where the case says -1.
TEST_P (DelayTest, APatternDelayedByDSamplesMeasuresD)
{
    const auto c = GetParam();
    Analyser a;
    const auto rows = a.analyse (c.rate, 1, [&] (auto& rec, const auto& sig)
    {
        auto gain = c.gain;
        if (c.rawPeak > 0.0f)
        {
            const auto start = a.engine.getTestPatternStart(), length = a.engine.getTestPatternLength();
            gain = gainForRawPeak (sig, start, length, c.rawPeak);
            // Equality matters here: a search that stepped over the target to the next float would
            // no longer test the boundary. A fatal assertion in this lambda leaves only the
            // lambda, so after a failure the recording stays silent and the checks below fail as
            // well.
            ASSERT_EQ (alignedCorrelation (sig, start, length, gain), c.rawPeak);
        }

        addDelayedSignal (rec, sig, 0, c.delay, gain);
        if (c.secondCopyDelay >= 0)
            addDelayedSignal (rec, sig, 0, c.secondCopyDelay, gain);
    });

    ASSERT_EQ (rows.size(), 1u);
    EXPECT_EQ (rows[0].latencySamples, c.expectedLatency);
    EXPECT_EQ (rows[0].validMeasurement, c.expectedLatency > 0);

    if (c.rawPeak > 0.0f && c.expectedLatency > 0)
    {
        // Bit-exact on purpose: it also shows that alignedCorrelation forms the same sum as the
        // engine, without which the threshold cases would prove nothing.
        EXPECT_EQ (rows[0].correlationFactor, c.rawPeak);
    }
    if (c.secondCopyDelay >= 0)
    {
        // Both copies have the same gain, so both must count as peaks even though only the earlier
        // one is reported.
        EXPECT_EQ (rows[0].numCorrelationPeaks, 2);
    }
}

// In the rawPeak cases the gain of 0.0f is a placeholder replaced by the searched one. In the last
// case the second copy, at 2, precedes the first, at 30000, so 2 is expected: what counts is the
// order in the recording, not the order in which the copies were added.
INSTANTIATE_TEST_SUITE_P (Delays, DelayTest,
                          ::testing::Values (DelayCase { 48000.0, 1, 1.0f, 1 },
                                             DelayCase { 48000.0, 256, 1.0f, 256 },
                                             DelayCase { 48000.0, 1000, 0.0316f, 1000 },   // -30 dB
                                             DelayCase { 44100.0, 777, -1.0f, 777 },      // inverted
                                             DelayCase { 96000.0, 12345, 0.5f, 12345 },
                                             DelayCase { 48000.0, 0, 1.0f, -1 },          // peak at lag 1 fails
                                             // The raw peak must exceed 1.0: exactly 1.0 fails, the next float passes.
                                             DelayCase { 48000.0, 700, 0.0f, -1, 1.0f },
                                             DelayCase { 48000.0, 700, 0.0f, 700, std::nextafter (1.0f, 2.0f) },
                                             // Two equal largest magnitudes: the earlier lag is reported.
                                             DelayCase { 48000.0, 800, 1.0f, 800, 0.0f, 5000 },
                                             DelayCase { 96000.0, 30000, -0.5f, 2, 0.0f, 2 }));

TEST (Analysis, SilenceGivesTheSilenceLevelsAndAFailedUnreliableRow)
{
    // With nothing recorded the noise floor reads -250 dB, and the return level carries the same
    // +3 dB as in the return level test below, hence -247. The missing latency alone makes the row
    // suspect.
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

    // No device is open, so the reported figure in the line is 0. The per-channel line counts
    // channels from 0 while the summary line counts from 1, so "Ch = 0" and "channel 1" are the
    // same input.
    EXPECT_TRUE (log.contains ("Vemlo Measurement: Auto-correlation detection method, reported Vemlo = 0, return level = "
                               + juce::String (rows[0].returnLevelDb, 1) + "dB, noise floor = -250.0dB"));
    EXPECT_TRUE (log.contains ("Vemlo Measurement: Ch = 0, measured Vemlo = 500"));
    EXPECT_TRUE (log.contains ("Vemlo Measurement: Single result mode, reporting results from channel 1 which had the best correlation factor of "
                               + juce::String (rows[0].correlationFactor, 3)));

    // The text between the bars is taken whole, because low correlations are drawn as spaces and
    // must count towards the length.
    juce::String chart;
    for (const auto& line : log.lines)
        if (line.startsWith ("Vemlo Measurement: Ch = 0, correlation chart: | "))
            chart = line.fromFirstOccurrenceOf ("| ", false, false).upToLastOccurrenceOf (" |", false, false);

    // 200 lags from L - 100; the peak itself is lag L + 1.
    EXPECT_EQ (chart.length(), 200);
    // The delay is 500, so the peak is at lag 501 and the chart starts at lag 400: index 501 - 400
    // = 101 holds the full block.
    EXPECT_EQ (chart.indexOfChar ((juce::juce_wchar) 0x2588), 101);
}

TEST (Analysis, ChartCharacterOfEachMagnitude)
{
    juce::ApplicationProperties properties;
    SweepTester engine (properties);

    // Each threshold is the lowest magnitude of its character; the sign does not matter.
    struct Case { float value; juce::juce_wchar character; };
    // The cases come in pairs on either side of a threshold, such as 0.8 for '#' and 0.799 for
    // 'O', so a changed limit or a swapped comparison shows up.
    const Case cases[] = { { 0.99f, 0x2593 }, { 0.98f, 0x2593 }, { -0.98f, 0x2593 }, { 0.979f, '#' }, { 0.8f, '#' },
                           { 0.799f, 'O' }, { 0.6f, 'O' }, { -0.6f, 'O' }, { 0.599f, 'o' }, { 0.45f, 'o' },
                           { 0.449f, '=' }, { 0.3f, '=' }, { 0.299f, '-' }, { 0.15f, '-' },
                           { 0.149f, 0x00b7 }, { 0.05f, 0x00b7 }, { -0.05f, 0x00b7 }, { 0.049f, ' ' }, { 0.0f, ' ' } };

    for (const auto& c : cases)
    {
        LogCapture log;
        // A chart over a one-element array gives a line with a single character between the bars,
        // which ties each magnitude to its character. The capture is new for each case, so the
        // line count stays 1.
        engine.appendCorrelationChart ("chart: ", &c.value, 1, 0, 1);
        ASSERT_EQ (log.lines.size(), 1);
        EXPECT_EQ (log.lines[0], "Vemlo Measurement: chart: | " + juce::String::charToString (c.character) + " |") << c.value;
    }
}

TEST (Analysis, APeakNearTheEndGivesAShorterChart)
{
    Analyser a;
    LogCapture log;
    // Peak lag 18151 - 60 leaves 60 lags after it: the chart runs from L - 100 = peak - 101.
    // The pattern is cut off there, so the row is not valid; the correlation and its chart stand.
    const auto rows = a.analyse (48000.0, 1, [] (auto& rec, const auto& sig) { addDelayedSignal (rec, sig, 0, 18151 - 61, 1.0f); });
    // A factor above 1 shows that the raw peak passed its minimum, so the row is refused for
    // another reason: at delay 18090 only 60 of the pattern's 200 samples are recorded.
    ASSERT_GT (rows[0].correlationFactor, 1.0f);
    EXPECT_FALSE (rows[0].validMeasurement);
    ASSERT_TRUE (log.contains ("Vemlo Measurement: Ch = 0, measured Vemlo = " + juce::String (18151 - 61)));

    auto charts = 0;
    for (const auto& line : log.lines)
    {
        if (line.contains ("correlation chart"))
        {
            // The peak is at lag 18091, the chart starts at 18091 - 101 = 17990 and the lags end
            // at 18150, which makes 161 characters instead of 200.
            EXPECT_EQ (line.fromFirstOccurrenceOf ("| ", false, false).upToLastOccurrenceOf (" |", false, false).length(), 161);
            ++charts;
        }
    }
    EXPECT_EQ (charts, 1);
}

TEST (Analysis, ReturnLevelIsTheMeanOfTheTwelveLargestMagnitudes)
{
    juce::ApplicationProperties properties;
    SweepTester engine (properties);
    engine.prepareTestForAnalysis (48000.0, 1, nullptr);

    // Twelve samples of magnitude 0.5 with alternating sign stand out from a sine of at most 0.1.
    // If a thirteenth value entered the mean, or the signs were not dropped, the level would fall
    // below the expected -6.02 + 3 = -3.02 dB.
    std::vector<float> x (1000, 0.0f);
    for (int i = 0; i < 12; ++i)
        x[(size_t) (500 + i * 7)] = (i % 2 == 0) ? 0.5f : -0.5f;
    for (int i = 0; i < 200; ++i)
        x[(size_t) (700 + i)] = 0.1f * std::sin ((float) i);

    const auto expected = 20.0f * std::log10 (0.5f) + 3.0f;
    EXPECT_FLOAT_EQ (engine.measureReturnLevel (x.data(), 0, 1000), expected);
    EXPECT_FLOAT_EQ (engine.measureReturnLevel (x.data(), 100, 1000), expected);   // a run of zeros first
    // An empty range must give the silence level rather than divide by zero or take the logarithm
    // of zero.
    EXPECT_FLOAT_EQ (engine.measureReturnLevel (x.data(), 0, 0), -247.0f);
}

TEST (Analysis, SuspectRuleBoundaries)
{
    juce::ApplicationProperties properties;
    SweepTester engine (properties);

    // The device reports 60 + 40 = 100 samples. The cases place the limits at one sample below
    // that (99 passes, 98 does not) and 25 above (125 passes, 126 does not), and allow up to three
    // correlation peaks. A failed measurement, -1, is suspect whatever its peaks.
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
            // The return goes in first because its level sets the amplitude of the wave. The wave
            // then stays in front of the measured range, so adding it cannot change the level just
            // taken.
            addDelayedSignal (rec, sig, 0, 300, 1.0f);
            const auto returnDb = a.engine.measureReturnLevel (rec.getReadPointer (0), a.engine.getTestPatternStart() - 1,
                                                               a.engine.getTestLength());
            // Turns the wanted floor into an amplitude: for a margin of 14.9 the wave lies 14.9 dB
            // below the return. A wave that alternates between +a and -a has an RMS of exactly a,
            // so no correction is needed.
            const auto amplitude = std::pow (10.0f, (returnDb - margin) / 20.0f);
            for (int i = 0; i < a.engine.getTestPatternStart() - 1; ++i)
                rec.setSample (0, i, (i % 2 == 0) ? amplitude : -amplitude);
        });

        EXPECT_NEAR (rows[0].returnLevelDb - rows[0].noiseFloorDb, margin, 0.01f);
        EXPECT_EQ (rows[0].validMeasurement, margin > 15.0f) << margin;
        // The correlation passes for both margins, so the distance to the noise floor is what
        // separates the two verdicts.
        EXPECT_EQ (rows[0].correlationFactor > 1.0f, true);
    }
}

TEST (Analysis, SuspectNoiseFloorMeansLowerThanTheIdealOfTheBitDepth)
{
    // The formula at 24 bits: 24 * 6.02 + 1.76 = 146.24 dB below full scale.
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

    // The counterpart: noise at 0 dB lies above the ideal of -1.76 dB, so the floor is not
    // suspect.
    const auto loud = a.analyse (48000.0, 1, [] (auto& rec, const auto&) { addNoise (rec, 0, 0.0f, 1); });
    EXPECT_FALSE (loud[0].suspectNoiseFloor);
}

//==============================================================================
TEST (ResultMode, SingleModeReportsTheEarliestChannelWithTheLargestPeak)
{
    // Channel 0 stays silent and the other two carry identical returns. On a tie the earlier
    // channel must win, so the log names channel 2, which is index 1 counted from one. Comparing
    // with >= instead of > would pick channel 3.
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
    // Channel 1 is left silent on purpose: a channel without a result still gets its row, with -1,
    // so that row numbers keep matching channel numbers.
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
        // Choosing by the largest correlation factor alone would report this channel; validity has
        // to be compared before the factor.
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
    // The settings go to a temporary folder, so the test neither reads nor changes the user's own.
    auto folder = juce::File::createTempFile ("settings");
    folder.createDirectory();

    {
        juce::ApplicationProperties properties;
        juce::PropertiesFile::Options options;
        options.applicationName = "Vemlo Utility Test";
        options.filenameSuffix = ".settings";
        options.folderName = folder.getFullPathName();
        properties.setStorageParameters (options);
        properties.getUserSettings()->setValue ("EnableMultipleRowMode", true);

        SweepTester engine (properties);
        engine.prepareTestForAnalysis (48000.0, 2, nullptr);
        // Two channels give two rows because the stored setting asks for one row per channel.
        EXPECT_EQ (engine.analyseRecording().size(), 2u);

        // The same recording is analysed again. With the override on, the engine's own
        // multipleResultMode, which this test leaves untouched, decides, and a single row comes
        // back despite the stored setting.
        engine.useResultModeOverride = true;
        EXPECT_EQ (engine.analyseRecording().size(), 1u);
    }

    // The settings save once more as they go, so their folder can go only after them.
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

    // The 18 combinations of rate, mode and level each run 50 seeds, so 900 noise recordings must
    // be refused. The seed in the message is enough to repeat a failure.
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
    // The direct sound is filtered in a buffer of its own, so the echoes below are taken from it
    // and not from samples that already hold echoes.
    juce::AudioBuffer<float> direct (1, rec.getNumSamples());
    direct.clear();
    addDelayedSignal (direct, sig, 0, delay, 0.3f);

    // Second-order low-pass near 3 kHz at 48 kHz (two cascaded one-pole sections).
    const auto a = 0.33f;
    // Both sections start from rest. The coefficient is per sample, not per second, so at 96 kHz
    // the same filter cuts off about an octave higher.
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
        // Four echoes 53 samples apart, about 1.1 ms at 48 kHz, with gains 0.45, 0.20, 0.09 and
        // 0.04. The index check skips echoes that would read before the start of the buffer.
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
            // Prepared once without a recording, to learn the lengths for this rate before the
            // delays are worked out from them.
            a.engine.prepareTestForAnalysis (rate, 1, nullptr);
            const auto numLags = a.engine.getTestLength() - a.engine.getTestPatternStart() + 1;

            for (int recorded = 1; recorded <= 200; ++recorded)
            {
                // Leaves exactly `recorded` samples of the pattern in the recording. At 48 kHz
                // there are 24200 - 6050 + 1 = 18151 lags, so 200 recorded samples mean a delay of
                // 17950, the last one at which the whole pattern fits.
                const auto delay = numLags - recorded - 1;
                const auto rows = a.analyse (rate, 1, [&] (auto& rec, const auto& sig) { addDelayedSignal (rec, sig, 0, delay, gain); });

                if (rows[0].validMeasurement)
                {
                    // Whatever the gain and however little is left of the pattern, a row that
                    // claims to be valid must have the exact delay.
                    ASSERT_EQ (rows[0].latencySamples, delay) << rate << " recorded " << recorded;
                }

                // A quiet return near the end may fail the raw-peak minimum; a loud one must not.
                // Only the whole pattern is a valid return: a cut-off one is correlated but not trusted.
                if (recorded >= SweepTester::minRecordedPatternSamples && std::abs (gain) >= 1.0f)
                {
                    ASSERT_GT (rows[0].correlationFactor, 1.0f) << rate << " gain " << gain << " recorded " << recorded;
                    // Valid exactly when nothing is cut off: with 199 of 200 samples the
                    // correlation is still strong, but the row must be refused.
                    ASSERT_EQ (rows[0].validMeasurement, recorded == a.engine.getTestPatternLength())
                        << rate << " gain " << gain << " recorded " << recorded;
                }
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

//==============================================================================
// Signals a user's set-up may carry on the input while the test signal never comes back.
struct ForeignCase
{
    const char* name;
    ForeignSignal signal;
    double rate = 48000.0;
};

void PrintTo (const ForeignCase& c, std::ostream* os) { *os << c.name << " at " << c.rate << " Hz"; }

// These three helpers fill in only what their kind of signal needs and leave the rest at the
// defaults of ForeignSignal. The rate and the phase are set later, by the test, on a copy.
ForeignSignal tone (double frequency, double level)
{
    ForeignSignal s;
    s.kind = ForeignSignal::Kind::tone;
    s.frequency = frequency;
    s.level = level;
    return s;
}

/** Sine bursts with the envelope of a metronome's clicks (1 % attack, 10 % decay) unless told. */
ForeignSignal bursts (double frequency, double lengthMs, double perSecond, double attack = 0.01, double decay = 0.1)
{
    ForeignSignal s;
    s.kind = ForeignSignal::Kind::bursts;
    s.frequency = frequency;
    s.burstMs = lengthMs;
    s.rateHz = perSecond;
    s.attack = attack;
    s.decay = decay;
    return s;
}

ForeignSignal clicks (double perSecond)
{
    ForeignSignal s;
    s.kind = ForeignSignal::Kind::clicks;
    s.rateHz = perSecond;
    s.level = 0.8;
    return s;
}

class ForeignSignalTest : public ::testing::TestWithParam<ForeignCase> {};

TEST_P (ForeignSignalTest, IsNeverValidAndNoLinearPathExplainsIt)
{
    const auto& c = GetParam();
    Analyser a (true);

    // Twelve starting phases spread over a full turn, from 0.03 to 0.95, because a foreign signal
    // might resemble the pattern at one alignment and not at another.
    for (int k = 0; k < 12; ++k)
    {
        // A fresh copy for each phase, since next() is called on it and the parameter itself has
        // to stay as it was for the next turn.
        auto signal = c.signal;
        signal.sampleRate = c.rate;
        signal.phase = (k + 0.37) / 12.0;

        const auto rows = a.analyse (c.rate, 1, [&] (auto& rec, const auto&)
        {
            for (int i = 0; i < rec.getNumSamples(); ++i)
                rec.setSample (0, i, signal.next());
        });
        ASSERT_FALSE (rows[0].validMeasurement) << "phase " << k << ", latency " << rows[0].latencySamples;

        // Where the correlation found a peak, no one path explains the recording: too much of
        // it is left over, the pulses came back with differing gains, or it sounds before.
        const auto& e = a.engine;
        // The analysis is repeated by hand on the recording the engine still holds. It starts one
        // sample before the pattern, which is why a peak index is one more than its latency.
        const auto start = e.getTestPatternStart() - 1;
        const auto* x = e.getRecording().getReadPointer (0);
        const auto found = a.engine.correlate (x, start, e.getTestLength(), 0);
        // The fit is checked only where a peak was found and the whole pattern would lie inside
        // the recording. Near the end the window would run past the last sample.
        if (found.latency > 0 && found.peakIndex + start + e.getTestPatternLength() <= e.getTestLength())
        {
            const auto fit = e.fitPath (x, start, found.peakIndex);
            // The four limits are joined, so crossing any one is enough to refuse the signal. The
            // test does not say which one it should be; ForeignNoise looks at the limits one at a
            // time.
            EXPECT_FALSE (fit.unexplained <= SweepTester::maxUnexplainedReturn
                          && fit.pulseGainDispersion <= SweepTester::maxPulseGainDispersion
                          && fit.explainedByPulseGains <= SweepTester::maxExplainedByPulseGains
                          && fit.levelBefore <= SweepTester::maxLevelBeforeReturn)
                << "phase " << k << ": unexplained " << fit.unexplained << ", pulse gain dispersion "
                << fit.pulseGainDispersion << ", explained by pulse gains " << fit.explainedByPulseGains
                << ", level before " << fit.levelBefore;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (TonesBurstsClicks, ForeignSignalTest, ::testing::Values (
    ForeignCase { "steady 50 Hz", tone (50.0, 0.5) },
    ForeignCase { "the tone of this program", tone (440.0, 0.1) },
    ForeignCase { "steady 880 Hz", tone (880.0, 0.5), 44100.0 },
    ForeignCase { "steady 1 kHz", tone (1000.0, 0.5) },
    ForeignCase { "steady 2.4 kHz", tone (2400.0, 0.5) },
    ForeignCase { "steady 5 kHz", tone (5000.0, 0.5), 96000.0 },
    ForeignCase { "metronome 120 bpm", bursts (880.0, 100.0, 2.0) },
    ForeignCase { "metronome 120 bpm", bursts (880.0, 100.0, 2.0), 96000.0 },
    ForeignCase { "metronome 240 bpm, 10 ms", bursts (880.0, 10.0, 4.0) },
    ForeignCase { "metronome 60 bpm, 1.5 kHz, 20 ms", bursts (1500.0, 20.0, 1.0), 44100.0 },
    ForeignCase { "2 ms bursts of 440 Hz", bursts (440.0, 2.0, 8.0) },
    ForeignCase { "1 ms bursts of 2 kHz", bursts (2000.0, 1.0, 20.0) },
    ForeignCase { "3 ms bursts of 2.4 kHz, no envelope", bursts (2400.0, 3.0, 30.0, 0.0, 0.0) },
    ForeignCase { "0.5 ms bursts of 3 kHz", bursts (3000.0, 0.5, 50.0), 96000.0 },
    ForeignCase { "30 ms bursts of 220 Hz", bursts (220.0, 30.0, 3.0) },
    ForeignCase { "5 ms bursts of 1 kHz, no envelope", bursts (1000.0, 5.0, 10.0, 0.0, 0.0) },
    ForeignCase { "a click a second", clicks (1.0) },
    ForeignCase { "ten clicks a second", clicks (10.0) },
    ForeignCase { "a buzz of 200 clicks a second", clicks (200.0), 44100.0 },
    ForeignCase { "a buzz of 1000 clicks a second", clicks (1000.0) }));

TEST (ForeignNoise, BurstsOfNoiseAreNeverValid)
{
    // Bursts of noise, some through a band-pass, of random lengths and rates: at a high rate a
    // burst that starts near the peak lag can pass for a return through a long, rough response.
    Analyser a;
    // All the runs draw from this one generator, the noise samples included. Adding, removing or
    // reordering a draw therefore changes every run after it, and a run number from an earlier
    // failure no longer means the same signal.
    std::mt19937 rng (17);
    const auto uniform = [&] (double low, double high) { return low + (high - low) * (rng() / 4294967295.0); };
    // Spreads the draws evenly over ratios, so that 1 to 2 is as likely as 20 to 40 and short
    // lengths and low rates are not crowded out.
    const auto logUniform = [&] (double low, double high) { return low * std::pow (high / low, uniform (0.0, 1.0)); };

    for (int run = 0; run < 200; ++run)
    {
        const auto rate = 96000.0;
        // Both are in samples: 1 to 40 bursts a second give periods of 96000 down to 2400, and 1
        // to 50 ms give lengths of 96 to 4800. Where the length exceeds the period, the noise is
        // continuous.
        const auto period = rate / logUniform (1.0, 40.0), length = rate * logUniform (1.0, 50.0) / 1000.0;
        const auto offset = uniform (0.0, period), level = uniform (0.015, 0.24);
        const auto bandPass = uniform (0.0, 1.0) < 0.5;
        const auto centre = logUniform (200.0, 6000.0), q = uniform (0.5, 5.0);

        const auto rows = a.analyse (rate, 1, [&] (auto& rec, const auto&)
        {
            auto* d = rec.getWritePointer (0);
            // Uniform noise between -1.7 and 1.7 times `level` has an RMS of about 1.7 / 1.732 =
            // 0.98 of it, so `level` is close to the RMS inside a burst. Between the bursts the
            // line is exactly silent and nothing is drawn.
            for (int i = 0; i < rec.getNumSamples(); ++i)
                d[i] = std::fmod (i + offset, period) < length ? static_cast<float> (uniform (-level, level) * 1.7) : 0.0f;
            if (bandPass)
                AudioPath().with (Biquad::design (Biquad::Type::bandPass, rate, centre, q)).processInPlace (d, rec.getNumSamples());
        });
        ASSERT_FALSE (rows[0].validMeasurement) << "run " << run << ", latency " << rows[0].latencySamples << ", "
                                                << length << " samples every " << period << (bandPass ? ", band-pass" : "");
    }
}

TEST (ForeignNoise, EachLimitAloneRefusesWhatNoOnePathGives)
{
    // The pattern, but not as one linear path returns it: each case crosses one limit of the fit
    // and stays inside the others, so each limit is shown to count on its own.
    enum Limit { unexplained, dispersion, byPulseGains, levelBefore };
    struct Case
    {
        const char* name;
        double rate;
        Limit crossed;
        std::function<void (juce::AudioBuffer<float>&, const juce::AudioBuffer<float>&, int origin)> add;
    };

    constexpr int delay = 3000;
    constexpr float gain = 0.5f, rms = 0.125f;   // rms: about the return's own in the window
    const auto noise = [] (juce::AudioBuffer<float>& rec, int from, int to, float level)
    {
        std::mt19937 rng (5);
        std::normal_distribution<float> g (0.0f, level);
        for (int i = from; i < to; ++i)
            rec.addSample (0, i, g (rng));
    };
    // Every other pulse louder by `step`, the rest softer by it.
    const auto alternatingPulses = [] (juce::AudioBuffer<float>& rec, const juce::AudioBuffer<float>& sig, int origin, float step)
    {
        // The first sample of each of the twelve pulses, with the pattern's length as the last
        // entry. They are running sums of the pulse widths (7, then 7 + 10 = 17, then 17 + 12 =
        // 29) and have to change together with the pattern.
        const int bounds[] = { 0, 7, 17, 29, 43, 59, 67, 79, 107, 139, 163, 179, 200 };
        const auto patternStart = origin - delay;
        for (int p = 0; p < 12; ++p)
            for (int k = bounds[p]; k < bounds[p + 1]; ++k)
                rec.addSample (0, origin + k, gain * (p % 2 == 0 ? 1.0f - step : 1.0f + step) * sig.getSample (0, patternStart + k));
    };

    const Case cases[] = {
        { "a loud noise that ends 3 ms before the return", 48000.0, levelBefore, [&] (auto& rec, const auto& sig, int origin)
          {
              addDelayedSignal (rec, sig, 0, delay, gain);
              // 960 samples of noise, 20 ms at 48 kHz, that stop 144 samples or 3 ms before the
              // return. The gap keeps the noise off the return itself, so the fit there stays good
              // and just the level before it is crossed.
              noise (rec, origin - 1104, origin - 144, 1.5f * rms);
          } },
        { "a burst of noise as loud as the return over it", 48000.0, unexplained, [&] (auto& rec, const auto& sig, int origin)
          {
              addDelayedSignal (rec, sig, 0, delay, gain);
              // Covers the 200 samples of the pattern with 10 samples to spare in front and 30
              // behind. So little of it lies ahead of the return that the level before it stays
              // within its limit.
              noise (rec, origin - 10, origin + 230, 1.5f * rms);
          } },
        { "pulses back with gains 20 % apart either way", 48000.0, byPulseGains, [&] (auto& rec, const auto& sig, int origin)
          {
              alternatingPulses (rec, sig, origin, 0.2f);
          } },
        { "pulses 36 % apart either way, then a high-pass", 96000.0, dispersion, [&] (auto& rec, const auto& sig, int origin)
          {
              alternatingPulses (rec, sig, origin, 0.36f);
              // The filter runs over the finished recording, so the uneven pulses come first and
              // the path after them.
              AudioPath().with (Biquad::design (Biquad::Type::highPass, 96000.0, 3000.0, 0.707))
                         .processInPlace (rec.getWritePointer (0), rec.getNumSamples());
          } },
    };

    for (const auto& c : cases)
    {
        Analyser a;
        const auto rows = a.analyse (c.rate, 1, [&] (auto& rec, const auto& sig) { c.add (rec, sig, a.engine.getTestPatternStart() + delay); });
        EXPECT_FALSE (rows[0].validMeasurement) << c.name << ", latency " << rows[0].latencySamples;

        const auto& e = a.engine;
        const auto start = e.getTestPatternStart() - 1;
        const auto* x = e.getRecording().getReadPointer (0);
        const auto found = a.engine.correlate (x, start, e.getTestLength(), 0);
        // The correlation must have settled on the return, if only roughly, or the fit below would
        // describe some other place. Ten samples leave room for the shift caused by the noise and
        // the high-pass.
        ASSERT_NEAR (found.latency, delay, 10) << c.name;

        const auto fit = e.fitPath (x, start, found.peakIndex);
        const bool over[] = { fit.unexplained > SweepTester::maxUnexplainedReturn,
                              fit.pulseGainDispersion > SweepTester::maxPulseGainDispersion,
                              fit.explainedByPulseGains > SweepTester::maxExplainedByPulseGains,
                              fit.levelBefore > SweepTester::maxLevelBeforeReturn };
        for (int limit = unexplained; limit <= levelBefore; ++limit)
            EXPECT_EQ (over[limit], limit == c.crossed)
                << c.name << ": limit " << limit << "; unexplained " << fit.unexplained << ", pulse gain dispersion "
                << fit.pulseGainDispersion << ", explained by pulse gains " << fit.explainedByPulseGains
                << ", level before " << fit.levelBefore;
    }
}

/** A return through cables, converters, a speaker and a microphone. */
struct GenuineCase
{
    const char* name;
    std::function<void (juce::AudioBuffer<float>&, const juce::AudioBuffer<float>&, int delay)> add;
    int tolerance = 0;   // samples the found delay may differ from the main path's
};

TEST (PatternReturn, AGenuineReturnStaysWellInsideThePathLimits)
{
    // One path explains the return: little is left over, every pulse comes back with about
    // the same gain and the line before it is quiet, well inside the limits.
    const GenuineCase cases[] = {
        { "clean", [] (auto& rec, const auto& sig, int d) { addDelayedSignal (rec, sig, 0, d, 1.0f); } },
        { "inverted", [] (auto& rec, const auto& sig, int d) { addDelayedSignal (rec, sig, 0, d, -0.5f); } },
        { "-30 dB", [] (auto& rec, const auto& sig, int d) { addDelayedSignal (rec, sig, 0, d, 0.0316f); } },
        { "noise 20 dB below", [] (auto& rec, const auto& sig, int d)
          {
              addDelayedSignal (rec, sig, 0, d, 0.1f);
              // The delay doubles as the seed, so each delay gets its own noise.
              addNoise (rec, 0, -43.0f, (unsigned) d);
          } },
        { "smeared, with echoes", [] (auto& rec, const auto& sig, int d) { addSmearedReturn (rec, sig, d); }, 8 },
    };

    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto& c : cases)
        {
            for (const auto delay : { 300, 2345, 9876 })
            {
                Analyser a;
                const auto rows = a.analyse (rate, 1, [&] (auto& rec, const auto& sig) { c.add (rec, sig, delay); });
                ASSERT_TRUE (rows[0].validMeasurement) << c.name << " " << rate << " " << delay;
                EXPECT_NEAR (rows[0].latencySamples, delay, c.tolerance) << c.name;

                const auto& e = a.engine;
                const auto start = e.getTestPatternStart() - 1;
                // The fit wants the peak index, and the row holds the latency, which is one less.
                const auto fit = e.fitPath (e.getRecording().getReadPointer (0), start, rows[0].latencySamples + 1);
                const auto where = std::string (c.name) + " " + std::to_string (rate) + " " + std::to_string (delay);
                // Half of each limit is allowed, so a genuine return keeps a factor of two in
                // hand. Tightening a limit in the engine can fail this test before it refuses real
                // returns.
                EXPECT_LE (fit.unexplained, 0.5f * SweepTester::maxUnexplainedReturn) << where;
                EXPECT_LE (fit.pulseGainDispersion, 0.5f * SweepTester::maxPulseGainDispersion) << where;
                EXPECT_LE (fit.explainedByPulseGains, 0.5f * SweepTester::maxExplainedByPulseGains) << where;
                EXPECT_LE (fit.levelBefore, 0.5f * SweepTester::maxLevelBeforeReturn) << where;
            }
        }
    }
}

//==============================================================================
// Returns through a speaker and a microphone, a room, or a converter's filters: the pattern
// through a linear path, measured where the path alone puts its correlation peak.
struct PathCase
{
    const char* name;
    double rate;
    std::function<AudioPath (double rate)> path;
    // 0.0 switches the tail off, so a ratio of exactly 0 dB cannot be asked for. Negative values
    // make the tail stronger than the direct sound.
    double reverbDrrDb = 0.0;   // when set, a decaying diffuse tail of this direct-to-reverberant ratio
    float clip = 0.0f;          // when set, the return is clipped at this fraction of its peak
    bool lineFaults = false;    // DC, hum and noise on the line
};

void PrintTo (const PathCase& c, std::ostream* os) { *os << c.name << " at " << c.rate << " Hz"; }

/** A room's diffuse tail (seeded noise decaying 60 dB in 0.4 s, from 2 ms after the direct sound)
    added to the mostly silent recording: the tail is applied to its non-zero samples only. */
void addReverberation (juce::AudioBuffer<float>& rec, double rate, double drrDb)
{
    std::mt19937 rng (7);
    std::normal_distribution<double> g (0.0, 1.0);
    const auto preDelay = (int) (0.002 * rate);
    std::vector<double> tail ((size_t) (0.4 * rate));
    auto energy = 0.0;
    for (size_t i = 0; i < tail.size(); ++i)
    {
        // The exponent runs from 0 to -3 over the tail, a factor of 1000 in amplitude, which is
        // the 60 dB of decay.
        tail[i] = g (rng) * std::pow (10.0, -3.0 * (double) i / (double) tail.size());
        energy += tail[i] * tail[i];
    }

    // Scales the tail to the wanted energy relative to a direct sound of 1: for -4 dB that is
    // 10^0.4, about 2.5 times the direct energy.
    const auto scale = std::sqrt (std::pow (10.0, -drrDb / 10.0) / energy);
    // A copy of the recording as it was. Reading from `rec` in the loop would feed the tail back
    // into itself.
    const std::vector<float> direct (rec.getReadPointer (0), rec.getReadPointer (0) + rec.getNumSamples());
    for (int i = 0; i < rec.getNumSamples(); ++i)
        if (direct[(size_t) i] != 0.0f)
            for (size_t t = 0; t < tail.size() && i + preDelay + (int) t < rec.getNumSamples(); ++t)
                rec.addSample (0, i + preDelay + (int) t, (float) (direct[(size_t) i] * scale * tail[t]));
}

void addPathReturn (juce::AudioBuffer<float>& rec, const juce::AudioBuffer<float>& sig, const PathCase& c,
                    int delay, float gain, bool withLineFaults)
{
    // The steps follow the sound: path, room, clipping, then the faults of the line. Clipping
    // comes after the room, so it acts on the reverberation too, and the DC and hum come last, so
    // neither the filters nor the clipping alter them.
    addDelayedSignal (rec, sig, 0, delay, gain);
    c.path (c.rate).processInPlace (rec.getWritePointer (0), rec.getNumSamples());

    if (c.reverbDrrDb != 0.0)
        addReverberation (rec, c.rate, c.reverbDrrDb);

    if (c.clip > 0.0f)
    {
        // The pattern peaks at -3 dB, so the limit follows the return's own peak: with clip 0.6
        // and gain 0.5 it is 0.6 * 0.5 * 0.708, about 0.21.
        const auto limit = c.clip * std::abs (gain) * SweepTester::dbToGain (-3.0f);
        for (int i = 0; i < rec.getNumSamples(); ++i)
            rec.setSample (0, i, juce::jlimit (-limit, limit, rec.getSample (0, i)));
    }

    if (c.lineFaults && withLineFaults)
    {
        // DC, a 50 Hz hum and the noise scale with the size of the gain, so the faults are equally
        // strong relative to the return in each run. The absolute value is needed because some
        // gains are negative and gainToDb takes a level.
        for (int i = 0; i < rec.getNumSamples(); ++i)
            rec.addSample (0, i, std::abs (gain) * (0.05f + 0.01f * (float) std::sin (6.283185307179586 * 50.0 * i / c.rate)));
        addNoise (rec, 0, SweepTester::gainToDb (std::abs (gain)) - 45.0f, (unsigned) delay);
    }
}

class GenuinePathTest : public ::testing::TestWithParam<PathCase> {};

// Measures first how far the path itself moves the correlation peak, then expects that same shift
// at other delays, gains and lengths of test.
TEST_P (GenuinePathTest, IsValidAtTheDelayPlusThePathsOwnPeakShift)
{
    const auto& c = GetParam();

    // The path alone, without the line's faults, puts the correlation peak where it puts it.
    Analyser alone;
    constexpr int baseDelay = 1000;
    alone.analyse (c.rate, 1, [&] (auto& rec, const auto& sig) { addPathReturn (rec, sig, c, baseDelay, 0.5f, false); });
    const auto* aloneRecording = alone.engine.getRecording().getReadPointer (0);
    // Taken from the correlation rather than from the result row, so the reference does not depend
    // on the validity rules that the test is about.
    const auto shift = alone.engine.correlate (aloneRecording, alone.engine.getTestPatternStart() - 1, alone.engine.getTestLength(), 0).latency - baseDelay;
    // A peak far from the base delay would not belong to the return, and each expectation below
    // would then be built on it.
    ASSERT_LT (std::abs (shift), 100);

    struct Run { bool extended; int delay; float gain; };
    // The last two delays need the extended test: at 48 kHz the normal one has 18151 lags and
    // cannot hold a return 40000 samples late.
    const Run runs[] = { { false, 20, 0.5f }, { false, 3456, -0.7f }, { false, 15000, 0.05f },
                         { true, 40000, -0.3f }, { true, 100000, 0.9f } };

    for (const auto& run : runs)
    {
        Analyser a (false, run.extended);
        const auto rows = a.analyse (c.rate, 1, [&] (auto& rec, const auto& sig) { addPathReturn (rec, sig, c, run.delay, run.gain, true); });
        const auto where = "delay " + std::to_string (run.delay) + (run.extended ? " extended" : "") + ", gain " + std::to_string (run.gain);

        EXPECT_TRUE (rows[0].validMeasurement) << where;
        // Two samples are allowed because the line's faults, which the reference run leaves out,
        // can move the peak slightly.
        EXPECT_NEAR (rows[0].latencySamples, run.delay + shift, 2) << where << ", path's own shift " << shift;
    }
}

// A path without any stage, for cases whose effect comes from the room, the clipping or the line.
// The unused rate is there to fit PathCase::path.
AudioPath direct (double) { return {}; }

AudioPath crossover (double rate, double frequency)
{
    // The sum of a fourth-order crossover's two branches: a second-order all-pass.
    return AudioPath().with (Biquad::design (Biquad::Type::allPass, rate, frequency, 0.707));
}

AudioPath reflection (double rate, double ms, double db)
{
    // The echo falls on a whole sample: 0.3 ms is 13 samples at 44.1 kHz, 14 at 48 kHz and 29 at
    // 96 kHz. A level of -3 dB becomes a gain of 0.71, with the same polarity as the direct sound.
    return AudioPath().withEcho ((int) std::lround (rate * ms / 1000.0), std::pow (10.0, db / 20.0));
}

// Each path is built from the rate of its own case, so filter frequencies and echo times stay in
// Hz and ms. The trailing values are positional (reverberation, clipping, line faults), so a case
// that needs a later one writes out the earlier ones as 0.0.
INSTANTIATE_TEST_SUITE_P (SpeakersRoomsAndLines, GenuinePathTest, ::testing::Values (
    PathCase { "crossover at 2 kHz", 96000.0, [] (double r) { return crossover (r, 2000.0); } },
    PathCase { "crossover at 1 kHz", 48000.0, [] (double r) { return crossover (r, 1000.0); } },
    PathCase { "crossover at 920 Hz", 44100.0, [] (double r) { return crossover (r, 920.0); } },
    PathCase { "crossover at 300 Hz", 44100.0, [] (double r) { return crossover (r, 300.0); } },
    PathCase { "three-way crossover", 48000.0, [] (double r) { return crossover (r, 400.0).with (Biquad::design (Biquad::Type::allPass, r, 3000.0, 0.707)); } },
    PathCase { "a reflection at 0.3 ms, -3 dB", 44100.0, [] (double r) { return reflection (r, 0.3, -3.0); } },
    PathCase { "a reflection at 0.3 ms, -3 dB", 48000.0, [] (double r) { return reflection (r, 0.3, -3.0); } },
    PathCase { "a reflection at 0.3 ms, -3 dB", 96000.0, [] (double r) { return reflection (r, 0.3, -3.0); } },
    PathCase { "a reflection at 0.5 ms, -1 dB", 48000.0, [] (double r) { return reflection (r, 0.5, -1.0); } },
    PathCase { "two reflections", 48000.0, [] (double r) { return reflection (r, 0.3, -2.0).withEcho ((int) std::lround (r * 0.00045), -0.6); } },
    PathCase { "a room, direct to reverberant -4 dB", 48000.0, direct, -4.0 },
    PathCase { "a room and a crossover", 44100.0, [] (double r) { return crossover (r, 1500.0); }, -3.0 },
    PathCase { "low-pass at 1.2 kHz", 48000.0, [] (double r) { return AudioPath().with (Biquad::design (Biquad::Type::lowPass, r, 1200.0, 0.707)); } },
    PathCase { "low-pass at 1.2 kHz", 44100.0, [] (double r) { return AudioPath().with (Biquad::design (Biquad::Type::lowPass, r, 1200.0, 0.707)); } },
    PathCase { "low-pass at 2.4 kHz", 96000.0, [] (double r) { return AudioPath().with (Biquad::design (Biquad::Type::lowPass, r, 2400.0, 0.707)); } },
    PathCase { "telephone band", 48000.0, [] (double r) { return AudioPath().withButterworth (Biquad::Type::highPass, r, 300.0, 4).withButterworth (Biquad::Type::lowPass, r, 3400.0, 4); } },
    PathCase { "telephone band", 96000.0, [] (double r) { return AudioPath().withButterworth (Biquad::Type::highPass, r, 300.0, 4).withButterworth (Biquad::Type::lowPass, r, 3400.0, 4); } },
    PathCase { "high-pass at 300 Hz, fourth order", 44100.0, [] (double r) { return AudioPath().withButterworth (Biquad::Type::highPass, r, 300.0, 4); } },
    PathCase { "a small speaker", 48000.0, [] (double r) { return AudioPath().withButterworth (Biquad::Type::highPass, r, 600.0, 4).withButterworth (Biquad::Type::lowPass, r, 7000.0, 2); } },
    PathCase { "a DC block at 20 Hz", 48000.0, [] (double r) { return AudioPath().with (Biquad::firstOrderHighPass (r, 20.0)); } },
    PathCase { "an anti-alias low-pass at 6 kHz", 44100.0, [] (double r) { return AudioPath().withButterworth (Biquad::Type::lowPass, r, 6000.0, 8); } },
    PathCase { "clipped", 48000.0, direct, 0.0, 0.6f },
    PathCase { "DC, hum and noise on the line", 96000.0, direct, 0.0, 0.0f, true },
    PathCase { "a speaker in a room with a noisy line", 48000.0, [] (double r) { return crossover (r, 2000.0).with (Biquad::design (Biquad::Type::lowPass, r, 5000.0, 0.707)); }, -4.0, 0.0f, true }));
} // namespace
