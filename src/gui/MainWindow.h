#pragma once

#include "gui/MainComponent.h"
#include "gui/WindowEventsPump.h"

/** The program's one window: restores its size, full-screen state and zoom, and stores them at exit. */
class MainWindow final : public juce::DocumentWindow
{
public:
    MainWindow (juce::PropertiesFile* settings, juce::FileLogger* applicationLogger,
                juce::AudioDeviceManager& deviceManager, SweepTester& sweepTester);
    ~MainWindow() override;

    void closeButtonPressed() override;

    MainComponent& getMainComponent() noexcept { return *mainComponent; }
    void refreshDeviceSelector();

    /** New bounds for a top-level window, moved onto the display they lie on: wholly inside its
        user area, or, when larger than that, with the top-left corner at the area's. */
    static juce::Rectangle<int> keptOnDisplay (const juce::Component& window, juce::Rectangle<int> bounds);

    static constexpr int minWidth = 840;
    static constexpr int minHeight = 640;
    static constexpr int maxWidth = 10000;
    static constexpr int maxHeight = 10000;

private:
    MainComponent* mainComponent = nullptr;
    std::unique_ptr<juce::XmlElement> windowState;
    juce::PropertiesFile* settings;
    WindowEventsPump eventsPump;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
