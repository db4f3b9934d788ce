#include "measurement/SettingsFileSaver.h"

#include "measurement/CheckedFileReplacer.h"

SettingsFileSaver::SettingsFileSaver (juce::PropertiesFile& s, int millisecondsBeforeSaving)
    : settings (s), delayMs (millisecondsBeforeSaving)
{
    settings.addChangeListener (this);
}

SettingsFileSaver::~SettingsFileSaver()
{
    settings.removeChangeListener (this);
    saveIfNeeded (settings);
}

void SettingsFileSaver::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // A change that was saved at once leaves nothing for the timer to do.
    if (settings.needsToBeSaved())
        startTimer (delayMs);
}

void SettingsFileSaver::timerCallback()
{
    stopTimer();
    saveIfNeeded (settings);
}

bool SettingsFileSaver::saveIfNeeded (juce::PropertiesFile& settings)
{
    const juce::ScopedLock lock (settings.getLock());
    return ! settings.needsToBeSaved() || save (settings).wasOk();
}

juce::Result SettingsFileSaver::save (juce::PropertiesFile& settings)
{
    const juce::ScopedLock lock (settings.getLock());

    // The framework's layout (PropertiesFile::saveAsXml), so that it reads the file back as before.
    juce::XmlElement document ("PROPERTIES");
    const auto& properties = settings.getAllProperties();

    for (int i = 0; i < properties.size(); ++i)
    {
        auto* value = document.createNewChildElement ("VALUE");
        value->setAttribute ("name", properties.getAllKeys()[i]);

        if (auto element = juce::parseXML (properties.getAllValues()[i]))
            value->addChildElement (element.release());
        else
            value->setAttribute ("val", properties.getAllValues()[i]);
    }

    juce::MemoryOutputStream text;
    document.writeTo (text, {});

    const auto written = CheckedFileReplacer::replace (settings.getFile(), text.getData(), text.getDataSize());

    if (written.wasOk())
        settings.setNeedsToBeSaved (false);

    return written;
}
