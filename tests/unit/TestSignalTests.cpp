/*
 * Checks the engine's test signal and its audio callback sample by sample. The first tests prepare
 * a SweepTester without a device and compare the signal's length, start and content with numbers
 * worked out here. The callback tests then play it, two of them through a simulated device with
 * noisy inputs and an observer that collects the outputs, one by calling the callback directly. A
 * test has to be prepared before it is started, and its end is waited for before the results or
 * the resumed tone are looked at.
 */
#include "EngineTestSupport.h"

#include <cmath>

using namespace EngineTest;

namespace
{
// The expected lengths are rate * 0.5 + 200, or rate * 5 + 200 in extended mode, and the pattern
// starts at a quarter of the length, rounded down: 44100 Hz gives 22050 + 200 = 22250, and 22250 /
// 4 = 5562.5 becomes 5562. A rate of 0 leaves just the 200.
struct LengthCase
{
    double rate;
    bool extended;
    int testLength;
    int patternStart;
};

class TestLengthTest : public ::testing::TestWithParam<LengthCase> {};

TEST_P (TestLengthTest, LengthAndPatternStartFollowTheRate)
{
    const auto c = GetParam();
    juce::ApplicationProperties properties;
    SweepTester engine (properties);
    // Set before the preparation, so that the lengths read below belong to the chosen mode.
    engine.setExtendedMode (c.extended);
    engine.prepareTestForAnalysis (c.rate, 1, nullptr);

    EXPECT_EQ (engine.getTestLength(), c.testLength);
    EXPECT_EQ (engine.getTestPatternStart(), c.patternStart);
    EXPECT_EQ (engine.getTestSignal().getNumSamples(), c.testLength);
}

INSTANTIATE_TEST_SUITE_P (Rates, TestLengthTest,
                          ::testing::Values (LengthCase { 48000.0, false, 24200, 6050 },
                                             LengthCase { 44100.0, false, 22250, 5562 },
                                             LengthCase { 96000.0, true, 480200, 120050 },
                                             LengthCase { 48000.0, true, 240200, 60050 },
                                             LengthCase { 0.0, false, 200, 50 }));

/** The twelve pulses computed independently of the engine. */
std::vector<float> expectedPattern()
{
    // Pulse widths in samples. They add up to 200, the size the test below insists on before it
    // indexes the pattern.
    const int widths[] = { 7, 10, 12, 14, 16, 8, 12, 28, 32, 24, 16, 21 };
    // This is the float overload of pow, giving about 0.70795 for -3 dB. Working in double could
    // change the last bit and break the exact comparison.
    const auto gain = static_cast<float> (std::pow (10.0f, -3.0f / 20.0f));
    std::vector<float> pattern;

    for (int i = 0; i < 12; ++i)
    {
        // Pulses alternate between up and down. Each is half a sine whose angle, l * pi / width,
        // starts at 0 and stops one step short of pi, so a pulse opens with a zero and the next
        // one supplies its closing zero.
        const auto sign = (i % 2 == 0) ? 1.0f : -1.0f;
        for (int l = 0; l < widths[i]; ++l)
            pattern.push_back (static_cast<float> (std::sin (l * 2.0 * 3.14159265358979323846 / (2.0 * widths[i]))) * (sign * gain));
    }

    return pattern;
}

TEST (TestSignal, IsTheTwelvePulsePatternBitExactWithZerosElsewhere)
{
    juce::ApplicationProperties properties;
    SweepTester engine (properties);
    engine.prepareTestForAnalysis (48000.0, 1, nullptr);

    const auto& signal = engine.getTestSignal();
    const auto pattern = expectedPattern();
    ASSERT_EQ (pattern.size(), 200u);

    for (int i = 0; i < signal.getNumSamples(); ++i)
    {
        // At 48000 Hz the pattern starts at 6050, so it fills samples 6050 to 6249.
        const auto offset = i - 6050;
        const auto expected = (offset >= 0 && offset < 200) ? pattern[(size_t) offset] : 0.0f;
        ASSERT_EQ (signal.getSample (0, i), expected) << "sample " << i;
    }

    // Fixed points that do not rest on expectedPattern. The first pulse takes 7 samples, so the
    // second starts with a zero at 6057 and stays negative up to 6066. It is 10 wide, so its crest
    // is 5 samples in, at 6062, where the sine is 1 and only the gain is left.
    EXPECT_EQ (signal.getSample (0, 6050), 0.0f);
    EXPECT_EQ (signal.getSample (0, 6057), 0.0f);
    for (int i = 6058; i < 6067; ++i)
        EXPECT_LT (signal.getSample (0, i), 0.0f);
    EXPECT_NEAR (signal.getSample (0, 6062), -0.70795f, 1e-5f);
}

TEST (TestSignal, GainConversions)
{
    // 10^(-3 / 20) is 0.70795 and 20 * log10 (0.5) is -6.0206. Zero and negative gains have no
    // logarithm and give the floor of -250 dB.
    EXPECT_NEAR (SweepTester::dbToGain (-3.0f), 0.70795f, 1e-5f);
    EXPECT_EQ (SweepTester::gainToDb (0.0f), -250.0f);
    EXPECT_EQ (SweepTester::gainToDb (-1.0f), -250.0f);
    EXPECT_NEAR (SweepTester::gainToDb (0.5f), -6.0206f, 1e-3f);
}

//==============================================================================
/** A device whose inputs carry noise, so that anything passed through would show. */
SimulatedAudioDevice::Settings noisyInputs()
{
    SimulatedAudioDevice::Settings s;
    s.inputMode = SimulatedAudioDevice::InputMode::generator;
    s.generator = [] (float* const* inputs, int numInputs, int numSamples, juce::int64 position)
    {
        // The running position keeps the wave continuous over block borders, and adding c shifts
        // each channel by one radian, so the inputs differ from one another.
        for (int c = 0; c < numInputs; ++c)
            for (int j = 0; j < numSamples; ++j)
                inputs[c][j] = 0.25f * std::sin (0.37f * (float) (position + j) + (float) c);
    };
    // Far outside the range of the pattern and the tone, so an output sample the callback left
    // unwritten could not pass for silence.
    s.outputFillBeforeCallback = 1000.0f;
    return s;
}

TEST (AudioCallback, PlaysThePatternOnEveryOutputAndRecordsEveryInput)
{
    // Declared before the engine so that it outlives it, because the observer writes here by
    // reference.
    std::vector<std::vector<float>> played (2);
    auto settings = noisyInputs();
    settings.outputObserver = [&] (const float* const* outputs, int numOutputs, int numSamples, juce::int64)
    {
        for (int c = 0; c < numOutputs; ++c)
            played[(size_t) c].insert (played[(size_t) c].end(), outputs[c], outputs[c] + numSamples);
    };

    ManagedEngine m ("Simulated", settings, 48000.0, 100);
    ASSERT_TRUE (m.openError.isEmpty()) << m.openError;

    // Idle and no tone: silence, whatever the inputs carry.
    m.device().processBlocks (3);
    for (auto& ch : played)
    {
        for (auto v : ch)
            ASSERT_EQ (v, 0.0f);
        // Emptied so that index 0 in the comparison below is the first sample after startTest.
        ch.clear();
    }

    m.engine.startTest();
    // 24200 samples in blocks of 100, then a few blocks after the end.
    m.device().processBlocks (245);

    // 245 blocks of 100 make 24500 samples: the first 242 blocks hold the whole test and the last
    // 3 have to be silent.
    for (auto& ch : played)
    {
        ASSERT_GE (ch.size(), 24200u);
        for (size_t i = 0; i < ch.size(); ++i)
        {
            const auto expected = i < 24200 ? m.engine.getTestSignal().getSample (0, (int) i) : 0.0f;
            ASSERT_EQ (ch[i], expected) << "sample " << i;
        }
    }

    EXPECT_EQ (played[0], played[1]);
}

TEST (AudioCallback, BlockCrossingTheEndDropsTheRestAndBothPositionsAdvance)
{
    juce::ApplicationProperties properties;
    SweepTester engine (properties);

    // A 200-sample test (rate 0) recording two inputs, in blocks of 128: the second block
    // crosses the end. The first callback brings three inputs, the second only one.
    engine.prepareTestForAnalysis (0.0, 2, nullptr);
    engine.startTest();
    ASSERT_EQ (engine.getRecording().getNumChannels(), 2);
    ASSERT_EQ (engine.getRecording().getNumSamples(), 200);

    std::vector<float> in0 (128), in1 (128), in2 (128), out (128);
    for (int block = 0; block < 2; ++block)
    {
        for (int j = 0; j < 128; ++j)
        {
            // Counts 1, 2, 3 and so on across both blocks, so recorded sample i has to be i + 1
            // and an unwritten zero cannot pass. The 7 on the third input must not turn up, as
            // only two channels are recorded.
            in0[(size_t) j] = (float) (block * 128 + j + 1);
            in1[(size_t) j] = -1.0f;
            in2[(size_t) j] = 7.0f;
        }

        const float* inputs[] = { in0.data(), in1.data(), in2.data() };
        float* outputs[] = { out.data() };
        engine.audioDeviceIOCallbackWithContext (inputs, block == 0 ? 3 : 1, outputs, 1, 128, {});
    }

    // The position counts whole blocks, 2 * 128 = 256, and is not held at the 200 samples of the
    // recording, although only 72 samples of the second block fit.
    EXPECT_EQ (engine.getRecordPosition(), 256);
    const auto& rec = engine.getRecording();
    // The second block brings no input 1, so that channel holds -1 up to sample 127 and zeros from
    // 128 on.
    for (int i = 0; i < 200; ++i)
    {
        ASSERT_EQ (rec.getSample (0, i), (float) (i + 1));
        ASSERT_EQ (rec.getSample (1, i), i < 128 ? -1.0f : 0.0f);
    }

    // Past the test signal the outputs are silent.
    for (int j = 200 - 128; j < 128; ++j)
        ASSERT_EQ (out[(size_t) j], 0.0f);

    ASSERT_TRUE (pumpUntil ([&] { return ! engine.isTestActive(); }, 2000));
    EXPECT_EQ (engine.getResults().size(), 1u);
}

TEST (TestTone, IsAContinuous440HzSineOnAllOutputsAndNeverPlaysDuringATest)
{
    std::vector<float> played;
    std::vector<float> second;
    auto settings = noisyInputs();
    settings.outputObserver = [&] (const float* const* outputs, int numOutputs, int numSamples, juce::int64)
    {
        played.insert (played.end(), outputs[0], outputs[0] + numSamples);
        if (numOutputs > 1)
            second.insert (second.end(), outputs[1], outputs[1] + numSamples);
    };

    ManagedEngine m ("Simulated", settings, 48000.0, 64);
    ASSERT_TRUE (m.openError.isEmpty()) << m.openError;

    m.engine.setTestToneEnabled (true);
    m.device().processBlocks (50);

    // One sine, continuous across the block boundaries, computed the way the callback does.
    const auto increment = static_cast<float> (440.0 / 48000.0) * 6.2831855f;
    // The comparison is exact, so the float steps matter: 440 / 48000 is rounded to float before
    // it is multiplied by two pi, and the phase is summed and then wrapped by subtraction.
    // Computing sin (i * increment) instead would round differently.
    auto phase = 0.0f;
    for (size_t i = 0; i < played.size(); ++i)
    {
        ASSERT_EQ (played[i], 0.1f * std::sin (phase)) << "sample " << i;
        phase += increment;
        while (phase >= 6.2831855f)
            phase -= 6.2831855f;
    }
    EXPECT_EQ (played, second);

    // 50 blocks of 64 are 3200 samples, about 29 periods of 109 samples each, enough for one to
    // land close to the crest.
    auto peak = 0.0f;
    for (auto v : played)
        peak = std::max (peak, std::abs (v));
    EXPECT_NEAR (peak, 0.1f, 1e-4f);

    // During a test the outputs carry the pattern and silence only; the tone resumes afterwards
    // where it left off.
    played.clear();
    m.engine.startTest();
    m.recordWholeTest();
    for (size_t i = 0; i < played.size(); ++i)
    {
        const auto expected = i < 24200 ? m.engine.getTestSignal().getSample (0, (int) i) : 0.0f;
        ASSERT_EQ (played[i], expected) << "sample " << i;
    }

    ASSERT_TRUE (pumpUntil ([&] { return ! m.engine.isTestActive(); }));
    // Makes played[0] the first sample of the next block. The local phase has not moved since the
    // 3200 tone samples, so a match shows that the engine's phase stood still during the test.
    played.clear();
    m.device().processBlocks (1);
    EXPECT_EQ (played[0], 0.1f * std::sin (phase));
}
} // namespace
