/*
 * Lets tests run a SweepTester against a real juce::AudioDeviceManager without audio hardware:
 * ManagedEngine registers a simulated device type, opens its device and connects the engine, and
 * the test then pushes blocks by hand through the device. LogCapture and ChangeCounter gather what
 * is logged and broadcast meanwhile. JUCE delivers change messages asynchronously, so a test must
 * run pumpUntil or pumpFor before it reads a ChangeCounter. The signal and noise helpers add to a
 * recording instead of overwriting it, so calls can be stacked to build up one synthetic take.
 */
#pragma once

#include "fixtures/SimulatedAudioDevice.h"
#include "measurement/SweepTester.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace EngineTest
{
/** Collects every log line written while it exists. */
struct LogCapture final : juce::Logger
{
    // The logger found here is put back by the destructor, so nested captures must end in reverse
    // order.
    LogCapture()  { previous = juce::Logger::getCurrentLogger(); juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger (previous); }

    void logMessage (const juce::String& message) override
    {
        // Log lines may come from any thread; code that reads lines directly must take this lock
        // itself.
        const juce::ScopedLock sl (lock);
        lines.add (message);
    }

    bool contains (const juce::String& line) const
    {
        const juce::ScopedLock sl (lock);
        return lines.contains (line);
    }

    int count (const juce::String& line) const
    {
        const juce::ScopedLock sl (lock);
        int n = 0;
        for (const auto& l : lines)
            n += (l == line) ? 1 : 0;
        return n;
    }

    juce::StringArray lines;
    juce::CriticalSection lock;
    juce::Logger* previous = nullptr;
};

/** Counts the engine's change messages. */
struct ChangeCounter final : juce::ChangeListener
{
    explicit ChangeCounter (juce::ChangeBroadcaster& b) : broadcaster (b) { broadcaster.addChangeListener (this); }
    ~ChangeCounter() override { broadcaster.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

    juce::ChangeBroadcaster& broadcaster;
    // JUCE merges pending change messages: three sendChangeMessage calls before the loop runs add
    // 1, not 3.
    int count = 0;
};

/** Runs the message loop until the condition holds or the time is up; returns the condition. */
inline bool pumpUntil (std::function<bool()> condition, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        // The condition is tested before the clock, so one that already holds succeeds without
        // dispatching anything, even with a timeout of 0.
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

inline void pumpFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** A device manager with one simulated device type and one open device, as the window opens it. */
struct ManagedEngine
{
    ManagedEngine (const juce::String& typeName, SimulatedAudioDevice::Settings settings,
                   double sampleRate = 48000.0, int bufferSize = 256, int numInputs = 2, int numOutputs = 2,
                   const juce::String& deviceName = "Simulated Interface")
    {
        auto newType = std::make_unique<SimulatedAudioDeviceType> (typeName);
        newType->addDevice (deviceName, std::move (settings));
        // Taken before the move: the manager owns the type from then on, and this pointer is valid
        // only while the manager lives.
        type = newType.get();
        manager.addAudioDeviceType (std::move (newType));
        manager.addChangeListener (&engine);
        manager.addAudioCallback (&engine);

        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.inputDeviceName = deviceName;
        setup.outputDeviceName = deviceName;
        setup.sampleRate = sampleRate;
        setup.bufferSize = bufferSize;
        setup.useDefaultInputChannels = false;
        setup.useDefaultOutputChannels = false;
        setup.inputChannels.setRange (0, numInputs, true);
        setup.outputChannels.setRange (0, numOutputs, true);
        // Empty on success. The constructor goes on after a failure, so a test has to check
        // openError itself.
        openError = manager.setAudioDeviceSetup (setup, true);
        engine.useResultModeOverride = true;
    }

    ~ManagedEngine()
    {
        manager.closeAudioDevice();
        manager.removeAudioCallback (&engine);
        manager.removeChangeListener (&engine);
    }

    SimulatedAudioDevice& device() { return *type->getDevice(); }

    /** Runs blocks until the recording is complete. */
    void recordWholeTest()
    {
        // The division drops a part block, and the 2 covers it with one to spare: length 1000 at
        // 256 samples gives 3 + 2 = 5 blocks, 1280 samples.
        const auto blocks = engine.getTestLength() / device().getCurrentBufferSizeSamples() + 2;
        device().processBlocks (blocks);
    }

    // Order matters: engine is built on properties, and manager is destroyed before the engine it
    // calls.
    juce::ApplicationProperties properties;
    SweepTester engine { properties };
    juce::AudioDeviceManager manager;
    SimulatedAudioDeviceType* type = nullptr;
    juce::String openError;
};

/** Pattern delayed by `delay` samples, scaled by `gain`, written into channel `ch`. */
inline void addDelayedSignal (juce::AudioBuffer<float>& recording, const juce::AudioBuffer<float>& signal,
                              int ch, int delay, float gain)
{
    const auto n = recording.getNumSamples();
    for (int i = 0; i < n; ++i)
    {
        const auto src = i - delay;
        if (src >= 0 && src < signal.getNumSamples())
            recording.addSample (ch, i, gain * signal.getSample (0, src));
    }
}

/** Seeded Gaussian noise of the given RMS level (dBFS) added to channel `ch`. */
inline void addNoise (juce::AudioBuffer<float>& recording, int ch, float levelDb, unsigned seed)
{
    std::mt19937 rng (seed);
    // With a mean of zero the standard deviation is the RMS level: -20 dB gives 0.1.
    std::normal_distribution<float> dist (0.0f, std::pow (10.0f, levelDb / 20.0f));
    for (int i = 0; i < recording.getNumSamples(); ++i)
        recording.addSample (ch, i, dist (rng));
}
} // namespace EngineTest
