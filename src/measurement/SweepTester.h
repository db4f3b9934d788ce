#pragma once

#include "measurement/PeakMeterProcessor.h"
#include "measurement/VemloResult.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <vector>

/** The measurement engine.

    A test plays twelve half-sine pulses on every active output while recording every active
    input, then finds the delay of the pattern in each recorded channel by cross-correlation.
    Every test ends with exactly one change message; the listener then reads getResults().
*/
class SweepTester final : public juce::AudioIODeviceCallback,
                          public juce::Timer,
                          public juce::ChangeBroadcaster,
                          public juce::ChangeListener
{
public:
    explicit SweepTester (juce::ApplicationProperties& properties);
    ~SweepTester() override;

    //==============================================================================
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void audioDeviceError (const juce::String& errorMessage) override;

    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    //==============================================================================
    /** Starts a test on the current device. The front ends call it only with a started device
        and never while a test runs. */
    void startTest();

    void setTestToneEnabled (bool shouldBeEnabled) noexcept { testToneEnabled.store (shouldBeEnabled, std::memory_order_release); }
    bool isTestToneEnabled() const noexcept                 { return testToneEnabled.load (std::memory_order_acquire); }
    void setExtendedMode (bool shouldBeExtended) noexcept   { extendedMode = shouldBeExtended; }
    bool isExtendedMode() const noexcept                    { return extendedMode; }
    void setWindowsAudioWarningShown() noexcept             { windowsAudioWarningShown = true; }
    bool isWindowsAudioWarningShown() const noexcept        { return windowsAudioWarningShown; }

    /** True from startTest until the change message that ends the test has been sent. */
    bool isTestActive() const noexcept { return testActive.load (std::memory_order_acquire); }
    /** True while the audio thread records the current test. */
    bool isTestRunning() const noexcept { return testRunning.load (std::memory_order_acquire); }

    /** The rows of the last test; read after the change message. */
    const std::vector<VemloResult>& getResults() const noexcept { return results; }

    PeakMeterProcessor& getPeakMeter() noexcept { return peakMeter; }

    /** Device-specific latency figures a platform layer may publish; emptied on each device change. */
    juce::DynamicObject& getDeviceProperties() noexcept { return deviceProperties; }
    const juce::AudioBuffer<float>& getTestSignal() const noexcept { return testSignal; }
    const juce::AudioBuffer<float>& getRecording() const noexcept { return recording; }
    int getRecordPosition() const noexcept { return recordPosition.load (std::memory_order_acquire); }
    int getTestLength() const noexcept { return testLength; }
    int getTestPatternStart() const noexcept { return testPatternStart; }
    int getTestPatternLength() const noexcept { return testPatternLength; }
    double getSampleRate() const noexcept { return sampleRate; }

    /** The device the engine last saw start; null once it has stopped. */
    juce::AudioIODevice* getCurrentDevice() const noexcept { return currentDevice.load (std::memory_order_acquire); }

    static float dbToGain (float db) noexcept;
    static float gainToDb (float gain) noexcept;

    /** How long the recording may stand still before the test counts as a stopped device. */
    static double getWatchdogTimeoutMs (int testLengthSamples, double sampleRateHz) noexcept;

    /** The result mode is taken from multipleResultMode instead of the settings file. */
    bool useResultModeOverride = false;
    bool multipleResultMode = false;

    /** Shows the one-time Windows Audio warning; tests replace it to count the boxes shown. */
    std::function<void (const juce::MessageBoxOptions&)> showWarningBox;

    //==============================================================================
    // The analysis steps, public so that they can be checked on recordings made in memory.

    struct CorrelationResult
    {
        int latency = -1;
        float peak = 0.0f;
        int numPeaks = 0;
        int peakIndex = -1;   // lag of the peak, kept for the pattern-match check
    };

    /** How closely the recording around a lag matches the pattern's shape: the correlation
        coefficient of the pattern and the recorded window, 1 for an exact (scaled) copy. */
    float getPatternMatch (const float* x, int start, int lag) const;

    /** Fewest pattern samples that must lie inside the recording at the peak's lag. */
    static constexpr int minRecordedPatternSamples = 20;

    /** Least pattern match of a valid result: noise alone stays far below it. */
    static constexpr float minPatternMatch = 0.5f;

    /** How a linear path explains the recording around a lag. The response that best turns the
        pattern into the recorded window (least squares, a short span around the lag) is fitted;
        `unexplained` is the share of the window's energy it leaves over. Each pulse is then passed
        through that response and the twelve gains fitted together: through one path each is
        about 1, however the path shapes the pulse. `pulseGainDispersion` is their mean squared
        deviation from 1, weighted by each pulse's returned energy, and `explainedByPulseGains`
        the share of the window's energy that letting the pulses' gains differ explains beyond
        the response alone. `levelBefore` is the energy per sample of a pattern's length of the
        recording ending a little before the window, relative to the window's: a return comes
        out of the quiet, a burst of noise or a tone does not. Tones, tone bursts, clicks and
        noise leave more over, need the pulses' gains to differ, or sound before the window. */
    struct PathFit
    {
        float unexplained = 1.0f;
        float pulseGainDispersion = 1.0f;
        float explainedByPulseGains = 1.0f;
        float levelBefore = 1.0f;
    };
    PathFit fitPath (const float* x, int start, int lag) const;

    /** The fitted response covers this much before the lag (a band limit's or a crossover's
        smear of the peak) and after it (reflections from a desk or a wall); a longer response
        would fit foreign signals too. */
    static constexpr double pathResponseBeforeMs = 0.4;
    static constexpr double pathResponseAfterMs = 1.2;

    /** The pattern has as many samples at every rate, so at high rates a span in time would
        outgrow it and fit noise bursts too; the taps stop growing there. */
    static constexpr int maxPathResponseTapsBefore = 18;
    static constexpr int maxPathResponseTapsAfter = 53;

    /** Ridge of the fit, relative to the pattern's energy. */
    static constexpr double pathFitRidge = 0.01;

    /** The stretch `levelBefore` measures ends this long before the window, clear of a band
        limit's ringing ahead of the peak. */
    static constexpr double quietBeforeGapMs = 1.0;

    /** Limits of a valid result. A room's diffuse tail is left over, so the first leaves room
        for it; the pulses' gains through a linear path stay near 1 even then, and the line
        before a return holds at most noise well below it. */
    static constexpr float maxUnexplainedReturn = 0.3f;
    static constexpr float maxPulseGainDispersion = 0.04f;
    static constexpr float maxExplainedByPulseGains = 0.025f;
    static constexpr float maxLevelBeforeReturn = 0.1f;

    /** Whether the recording holds the returned pattern at the lag: all of it recorded, of the
        pattern's shape, and explained by one linear path that every pulse came through. */
    bool isPatternReturned (const float* x, int start, int lag) const;

    /** Builds the result rows from the finished recording and applies the result mode. */
    std::vector<VemloResult> analyseRecording();

    /** Correlation of one channel against the pattern, with its log lines. */
    CorrelationResult correlate (const float* x, int start, int end, int channel);

    float measureReturnLevel (const float* x, int start, int end) const;
    static float sumOfSquares (const float* samples, int n) noexcept;
    static float calculateRms (const float* samples, int n) noexcept;
    bool isSuspectLatency (const VemloResult& result) const;
    juce::String getActiveInputChannelName (int index) const;
    void appendCorrelationChart (const juce::String& text, const float* normalisedCorrelation,
                                 int numLags, int first, int count) const;
    static void logMessage (const juce::String& text);

    /** A device snapshot of the current device (a default row when there is none). */
    VemloResult createResultFromDevice();

    /** Gives the recording of a test directly, for checking the analysis without a device. */
    void prepareTestForAnalysis (double rate, int numInputs, std::function<void (juce::AudioBuffer<float>& recording,
                                                                                  const juce::AudioBuffer<float>& signal)> fill);

private:
    void prepareBuffers();
    void buildTestSignal();
    bool claimTestEnd() noexcept;
    void finishTest (std::vector<VemloResult> newResults);
    bool endTestWithDeviceEvent (bool stopped, const juce::String& logLine);
    VemloResult createResultFromDeviceOrSnapshot();
    VemloResult createStoppedDeviceRow();
    void takeSnapshotAtStart (juce::AudioIODevice& device);
    void computeCorrelation (const float* x, int recordingLength, int start, int numLags, float* out) const;
    void computeCorrelations (const juce::AudioBuffer<float>& source, int start, int numLags);

    //==============================================================================
    std::vector<VemloResult> results;
    juce::DynamicObject deviceProperties;
    PeakMeterProcessor peakMeter { 200.0f };
    juce::ApplicationProperties& applicationProperties;
    std::atomic<juce::AudioIODevice*> currentDevice { nullptr };
    juce::AudioBuffer<float> testSignal { 1, 0 };
    juce::AudioBuffer<float> recording { 1, 0 };
    int playPosition = 0;
    std::atomic<int> recordPosition { 0 };
    double sampleRate = 0.0;
    std::atomic<bool> testRunning { false };
    bool extendedMode = false;
    std::atomic<bool> testToneEnabled { false };
    int xRunCountAtStart = -2;
    bool glitchDetected = false;
    int testLength = 0;
    int testPatternStart = 0;
    std::vector<int> pulseBoundaries { 0, 7, 17, 29, 43, 59, 67, 79, 107, 139, 163, 179 };
    float testSignalLevelDb = -3.0f;
    int testPatternLength = 200;
    float peakThreshold = 0.98f;
    float minReturnAboveNoiseDb = 15.0f;
    int numActiveInputs = 0;
    int numActiveOutputs = 0;
    bool windowsAudioWarningShown = false;
    float tonePhase = 0.0f;

    //==============================================================================
    // Who ends a test is decided once: the first to flip testActive from true to false sends
    // the one change message. A restart only clears testRunning and leaves the end to the timer.
    std::atomic<bool> testActive { false };

    // Held by startTest while it resizes the buffers; the audio callback only ever tries it.
    juce::SpinLock bufferLock;

    // The device as it was at its last start, for a stop reported on another thread, when the
    // device may already be half torn down.
    VemloResult snapshotAtStart;
    juce::SpinLock snapshotLock;
    std::atomic<bool> deviceStoppedSinceStart { true };

    // Watchdog: the recording position last seen by the timer, and when it last moved.
    int watchdogLastPosition = 0;
    double watchdogLastProgressMs = 0.0;

    // Correlation of every channel, computed before the per-channel log lines are written.
    std::vector<std::vector<float>> correlations;
    bool correlationsPrecomputed = false;

    // Hands a stop or error reported on another thread to the message thread.
    struct PendingDeviceEvent final : juce::AsyncUpdater
    {
        explicit PendingDeviceEvent (SweepTester& t) : owner (t) {}
        void handleAsyncUpdate() override;
        SweepTester& owner;
        VemloResult row;
        juce::SpinLock lock;
    };
    PendingDeviceEvent pendingDeviceEvent { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SweepTester)
};
