#pragma once

#include "gui/MainComponent.h"

/** The program's one resizable window. */
class MainWindow final : public juce::DocumentWindow
{
public:
    MainWindow (const juce::String& title, juce::AudioDeviceManager& deviceManager, SweepTester& sweepTester,
                juce::PropertiesFile& settings, juce::FileLogger* applicationLog);
    ~MainWindow() override;

    void closeButtonPressed() override;

    MainComponent& getMainComponent() noexcept { return *mainComponent; }
    void refreshDeviceSelector();

private:
    MainComponent* mainComponent = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
