#pragma once

#include "measurement/VemloResult.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The "Last Measurement" box: the figures of the last result, a comparison with a stored result
    in the tooltips, and the two warning badges. */
class MostRecentResultPanel final : public juce::Component
{
public:
    MostRecentResultPanel();
    ~MostRecentResultPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Every value "--", no tooltips, no badges: a test has started. */
    void clear();

    /** Shows result; with compareEnabled the tooltips also compare it with stored. */
    void setResult (VemloResult result, VemloResult stored, bool compareEnabled);

    enum class Field
    {
        sampleRate,
        bufferSize,
        latencySamples,
        returnLevel,
        noiseFloor,
        latencyMs,
        reportedLatency,
        suspectResultBadge,
        suspectNoiseFloorBadge
    };

    juce::Label& getLabel (Field field) noexcept;

private:
    juce::Label sampleRateLabel;
    juce::Label bufferSizeLabel;
    juce::Label latencySamplesLabel;
    juce::Label returnLevelLabel;
    juce::Label noiseFloorLabel;
    juce::Label latencyMsLabel;
    juce::Label reportedLatencyLabel;
    juce::Label suspectResultBadge;
    juce::Label suspectNoiseFloorBadge;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MostRecentResultPanel)
};
