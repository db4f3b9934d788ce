#pragma once

#include "gui/MainTab.h"

#include <juce_audio_utils/juce_audio_utils.h>

class SweepTester;

/** The window's content: header, the four tabs along the bottom, and the end-of-test handling. */
class MainComponent final : public juce::Component,
                            public juce::ChangeListener
{
public:
    MainComponent (juce::AudioDeviceManager& deviceManager, SweepTester& sweepTester,
                   juce::PropertiesFile& settings, juce::FileLogger* applicationLog);
    ~MainComponent() override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    MainTab& getMainTab() noexcept { return mainTab; }

private:
    SweepTester& sweepTester;
    MainTab mainTab;
    juce::TabbedComponent tabs { juce::TabbedButtonBar::TabsAtBottom };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
