#include "app/SettingsFileCheck.h"

#include "measurement/ResultsArchive.h"
#include "measurement/XmlFileCheck.h"

juce::PropertiesFile::Options SettingsFileCheck::makeSafeToOpen (juce::PropertiesFile::Options options)
{
    const auto file = options.getDefaultFile();
    juce::MemoryBlock bytes;

    if (! file.existsAsFile() || ! file.loadFileAsData (bytes) || XmlFileCheck::isSafeToParse (bytes))
        return options;

    const auto movedTo = ResultsArchive::moveAside (file, juce::Time::getCurrentTime());

    if (movedTo != juce::File())
    {
        juce::Logger::writeToLog ("Moved aside the settings file " + file.getFullPathName()
                                  + ", nested too deeply to be read, to " + movedTo.getFullPathName()
                                  + "; starting with default settings");
        return options;
    }

    juce::Logger::writeToLog ("Could not move aside the settings file " + file.getFullPathName()
                              + ", nested too deeply to be read; starting with default settings, which are not saved");

    // A folder that does not exist holds no settings file to read, and nothing is saved there.
    options.folderName = file.getParentDirectory().getNonexistentChildFile ("settings not read", {}, false).getFullPathName();
    options.doNotSave = true;
    return options;
}
