#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The Preferences tab: start-up, result mode and warning suppression toggles, each kept in a
    bool key of the user settings. */
class PreferencesTab final : public juce::Component
{
public:
    explicit PreferencesTab (juce::PropertiesFile* settings);
    ~PreferencesTab() override;

    /** Sets each toggle from its key, without notifications (loading saves nothing). */
    void loadSettings();

    /** Writes all eight keys and the settings file at once. */
    void saveSettings();

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The eight keys, in the order of the toggles. */
    static const juce::StringArray& getKeys();

    /** The toggle kept in getKeys()[index]. */
    juce::ToggleButton& getToggle (int index) const;

private:
    std::unique_ptr<juce::GroupComponent> makeGroup (const juce::String& name, const juce::String& caption);
    std::unique_ptr<juce::ToggleButton> makeToggle (const juce::String& text);

    juce::PropertiesFile* settings;
    std::unique_ptr<juce::GroupComponent> audioRelatedGroup;
    std::unique_ptr<juce::ToggleButton> restoreLastDeviceToggle;
    std::unique_ptr<juce::ToggleButton> multipleRowModeToggle;
    std::unique_ptr<juce::GroupComponent> warningDialogsGroup;
    std::unique_ptr<juce::ToggleButton> suppressBufferUnderrunToggle;
    std::unique_ptr<juce::ToggleButton> suppressDeviceRestartedToggle;
    std::unique_ptr<juce::ToggleButton> suppressDeviceStoppedToggle;
    std::unique_ptr<juce::ToggleButton> suppressDeviceErrorToggle;
    std::unique_ptr<juce::ToggleButton> suppressNoSignalToggle;
    std::unique_ptr<juce::ToggleButton> suppressInvalidSignalToggle;
    juce::ToggleButton* toggles[8] {};   // the eight toggles above, in key order

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreferencesTab)
};
