/*
 * Looks up device types by exact name and lets the output device names found there decide which
 * comes first, selecting a type or opening the default devices.
 */
#include "app/DeviceTypeOrder.h"

bool DeviceTypeOrder::hasAsioDeviceType (juce::AudioDeviceManager& manager)
{
    for (auto* type : manager.getAvailableDeviceTypes())
        if (type->getTypeName() == preferredTypeName)
            return true;

    return false;
}

bool DeviceTypeOrder::shouldSetDeviceTypeFirst (juce::AudioDeviceManager& manager)
{
    for (auto* type : manager.getAvailableDeviceTypes())
    {
        if (type->getTypeName() != preferredTypeName)
            continue;

        // The argument false asks for output names. One match settles the order, even when the
        // caller is about to open a different type.
        for (const auto& name : type->getDeviceNames (false))
            if (name.containsIgnoreCase ("Koord") || name.containsIgnoreCase ("Flex"))
                return false;
    }

    // Also reached when there is no "ASIO" type or it lists no outputs.
    return true;
}

juce::String DeviceTypeOrder::openTypeWithDefaultDevices (juce::AudioDeviceManager& manager, const juce::String& typeName)
{
    constexpr int wantedInputs = 1, wantedOutputs = 1;

    if (shouldSetDeviceTypeFirst (manager))
    {
        manager.setCurrentAudioDeviceType (typeName, false);
        return manager.initialiseWithDefaultDevices (wantedInputs, wantedOutputs);
    }

    auto error = manager.initialiseWithDefaultDevices (wantedInputs, wantedOutputs);
    if (error.isEmpty())
        manager.setCurrentAudioDeviceType (typeName, false);

    return error;
}
