#pragma once

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>

/** Per-channel peak level with instant attack and exponential release.

    The audio thread stores each level once per block; the message thread reads them. prepare()
    replaces the storage, so it and the message-thread readers share a lock; process() never
    takes it, because prepare() only runs while no audio callback is in progress.
*/
class PeakMeterProcessor final : public juce::dsp::ProcessorBase
{
public:
    explicit PeakMeterProcessor (float releaseTimeMs);
    ~PeakMeterProcessor() override = default;

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (const juce::dsp::ProcessContextReplacing<float>& context) override;
    void reset() override;

    /** Meters raw channel pointers, as the audio callback receives them; null channels are skipped. */
    void processChannels (const float* const* channels, int numBlockChannels, int numSamples) noexcept;

    unsigned int getNumChannels() const;
    float getLevelDb (int channel) const;

private:
    void meterChannel (unsigned int index, const float* samples, int numSamples) noexcept;

    unsigned int numChannels = 0;
    double sampleRate = 0.0;
    std::unique_ptr<std::atomic<float>[]> levels;
    float releaseMs;
    float releaseCoefficient = 0.0f;
    float levelOffset = 1e-15f;
    float floorDb = -150.0f;

    juce::CriticalSection storageLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PeakMeterProcessor)
};
