// Opening the device at window start and remembering the last one.
#include "app/VemloUtilityApplication.h"

#include "app/DeviceTypeOrder.h"
#include "measurement/SettingsFileSaver.h"

// Opens an audio device in one of two ways. With the preference on and a type stored, the saved
// type, names and channel masks are put back and the function returns, so the preferred type
// further down cannot replace them. In every other case the preferred type or the default device
// is opened.
void VemloUtilityApplication::restoreLastAudioDevice()
{
    auto* settings = applicationProperties.getUserSettings();
    const auto restore = settings->getBoolValue ("RestoreLastAudioDevice", false);

    juce::String type, inputName, outputName, inputMask, outputMask;
    if (restore)
    {
        type = settings->getValue ("LastAudioDeviceType");
        inputName = settings->getValue ("LastInputDeviceName");
        outputName = settings->getValue ("LastOutputDeviceName");
        inputMask = settings->getValue ("LastInputChannels");
        outputMask = settings->getValue ("LastOutputChannels");
    }

    if (restore && type.isNotEmpty())
    {
        juce::Logger::writeToLog ("Attempting to restore last audio device: " + type);

        // Both errors are ignored here: whatever opens is what the user gets.
        if (DeviceTypeOrder::shouldSetDeviceTypeFirst (deviceManager))
        {
            deviceManager.setCurrentAudioDeviceType (type, false);
            deviceManager.initialiseWithDefaultDevices (1, 1);
        }
        else
        {
            deviceManager.initialiseWithDefaultDevices (1, 1);
            deviceManager.setCurrentAudioDeviceType (type, false);
        }

        // Read only after a device has been opened, so a field without a saved value keeps what
        // that device is using now.
        auto setup = deviceManager.getAudioDeviceSetup();
        auto applied = false;

        if (inputName.isNotEmpty())
        {
            setup.inputDeviceName = inputName;
            applied = true;
        }

        if (outputName.isNotEmpty())
        {
            setup.outputDeviceName = outputName;
            applied = true;
        }

        const auto applyMask = [&applied] (const juce::String& text, juce::BigInteger& channels, bool& useDefault,
                                           const char* logText)
        {
            if (text.isEmpty())
                return;

            juce::BigInteger mask;
            // Base 10 matches the way saveDeviceSettings writes the masks: "3" sets bits 0 and 1,
            // the first two channels. A stored "0" gives an empty mask, and the channels then stay
            // as they were opened.
            mask.parseString (text, 10);
            if (mask.isZero())
                return;

            channels = mask;
            // With the flag left on, the device manager would replace the mask with its default
            // channels.
            useDefault = false;
            juce::Logger::writeToLog (logText + text);
            applied = true;
        };

        applyMask (inputMask, setup.inputChannels, setup.useDefaultInputChannels, "Restoring input channels: ");
        applyMask (outputMask, setup.outputChannels, setup.useDefaultOutputChannels, "Restoring output channels: ");

        if (applied)
        {
            const auto error = deviceManager.setAudioDeviceSetup (setup, true);
            if (error.isNotEmpty())
                juce::Logger::writeToLog ("Failed to restore audio device settings: " + error);
        }

        return;
    }

    if (DeviceTypeOrder::shouldSetDeviceTypeFirst (deviceManager))
    {
        // Here the type is chosen before anything is opened, and only if an ASIO type is listed;
        // otherwise the default device opens under the current type.
        if (DeviceTypeOrder::hasAsioDeviceType (deviceManager))
            deviceManager.setCurrentAudioDeviceType (DeviceTypeOrder::preferredTypeName, false);
        deviceManager.initialiseWithDefaultDevices (1, 1);
    }
    else
    {
        deviceManager.initialiseWithDefaultDevices (1, 1);
        deviceManager.setCurrentAudioDeviceType (DeviceTypeOrder::preferredTypeName, false);
    }
}

// Stores what restoreLastAudioDevice reads back, under the same keys. With the preference off or
// no device open it writes nothing, so the values from an earlier session survive.
void VemloUtilityApplication::saveDeviceSettings()
{
    auto* settings = applicationProperties.getUserSettings();
    if (! settings->getBoolValue ("RestoreLastAudioDevice", false) || deviceManager.getCurrentAudioDevice() == nullptr)
        return;

    const auto type = deviceManager.getCurrentAudioDeviceType();
    const auto setup = deviceManager.getAudioDeviceSetup();

    settings->setValue ("LastAudioDeviceType", type);
    settings->setValue ("LastInputDeviceName", setup.inputDeviceName);
    settings->setValue ("LastOutputDeviceName", setup.outputDeviceName);
    // Decimal text with at least one digit: channels 1 and 3 are saved as "5", and no channels as
    // "0", which the restore skips.
    settings->setValue ("LastInputChannels", setup.inputChannels.toString (10, 1));
    settings->setValue ("LastOutputChannels", setup.outputChannels.toString (10, 1));
    SettingsFileSaver::saveIfNeeded (*settings);

    juce::Logger::writeToLog ("Saved current audio device and channel settings: " + type);
}
