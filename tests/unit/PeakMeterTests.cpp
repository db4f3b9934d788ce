/*
 * Checks peak metering with hand-made blocks: an instant rise, an exponential fall and two
 * different low readings. A channel the meter was prepared for bottoms out at -100 dB, while an
 * index outside the prepared range reads -150 dB. Each test calls prepare() before any audio,
 * because that call sets the channel count.
 */
#include "measurement/PeakMeterProcessor.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Hands the same samples to every channel. The default of one channel leaves a meter prepared for
// more only partly fed.
void feed (PeakMeterProcessor& meter, std::vector<float> samples, int numChannels = 1)
{
    std::vector<const float*> channels ((size_t) numChannels, samples.data());
    meter.processChannels (channels.data(), numChannels, (int) samples.size());
}


TEST (PeakMeter, AttackReleaseAndFloor)
{
    PeakMeterProcessor meter (200.0f);
    meter.prepare ({ 48000.0, 512, 2 });

    EXPECT_EQ (meter.getNumChannels(), 2u);
    EXPECT_EQ (meter.getLevelDb (0), -100.0f);          // prepared: level 0

    feed (meter, { 1.0f });
    EXPECT_NEAR (meter.getLevelDb (0), 0.0f, 1e-6f);    // instant attack

    // 200 ms at 48 kHz is 9600 samples, and 20 * log10 (1/e) is about -8.69 dB.
    feed (meter, std::vector<float> (9600, 0.0f));
    EXPECT_NEAR (meter.getLevelDb (0), -8.69f, 0.05f);  // 1/e after one release time

    for (int i = 0; i < 200; ++i)
        feed (meter, std::vector<float> (48000, 0.0f));
    EXPECT_EQ (meter.getLevelDb (0), -100.0f);          // near 1e-15, floored

    EXPECT_EQ (meter.getLevelDb (-1), -150.0f);
    EXPECT_EQ (meter.getLevelDb (2), -150.0f);
}

TEST (PeakMeter, ProcessContextMetersEveryChannelWithoutChangingTheAudio)
{
    PeakMeterProcessor meter (200.0f);
    meter.prepare ({ 48000.0, 4, 2 });

    juce::AudioBuffer<float> buffer (3, 4);
    buffer.clear();
    buffer.setSample (0, 1, 0.5f);
    buffer.setSample (1, 2, -0.25f);
    buffer.setSample (2, 3, 1.0f);   // beyond the meter's channels
    const juce::AudioBuffer<float> copy (buffer);

    juce::dsp::AudioBlock<float> block (buffer);
    meter.process (juce::dsp::ProcessContextReplacing<float> (block));

    // 20 * log10 (0.5) is -6.02, and the negative sample counts by magnitude. The few samples
    // after each peak release far less than the tolerance.
    EXPECT_NEAR (meter.getLevelDb (0), -6.02f, 0.01f);
    EXPECT_NEAR (meter.getLevelDb (1), -12.04f, 0.01f);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (buffer.getSample (c, i), copy.getSample (c, i));
}

TEST (PeakMeter, PrepareDiscardsTheOldLevelsAndZeroChannelsReadTheFloor)
{
    PeakMeterProcessor meter (200.0f);
    meter.prepare ({ 48000.0, 512, 1 });
    feed (meter, { 1.0f });

    meter.prepare ({ 44100.0, 512, 3 });
    EXPECT_EQ (meter.getNumChannels(), 3u);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ (meter.getLevelDb (c), -100.0f);

    meter.prepare ({ 44100.0, 512, 0 });
    EXPECT_EQ (meter.getNumChannels(), 0u);
    feed (meter, { 1.0f });
    EXPECT_EQ (meter.getLevelDb (0), -150.0f);

    meter.prepare ({ 48000.0, 512, 1 });
    feed (meter, { 0.5f });
    // reset() clears the level but keeps the channel, hence -100 and not -150.
    meter.reset();
    EXPECT_EQ (meter.getLevelDb (0), -100.0f);
}

TEST (PeakMeter, NullChannelsAreSkipped)
{
    PeakMeterProcessor meter (200.0f);
    meter.prepare ({ 48000.0, 512, 2 });
    const float one[] = { 1.0f };
    // The null comes first, so a loop that stopped there would miss channel 1.
    const float* channels[] = { nullptr, one };
    meter.processChannels (channels, 2, 1);
    EXPECT_EQ (meter.getLevelDb (0), -100.0f);
    EXPECT_NEAR (meter.getLevelDb (1), 0.0f, 1e-6f);
}
} // namespace
