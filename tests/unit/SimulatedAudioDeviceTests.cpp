/*
 * Tests a simulated audio device that plays the part of hardware, mostly through a real
 * juce::AudioDeviceManager and once by direct calls. ManagedDevice registers one simulated type
 * and opens its device; ImpulseCallback is then added, plays a known impulse, records the input
 * and counts the notifications. Blocks normally run when a test calls processBlock() or
 * processBlocks(), on the test's own thread, which makes sample counts exact; one test instead
 * lets the device run its own thread and has to wait for blocks. A callback is removed from the
 * manager before it goes out of scope.
 */
#include "fixtures/SimulatedAudioDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
/** Plays one impulse per channel at a chosen sample and records every input it is given. */
struct ImpulseCallback final : juce::AudioIODeviceCallback
{
    juce::int64 impulseAt = 1000;
    float impulseValue = 0.5f;
    juce::int64 position = 0;
    // One entry per input channel, growing block by block. A channel handed over as a null pointer
    // keeps an empty entry.
    std::vector<std::vector<float>> recorded;
    // Atomic because a device thread may change them while the test reads them. The other fields
    // are plain, so read those only while no block or notification can arrive.
    std::atomic<int> blocks { 0 }, aboutToStart { 0 }, stopped { 0 }, errors { 0 };
    juce::String lastError;
    juce::AudioIODevice* startedDevice = nullptr;
    int lastNumInputs = -1, lastNumOutputs = -1;

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        lastNumInputs = numInputs;
        lastNumOutputs = numOutputs;
        // Keeps what earlier blocks recorded as long as the channel count stays the same; a
        // smaller count would drop the channels above it.
        recorded.resize ((size_t) numInputs);

        for (int c = 0; c < numInputs; ++c)
            if (inputs[c] != nullptr)
                recorded[(size_t) c].insert (recorded[(size_t) c].end(), inputs[c], inputs[c] + numSamples);

        // Writes every sample, zeros included, since JUCE does not promise cleared output buffers.
        // Channel c gets the impulse times c + 1, so 0.5 goes out as 0.5 and 1.0 on two channels
        // and a swap would show.
        for (int c = 0; c < numOutputs; ++c)
            if (outputs[c] != nullptr)
                for (int j = 0; j < numSamples; ++j)
                    outputs[c][j] = position + j == impulseAt ? impulseValue * (float) (c + 1) : 0.0f;

        position += numSamples;
        ++blocks;
    }

    void audioDeviceAboutToStart (juce::AudioIODevice* device) override
    {
        startedDevice = device;
        ++aboutToStart;
    }

    void audioDeviceStopped() override { ++stopped; }

    void audioDeviceError (const juce::String& message) override
    {
        lastError = message;
        ++errors;
    }
};

/** A manager that knows only one simulated type, with one device opened on two channels each way. */
struct ManagedDevice
{
    ManagedDevice (const juce::String& typeName, const juce::String& deviceName,
                   SimulatedAudioDevice::Settings settings, int bufferSize, double sampleRate = 48000.0)
    {
        // The manager takes ownership, so the plain pointer is taken before the move. Adding a
        // type before anything asks for the list also keeps the manager from creating the
        // platform's own types.
        auto newType = std::make_unique<SimulatedAudioDeviceType> (typeName);
        newType->addDevice (deviceName, std::move (settings));
        type = newType.get();
        manager.addAudioDeviceType (std::move (newType));

        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.inputDeviceName = deviceName;
        setup.outputDeviceName = deviceName;
        setup.sampleRate = sampleRate;
        setup.bufferSize = bufferSize;
        // With these flags left on, the manager would replace the channel masks below with its
        // default channels.
        setup.useDefaultInputChannels = false;
        setup.useDefaultOutputChannels = false;
        setup.inputChannels.setRange (0, 2, true);
        setup.outputChannels.setRange (0, 2, true);
        // An empty string means the device opened. The constructor does not fail by itself, so the
        // tests check openError first.
        openError = manager.setAudioDeviceSetup (setup, true);
    }

    SimulatedAudioDevice* device() const { return type->getDevice(); }

    juce::AudioDeviceManager manager;
    SimulatedAudioDeviceType* type = nullptr;
    juce::String openError;
};

//==============================================================================
struct LoopCase
{
    int bufferSize;
    int requestedDelay;
    // The device raises a delay shorter than one block to the block size: a block's input is
    // handed over before its output exists, so nothing can return any sooner. With 512 samples a
    // block, 100 becomes 512.
    int expectedDelay;
    float gain;
};

void PrintTo (const LoopCase& loopCase, std::ostream* stream)
{
    *stream << "buffer " << loopCase.bufferSize << ", delay " << loopCase.requestedDelay << ", gain " << loopCase.gain;
}

class SimulatedLoopDelay : public ::testing::TestWithParam<LoopCase>
{
};

TEST_P (SimulatedLoopDelay, ImpulseReturnsAfterExactlyTheLoopDelay)
{
    const auto& loopCase = GetParam();
    SimulatedAudioDevice::Settings settings;
    settings.loopDelay = loopCase.requestedDelay;
    settings.loopGain = loopCase.gain;

    ManagedDevice managed ("CoreAudio", "Flex Loop", settings, loopCase.bufferSize);
    ASSERT_TRUE (managed.openError.isEmpty()) << managed.openError;
    ASSERT_NE (managed.device(), nullptr);
    EXPECT_EQ (managed.device()->getLoopDelay(), loopCase.expectedDelay);

    ImpulseCallback callback;
    callback.impulseAt = 777;
    // The device is already open, so the manager announces the start to the new callback within
    // this call.
    managed.manager.addAudioCallback (&callback);
    EXPECT_EQ (callback.aboutToStart.load(), 1);
    EXPECT_EQ (callback.startedDevice, managed.device());

    // Enough whole blocks to get well past the returned impulse. For a block of 512 that is 3512 /
    // 512 + 1 = 7 blocks or 3584 samples, with the impulse back at 777 + 512 = 1289.
    const auto numBlocks = (3000 + loopCase.expectedDelay) / loopCase.bufferSize + 1;
    ASSERT_EQ (managed.device()->processBlocks (numBlocks), numBlocks);
    managed.manager.removeAudioCallback (&callback);

    ASSERT_EQ (callback.recorded.size(), 2u);
    EXPECT_EQ (callback.lastNumInputs, 2);
    EXPECT_EQ (callback.lastNumOutputs, 2);

    for (size_t c = 0; c < 2; ++c)
    {
        const auto& input = callback.recorded[c];
        ASSERT_EQ ((int) input.size(), numBlocks * loopCase.bufferSize);

        for (size_t i = 0; i < input.size(); ++i)
        {
            // Exact comparison works because the impulse, the channel factors and the gains are
            // all powers of two, apart from the sign. Channel 1 with a gain of 0.25 must return
            // 0.5 * 2 * 0.25 = 0.25, and every other sample must be zero.
            const auto expected = (juce::int64) i == callback.impulseAt + loopCase.expectedDelay
                                    ? callback.impulseValue * (float) (c + 1) * loopCase.gain
                                    : 0.0f;
            ASSERT_EQ (input[i], expected) << "channel " << c << " sample " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, SimulatedLoopDelay,
                          ::testing::Values (LoopCase { 64, 64, 64, 1.0f },
                                             LoopCase { 128, 300, 300, 0.25f },
                                             LoopCase { 256, 1000, 1000, -1.0f },
                                             LoopCase { 512, 100, 512, 1.0f })); // raised to one block

//==============================================================================
TEST (SimulatedAudioDevice, NotificationsReachACallbackThroughTheManager)
{
    SimulatedAudioDevice::Settings settings;
    settings.bitDepth = 16;
    settings.inputLatencySamples = 12;
    settings.outputLatencySamples = 34;
    settings.hasControlPanel = true;

    ManagedDevice managed ("ASIO", "Koord USB", settings, 256, 96000.0);
    ASSERT_TRUE (managed.openError.isEmpty()) << managed.openError;
    auto* device = managed.device();
    ASSERT_NE (device, nullptr);

    ImpulseCallback callback;
    managed.manager.addAudioCallback (&callback);
    ASSERT_EQ (callback.aboutToStart.load(), 1);

    auto* current = managed.manager.getCurrentAudioDevice();
    ASSERT_EQ (current, device);
    EXPECT_EQ (current->getTypeName(), "ASIO");
    EXPECT_EQ (current->getName(), "Koord USB");
    EXPECT_EQ (current->getCurrentSampleRate(), 96000.0);
    EXPECT_EQ (current->getCurrentBufferSizeSamples(), 256);
    EXPECT_EQ (current->getCurrentBitDepth(), 16);
    EXPECT_EQ (current->getInputLatencyInSamples(), 12);
    EXPECT_EQ (current->getOutputLatencyInSamples(), 34);
    EXPECT_TRUE (current->hasControlPanel());

    EXPECT_EQ (current->getXRunCount(), 0);
    device->setXRunCount (5);
    EXPECT_EQ (current->getXRunCount(), 5);

    EXPECT_TRUE (device->processBlock());
    EXPECT_EQ (callback.blocks.load(), 1);

    device->reportError ("Sample clock lost");
    EXPECT_EQ (callback.errors.load(), 1);
    EXPECT_EQ (callback.lastError, "Sample clock lost");
    EXPECT_TRUE (device->processBlock()); // an error alone does not stop the device

    // Without arguments the callback only hears of a new start; the third argument further down
    // adds a stop notification.
    device->restart();
    EXPECT_EQ (callback.aboutToStart.load(), 2);
    EXPECT_EQ (callback.stopped.load(), 0);
    EXPECT_TRUE (device->processBlock());

    device->restart (44100.0, 128, true);
    EXPECT_EQ (callback.aboutToStart.load(), 3);
    EXPECT_EQ (callback.stopped.load(), 1);
    EXPECT_EQ (current->getCurrentSampleRate(), 44100.0);
    EXPECT_EQ (current->getCurrentBufferSizeSamples(), 128);

    // A freeze is silent: no notification, no blocks, until it thaws.
    device->freeze();
    EXPECT_FALSE (device->processBlock());
    // One block each after the start, the error and the first restart; the refused one is not
    // counted.
    EXPECT_EQ (callback.blocks.load(), 3);
    EXPECT_EQ (callback.stopped.load(), 1);
    device->unfreeze();
    EXPECT_TRUE (device->processBlock());
    EXPECT_EQ (callback.blocks.load(), 4);

    device->stopWithNotification();
    EXPECT_EQ (callback.stopped.load(), 2);
    EXPECT_FALSE (device->processBlock());
    EXPECT_EQ (callback.blocks.load(), 4);

    managed.manager.removeAudioCallback (&callback);
    EXPECT_EQ (callback.aboutToStart.load(), 3);
    EXPECT_EQ (callback.errors.load(), 1);
}

TEST (SimulatedAudioDevice, StopNotificationFromAnotherThreadReachesTheCallback)
{
    ManagedDevice managed ("JACK", "loop", {}, 128);
    ASSERT_TRUE (managed.openError.isEmpty()) << managed.openError;

    ImpulseCallback callback;
    managed.manager.addAudioCallback (&callback);
    // Joining first means the counter is read only after the call has finished, so the
    // notification must have arrived within the call itself.
    std::thread ([&] { managed.device()->stopWithNotification(); }).join();
    EXPECT_EQ (callback.stopped.load(), 1);
    managed.manager.removeAudioCallback (&callback);
    // JUCE's manager tells a removed callback that it stopped even when the device already had.
    EXPECT_EQ (callback.stopped.load(), 2);
}

TEST (SimulatedAudioDevice, ManagerWithASimulatedTypeCreatesNoPlatformTypes)
{
    juce::AudioDeviceManager manager;
    auto first = std::make_unique<SimulatedAudioDeviceType> ("Windows Audio");
    first->addDevice ("Speakers (Koord)", {});
    first->addDevice ("Microphone", {}, true, false);
    auto second = std::make_unique<SimulatedAudioDeviceType> ("DirectSound");
    second->addDevice ("Primary Sound Driver", {});
    manager.addAudioDeviceType (std::move (first));
    manager.addAudioDeviceType (std::move (second));

    const auto& types = manager.getAvailableDeviceTypes();
    ASSERT_EQ (types.size(), 2);
    EXPECT_EQ (types[0]->getTypeName(), "Windows Audio");
    EXPECT_EQ (types[1]->getTypeName(), "DirectSound");
    EXPECT_EQ (types[0]->getDeviceNames (true), juce::StringArray ({ "Speakers (Koord)", "Microphone" }));
    EXPECT_EQ (types[0]->getDeviceNames (false), juce::StringArray ({ "Speakers (Koord)" }));
}

TEST (SimulatedAudioDevice, OwnThreadCallsBackUntilFrozen)
{
    SimulatedAudioDevice::Settings settings;
    settings.runsOwnThread = true;
    settings.speed = 20.0;

    ManagedDevice managed ("ALSA", "hw:Sim", settings, 64);
    ASSERT_TRUE (managed.openError.isEmpty()) << managed.openError;

    ImpulseCallback callback;
    managed.manager.addAudioCallback (&callback);

    const auto waitForBlocks = [&] (int count)
    {
        // Waits at most 500 * 10 ms = 5 seconds, give or take the sleeps' accuracy. The count is a
        // total since the callback was added, not a number of new blocks.
        for (int i = 0; i < 500 && callback.blocks.load() < count; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));

        return callback.blocks.load() >= count;
    };

    ASSERT_TRUE (waitForBlocks (20));

    managed.device()->freeze();
    // Read right after freeze() returns, so the test also demands that no block is still on its
    // way by then.
    const auto blocksWhenFrozen = callback.blocks.load();
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_EQ (callback.blocks.load(), blocksWhenFrozen);
    EXPECT_EQ (callback.stopped.load(), 0);

    managed.device()->unfreeze();
    EXPECT_TRUE (waitForBlocks (blocksWhenFrozen + 10));

    managed.manager.removeAudioCallback (&callback);
    EXPECT_EQ (callback.stopped.load(), 1);
}

TEST (SimulatedAudioDevice, WorksDirectlyWithACallbackAndNullPointersForInactiveChannels)
{
    SimulatedAudioDevice::Settings settings;
    settings.inputChannelNames = { "A", "B", "C" };
    settings.outputChannelNames = { "X", "Y", "Z" };
    settings.nullPointersForInactiveChannels = true;
    settings.inputMode = SimulatedAudioDevice::InputMode::generator;
    settings.generator = [] (float* const* inputs, int numInputs, int numSamples, juce::int64 position)
    {
        // Each sample gets its own position as its value. There is no null check, so the device
        // must give the generator a real buffer for every channel, even those the callback sees as
        // null.
        for (int c = 0; c < numInputs; ++c)
            for (int j = 0; j < numSamples; ++j)
                inputs[c][j] = (float) (position + j);
    };

    SimulatedAudioDevice device ("Direct", "Simulated", settings);
    juce::BigInteger inputs, outputs;
    inputs.setBit (2);
    outputs.setBit (0);
    outputs.setBit (2);
    ASSERT_TRUE (device.open (inputs, outputs, 48000.0, 128).isEmpty());

    ImpulseCallback callback;
    device.start (&callback);
    EXPECT_EQ (callback.aboutToStart.load(), 1);
    ASSERT_EQ (device.processBlocks (2), 2);

    // The counts cover all three channels, not the active ones: one input and two outputs are
    // open.
    EXPECT_EQ (callback.lastNumInputs, 3);
    EXPECT_EQ (callback.lastNumOutputs, 3);
    ASSERT_EQ (callback.recorded.size(), 3u);
    EXPECT_TRUE (callback.recorded[0].empty());
    ASSERT_EQ (callback.recorded[2].size(), 256u);
    // Two blocks of 128 make 256 samples, numbered 0 to 255.
    EXPECT_EQ (callback.recorded[2][255], 255.0f);

    device.close();
    EXPECT_EQ (callback.stopped.load(), 1);
    EXPECT_FALSE (device.isOpen());
}

TEST (SimulatedAudioDevice, OpenErrorIsReportedByTheManager)
{
    SimulatedAudioDevice::Settings settings;
    settings.openError = "Device is busy";
    ManagedDevice managed ("ASIO", "Busy", settings, 256);
    // The device's own message has to come through the manager unchanged, and no device may stay
    // current.
    EXPECT_EQ (managed.openError, "Device is busy");
    EXPECT_EQ (managed.manager.getCurrentAudioDevice(), nullptr);
}
} // namespace
