#pragma once

#include "fixtures/SimulatedAudioDevice.h"
#include "gui/MainTab.h"
#include "measurement/SweepTester.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace MainTabTest
{
inline void pumpFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** Runs the message loop until the condition holds or the time is up; returns the condition. */
inline bool pumpUntil (std::function<bool()> condition, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        pumpFor (5);
    }
    return true;
}

inline bool hasDisplay()
{
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
}

/** A settings file in a temporary folder; reopen() reads what reached the disk. */
struct TempSettings
{
    TempSettings()
    {
        folder = juce::File::createTempFile ("vemlo-maintab");
        folder.createDirectory();
        reopen();
    }

    ~TempSettings()
    {
        settings.reset();
        folder.deleteRecursively();
    }

    juce::PropertiesFile::Options options() const
    {
        juce::PropertiesFile::Options o;
        o.applicationName = "Vemlo Utility";
        o.filenameSuffix = ".settings";
        o.folderName = folder.getFullPathName();
        o.millisecondsBeforeSaving = 3000;
        return o;
    }

    /** A second settings object on the same file: it sees only what has been saved. */
    std::unique_ptr<juce::PropertiesFile> readFromDisk() const { return std::make_unique<juce::PropertiesFile> (options()); }

    void reopen()
    {
        settings.reset();
        settings = std::make_unique<juce::PropertiesFile> (options());
    }

    juce::File folder;
    std::unique_ptr<juce::PropertiesFile> settings;
};

inline juce::StringArray channelNames (const juce::String& prefix, int count)
{
    juce::StringArray names;
    for (int i = 1; i <= count; ++i)
        names.add (prefix + " " + juce::String (i));
    return names;
}

inline juce::BigInteger mask (std::initializer_list<int> bits)
{
    juce::BigInteger m;
    for (auto b : bits)
        m.setBit (b);
    return m;
}

inline juce::BigInteger firstBits (int count)
{
    juce::BigInteger m;
    m.setRange (0, count, true);
    return m;
}

/** Hands the first result of every finished test back to the tab, as the main component does. */
struct ResultForwarder final : juce::ChangeListener
{
    ResultForwarder (SweepTester& e, MainTab& t) : engine (e), tab (t) { engine.addChangeListener (this); }
    ~ResultForwarder() override { engine.removeChangeListener (this); }

    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        ++count;
        if (! engine.getResults().empty())
            tab.showResult (engine.getResults().front());
    }

    SweepTester& engine;
    MainTab& tab;
    int count = 0;
};

/**
    The Main tab as the application wires it: the engine as the device manager's callback and
    listener, the tab as a listener registered before the device opens, the selector built after,
    and the engine's end of test handed back to the tab. The device is simulated (manual blocks).
*/
struct TabRig
{
    static SimulatedAudioDevice::Settings defaultDeviceSettings (int numInputs = 8, int numOutputs = 8)
    {
        SimulatedAudioDevice::Settings s;
        s.inputChannelNames = channelNames ("In", numInputs);
        s.outputChannelNames = channelNames ("Out", numOutputs);
        s.inputMode = SimulatedAudioDevice::InputMode::loop;
        s.loopDelay = 300;
        return s;
    }

    explicit TabRig (SimulatedAudioDevice::Settings deviceSettings = defaultDeviceSettings(),
                     juce::BigInteger inputs = firstBits (2), juce::BigInteger outputs = firstBits (2),
                     bool openDevice = true, int tabWidth = 840)
    {
        auto newType = std::make_unique<SimulatedAudioDeviceType> ("Simulated");
        newType->addDevice (deviceName, std::move (deviceSettings));
        type = newType.get();
        manager.addAudioDeviceType (std::move (newType));
        manager.addChangeListener (&engine);
        engine.useResultModeOverride = true;

        tab = std::make_unique<MainTab> (manager, engine, temp.settings.get());
        tab->setSize (tabWidth, 498);
        manager.addChangeListener (tab.get());
        forwarder = std::make_unique<ResultForwarder> (engine, *tab);

        if (openDevice)
            open (inputs, outputs);

        manager.addAudioCallback (&engine);
        tab->refreshDeviceSelector();
        pumpFor (20);
    }

    ~TabRig()
    {
        manager.closeAudioDevice();
        manager.removeAudioCallback (&engine);
        manager.removeChangeListener (&engine);
        if (tab != nullptr)
            manager.removeChangeListener (tab.get());
        forwarder.reset();
        tab.reset();
    }

    juce::String open (juce::BigInteger inputs, juce::BigInteger outputs)
    {
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.inputDeviceName = deviceName;
        setup.outputDeviceName = deviceName;
        setup.sampleRate = 48000.0;
        setup.bufferSize = 256;
        setup.useDefaultInputChannels = false;
        setup.useDefaultOutputChannels = false;
        setup.inputChannels = inputs;
        setup.outputChannels = outputs;
        const auto error = manager.setAudioDeviceSetup (setup, true);
        pumpFor (20);
        return error;
    }

    SimulatedAudioDevice& device() { return *type->getDevice(); }

    /** Clicks a button as the user would: nothing happens when it is disabled. */
    static void click (juce::Button& button)
    {
        button.triggerClick();
        pumpFor (10);
    }

    /** Runs blocks until the engine's test has ended and the tab has been given its result. */
    bool finishTest()
    {
        const auto before = forwarder->count;
        for (int i = 0; i < 2000 && forwarder->count == before; ++i)
        {
            device().processBlocks (8);
            pumpFor (1);
        }
        return pumpUntil ([&] { return forwarder->count > before; });
    }

    juce::AudioDeviceManager::AudioDeviceSetup setup() const { return manager.getAudioDeviceSetup(); }

    const juce::String deviceName { "Simulated Interface" };
    TempSettings temp;
    juce::ApplicationProperties properties;
    SweepTester engine { properties };
    juce::AudioDeviceManager manager;
    SimulatedAudioDeviceType* type = nullptr;
    std::unique_ptr<MainTab> tab;
    std::unique_ptr<ResultForwarder> forwarder;
};
} // namespace MainTabTest
