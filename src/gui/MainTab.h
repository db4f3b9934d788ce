#pragma once

#include "measurement/VemloResult.h"

#include <juce_audio_utils/juce_audio_utils.h>

class SweepTester;

/** The Main tab: device selection and the measurement controls. */
class MainTab final : public juce::Component,
                      public juce::Timer,
                      public juce::ChangeListener
{
public:
    MainTab (juce::AudioDeviceManager& deviceManager, SweepTester& sweepTester, juce::PropertiesFile* settings);
    ~MainTab() override;

    void resized() override;
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Builds the device selector once the device has been opened at start. */
    void refreshDeviceSelector();

    /** Shows the first result of a finished test and re-enables the controls. */
    void showResult (const VemloResult& result);

private:
    juce::AudioDeviceManager& deviceManager;
    SweepTester& sweepTester;
    juce::PropertiesFile* settings;
    VemloResult lastResult;
    std::unique_ptr<juce::AudioDeviceSelectorComponent> deviceSelector;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainTab)
};
