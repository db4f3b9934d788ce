#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/** The preferred device type and the order in which a named type and the default devices are
    opened: some ASIO drivers need their default devices open before the type is made current. */
class DeviceTypeOrder
{
public:
    /** The type the program prefers, matched exactly. */
    static constexpr const char* preferredTypeName = "ASIO";

    /** True when one of the manager's types is named exactly "ASIO". */
    static bool hasAsioDeviceType (juce::AudioDeviceManager& manager);

    /** False when an "ASIO" type offers an output device whose name contains "Koord" or "Flex"
        (any letter case): then the default devices are opened before the type is set. */
    static bool shouldSetDeviceTypeFirst (juce::AudioDeviceManager& manager);

    /** Makes the type current and opens the default devices (1 input, 1 output), in the order
        the rule gives. Returns the error of opening the default devices; when they are opened
        first and fail, the type is not set. */
    static juce::String openTypeWithDefaultDevices (juce::AudioDeviceManager& manager, const juce::String& typeName);

private:
    DeviceTypeOrder() = delete;
};
