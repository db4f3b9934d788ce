/*
 * Checks that the fast forms of Correlation give exactly the bits of computeReference, which is
 * itself checked against a plain double loop. The value at lag j is the sum over k of pattern[k] *
 * recording[start + j + k], without the terms past the recording's end. For each case the fixture
 * makes a pattern and three recordings from fixed seeds and computes their references; the
 * parameterised tests then hold compute, computeBaseline and computeChannels against them. The
 * single tests at the end cover cut-off sums, zero lags, the number of threads used and the
 * floating-point mode of the workers.
 */
#include "measurement/Correlation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#if defined(__SSE__)
 #include <xmmintrin.h>
#endif

namespace
{
enum class Content
{
    random,      // uniform in [-1, 1]
    denormals,   // recording of subnormal values, so products and sums go subnormal too
    zeros,       // recording of +0 and -0 only, with a few zeros in the pattern
    overflowing  // huge values and infinities: sums overflow, some lags give NaN
};

struct CorrelationCase
{
    const char* name;
    int recordingLength;
    int start;
    int numLags;   // -1: recordingLength - start, as the engine asks
    int patternLength;
    Content content = Content::random;
};

// Normal48k asks for 24200 - 6049 = 18151 lags. LagsPastTheEnd asks for 300 where only 100
// positions remain, so its last 200 lags have no terms and must come out as zero.
int lagsOf (const CorrelationCase& c)
{
    return c.numLags >= 0 ? c.numLags : c.recordingLength - c.start;
}

// The same seed gives the same values on every run, so a failure can be repeated. The pattern and
// the recording of one content kind differ, as `isPattern` selects.
std::vector<float> makeSignal (int length, Content content, unsigned seed, bool isPattern)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> values ((size_t) length);

    for (size_t i = 0; i < values.size(); ++i)
    {
        const float u = uniform (random);

        switch (content)
        {
            case Content::random:
                values[i] = u;
                break;
            case Content::denormals:
                // The smallest normal float is about 1.18e-38, so scaling by 1.0e-38 puts every
                // recorded value below it.
                values[i] = isPattern ? u : u * 1.0e-38f;
                break;
            case Content::zeros:
                // The pattern is zero at 3, 10, 17 and so on. The recording's zeros take the sign
                // of u, which makes the sign of a product or sum something the fast code can get
                // wrong.
                values[i] = isPattern ? (i % 7 == 3 ? 0.0f : u) : (u < 0.0f ? -0.0f : 0.0f);
                break;
            case Content::overflowing:
                // Recorded values up to 3.0e38 are still finite, but times a pattern value of up
                // to 4 they can pass the float limit of about 3.4e38. Infinities sit at 5, 102,
                // 199 and so on, so a window of 200 holds at least two where the recording reaches
                // that far, and opposite signs among their products add to NaN.
                values[i] = isPattern ? u * 4.0f
                                      : (i % 97 == 5 ? std::numeric_limits<float>::infinity() * (u < 0.0f ? -1.0f : 1.0f)
                                                     : u * 3.0e38f);
                break;
        }
    }

    return values;
}

// Sizes of the engine's recordings (0.5 s or, extended, 5 s plus the pattern, the pattern a quarter
// in) and the awkward ones: fewer lags than a vector, patterns of odd length, recordings that end
// before the pattern does, lags asked for past the end.
const CorrelationCase correlationCases[] = {
    { "Normal48k", 24200, 6049, -1, 200 },
    { "Normal44k1", 22250, 5561, -1, 200 },
    { "Normal96k", 48200, 12049, -1, 200 },
    { "Extended48k", 240200, 60049, -1, 200 },
    { "NoDeviceSampleRateZero", 200, 49, -1, 200 },
    { "FewerLagsThanAVector", 40, 3, 3, 5 },
    { "OneLag", 300, 10, 1, 200 },
    { "PatternOf197", 5000, 1000, -1, 197 },
    { "PatternOf3", 1000, 2, -1, 3 },
    { "RecordingShorterThanStartPlusPattern", 150, 20, -1, 200 },
    { "StartAtTheEnd", 150, 150, 10, 200 },
    { "LagsPastTheEnd", 1000, 900, 300, 200 },
    { "FewLagsFarFromTheEnd", 24200, 100, 77, 200 },
    { "PatternLongerThanTheScratch", 20000, 10, -1, 3001 },
    { "EmptyPattern", 500, 10, -1, 0 },
    { "Denormals", 24200, 6049, -1, 200, Content::denormals },
    { "Zeros", 24200, 6049, -1, 200, Content::zeros },
    { "Overflowing", 5000, 1000, -1, 200, Content::overflowing },
};

class CorrelationTest : public ::testing::TestWithParam<CorrelationCase>
{
protected:
    // Runs before each test on a new fixture object, so the vectors start empty and no test sees
    // another's data.
    void SetUp() override
    {
        const auto& c = GetParam();
        pattern = makeSignal (c.patternLength, c.content, 1, true);

        // Each channel has its own seed, so results written to the wrong channel do not match.
        for (unsigned ch = 0; ch < numChannels; ++ch)
            recordings.push_back (makeSignal (c.recordingLength, c.content, 100 + ch, false));

        for (const auto& recording : recordings)
        {
            // The reference into the growing vector is used only within this pass, before the next
            // emplace_back can move the elements.
            auto& expected = references.emplace_back ((size_t) lagsOf (c));
            Correlation::computeReference (pattern.data(), c.patternLength, recording.data(), c.recordingLength,
                                           c.start, lagsOf (c), expected.data());
        }
    }

    // Filled with a value no lag gives, so that an unwritten lag shows.
    std::vector<float> unwritten() const
    {
        return std::vector<float> ((size_t) lagsOf (GetParam()), -12345.0f);
    }

    static bool bitIdentical (const std::vector<float>& a, const std::vector<float>& b)
    {
        // Compares bytes because == would call a NaN different from itself and treat +0 and -0 as
        // equal. The sizes are checked first, so memcmp stays inside both vectors.
        return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
    }

    static constexpr unsigned numChannels = 3;
    std::vector<float> pattern;
    std::vector<std::vector<float>> recordings, references;
};

TEST_P (CorrelationTest, ReferenceFollowsTheDefinition)
{
    const auto& c = GetParam();
    const auto& x = recordings[0];

    for (int j = 0; j < lagsOf (c); ++j)
    {
        // Starts at +0 and adds in rising k. Float addition depends on its order, so a sum taken
        // in another order could differ in the last bits.
        float sum = 0.0f;

        // With RecordingShorterThanStartPlusPattern, lag 0 starts at 20 of 150 samples, so only
        // 130 of the 200 pattern values find a partner.
        for (int k = 0; k < c.patternLength; ++k)
            if (c.start + j + k < c.recordingLength)
                sum += pattern[(size_t) k] * x[(size_t) (c.start + j + k)];

        ASSERT_EQ (0, std::memcmp (&sum, &references[0][(size_t) j], sizeof (float))) << "lag " << j;
    }
}

TEST_P (CorrelationTest, ComputeIsBitIdenticalToTheReference)
{
    const auto& c = GetParam();

    // compute() takes the widest instructions this processor has; the baseline runs everywhere else.
    for (const auto function : { &Correlation::compute, &Correlation::computeBaseline })
    {
        for (size_t ch = 0; ch < recordings.size(); ++ch)
        {
            // Filled anew for each call, so a lag that one function leaves out cannot be hidden by
            // the other's result.
            auto out = unwritten();
            function (pattern.data(), c.patternLength, recordings[ch].data(), c.recordingLength, c.start,
                      lagsOf (c), out.data());

            EXPECT_TRUE (bitIdentical (references[ch], out))
                << "channel " << ch << (function == &Correlation::compute ? ", compute" : ", computeBaseline");
        }
    }
}

TEST_P (CorrelationTest, ComputeChannelsIsBitIdenticalToTheReference)
{
    const auto& c = GetParam();

    // One thread, a few, more than there are channels, and 0, for which the test expects no
    // particular upper limit.
    for (const int maxThreads : { 1, 2, 5, 0 })
    {
        std::vector<std::vector<float>> outs (recordings.size(), unwritten());
        std::vector<const float*> channelPointers;
        std::vector<float*> outPointers;

        for (size_t ch = 0; ch < recordings.size(); ++ch)
        {
            // The inner vectors already have their final size and are not moved again, so these
            // pointers stay valid through the call.
            channelPointers.push_back (recordings[ch].data());
            outPointers.push_back (outs[ch].data());
        }

        const int used = Correlation::computeChannels (pattern.data(), c.patternLength, channelPointers.data(),
                                                       (int) recordings.size(), c.recordingLength, c.start,
                                                       lagsOf (c), outPointers.data(), maxThreads);
        EXPECT_GE (used, 1);

        if (maxThreads > 0)
        {
            EXPECT_LE (used, maxThreads);
        }

        for (size_t ch = 0; ch < recordings.size(); ++ch)
            EXPECT_TRUE (bitIdentical (references[ch], outs[ch])) << "channel " << ch << ", maxThreads " << maxThreads;
    }
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P (Sizes, CorrelationTest, ::testing::ValuesIn (correlationCases),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

TEST (Correlation, TruncatedLagsSumOnlyTheRecordedTerms)
{
    // Pattern of ones over a recording of ones: each lag counts its recorded terms.
    const std::vector<float> pattern (10, 1.0f), recording (30, 1.0f);
    std::vector<float> out (12, -1.0f);

    Correlation::compute (pattern.data(), 10, recording.data(), 30, 15, 12, out.data());

    // From start 15 there are 15 - j samples left at lag j, capped by the 10 of the pattern: lag 5
    // still has 10, lag 6 has 9 and lag 11 has 4. Such small whole numbers are exact in float, so
    // == is enough.
    const std::vector<float> expected { 10, 10, 10, 10, 10, 10, 9, 8, 7, 6, 5, 4 };
    EXPECT_EQ (expected, out);
}

TEST (Correlation, NoLagsWritesNothing)
{
    const std::vector<float> pattern (200, 0.5f), recording (1000, 0.25f);
    // A value that neither call would produce, so any write to it shows.
    float out = -7.0f;

    Correlation::compute (pattern.data(), 200, recording.data(), 1000, 10, 0, &out);
    EXPECT_EQ (-7.0f, out);

    const float* channels[] = { recording.data() };
    float* outs[] = { &out };
    // With nothing to compute, the count still includes the calling thread.
    EXPECT_EQ (1, Correlation::computeChannels (pattern.data(), 200, channels, 1, 1000, 10, 0, outs, 0));
    EXPECT_EQ (-7.0f, out);
}

TEST (Correlation, LongChannelIsSharedBetweenThreads)
{
    // One extended-mode channel is enough work for every thread asked for, and the split stays exact.
    constexpr int length = 240200, start = 60049, numLags = length - start, patternLength = 200;
    const auto pattern = makeSignal (patternLength, Content::random, 7, true);
    const auto recording = makeSignal (length, Content::random, 8, false);
    std::vector<float> expected ((size_t) numLags), out ((size_t) numLags, -12345.0f);

    Correlation::computeReference (pattern.data(), patternLength, recording.data(), length, start, numLags,
                                   expected.data());

    const float* channels[] = { recording.data() };
    float* outs[] = { out.data() };
    // 180151 lags times 200 products is about 36 million. There is only one channel, so four
    // threads can be used only if its lags are divided among them.
    EXPECT_EQ (4, Correlation::computeChannels (pattern.data(), patternLength, channels, 1, length, start, numLags,
                                                outs, 4));
    EXPECT_EQ (0, std::memcmp (expected.data(), out.data(), out.size() * sizeof (float)));
}

TEST (Correlation, SmallWorkStaysOnTheCallingThread)
{
    const auto pattern = makeSignal (200, Content::random, 9, true);
    const auto recording = makeSignal (2000, Content::random, 10, false);
    std::vector<float> out (1500);
    const float* channels[] = { recording.data() };
    float* outs[] = { out.data() };

    // 1500 lags times 200 products is 300,000, too little to start workers for, even though 0
    // leaves the number of threads open.
    EXPECT_EQ (1, Correlation::computeChannels (pattern.data(), 200, channels, 1, 2000, 500, 1500, outs, 0));
}

#if defined(__SSE__)
TEST (Correlation, WorkersFlushDenormalsLikeTheCaller)
{
    // With flush-to-zero and denormals-are-zero set on the calling thread, the workers must use the
    // same mode, or their lags would differ from the caller's reference.
    constexpr int length = 240200, start = 60049, numLags = length - start, patternLength = 200;
    const auto pattern = makeSignal (patternLength, Content::random, 11, true);
    const auto recording = makeSignal (length, Content::denormals, 12, false);
    std::vector<float> expected ((size_t) numLags), out ((size_t) numLags, -12345.0f);
    std::vector<float> withDenormals ((size_t) numLags);

    // Must run before the mode changes, as it is the result with subnormal values kept.
    Correlation::computeReference (pattern.data(), patternLength, recording.data(), length, start, numLags,
                                   withDenormals.data());

    const unsigned int savedControlStatus = _mm_getcsr();
    constexpr unsigned int flushToZero = 0x8000, denormalsAreZero = 0x0040;
    // This control register belongs to the thread, so setting it here does not by itself reach a
    // worker that is already running.
    _mm_setcsr (savedControlStatus | flushToZero | denormalsAreZero);

    // The reference for this mode has to be computed while the mode is set.
    Correlation::computeReference (pattern.data(), patternLength, recording.data(), length, start, numLags,
                                   expected.data());
    const float* channels[] = { recording.data() };
    float* outs[] = { out.data() };
    const int used = Correlation::computeChannels (pattern.data(), patternLength, channels, 1, length, start,
                                                   numLags, outs, 4);
    // Restored before the checks, so that neither they nor later tests run in the flush mode.
    _mm_setcsr (savedControlStatus);

    EXPECT_EQ (4, used);
    // If both modes gave the same bits, the comparison below would pass even with workers in the
    // wrong mode.
    EXPECT_NE (0, std::memcmp (expected.data(), withDenormals.data(), out.size() * sizeof (float)))
        << "the recording should be affected by the flush mode";
    EXPECT_EQ (0, std::memcmp (expected.data(), out.data(), out.size() * sizeof (float)));
}
#endif
} // namespace
