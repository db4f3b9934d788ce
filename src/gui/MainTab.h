#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

class SweepTester;

/** The Main tab: device selection and the measurement controls. */
class MainTab final : public juce::Component,
                      public juce::ChangeListener
{
public:
    MainTab (juce::AudioDeviceManager& deviceManager, SweepTester& sweepTester, juce::PropertiesFile& settings);
    ~MainTab() override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void resized() override;

    /** Builds the device selector once the device has been opened at start. */
    void refreshDeviceSelector();

private:
    juce::AudioDeviceManager& deviceManager;
    SweepTester& sweepTester;
    juce::PropertiesFile& settings;
    std::unique_ptr<juce::AudioDeviceSelectorComponent> deviceSelector;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainTab)
};
