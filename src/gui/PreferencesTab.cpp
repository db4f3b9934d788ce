/*
 * Builds two framed groups of toggle buttons and keeps them in step with a settings file that the
 * tab borrows and does not own. An array of plain pointers holds the toggles in the order of the
 * key names, so loading and saving are loops over one index. Loading runs at the end of
 * construction and sets the buttons silently; later a click on one toggle writes the state of all
 * of them. Without a settings object the tab still shows, but nothing is read or kept.
 */
#include "gui/PreferencesTab.h"

#include "measurement/SettingsFileSaver.h"

namespace
{
// Must equal the size of the toggles array in the class and the number of names in getKeys(); a
// new toggle changes all of them together.
constexpr int numToggles = 8;
} // namespace

PreferencesTab::PreferencesTab (juce::PropertiesFile* s)
    : settings (s)
{
    audioRelatedGroup = makeGroup ("audioRelatedGroup", "Audio Device");
    restoreLastDeviceToggle = makeToggle ("Restore last used audio device and channels at startup");
    multipleRowModeToggle = makeToggle ("Enable result per channel mode");
    multipleRowModeToggle->setTooltip ("Default setting is disabled, where only one result is written for the channel with the "
                                       "clearest signal. When enabled, the results table will show a separate row for each "
                                       "input channel. This allows you to see individual channel results, but will make the "
                                       "table far more cluttered.");

    warningDialogsGroup = makeGroup ("warningDialogsGroup", "Suppress Warning Dialogs");
    suppressBufferUnderrunToggle = makeToggle ("Buffer under/overrun detected");
    suppressDeviceRestartedToggle = makeToggle ("Device restarted/error during test");
    suppressDeviceStoppedToggle = makeToggle ("Device stopped during test");
    suppressDeviceErrorToggle = makeToggle ("Device error occurred during test");
    suppressNoSignalToggle = makeToggle ("No signal detected");
    suppressInvalidSignalToggle = makeToggle ("Invalid return level / noise floor");

    // Position i here must match position i in getKeys(), or a toggle would load and save under
    // another one's key. The unique_ptr members keep ownership.
    juce::ToggleButton* const all[numToggles] = {
        restoreLastDeviceToggle.get(), multipleRowModeToggle.get(),
        suppressBufferUnderrunToggle.get(), suppressDeviceRestartedToggle.get(),
        suppressDeviceStoppedToggle.get(), suppressDeviceErrorToggle.get(),
        suppressNoSignalToggle.get(), suppressInvalidSignalToggle.get(),
    };
    std::copy (std::begin (all), std::end (all), std::begin (toggles));

    // Comes last because it goes through the array filled above, whose entries are null until
    // then.
    loadSettings();
}

PreferencesTab::~PreferencesTab() = default;

std::unique_ptr<juce::GroupComponent> PreferencesTab::makeGroup (const juce::String& name, const juce::String& caption)
{
    auto group = std::make_unique<juce::GroupComponent> (name, caption);
    addAndMakeVisible (*group);
    group->setColour (juce::GroupComponent::outlineColourId, juce::Colour (0xff606060));
    group->setColour (juce::GroupComponent::textColourId, juce::Colour (0xffe0e0e0));
    return group;
}

std::unique_ptr<juce::ToggleButton> PreferencesTab::makeToggle (const juce::String& text)
{
    auto toggle = std::make_unique<juce::ToggleButton> (juce::String());
    addAndMakeVisible (*toggle);
    toggle->setButtonText (text);
    toggle->setColour (juce::ToggleButton::textColourId, juce::Colour (0xffffffff));
    toggle->setColour (juce::ToggleButton::tickColourId, juce::Colour (0xffffffff));
    toggle->onClick = [this] { saveSettings(); };
    return toggle;
}

const juce::StringArray& PreferencesTab::getKeys()
{
    static const juce::StringArray keys {
        "RestoreLastAudioDevice", "EnableMultipleRowMode",
        "SuppressBufferUnderrunWarning", "SuppressDeviceRestartedWarning",
        "SuppressDeviceStoppedWarning", "SuppressDeviceErrorWarning",
        "SuppressNoSignalWarning", "SuppressInvalidSignalWarning",
    };
    return keys;
}

juce::ToggleButton& PreferencesTab::getToggle (int index) const
{
    jassert (juce::isPositiveAndBelow (index, numToggles));
    return *toggles[index];
}

void PreferencesTab::loadSettings()
{
    if (settings == nullptr)
        return;

    // A notification here would run saveSettings() halfway: with keys 0 and 6 both stored as true,
    // switching on toggle 0 would write false for key 6 before it was read. A missing key reads as
    // off.
    for (int i = 0; i < numToggles; ++i)
        toggles[i]->setToggleState (settings->getBoolValue (getKeys()[i], false), juce::dontSendNotification);
}

void PreferencesTab::saveSettings()
{
    if (settings == nullptr)
        return;

    for (int i = 0; i < numToggles; ++i)
        settings->setValue (getKeys()[i], toggles[i]->getToggleState());

    SettingsFileSaver::saveIfNeeded (*settings);
}

void PreferencesTab::paint (juce::Graphics&)
{
}

void PreferencesTab::resized()
{
    audioRelatedGroup->setBounds (16, 8, 350, 84);
    restoreLastDeviceToggle->setBounds (28, 27, 326, 24);
    multipleRowModeToggle->setBounds (28, 59, 326, 24);
    warningDialogsGroup->setBounds (16, 104, 350, 212);

    // Toggles 2 to 7 are the warnings, 32 pixels apart: y is 123 for i = 2 and 283 for i = 7,
    // which ends at 307, just inside the group's lower edge at 316.
    for (int i = 2; i < numToggles; ++i)
        toggles[i]->setBounds (28, 123 + 32 * (i - 2), 326, 24);
}
