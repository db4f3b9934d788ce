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

    // Inside the file itself, as if it were a folder: there is no settings file there to read,
    // and no save can make that folder, so the deep file stays as it is.
    options.folderName = file.getFullPathName();
    options.doNotSave = true;
    return options;
}
