#pragma once

#include "gui/AboutComponent.h"
#include "gui/LogTab.h"
#include "gui/MainTab.h"
#include "gui/PreferencesTab.h"

#include <juce_audio_utils/juce_audio_utils.h>

class SweepTester;

/** The window's content: header, the four tabs along the bottom, zoom, and the end of a test. */
class MainComponent final : public juce::Component,
                            public juce::SettableTooltipClient,
                            public juce::ChangeListener
{
public:
    MainComponent (juce::FileLogger* applicationLogger, juce::AudioDeviceManager& deviceManager,
                   SweepTester& sweepTester, juce::PropertiesFile* settings);
    ~MainComponent() override;

    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    void refreshDeviceSelector();
    void stepZoom (bool zoomIn);

    /** Sets the zoom, keeping the window's size and its place on the display. */
    void setZoom (float factor);

    MainTab& getMainTab() noexcept { return mainTab; }
    LogTab& getLogTab() noexcept { return logTab; }

    /** The one warning box about a finished test's first result; an empty title means none. */
    struct Warning
    {
        juce::String title, message, suppressionKey;
    };
    static Warning chooseWarning (const VemloResult& first);

    /** Shows a warning box; tests replace it to see what would be shown. */
    std::function<void (const juce::String& title, const juce::String& message)> showWarning;

private:
    void warnIfResultsNotKept (const juce::Result& saved);

    SweepTester& sweepTester;
    juce::PropertiesFile* settings;
    MainTab mainTab;
    juce::TooltipWindow tooltipWindow { nullptr, 700 };
    juce::TabbedComponent tabs { juce::TabbedButtonBar::TabsAtBottom };
    LogTab logTab;
    PreferencesTab preferencesTab;
    AboutComponent aboutTab;
    juce::TextButton zoomInButton, zoomResetButton, zoomOutButton;
    float minZoom = 0.7f;
    float maxZoom = 2.0f;

    // Set once the user has been told that results cannot be saved; cleared by the next save
    // that succeeds, so that a later failure is told again.
    bool unsavedResultsWarningShown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
