#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** The Preferences tab: start-up, result mode and warning suppression toggles. */
class PreferencesTab final : public juce::Component
{
public:
    explicit PreferencesTab (juce::PropertiesFile* settings);
    ~PreferencesTab() override;

private:
    juce::PropertiesFile* settings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreferencesTab)
};
