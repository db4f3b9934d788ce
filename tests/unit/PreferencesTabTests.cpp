/*
 * Drives the preferences tab against a real settings file in a temporary folder, and against no
 * file at all. Clicks go through the message loop, and the results are read both from the toggles
 * and from the XML on disk. Toggles and keys share one index from 0 to 7, so the expected tables
 * must stay in that order. The settings object has to outlive the tab that was given a pointer to
 * it.
 */
#include "gui/PreferencesTab.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
/** A settings file in a temporary folder, opened again on demand as a restart would. */
struct SettingsFolder
{
    SettingsFolder()
    {
        // createTempFile only picks an unused name, so the directory still has to be made.
        folder = juce::File::createTempFile ("vemlo-prefs");
        folder.createDirectory();
        reopen();
    }

    ~SettingsFolder()
    {
        // A PropertiesFile saves pending changes when destroyed, so it goes before the folder is
        // deleted. In the other order it could write into the folder again.
        settings.reset();
        folder.deleteRecursively();
    }

    void reopen()
    {
        // The old object must be gone before the new one is built, so that its pending changes are
        // on disk when the new one reads the file.
        settings.reset();
        juce::PropertiesFile::Options options;
        options.applicationName = "Vemlo Utility";
        options.filenameSuffix = ".settings";
        options.folderName = folder.getFullPathName();
        // Far longer than the 20 ms a click waits, so a value found on disk right after a click
        // cannot come from the delayed save.
        options.millisecondsBeforeSaving = 3000;
        settings = std::make_unique<juce::PropertiesFile> (options);
    }

    /** The stored values as the file on disk holds them. */
    juce::StringPairArray readFile() const
    {
        // Parses the XML directly, bypassing the values that the settings object holds in memory.
        // A file that does not exist gives an empty array.
        juce::StringPairArray values;
        if (const auto xml = juce::parseXML (settings->getFile()))
            for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
                values.set (e->getStringAttribute ("name"), e->getStringAttribute ("val"));
        return values;
    }

    juce::File folder;
    std::unique_ptr<juce::PropertiesFile> settings;
};

void click (juce::Button& button)
{
    // triggerClick only posts a message, so the loop has to run before the toggle changes.
    button.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

TEST (PreferencesTab, TogglesTextsAndKeys)
{
    PreferencesTab tab (nullptr);

    struct Row { const char* text; const char* key; bool hasTooltip; };
    const Row rows[] = {
        { "Restore last used audio device and channels at startup", "RestoreLastAudioDevice", false },
        { "Enable result per channel mode", "EnableMultipleRowMode", true },
        { "Buffer under/overrun detected", "SuppressBufferUnderrunWarning", false },
        { "Device restarted/error during test", "SuppressDeviceRestartedWarning", false },
        { "Device stopped during test", "SuppressDeviceStoppedWarning", false },
        { "Device error occurred during test", "SuppressDeviceErrorWarning", false },
        { "No signal detected", "SuppressNoSignalWarning", false },
        { "Invalid return level / noise floor", "SuppressInvalidSignalWarning", false },
    };

    // Fatal on a mismatch, because the loop below indexes the keys.
    ASSERT_EQ (PreferencesTab::getKeys().size(), 8);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (tab.getToggle (i).getButtonText(), rows[i].text);
        EXPECT_EQ (PreferencesTab::getKeys()[i], rows[i].key);
        EXPECT_EQ (tab.getToggle (i).getTooltip().isNotEmpty(), rows[i].hasTooltip) << rows[i].key;
        EXPECT_EQ (tab.getToggle (i).getParentComponent(), &tab);
        EXPECT_EQ (tab.getToggle (i).findColour (juce::ToggleButton::textColourId).getARGB(), 0xffffffffu);
    }

    EXPECT_TRUE (tab.getToggle (1).getTooltip().startsWith ("Default setting is disabled, where only one result is written"));
    EXPECT_TRUE (tab.getToggle (1).getTooltip().endsWith ("but will make the table far more cluttered."));
}

TEST (PreferencesTab, LayoutFollowsTheGroups)
{
    PreferencesTab tab (nullptr);
    tab.setSize (840, 498);

    // Rows are 24 high and 32 apart. Each group's first toggle sits 12 right of and 19 below the
    // group's corner: 16 + 12 = 28, 8 + 19 = 27 and 104 + 19 = 123.
    const juce::Rectangle<int> expected[] = {
        { 28, 27, 326, 24 }, { 28, 59, 326, 24 },
        { 28, 123, 326, 24 }, { 28, 155, 326, 24 }, { 28, 187, 326, 24 },
        { 28, 219, 326, 24 }, { 28, 251, 326, 24 }, { 28, 283, 326, 24 },
    };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (tab.getToggle (i).getBounds(), expected[i]) << i;

    // Keyed by component name and title together. A group that is missing or renamed yields an
    // empty rectangle from operator[], which fails the comparison.
    std::map<juce::String, juce::Rectangle<int>> groups;
    for (auto* child : tab.getChildren())
        if (auto* group = dynamic_cast<juce::GroupComponent*> (child))
            groups[group->getName() + "/" + group->getText()] = group->getBounds();

    EXPECT_EQ (groups["audioRelatedGroup/Audio Device"], juce::Rectangle<int> (16, 8, 350, 84));
    EXPECT_EQ (groups["warningDialogsGroup/Suppress Warning Dialogs"], juce::Rectangle<int> (16, 104, 350, 212));
}

TEST (PreferencesTab, LoadingWritesNothingAndTogglesStartOff)
{
    SettingsFolder temp;
    PreferencesTab tab (temp.settings.get());

    for (int i = 0; i < 8; ++i)
        EXPECT_FALSE (tab.getToggle (i).getToggleState());

    // A load that stored its defaults back would mark the settings as changed or create the file.
    EXPECT_FALSE (temp.settings->needsToBeSaved());
    EXPECT_FALSE (temp.settings->getFile().exists());
    EXPECT_EQ (temp.settings->getAllProperties().size(), 0);
}

TEST (PreferencesTab, AClickWritesAllEightKeysAtOnceAndSurvivesARestart)
{
    for (int clicked = 0; clicked < 8; ++clicked)
    {
        // A fresh folder for each toggle keeps earlier clicks out of the expected values.
        SettingsFolder temp;
        {
            PreferencesTab tab (temp.settings.get());
            click (tab.getToggle (clicked));

            // Written at once, without the settings file's save delay.
            EXPECT_FALSE (temp.settings->needsToBeSaved());
            const auto onDisk = temp.readFile();
            // The seven untouched toggles are stored as "0" too, not left out.
            ASSERT_EQ (onDisk.size(), 8) << clicked;
            for (int i = 0; i < 8; ++i)
                EXPECT_EQ (onDisk[PreferencesTab::getKeys()[i]], i == clicked ? "1" : "0") << clicked << " " << i;
        }

        // The first tab has gone out of scope by now, as reopen() destroys the settings object it
        // was using.
        temp.reopen();
        PreferencesTab restarted (temp.settings.get());
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ (restarted.getToggle (i).getToggleState(), i == clicked) << clicked << " " << i;

        // Clicking again turns it off and stores that too.
        click (restarted.getToggle (clicked));
        EXPECT_EQ (temp.readFile()[PreferencesTab::getKeys()[clicked]], "0");
    }
}

TEST (PreferencesTab, KeysAreReadExactly)
{
    SettingsFolder temp;
    temp.settings->setValue ("restorelastaudiodevice", true);   // another key: case matters
    temp.settings->setValue ("SuppressDeviceErrorWarning", "1");
    temp.settings->setValue ("SuppressNoSignalWarning", "yes");  // not a number: false
    temp.settings->setValue ("EnableMultipleRowMode", "2");
    // Clears the changed flag that setValue raised, so that the last check shows what loading
    // alone does.
    temp.settings->saveIfNeeded();

    PreferencesTab tab (temp.settings.get());
    // Index 1 is on because "2" is non-zero, and index 5 because of its "1".
    const bool expected[] = { false, true, false, false, false, true, false, false };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (tab.getToggle (i).getToggleState(), expected[i]) << PreferencesTab::getKeys()[i];

    EXPECT_FALSE (temp.settings->needsToBeSaved());
}

TEST (PreferencesTab, WithoutASettingsFileClicksOnlyChangeTheToggles)
{
    PreferencesTab tab (nullptr);
    click (tab.getToggle (6));
    EXPECT_TRUE (tab.getToggle (6).getToggleState());
    tab.saveSettings();
    // Loading without settings must leave the toggle as it is, not reset it to off.
    tab.loadSettings();
    EXPECT_TRUE (tab.getToggle (6).getToggleState());
}
} // namespace
