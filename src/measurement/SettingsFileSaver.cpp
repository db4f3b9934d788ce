#include "measurement/SettingsFileSaver.h"

#include "measurement/CheckedFileReplacer.h"
#include "measurement/XmlFileCheck.h"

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

        const auto& text = properties.getAllValues()[i];

        // A value read from a hand-edited file may be markup the parser cannot read safely
        // (nested for ever): it is kept as plain text.
        if (auto element = XmlFileCheck::isSafeToParse (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()))
                               ? juce::parseXML (text) : nullptr)
            value->addChildElement (element.release());
        else
            value->setAttribute ("val", text);
    }

    juce::MemoryOutputStream text;
    document.writeTo (text, {});

    const auto written = CheckedFileReplacer::replace (settings.getFile(), text.getData(), text.getDataSize());

    if (written.wasOk())
        settings.setNeedsToBeSaved (false);

    return written;
}
