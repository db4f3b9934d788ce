/*
 * Runs CommandLineDeviceSetup::apply and the DeviceTypeOrder functions against an
 * AudioDeviceManager filled with simulated device types. SetupRig opens the default devices,
 * parses the arguments with CommandLineOptions, applies them and records the console output; the
 * tests then compare the returned Next value, the recorded lines and errors, and the state of the
 * manager. TypeOrderRig instead puts a default type that fails to open beside a working one, so
 * that the result shows which of the two was opened first.
 */
#include "app/CommandLineDeviceSetup.h"
#include "app/DeviceTypeOrder.h"
#include "fixtures/SimulatedAudioDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace
{
using Next = CommandLineDeviceSetup::Next;

// Builds the expected lines as a StringArray, so that they compare directly with the rig's
// recorded lines.
juce::StringArray strings (std::initializer_list<juce::String> texts)
{
    juce::StringArray result;
    for (const auto& t : texts)
        result.add (t);
    return result;
}

// The common starting point: two inputs, two outputs, two rates and three buffer sizes. Tests copy
// it and change single fields, and several expected texts spell out these values, so a change here
// must be carried over to them.
SimulatedAudioDevice::Settings deviceSettings()
{
    SimulatedAudioDevice::Settings s;
    s.inputChannelNames = { "In 1", "In 2" };
    s.outputChannelNames = { "Out 1", "Out 2" };
    s.sampleRates = { 44100.0, 48000.0 };
    s.bufferSizes = { 64, 128, 256 };
    s.defaultBufferSize = 128;
    return s;
}

/** A device manager that knows only simulated types, and the console of one set-up. */
struct SetupRig
{
    explicit SetupRig (const juce::String& typeName = "Simulated", SimulatedAudioDevice::Settings settings = deviceSettings())
    {
        auto newType = std::make_unique<SimulatedAudioDeviceType> (typeName);
        newType->addDevice ("Interface", std::move (settings));
        // The raw pointer has to be taken before the move, which leaves newType null.
        type = newType.get();
        manager.addAudioDeviceType (std::move (newType));
    }

    // Runs before the members are destroyed, so the device is closed while the manager and the
    // recorded output still exist.
    ~SetupRig() { manager.closeAudioDevice(); }

    Next apply (const std::vector<const char*>& args)
    {
        juce::StringArray arguments;
        for (const auto* a : args)
            arguments.add (a);

        // The set-up starts from a manager that has already tried to open its default devices. The
        // result is dropped here, so a failure at this point does not show up in errors.
        manager.initialiseWithDefaultDevices (1, 1);
        const auto options = CommandLineOptions::readTestOptions (arguments);
        // The two callbacks stand for the console: plain text goes to lines, and error text goes
        // to errors together with its code.
        return CommandLineDeviceSetup::apply (
            manager, options,
            { [this] (const juce::String& text) { lines.add (text); },
              [this] (const juce::String& text, int code) { errors.push_back ({ text, code }); } });
    }

    juce::AudioDeviceManager manager;
    // Not owned: it points to the type that was handed over to manager, and gives tests access to
    // the simulated device.
    SimulatedAudioDeviceType* type = nullptr;
    juce::StringArray lines;
    // Text and code in the order reported. The expected values below use 0 for a failed attempt
    // and 2 for the error that ends the run.
    std::vector<std::pair<juce::String, int>> errors;
};

using Errors = std::vector<std::pair<juce::String, int>>;

TEST (CommandLineDeviceSetup, AGoodSetUpStartsTheTestSilently)
{
    SetupRig rig;
    // Mixes both ways of choosing channels: "-ib 11" is a binary mask for inputs 1 and 2, while
    // "-oi 2" picks output 2 alone, which is bit 1 and reads back as "10".
    EXPECT_EQ (rig.apply ({ "-d", "Interface", "-r", "44100", "-b", "64", "-ib", "11", "-oi", "2" }), Next::startTest);
    EXPECT_TRUE (rig.lines.isEmpty());
    EXPECT_TRUE (rig.errors.empty());

    const auto setup = rig.manager.getAudioDeviceSetup();
    EXPECT_EQ (setup.sampleRate, 44100.0);
    EXPECT_EQ (setup.bufferSize, 64);
    EXPECT_EQ (setup.inputChannels.toString (2), "11");
    EXPECT_EQ (setup.outputChannels.toString (2), "10");
}

TEST (CommandLineDeviceSetup, ThreeFailedAttemptsEndTheRun)
{
    auto settings = deviceSettings();
    // With no limit on the number of failures, every attempt to open the device meets this error.
    settings.openError = "Driver refused";
    SetupRig rig ("Simulated", settings);

    EXPECT_EQ (rig.apply ({ "-d", "Interface" }), Next::endRun);
    // The first two messages announce another attempt and the third does not. The closing error
    // with code 2 comes on top of the three attempts.
    EXPECT_EQ (rig.errors, (Errors { { "Device setup failed. Driver refused (will re-attempt)", 0 },
                                     { "Device setup failed. Driver refused (will re-attempt)", 0 },
                                     { "Device setup failed. Driver refused", 0 },
                                     { "Device has not been activated correctly", 2 } }));
}

TEST (CommandLineDeviceSetup, AnAttemptThatFailsOnceIsRetriedAndTheRunGoesOn)
{
    auto settings = deviceSettings();
    settings.openError = "Driver busy";
    // The opening of the default devices before the set-up fails too.
    settings.openFailuresLeft = std::make_shared<std::atomic<int>> (2);
    // Of the two failures, the default opening in apply uses up one and the first set-up attempt
    // the other. The second attempt succeeds, which is why a single message is expected. The
    // counter is a shared pointer, so copies of the settings count down together.
    SetupRig rig ("Simulated", settings);

    EXPECT_EQ (rig.apply ({ "-d", "Interface" }), Next::startTest);
    EXPECT_EQ (rig.errors, (Errors { { "Device setup failed. Driver busy (will re-attempt)", 0 } }));
    EXPECT_NE (rig.manager.getCurrentAudioDevice(), nullptr);
}

TEST (CommandLineDeviceSetup, NoDeviceNameClosesTheDevice)
{
    SetupRig rig;
    // "-e" is a valid option that names no device, so the run ends although the default device
    // could be opened before.
    EXPECT_EQ (rig.apply ({ "-e" }), Next::endRun);
    EXPECT_EQ (rig.errors, (Errors { { "Device has not been activated correctly", 2 } }));
}

TEST (CommandLineDeviceSetup, ListingsComeBeforeAndInsteadOfTheControlPanel)
{
    auto settings = deviceSettings();
    settings.hasControlPanel = true;
    SetupRig rig ("Simulated", settings);

    // The listing options are given as rates then buffers, yet buffer sizes are expected first:
    // the output order does not follow the argument order.
    EXPECT_EQ (rig.apply ({ "-d", "Interface", "-cp", "-lr", "-lb" }), Next::endRun);
    EXPECT_EQ (rig.lines, strings ({ "Available buffer sizes: 64, 128, 256",
                                               "Available sample rates: 44100.0, 48000.0" }));
    EXPECT_TRUE (rig.errors.empty());
    // The device does have a panel in this test, so zero requests shows that the listings took its
    // place.
    EXPECT_EQ (rig.type->getDevice()->getNumControlPanelRequests(), 0);
}

TEST (CommandLineDeviceSetup, ControlPanelIsOpenedOnlyWhereThereIsOne)
{
    for (const auto hasPanel : { true, false })
    {
        auto settings = deviceSettings();
        settings.hasControlPanel = hasPanel;
        SetupRig rig ("Simulated", settings);

        EXPECT_EQ (rig.apply ({ "-d", "Interface", "-cp" }), Next::endRun);
        EXPECT_EQ (rig.type->getDevice()->getNumControlPanelRequests(), hasPanel ? 1 : 0);

        if (hasPanel)
        {
            EXPECT_EQ (rig.lines, strings ({ "Request to open device control panel has been sent" }));
            EXPECT_TRUE (rig.errors.empty());
        }
        else
        {
            // Claiming a request was sent would report success for nothing.
            EXPECT_TRUE (rig.lines.isEmpty());
            EXPECT_EQ (rig.errors, (Errors { { "Device has no control panel", 2 } }));
        }
    }
}

TEST (CommandLineDeviceSetup, BufferSizeMismatchNamesTheControlPanelOnlyForAsio)
{
    // The type name is compared with its letter case: "asio" gets the plain message, without the
    // hint about the control panel.
    const std::pair<const char*, const char*> cases[] = {
        { "ASIO", "Configured buffer size does not match request (ASIO buffer size should be changed from device control panel)" },
        { "asio", "Configured buffer size does not match request" },
        { "Simulated", "Configured buffer size does not match request" },
    };

    for (const auto& [typeName, message] : cases)
    {
        SetupRig rig (typeName);
        // 100 is not among the offered sizes 64, 128 and 256, so the configured size cannot equal
        // the request.
        EXPECT_EQ (rig.apply ({ "-d", "Interface", "-b", "100" }), Next::endRun) << typeName;
        EXPECT_EQ (rig.errors, (Errors { { message, 2 } })) << typeName;
    }

    // The ASIO type alone must not cause the error: with an offered size the test starts.
    SetupRig offered ("ASIO");
    EXPECT_EQ (offered.apply ({ "-d", "Interface", "-b", "256" }), Next::startTest);
    EXPECT_TRUE (offered.errors.empty());
}

TEST (CommandLineDeviceSetup, ChannelChecksEndTheRunAfterAZeroDelay)
{
    // Channel 5 does not exist on a two-channel device: the framework leaves it out.
    const std::pair<std::vector<const char*>, const char*> cases[] = {
        { { "-d", "Interface", "-ii", "5" }, "No input channels are activated" },
        { { "-d", "Interface", "-ii", "5", "-oi", "5" }, "No input or output channels are activated" },
        { { "-d", "Interface", "-oi", "5" }, "No output channels are activated" },
    };

    for (const auto& [args, message] : cases)
    {
        SetupRig rig;
        // A side without an index option keeps its default channels, so "-ii 5" alone leaves the
        // outputs active and the message names the inputs only. The result differs from the plain
        // endRun of the other failures.
        EXPECT_EQ (rig.apply (args), Next::endRunAfterZeroDelay) << message;
        EXPECT_EQ (rig.errors, (Errors { { message, 2 } }));
    }
}

TEST (CommandLineDeviceSetup, LargestMasksAndOddRatesAreHandledByTheDevice)
{
    // Every value the options let through is safe to hand to the device manager.
    SetupRig rig;
    // The temporary string behind c_str() lives until the end of the full expression, which
    // includes the call to apply. Storing the pointer in a variable first would leave it dangling.
    EXPECT_EQ (rig.apply ({ "-d", "Interface", "-ib", std::string (1024, '1').c_str(), "-oi", "1024", "-r", "1e-300",
                            "-b", "2147483647" }),
               Next::endRun);
    // The buffer size is the one complaint: neither the 1024-channel masks nor the tiny rate adds
    // an error.
    EXPECT_EQ (rig.errors, (Errors { { "Configured buffer size does not match request", 2 } }));
}

//==============================================================================
/** Two types: "Other" (the default, whose device cannot open) and the named one with one device. */
struct TypeOrderRig
{
    TypeOrderRig (const juce::String& typeName, const juce::String& deviceName)
    {
        auto failing = deviceSettings();
        failing.openError = "Other device failed";
        auto other = std::make_unique<SimulatedAudioDeviceType> ("Other");
        other->addDevice ("Other Interface", failing);
        // Added before the named type, which makes "Other" the type the manager starts with.
        manager.addAudioDeviceType (std::move (other));

        auto named = std::make_unique<SimulatedAudioDeviceType> (typeName);
        named->addDevice (deviceName, deviceSettings());
        manager.addAudioDeviceType (std::move (named));
    }

    ~TypeOrderRig() { manager.closeAudioDevice(); }

    juce::AudioDeviceManager manager;
};

// One type and device name, with the expected answers of hasAsioDeviceType and
// shouldSetDeviceTypeFirst.
struct TypeOrderCase
{
    const char* typeName;
    const char* deviceName;
    bool hasAsio;
    bool typeFirst;
};

TEST (DeviceTypeOrder, KoordAndFlexDevicesOfAsioOpenTheDefaultDevicesFirst)
{
    // The device name matters only under a type spelled exactly "ASIO". There "Koord" is found in
    // any letter case and anywhere in the name, as "my kOORD box" shows, while the same kind of
    // name under "asio" still sets the type first.
    const TypeOrderCase cases[] = {
        { "ASIO", "Koord Interface", true, false },
        { "ASIO", "my kOORD box", true, false },
        { "ASIO", "FlexASIO", true, false },
        { "ASIO", "Plain Interface", true, true },
        { "asio", "Koord Interface", false, true },
        { "Windows Audio", "Flex Speakers", false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.typeName) + " / " + c.deviceName);
        TypeOrderRig rig (c.typeName, c.deviceName);
        EXPECT_EQ (DeviceTypeOrder::hasAsioDeviceType (rig.manager), c.hasAsio);
        EXPECT_EQ (DeviceTypeOrder::shouldSetDeviceTypeFirst (rig.manager), c.typeFirst);

        // Opening the default devices first meets the failing default type and sets no type.
        const auto error = DeviceTypeOrder::openTypeWithDefaultDevices (rig.manager, c.typeName);
        // With the type set first, the working device opens and the error is empty. Otherwise the
        // failing default type is met, its error is returned and "Other" stays current.
        EXPECT_EQ (error, c.typeFirst ? "" : "Other device failed");
        EXPECT_EQ (rig.manager.getCurrentAudioDeviceType(), c.typeFirst ? c.typeName : "Other");
        EXPECT_EQ (rig.manager.getCurrentAudioDevice() != nullptr, c.typeFirst);
    }
}

TEST (DeviceTypeOrder, AnUnknownTypeNameChangesNothing)
{
    TypeOrderRig rig ("Simulated", "Interface");
    // Selects the type that is not the default, so that a fall back to "Other" would be noticed.
    rig.manager.setCurrentAudioDeviceType ("Simulated", false);
    EXPECT_EQ (DeviceTypeOrder::openTypeWithDefaultDevices (rig.manager, "NoSuchType"), "");
    EXPECT_EQ (rig.manager.getCurrentAudioDeviceType(), "Simulated");
}
} // namespace
