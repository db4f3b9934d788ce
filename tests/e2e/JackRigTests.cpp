// Self-test of the JACK rig: a private dummy server, the loop client and JUCE's own JACK device in
// this process. A loop through the client must measure exactly its delay plus one period, which is
// what the accuracy tests of the engine rely on.

#include "fixtures/JackServer.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
/** Sends one impulse per output channel at a fixed sample and records its inputs, allocation-free. */
struct ImpulseProbe final : juce::AudioIODeviceCallback
{
    // Every sample starts at -99, a value the loop does not produce, so a stretch the callback
    // never filled shows up as extra samples in findNonBackground instead of passing for silence.
    ImpulseProbe (int numChannelsToRecord, int samplesToRecord, int impulsePosition)
        : impulseAt (impulsePosition),
          recorded ((size_t) numChannelsToRecord, std::vector<float> ((size_t) samplesToRecord, -99.0f))
    {
    }

    // Channel 0 gets 0.5 and channel 1 gets 0.625. Floats hold both exactly, so a unity-gain loop
    // can be checked with ==, and different values per channel reveal swapped channels.
    static float impulseValue (int channel) { return 0.5f + 0.125f * (float) channel; }

    // Inputs and outputs of one block share the same running index, so an impulse sent at
    // impulseAt and found at index i in the recording has a lag of i - impulseAt, whatever the
    // block size.
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        // Relaxed is enough here, because the callback is the only writer of position.
        const auto start = position.load (std::memory_order_relaxed);
        const auto length = (int) recorded.front().size();

        // The device keeps calling after the recording is full. The bound on start + j then drops
        // further samples, so the vectors are never written past their end or resized.
        for (int c = 0; c < numInputs && c < (int) recorded.size(); ++c)
            if (inputs[c] != nullptr)
                for (int j = 0; j < numSamples && start + j < length; ++j)
                    recorded[(size_t) c][(size_t) (start + j)] = inputs[c][j];

        // Outputs are written in full on each call, with zeros around the impulse, because the
        // buffers may hold anything on entry. An impulse position of -1 matches no index and gives
        // a silent probe.
        for (int c = 0; c < numOutputs; ++c)
            if (outputs[c] != nullptr)
                for (int j = 0; j < numSamples; ++j)
                    outputs[c][j] = start + j == impulseAt ? impulseValue (c) : 0.0f;

        lastBlockSize.store (numSamples, std::memory_order_relaxed);
        lastNumInputs.store (numInputs, std::memory_order_relaxed);
        lastNumOutputs.store (numOutputs, std::memory_order_relaxed);
        blocks.fetch_add (1, std::memory_order_relaxed);
        // Stored last and with release order: a thread that sees the new position through
        // isComplete also sees the samples recorded up to it.
        position.store (start + numSamples, std::memory_order_release);
    }

    void audioDeviceAboutToStart (juce::AudioIODevice*) override { ++aboutToStart; }
    // Counted atomically, because the stop caused by a dead server arrives on another thread while
    // the test polls the count.
    void audioDeviceStopped() override                           { ++stopped; }

    // The acquire load pairs with the release store at the end of the callback, so recorded may be
    // read once this returns true.
    bool isComplete() const { return position.load (std::memory_order_acquire) >= (int) recorded.front().size(); }

    const int impulseAt;
    std::vector<std::vector<float>> recorded;
    std::atomic<int> position { 0 }, blocks { 0 }, lastBlockSize { 0 }, lastNumInputs { 0 }, lastNumOutputs { 0 };
    std::atomic<int> aboutToStart { 0 }, stopped { 0 };
};

/** JUCE's "JACK" device type alone in a device manager, opened on one client for both directions. */
struct JuceJackDevice
{
    // Returns an empty string on success, otherwise the error text. The JACK type has to be added
    // before the setup is applied, since the client name is looked up among the devices of the
    // manager's types.
    juce::String open (const juce::String& clientName, int numChannels)
    {
        manager.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (
            juce::AudioIODeviceType::createAudioIODeviceType_JACK()));

        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.inputDeviceName = clientName;
        setup.outputDeviceName = clientName;
        // With the defaults left on, the manager would choose the channels itself and ignore the
        // two ranges set below.
        setup.useDefaultInputChannels = false;
        setup.useDefaultOutputChannels = false;
        setup.inputChannels.setRange (0, numChannels, true);
        setup.outputChannels.setRange (0, numChannels, true);
        return manager.setAudioDeviceSetup (setup, true);
    }

    juce::AudioIODevice* device() const { return manager.getCurrentAudioDevice(); }

    juce::AudioDeviceManager manager;
};

template <typename Predicate>
bool waitUntil (Predicate&& predicate, double timeoutSeconds)
{
    // The steady clock keeps the timeout right even if the system time is changed during a test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (timeoutSeconds);

    // The predicate is tested before the deadline, so it runs at least once even with a timeout of
    // zero, and a condition that came true during the last sleep still counts.
    while (! predicate())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    return true;
}

/** Indexes of the samples that differ from `background`. */
std::vector<int> findNonBackground (const std::vector<float>& samples, float background)
{
    std::vector<int> found;

    // The comparison is exact on purpose: a single stray or slightly altered sample must be
    // reported, not absorbed by a tolerance.
    for (size_t i = 0; i < samples.size(); ++i)
        if (samples[i] != background)
            found.push_back ((int) i);

    return found;
}

/** Lag of the one impulse on a channel, or -1 when there is not exactly one with the value sent. */
int measureLoopDelay (const ImpulseProbe& probe, int channel)
{
    const auto& input = probe.recorded[(size_t) channel];
    const auto found = findNonBackground (input, 0.0f);

    // Two impulses, none, a changed value or unfilled samples all end here, so a result other than
    // -1 means the channel came back intact.
    if (found.size() != 1 || input[(size_t) found[0]] != ImpulseProbe::impulseValue (channel))
        return -1;

    return found[0] - probe.impulseAt;
}

//==============================================================================
struct LoopCase
{
    int sampleRate;
    int period;
    int delay;
};

void PrintTo (const LoopCase& loopCase, std::ostream* stream)
{
    *stream << loopCase.sampleRate << " Hz, period " << loopCase.period << ", delay " << loopCase.delay;
}

class JackRigLoop : public ::testing::TestWithParam<LoopCase>
{
};

TEST_P (JackRigLoop, ImpulseReturnsAfterDelayPlusOnePeriod)
{
    const auto& loopCase = GetParam();
    constexpr int numChannels = 2;
    constexpr int maxAttempts = 5; // a dummy server without realtime may give a real xrun

    JackServer server ({ loopCase.sampleRate, loopCase.period });
    ASSERT_TRUE (server.start()) << server.getLastError();

    JackServer::LoopOptions loop;
    loop.name = "rig-loop";
    loop.channels = numChannels;
    loop.delay = loopCase.delay;
    ASSERT_GT (server.startLoopClient (loop), 0) << server.getLastError();

    // Declared after the server so that it is destroyed first: the device closes while its server
    // still exists.
    JuceJackDevice jack;
    const auto error = jack.open ("rig-loop", numChannels);
    ASSERT_TRUE (error.isEmpty()) << error;
    auto* device = jack.device();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getTypeName(), "JACK");
    EXPECT_EQ (device->getCurrentSampleRate(), (double) loopCase.sampleRate);
    EXPECT_EQ (device->getCurrentBufferSizeSamples(), loopCase.period);
    EXPECT_EQ (device->getCurrentBitDepth(), 32);
    EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), numChannels);
    EXPECT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), numChannels);

    // Choosing the client as the device made JUCE connect both directions, port by port.
    for (int c = 1; c <= numChannels; ++c)
    {
        const auto n = std::to_string (c);
        EXPECT_EQ (server.getConnections ("rig-loop:in_" + n), std::vector<std::string> { "JUCEJack:out_" + n });
        EXPECT_EQ (server.getConnections ("rig-loop:out_" + n), std::vector<std::string> { "JUCEJack:in_" + n });
    }

    // For period 256 and delay 1 the expected lag is 257, the impulse leaves at 3 * 256 + 17 = 785
    // and returns at 1042, and 785 + 257 + 1024 = 2066 samples are recorded. The 17 keeps the
    // impulse off a block boundary, and the four extra periods leave room to notice a second
    // return.
    const auto expectedDelay = loopCase.delay + loopCase.period;
    const auto impulseAt = 3 * loopCase.period + 17;
    const auto length = impulseAt + expectedDelay + 4 * loopCase.period;

    for (int attempt = 1; attempt <= maxAttempts; ++attempt)
    {
        // Only the difference over the attempt matters: the device outlives the attempts, and
        // xruns from an earlier one must not condemn this one.
        const auto xRunsBefore = device->getXRunCount();
        // A new probe for each attempt starts again at position 0 with an unfilled recording, so
        // nothing from a spoiled attempt is carried over.
        ImpulseProbe probe (numChannels, length, impulseAt);
        jack.manager.addAudioCallback (&probe);
        const auto complete = waitUntil ([&] { return probe.isComplete(); }, 30.0);
        // Removed before the result is asserted or read: a failed assertion leaves the function
        // and destroys the probe, which the device must no longer be calling by then.
        jack.manager.removeAudioCallback (&probe);
        ASSERT_TRUE (complete) << "no callbacks from JACK";

        const auto xRuns = device->getXRunCount() - xRunsBefore;

        // An xrun can shift or drop samples, so the attempt is repeated without judging it. The
        // lag is printed for information only.
        if (xRuns != 0)
        {
            std::cout << xRuns << " xrun(s) during attempt " << attempt << " (loop "
                      << (measureLoopDelay (probe, 0) == expectedDelay ? "still exact" : "not exact")
                      << "), repeating\n";
            continue;
        }

        EXPECT_EQ (probe.lastBlockSize.load(), loopCase.period);
        EXPECT_EQ (probe.lastNumInputs.load(), numChannels);
        EXPECT_EQ (probe.lastNumOutputs.load(), numChannels);

        for (int c = 0; c < numChannels; ++c)
        {
            const auto& input = probe.recorded[(size_t) c];
            // The checks of measureLoopDelay are made one by one here, so that a failure tells a
            // wrong count, a wrong lag and a wrong value apart.
            const auto found = findNonBackground (input, 0.0f);
            ASSERT_EQ (found.size(), 1u) << "channel " << c;
            EXPECT_EQ (found[0] - impulseAt, expectedDelay) << "channel " << c;
            EXPECT_EQ (input[(size_t) found[0]], ImpulseProbe::impulseValue (c)) << "channel " << c;
        }

        std::cout << "measured " << expectedDelay << " samples (" << loopCase.delay << " + period "
                  << loopCase.period << "); JUCE reports input latency " << device->getInputLatencyInSamples()
                  << ", output latency " << device->getOutputLatencyInSamples() << "\n";
        // One clean attempt is enough. The skip after the loop is therefore reached only when all
        // the attempts had xruns.
        return;
    }

    GTEST_SKIP() << "every attempt had an xrun: the machine is too loaded for a server without realtime";
}

// The cases run from no delay at all to 17950 samples, which is more than 35 periods of 512, so
// the return is tested both in the next block and many blocks later.
INSTANTIATE_TEST_SUITE_P (Cases, JackRigLoop,
                          ::testing::Values (LoopCase { 48000, 64, 0 },
                                             LoopCase { 48000, 256, 1 },
                                             LoopCase { 48000, 1024, 1000 },
                                             LoopCase { 44100, 128, 300 },
                                             LoopCase { 96000, 512, 17950 }));

//==============================================================================
TEST (JackRig, LoopClientAppliesGainInversionAndOffsetExactly)
{
    JackServer server ({ 48000, 256 });
    ASSERT_TRUE (server.start()) << server.getLastError();

    JackServer::LoopOptions loop;
    loop.name = "shaper";
    loop.channels = 1;
    loop.delay = 10;
    loop.gainDb = 20.0 * std::log10 (0.25); // 0.25 after the float rounding of 10^(dB/20)
    loop.invert = true;
    loop.dc = 0.0625;
    ASSERT_GT (server.startLoopClient (loop), 0) << server.getLastError();

    JuceJackDevice jack;
    ASSERT_TRUE (jack.open ("shaper", 1).isEmpty());

    // 4096 samples leave ample room after the expected return at 1000 + 10 + 256 = 1266.
    ImpulseProbe probe (1, 4096, 1000);
    jack.manager.addAudioCallback (&probe);
    ASSERT_TRUE (waitUntil ([&] { return probe.isComplete(); }, 30.0));
    jack.manager.removeAudioCallback (&probe);

    // The loop's first output reaches the input one period after it started, DC included.
    const auto& input = probe.recorded[0];
    // The offset makes 0.0625 the resting level, so that is the background to search against. The
    // first 256 samples are left out because they precede the loop's output and would count as
    // differing.
    const auto found = findNonBackground (std::vector<float> (input.begin() + 256, input.end()), 0.0625f);
    ASSERT_EQ (found.size(), 1u);
    // Indexes in found are relative to the shortened copy: the return at 1266 is found at 1010,
    // and 1010 + 256 - 1000 gives 266.
    EXPECT_EQ (found[0] + 256 - 1000, 10 + 256);
    // The impulse of 0.5 becomes -0.125 through gain and inversion, and -0.0625 once the offset is
    // added, which shows that the offset is not inverted. The gain went through a logarithm and
    // back, hence the small float tolerance.
    EXPECT_FLOAT_EQ (input[(size_t) (found[0] + 256)], -0.25f * ImpulseProbe::impulseValue (0) + 0.0625f);
}

TEST (JackRig, LoopClientNoiseHasTheRequestedLevelOnEveryChannel)
{
    JackServer server ({ 48000, 512 });
    ASSERT_TRUE (server.start()) << server.getLastError();

    JackServer::LoopOptions loop;
    loop.name = "noise";
    loop.noiseDb = -20.0;
    loop.seed = 42;
    ASSERT_GT (server.startLoopClient (loop), 0) << server.getLastError();

    JuceJackDevice jack;
    ASSERT_TRUE (jack.open ("noise", 2).isEmpty());

    // The position of -1 keeps the outputs silent, so the inputs carry nothing but the client's
    // noise.
    ImpulseProbe probe (2, 48000, -1);
    jack.manager.addAudioCallback (&probe);
    ASSERT_TRUE (waitUntil ([&] { return probe.isComplete(); }, 30.0));
    jack.manager.removeAudioCallback (&probe);

    for (const auto& channel : probe.recorded)
    {
        double sum = 0.0, sumOfSquares = 0.0;

        // Skips two periods of 512, so that the silence before the loop's first output does not
        // lower the measured level.
        for (size_t i = 1024; i < channel.size(); ++i)
        {
            sum += channel[i];
            sumOfSquares += (double) channel[i] * channel[i];
        }

        const auto count = (double) (channel.size() - 1024);
        // -20 dB is an RMS of 0.1 relative to full scale. Averaging 46976 samples makes the
        // estimate steady enough for a tolerance of 0.2 dB.
        EXPECT_NEAR (20.0 * std::log10 (std::sqrt (sumOfSquares / count)), -20.0, 0.2);
        // For independent samples with an RMS of 0.1, the mean of 46976 strays by about 0.0005, so
        // 0.003 leaves a wide margin while still catching an offset.
        EXPECT_NEAR (sum / count, 0.0, 0.003);
    }

    // Index 5000 lies well past the skipped start, so both values are noise and not the initial
    // silence.
    EXPECT_NE (probe.recorded[0][5000], probe.recorded[1][5000]); // each channel its own stream
}

TEST (JackRig, RecordFileHoldsWhatArrivedOnTheFirstInput)
{
    JackServer server ({ 48000, 128 });
    ASSERT_TRUE (server.start()) << server.getLastError();

    const auto recordFile = juce::File::createTempFile (".raw");
    JackServer::LoopOptions recorder;
    recorder.name = "recorder";
    recorder.channels = 2;
    recorder.recordFile = recordFile.getFullPathName().toStdString();
    recorder.recordChannels = 2;
    const auto recorderPid = server.startLoopClient (recorder);
    ASSERT_GT (recorderPid, 0) << server.getLastError();

    JuceJackDevice jack;
    ASSERT_TRUE (jack.open ("recorder", 2).isEmpty());

    ImpulseProbe probe (2, 8192, 2000);
    jack.manager.addAudioCallback (&probe);
    ASSERT_TRUE (waitUntil ([&] { return probe.isComplete(); }, 30.0));
    jack.manager.removeAudioCallback (&probe);
    // The device is closed first, so the recorder is no longer being fed by this process when it
    // is told to stop.
    jack.manager.closeAudioDevice();

    // The file is read only after the recorder has ended, when its writing is finished. The status
    // is a wait status: death by a signal fails the check as well as a nonzero exit code.
    const auto status = server.stopProcess (recorderPid);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << server.getProcessLog (recorderPid);

    const auto samples = JackServer::readRecording (recorder.recordFile);
    // Deleted before the assertions, so that a failing one does not leave the temporary file
    // behind.
    recordFile.deleteFile();
    // The recorder was running before the probe started and until after it finished, so it must
    // hold more than the probe's 8192 frames of two samples.
    ASSERT_GT (samples.size(), 2u * 8192u);
    ASSERT_EQ (samples.size() % 2, 0u);

    // Interleaved frames: each channel carries its own impulse exactly once.
    for (size_t c = 0; c < 2; ++c)
    {
        std::vector<float> channel;

        for (size_t i = c; i < samples.size(); i += 2)
            channel.push_back (samples[i]);

        // Only the count and the value are checked: the recording began at an unknown moment
        // before the probe, so the impulse's index in it says nothing.
        const auto found = findNonBackground (channel, 0.0f);
        ASSERT_EQ (found.size(), 1u) << "channel " << c;
        EXPECT_EQ (channel[(size_t) found[0]], ImpulseProbe::impulseValue ((int) c));
    }
}

TEST (JackRig, FrozenServerStopsCallbacksSilentlyAndKilledServerNotifiesJuce)
{
    JackServer server ({ 48000, 256 });
    ASSERT_TRUE (server.start()) << server.getLastError();

    JackServer::LoopOptions loop;
    loop.name = "rig-loop";
    const auto loopPid = server.startLoopClient (loop);
    ASSERT_GT (loopPid, 0) << server.getLastError();

    JuceJackDevice jack;
    ASSERT_TRUE (jack.open ("rig-loop", 2).isEmpty());

    // Only the block and stop counters matter here, so the recording is a single sample and no
    // impulse is sent.
    ImpulseProbe probe (1, 1, -1);
    jack.manager.addAudioCallback (&probe);
    // Twenty blocks of 256 at 48000 Hz last about 107 ms: enough to show a steady stream before it
    // is interrupted.
    ASSERT_TRUE (waitUntil ([&] { return probe.blocks.load() > 20; }, 10.0));

    server.freeze();
    std::this_thread::sleep_for (std::chrono::milliseconds (100)); // let a cycle in flight finish
    const auto blocksWhenFrozen = probe.blocks.load();
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    // Half a second would hold over 90 periods, so an unchanged count shows that the callbacks
    // really stopped. The checks below show that nothing announces it: no stop is reported and the
    // server process still exists.
    EXPECT_EQ (probe.blocks.load(), blocksWhenFrozen);
    EXPECT_EQ (probe.stopped.load(), 0);
    EXPECT_TRUE (server.isServerRunning());

    server.resume();
    // Counting on from the frozen value shows that the same device and callback recover without
    // being reopened.
    EXPECT_TRUE (waitUntil ([&] { return probe.blocks.load() > blocksWhenFrozen + 20; }, 10.0));

    // JUCE hears of a dead server on JACK's own thread: the callback is told it stopped.
    server.kill();
    EXPECT_FALSE (server.isServerRunning());
    EXPECT_TRUE (waitUntil ([&] { return probe.stopped.load() == 1; }, 10.0));
    EXPECT_FALSE (jack.device()->isOpen());

    int status = 0;
    // The predicate also fills status, which is meaningful only once the process is found to have
    // ended.
    EXPECT_TRUE (waitUntil ([&] { return ! server.isProcessRunning (loopPid, &status); }, 10.0));
    // Nothing in the test stops the client, so it must have left by itself, with exit code 3,
    // after its server went away.
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 3) << server.getProcessLog (loopPid);

    jack.manager.removeAudioCallback (&probe);
}

TEST (JackRig, ServersArePrivateAndCleanedUp)
{
    // Kept outside the inner scope, since the traces are looked for after both servers have been
    // destroyed.
    std::string firstName, secondName;
    pid_t firstPid = -1;

    {
        JackServer first;
        JackServer second;
        ASSERT_TRUE (first.start()) << first.getLastError();
        ASSERT_TRUE (second.start()) << second.getLastError();
        EXPECT_NE (first.getName(), second.getName());
        // The variable belongs to the whole process, so the server started last owns it. The
        // client below must still reach the first server, which shows that starting a client does
        // not depend on it.
        EXPECT_EQ (std::string (std::getenv ("JACK_DEFAULT_SERVER")), second.getName());

        JackServer::LoopOptions loop;
        loop.name = "only-on-first";
        ASSERT_GT (first.startLoopClient (loop), 0) << first.getLastError();
        EXPECT_FALSE (first.getPorts ("only-on-first:").empty());
        EXPECT_TRUE (second.getPorts ("only-on-first:").empty());

        firstName = first.getName();
        firstPid = first.getServerPid();
        secondName = second.getName();
        // One server is killed here and the other is left running, so the destructors have both
        // situations to clean up.
        second.kill();
    }

    // Signal 0 delivers nothing and only tests whether the process exists. It would still succeed
    // for an ended child nobody has waited for.
    EXPECT_NE (::kill (firstPid, 0), 0); // gone and reaped

    for (const auto& name : { firstName, secondName })
    {
        EXPECT_FALSE (juce::File ("/dev/shm/jack_" + name + "_" + std::to_string (::getuid()) + "_0").exists());

        // libjack's registry (eight servers per user) holds neither, not even the killed one.
        juce::MemoryBlock data;
        juce::File ("/dev/shm/jack-shm-registry").loadFileAsData (data);
        // Built with an explicit length because the registry is binary: a zero byte would
        // otherwise end the string before the names further on.
        const std::string registry (static_cast<const char*> (data.getData()), data.getSize());
        EXPECT_EQ (registry.find (name), std::string::npos) << name;
    }
}

TEST (JackRig, LoopClientRefusesBadArguments)
{
    JackServer server;
    ASSERT_TRUE (server.start()) << server.getLastError();

    JackServer::LoopOptions loop;
    // The bad value goes in as raw arguments, so it is the client's own parsing that has to refuse
    // it. The start must then fail with -1 and pass the client's message on through getLastError.
    loop.extraArguments = { "--delay", "-5" };
    EXPECT_EQ (server.startLoopClient (loop), -1);
    EXPECT_NE (server.getLastError().find ("invalid value for --delay"), std::string::npos) << server.getLastError();
}
} // namespace
