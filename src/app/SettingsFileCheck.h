#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The framework reads the settings file as soon as the settings object is made, with a parser
    that recurses once per nesting level: a file nested tens of thousands of levels deep would
    crash every start. Such a file is moved aside first (like an unreadable results archive, as
    "<name> (unreadable YYYY-MM-DD HH-MM-SS).settings"), so the settings read as empty and the
    file is kept. */
class SettingsFileCheck
{
public:
    /** The options to open the settings with: these, after moving aside a file they name that the
        parser cannot read safely. When it cannot be moved, options that read no file and never
        save, so that the file stays as it is. */
    static juce::PropertiesFile::Options makeSafeToOpen (juce::PropertiesFile::Options options);

private:
    SettingsFileCheck() = delete;
};
