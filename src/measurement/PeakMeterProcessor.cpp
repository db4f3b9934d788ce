/*
 * Tracks one peak level per channel that jumps up with the signal and decays exponentially, and
 * reports it in decibels. prepare sizes the level array and derives the decay rate, then process
 * or processChannels feed blocks through meterChannel. The levels are atomics, so getLevelDb can
 * read them while blocks are metered. storageLock only keeps prepare, reset and the getters apart;
 * the metering path does not take it, so prepare must not overlap with metering.
 */
#include "measurement/PeakMeterProcessor.h"

#include <cmath>

PeakMeterProcessor::PeakMeterProcessor (float releaseTimeMs)
    : releaseMs (releaseTimeMs)
{
}

void PeakMeterProcessor::prepare (const juce::dsp::ProcessSpec& spec)
{
    const juce::ScopedLock sl (storageLock);

    numChannels = spec.numChannels;
    sampleRate = spec.sampleRate;

    levels.reset();
    if (numChannels > 0)
    {
        levels = std::make_unique<std::atomic<float>[]> (numChannels);
        for (unsigned int i = 0; i < numChannels; ++i)
            levels[i].store (0.0f, std::memory_order_relaxed);
    }

    // A release time of zero samples means the level follows the signal at once.
    const auto releaseSamples = static_cast<float> (releaseMs * sampleRate * 0.001);
    // The gap to a lower steady input shrinks to 1/e of itself over releaseSamples: 100 ms at
    // 48000 Hz is 4800 samples, a coefficient of about 0.000208.
    releaseCoefficient = releaseSamples > 0.0f ? 1.0f - std::exp (-1.0f / releaseSamples) : 1.0f;
}

void PeakMeterProcessor::process (const juce::dsp::ProcessContextReplacing<float>& context)
{
    const auto& block = context.getInputBlock();
    const auto numBlockChannels = static_cast<unsigned int> (block.getNumChannels());
    const auto numSamples = static_cast<int> (block.getNumSamples());

    for (unsigned int i = 0; i < juce::jmin (numChannels, numBlockChannels); ++i)
        meterChannel (i, block.getChannelPointer (i), numSamples);
}

void PeakMeterProcessor::processChannels (const float* const* channels, int numBlockChannels, int numSamples) noexcept
{
    // Clamped before the cast, since -1 as unsigned would be a huge count and pass the minimum.
    const auto count = juce::jmin (numChannels, static_cast<unsigned int> (juce::jmax (0, numBlockChannels)));

    for (unsigned int i = 0; i < count; ++i)
        if (channels[i] != nullptr)
            meterChannel (i, channels[i], numSamples);
}

void PeakMeterProcessor::meterChannel (unsigned int index, const float* samples, int numSamples) noexcept
{
    auto level = levels[index].load (std::memory_order_relaxed);

    for (int s = 0; s < numSamples; ++s)
    {
        // With a coefficient of 0.25, a level of 1.0 and v of 0.2 give 0.8.
        const auto v = std::abs (samples[s]) + levelOffset;
        if (v > level)
            level = v;
        else
            level = level + (v - level) * releaseCoefficient;
    }

    // Stored once per block, so readers see the level after the last sample, not the highest
    // within the block.
    levels[index].store (level, std::memory_order_release);
}

void PeakMeterProcessor::reset()
{
    const juce::ScopedLock sl (storageLock);

    for (unsigned int i = 0; i < numChannels; ++i)
        levels[i].store (0.0f, std::memory_order_release);
}

unsigned int PeakMeterProcessor::getNumChannels() const
{
    const juce::ScopedLock sl (storageLock);
    return numChannels;
}

float PeakMeterProcessor::getLevelDb (int channel) const
{
    const juce::ScopedLock sl (storageLock);

    if (channel < 0 || static_cast<unsigned int> (channel) >= numChannels)
        return floorDb;

    const auto level = levels[static_cast<size_t> (channel)].load (std::memory_order_acquire);
    // Written as a negation so that NaN, which fails every comparison, is caught along with zero
    // before the logarithm.
    if (! (level > 0.0f))
        return -100.0f;

    // A level of 0.5 reads about -6 dB; 0.000001 would be -120 and is raised to -100.
    return juce::jmax (-100.0f, 20.0f * std::log10 (level));
}
