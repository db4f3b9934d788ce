#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** Writes a settings file through CheckedFileReplacer, in the framework's XML layout.

    The framework's own writer (XmlElement::writeTo) misses a short write and puts a cut file in
    place of good settings, and it turns a symbolic link into a plain file. So the application
    opens its settings with `doNotSave` set, which keeps the framework from writing at all, and
    every save goes through here: the saves at once through saveIfNeeded(), the save delay and
    the save of pending changes at the end through a SettingsFileSaver object. */
class SettingsFileSaver final : private juce::ChangeListener,
                                private juce::Timer
{
public:
    /** Watches the settings: each change (re)starts the save delay. */
    SettingsFileSaver (juce::PropertiesFile& settings, int millisecondsBeforeSaving);

    /** Writes any change still pending. */
    ~SettingsFileSaver() override;

    /** Writes the file when a value changed since the last write, as PropertiesFile::saveIfNeeded
        does; true when nothing was pending or the write succeeded. */
    static bool saveIfNeeded (juce::PropertiesFile& settings);

    /** Writes every value: a root PROPERTIES with one VALUE (name, val) per key, a value that is
        itself an XML element as a child element. A failure leaves the file as it was. */
    static juce::Result save (juce::PropertiesFile& settings);

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    juce::PropertiesFile& settings;
    const int delayMs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsFileSaver)
};
