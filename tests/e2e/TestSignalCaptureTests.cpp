// What the engine really plays, captured through JACK: the engine runs in this process on JUCE's
// JACK device, its inputs fed with noise by one loop client and its outputs recorded sample by
// sample by another.

#include "fixtures/JackServer.h"
#include "measurement/SweepTester.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
constexpr int numEngineInputs = 2;
constexpr int numEngineOutputs = 3;
constexpr int maxAttempts = 5; // a dummy server without realtime may give a real xrun

/** The twelve pulses, computed here independently of the engine. */
std::vector<float> expectedPattern()
{
    const int widths[] = { 7, 10, 12, 14, 16, 8, 12, 28, 32, 24, 16, 21 };
    const auto gain = static_cast<float> (std::pow (10.0, -3.0 / 20.0));
    std::vector<float> pattern;

    for (int i = 0; i < 12; ++i)
    {
        const auto sign = (i % 2 == 0) ? 1.0f : -1.0f;

        for (int l = 0; l < widths[i]; ++l)
            pattern.push_back (static_cast<float> (std::sin (l * (2.0 * M_PI) / (2.0 * widths[i]))) * (sign * gain));
    }

    return pattern;
}

bool pumpUntil (const std::function<bool()>& condition, double timeoutSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (timeoutSeconds);

    while (! condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

void pumpFor (double seconds)
{
    pumpUntil ([] { return false; }, seconds);
}

struct ChangeCounter final : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

/**
    A private server with a noise source ("noise": the engine's inputs) and a recorder
    ("recorder": the engine's outputs), and the engine on JUCE's JACK device, registered with the
    device manager as the application registers it.
*/
struct CaptureRig
{
    /** Sets everything up; `ready` says whether it worked (gtest's ASSERTs need a void function). */
    void open()
    {
        ASSERT_TRUE (server.start()) << server.getLastError();

        JackServer::LoopOptions noise;
        noise.name = "noise";
        noise.channels = numEngineInputs;
        noise.noiseDb = -20.0;
        noise.seed = 11;
        ASSERT_GT (server.startLoopClient (noise), 0) << server.getLastError();

        recordFile = juce::File::createTempFile (".raw");
        JackServer::LoopOptions recorder;
        recorder.name = "recorder";
        recorder.channels = numEngineOutputs;
        recorder.recordFile = recordFile.getFullPathName().toStdString();
        recorder.recordChannels = numEngineOutputs;
        recorderPid = server.startLoopClient (recorder);
        ASSERT_GT (recorderPid, 0) << server.getLastError();

        manager.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (
            juce::AudioIODeviceType::createAudioIODeviceType_JACK()));

        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.inputDeviceName = "noise";
        setup.outputDeviceName = "recorder";
        setup.useDefaultInputChannels = false;
        setup.useDefaultOutputChannels = false;
        setup.inputChannels.setRange (0, numEngineInputs, true);
        setup.outputChannels.setRange (0, numEngineOutputs, true);
        const auto error = manager.setAudioDeviceSetup (setup, true);
        ASSERT_TRUE (error.isEmpty()) << error;
        ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);

        engine.useResultModeOverride = true;
        manager.addAudioCallback (&engine);
        manager.addChangeListener (&engine);
        engine.addChangeListener (&changes);
        ready = true;
    }

    ~CaptureRig()
    {
        engine.removeChangeListener (&changes);
        manager.removeChangeListener (&engine);
        manager.removeAudioCallback (&engine);
        manager.closeAudioDevice();

        if (recordFile != juce::File())
            recordFile.deleteFile();
    }

    int getXRunCount() const { return manager.getCurrentAudioDevice()->getXRunCount(); }

    /** Runs one test to its change message. */
    bool runTest()
    {
        const auto before = changes.count;
        engine.startTest();
        return pumpUntil ([&] { return changes.count > before; }, 20.0);
    }

    /** Stops the recorder (which flushes its file) and returns each recorded output channel. */
    std::vector<std::vector<float>> stopRecorderAndRead()
    {
        const auto status = server.stopProcess (recorderPid);
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << server.getProcessLog (recorderPid);

        const auto interleaved = JackServer::readRecording (recordFile.getFullPathName().toStdString());
        std::vector<std::vector<float>> channels ((size_t) numEngineOutputs);

        for (size_t i = 0; i + numEngineOutputs <= interleaved.size(); i += numEngineOutputs)
            for (size_t c = 0; c < (size_t) numEngineOutputs; ++c)
                channels[c].push_back (interleaved[i + c]);

        return channels;
    }

    JackServer server { { 48000, 256 } };
    juce::File recordFile;
    pid_t recorderPid = -1;
    juce::ApplicationProperties properties;
    SweepTester engine { properties };
    juce::AudioDeviceManager manager;
    ChangeCounter changes;
    bool ready = false;
};

/** Start of the first run of `runLength` samples at or after `from` for which `predicate`
    holds, or -1. */
template <typename Predicate>
int findFrom (const std::vector<float>& samples, int from, Predicate&& predicate, int runLength = 1)
{
    int run = 0;

    for (auto i = (size_t) juce::jmax (0, from); i < samples.size(); ++i)
    {
        run = predicate (samples[i]) ? run + 1 : 0;

        if (run == runLength)
            return (int) i - runLength + 1;
    }

    return -1;
}

/** Largest deviation from the sine recurrence x[k+1] + x[k-1] = 2 cos(w) x[k]: tiny for one
    continuous sine, about 0.1 w for a single skipped or repeated sample. */
double maxSineRecurrenceError (const std::vector<float>& tone, double frequency, double sampleRate)
{
    const auto twoCos = 2.0 * std::cos (2.0 * M_PI * frequency / sampleRate);
    double worst = 0.0;

    for (size_t k = 1; k + 1 < tone.size(); ++k)
        worst = std::max (worst, std::abs ((double) tone[k + 1] + tone[k - 1] - twoCos * tone[k]));

    return worst;
}

double estimateFrequency (const std::vector<float>& tone, double sampleRate)
{
    int first = -1, last = -1, crossings = 0;

    for (size_t k = 1; k < tone.size(); ++k)
    {
        if (tone[k - 1] < 0.0f && tone[k] >= 0.0f)
        {
            if (first < 0)
                first = (int) k;

            last = (int) k;
            ++crossings;
        }
    }

    return crossings > 1 ? (crossings - 1) * sampleRate / (last - first) : 0.0;
}

//==============================================================================
TEST (TestSignalCapture, OutputIsTheBurstBitExactOnEveryOutputWithNoInputPassedThrough)
{
    const auto pattern = expectedPattern();
    ASSERT_EQ (pattern.size(), 200u);

    for (int attempt = 1; attempt <= maxAttempts; ++attempt)
    {
        CaptureRig rig;
        rig.open();
        ASSERT_TRUE (rig.ready);

        pumpFor (0.2);
        const auto xRunsBefore = rig.getXRunCount();
        ASSERT_TRUE (rig.runTest()) << "the test never ended";
        pumpFor (0.2);
        const auto xRuns = rig.getXRunCount() - xRunsBefore;

        // The inputs really carried the noise (-20 dBFS) while the outputs were recorded.
        const auto& recording = rig.engine.getRecording();
        ASSERT_EQ (recording.getNumChannels(), numEngineInputs);
        const auto inputRmsDb = 20.0 * std::log10 (recording.getRMSLevel (0, 0, recording.getNumSamples()));
        EXPECT_NEAR (inputRmsDb, -20.0, 1.0);
        ASSERT_EQ (rig.engine.getResults().size(), 1u);

        const auto outputs = rig.stopRecorderAndRead();

        if (xRuns != 0)
        {
            std::cout << xRuns << " xrun(s) during attempt " << attempt << ", repeating\n";
            continue;
        }

        ASSERT_GT (outputs[0].size(), (size_t) rig.engine.getTestLength());

        // The pattern's first sample is 0, so the first non-zero sample is its second one.
        const auto firstNonZero = findFrom (outputs[0], 0, [] (float x) { return x != 0.0f; });
        ASSERT_GT (firstNonZero, 0) << "no burst in the output";
        const auto patternStart = firstNonZero - 1;
        ASSERT_LE ((size_t) patternStart + pattern.size(), outputs[0].size());

        for (size_t c = 0; c < outputs.size(); ++c)
        {
            const auto& output = outputs[c];
            ASSERT_EQ (output.size(), outputs[0].size());

            for (size_t i = 0; i < output.size(); ++i)
            {
                const auto offset = (int) i - patternStart;
                const auto expected = offset >= 0 && offset < (int) pattern.size() ? pattern[(size_t) offset] : 0.0f;
                ASSERT_EQ (output[i], expected) << "output " << c << ", sample " << i << " (pattern offset " << offset << ")";
            }
        }

        return;
    }

    GTEST_SKIP() << "every attempt had an xrun: the machine is too loaded for a server without realtime";
}

TEST (TestSignalCapture, ToneIsAContinuous440HzSineThatNeverPlaysDuringATest)
{
    const auto pattern = expectedPattern();

    for (int attempt = 1; attempt <= maxAttempts; ++attempt)
    {
        CaptureRig rig;
        rig.open();
        ASSERT_TRUE (rig.ready);

        pumpFor (0.1);
        const auto xRunsBefore = rig.getXRunCount();
        rig.engine.setTestToneEnabled (true);
        pumpFor (0.4);
        ASSERT_TRUE (rig.runTest()) << "the test never ended";
        pumpFor (0.4);
        const auto xRuns = rig.getXRunCount() - xRunsBefore;
        const auto testLength = rig.engine.getTestLength();
        const auto testPatternStart = rig.engine.getTestPatternStart();
        const auto outputs = rig.stopRecorderAndRead();

        if (xRuns != 0)
        {
            std::cout << xRuns << " xrun(s) during attempt " << attempt << ", repeating\n";
            continue;
        }

        for (size_t c = 1; c < outputs.size(); ++c)
        {
            ASSERT_EQ (outputs[c].size(), outputs[0].size());

            for (size_t i = 0; i < outputs[0].size(); ++i)
                ASSERT_EQ (outputs[c][i], outputs[0][i]) << "output " << c << " differs from output 0 at sample " << i
                                                         << " of " << outputs[0].size();
        }

        const auto& output = outputs[0];
        const auto isZero = [] (float x) { return x == 0.0f; };
        const auto isNonZero = [] (float x) { return x != 0.0f; };

        // Silence, then the tone from phase 0 (an exact 0, then non-zero samples: a sine from a
        // non-zero float phase is never exactly 0), then the test, then the tone again.
        const auto toneStart = findFrom (output, 0, isNonZero) - 1;
        ASSERT_GE (toneStart, 0) << "no tone";
        // The test signal opens with thousands of zeros; the tone has no two zeros in a row.
        const auto testStart = findFrom (output, toneStart + 1, isZero, 2);
        ASSERT_GT (testStart, toneStart + 4800) << "tone too short before the test";
        const auto toneAgain = findFrom (output, testStart + testPatternStart + (int) pattern.size(), isNonZero);
        ASSERT_GT (toneAgain, 0) << "the tone did not come back after the test";

        // During the test only the burst plays, at its place in the test signal.
        EXPECT_GE (toneAgain - testStart, testLength);

        for (int i = testStart; i < toneAgain; ++i)
        {
            const auto offset = i - testStart - testPatternStart;
            const auto expected = offset >= 0 && offset < (int) pattern.size() ? pattern[(size_t) offset] : 0.0f;
            ASSERT_EQ (output[(size_t) i], expected) << "sample " << i << " of the test";
        }

        // The tone before and after the test is one sine: the test leaves its phase where it was.
        std::vector<float> tone (output.begin() + toneStart, output.begin() + testStart);
        const auto junction = tone.size();
        tone.insert (tone.end(), output.begin() + toneAgain, output.end());
        ASSERT_GT (tone.size() - junction, (size_t) 4800) << "tone too short after the test";

        EXPECT_LT (maxSineRecurrenceError (tone, 440.0, 48000.0), 1.0e-5);
        EXPECT_NEAR (estimateFrequency (tone, 48000.0), 440.0, 0.05);

        float peak = 0.0f;
        for (auto x : tone)
            peak = std::max (peak, std::abs (x));

        EXPECT_NEAR (peak, 0.1f, 1.0e-4f);
        EXPECT_LE (peak, 0.1f);
        return;
    }

    GTEST_SKIP() << "every attempt had an xrun: the machine is too loaded for a server without realtime";
}
} // namespace
