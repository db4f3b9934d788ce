/*
 * Plays a pattern of alternating half-sine pulses through the audio device, records what comes
 * back and finds the round-trip delay by correlating the recording with the pattern. startTest
 * sizes the buffers and publishes two flags; the audio callback then plays and records sample by
 * sample, while a message-thread timer watches recordPosition and hands a full recording to
 * analyseRecording. That method scores each channel by level, correlation peak and a fit of the
 * pattern through a short response, and builds the result rows. A test may also end by a device
 * stop, error, restart or silence of the device, so whichever path wins claimTestEnd reports it
 * through finishTest.
 */
#include "measurement/SweepTester.h"

#include "measurement/Correlation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
// The time recorded in addition to the pattern itself, whose length prepareBuffers adds. At 48000
// Hz this gives 24000 samples plus testPatternLength.
constexpr double testDurationSeconds = 0.5;
constexpr double extendedTestDurationSeconds = 5.0;
constexpr int analysisTimerPeriodMs = 50;
constexpr float twoPi = 6.2831855f;
constexpr double toneFrequencyHz = 440.0;
constexpr float toneAmplitude = 0.1f;
// Compared with the raw peak, before correlate normalises, so it depends on the level of the
// signal as well as on its shape.
constexpr float minCorrelationPeak = 1.0f;
// Stands in for the decibels of zero, whose logarithm would be minus infinity.
constexpr float silenceDb = -250.0f;
constexpr int maxPeakCount = 3;
// With a reported latency of 1000 samples, a measured one below 990 or above 1250 is suspect.
constexpr double suspectBelowFactor = 0.99;
constexpr double suspectAboveFactor = 1.25;

/** Solves (T + ridge I) h = b, T the symmetric Toeplitz matrix whose first row is `row`, by
    Levinson's recursion (O(n^2)); T + ridge I must be positive definite. */
std::vector<double> solveToeplitz (const std::vector<double>& row, double ridge, const std::vector<double>& b)
{
    // After round k, x solves the leading k + 1 equations; y solves the same leading matrix for
    // the negated first row and is what lets x grow by one unknown. For row {2, 1}, no ridge and b
    // {3, 3}: x starts as 1.5 and y as -0.5, then beta is 0.75, mu is (1.5 - 0.5 * 1.5) / 0.75 =
    // 1, and x becomes {1.5 - 0.5, 1} = {1, 1}.
    const auto n = b.size();
    std::vector<double> x (n, 0.0), y (n, 0.0), next (n, 0.0);
    // Comes before the first use of row[0], which an empty system need not have.
    if (n == 0)
        return x;

    // Normalised to a unit diagonal.
    const auto diagonal = row[0] + ridge;
    // The ridge belongs to the diagonal only, so it enters through the divisor. Every entry of b
    // is divided by the same number, which leaves the solution unchanged.
    const auto r = [&] (size_t i) { return row[i] / diagonal; };

    x[0] = b[0] / diagonal;
    if (n == 1)
        return x;

    auto beta = 1.0;
    auto alpha = -r (1);
    y[0] = alpha;

    for (size_t k = 1; k < n; ++k)
    {
        // What is left to divide by after k steps. It stays above zero only while the matrix is
        // positive definite, hence the precondition.
        beta *= 1.0 - alpha * alpha;

        auto mu = b[k] / diagonal;
        for (size_t i = 0; i < k; ++i)
            mu -= r (i + 1) * x[k - 1 - i];
        mu /= beta;

        for (size_t i = 0; i < k; ++i)
            next[i] = x[i] + mu * y[k - 1 - i];
        std::copy (next.begin(), next.begin() + static_cast<std::ptrdiff_t> (k), x.begin());
        x[k] = mu;

        // The last round needs no further y, and r (k + 1) would then read past the n entries of
        // the row.
        if (k + 1 < n)
        {
            alpha = -r (k + 1);
            for (size_t i = 0; i < k; ++i)
                alpha -= r (i + 1) * y[k - 1 - i];
            alpha /= beta;

            // Built in a second vector because each new entry needs y from both ends: written in
            // place, the first half would spoil the values the second half still reads.
            for (size_t i = 0; i < k; ++i)
                next[i] = y[i] + alpha * y[k - 1 - i];
            std::copy (next.begin(), next.begin() + static_cast<std::ptrdiff_t> (k), y.begin());
            y[k] = alpha;
        }
    }

    return x;
}

/** Solves A x = b for a symmetric positive definite A (n x n, row-major) by Cholesky. */
std::vector<double> solvePositiveDefinite (std::vector<double> a, std::vector<double> b)
{
    // Both arguments are copies and serve as work space: the lower triangle of a becomes the
    // factor L with A = L L^T, and b becomes the solution. The upper triangle is never read.
    const auto n = b.size();
    const auto at = [&] (size_t i, size_t j) -> double& { return a[i * n + j]; };

    for (size_t j = 0; j < n; ++j)
    {
        auto d = at (j, j);
        for (size_t k = 0; k < j; ++k)
            d -= at (j, k) * at (j, k);
        // Rounding can bring the pivot of a nearly singular matrix to zero or below. The smallest
        // positive normal number keeps the root real and the divisor non-zero.
        d = std::sqrt (std::max (d, std::numeric_limits<double>::min()));
        at (j, j) = d;

        for (size_t i = j + 1; i < n; ++i)
        {
            auto v = at (i, j);
            for (size_t k = 0; k < j; ++k)
                v -= at (i, k) * at (j, k);
            at (i, j) = v / d;
        }
    }

    // Forward substitution solves L y = b from the top; each b[k] read here already holds its
    // final y.
    for (size_t i = 0; i < n; ++i)
    {
        for (size_t k = 0; k < i; ++k)
            b[i] -= at (i, k) * b[k];
        b[i] /= at (i, i);
    }

    // Back substitution solves L^T x = y, reading L^T as at (k, i) from the stored lower triangle.
    // The decrement inside the condition lets the unsigned index reach 0 and stop without
    // wrapping.
    for (size_t i = n; i-- > 0;)
    {
        for (size_t k = i + 1; k < n; ++k)
            b[i] -= at (k, i) * b[k];
        b[i] /= at (i, i);
    }

    return b;
}
} // namespace


//==============================================================================
SweepTester::SweepTester (juce::ApplicationProperties& properties)
    : applicationProperties (properties)
{
    // showAsync returns without waiting for the button, so the device manager's change callback
    // that shows the warning is not held up.
    showWarningBox = [] (const juce::MessageBoxOptions& options)
    {
        juce::AlertWindow::showAsync (options, nullptr);
    };
}

SweepTester::~SweepTester()
{
    // Neither a tick nor a queued device event may arrive later: both would call finishTest on a
    // destroyed object.
    stopTimer();
    pendingDeviceEvent.cancelPendingUpdate();
}

float SweepTester::dbToGain (float db) noexcept
{
    // Amplitude decibels: -20 dB gives 0.1 and 0 dB gives 1.
    return std::pow (10.0f, db / 20.0f);
}

float SweepTester::gainToDb (float gain) noexcept
{
    return gain > 0.0f ? 20.0f * std::log10 (gain) : silenceDb;
}

// A 24000-sample test at 48000 Hz lasts 500 ms and so gets 2 * 500 + 1500 = 2500 ms. With no
// sample rate the margin of 1500 ms is all that remains, instead of a division by zero.
double SweepTester::getWatchdogTimeoutMs (int testLengthSamples, double sampleRateHz) noexcept
{
    // Twice the test's own length plus a margin for a slow device start: a working device never
    // pauses that long, and a frozen one is reported within a few seconds.
    const auto testMs = sampleRateHz > 0.0 ? 1000.0 * testLengthSamples / sampleRateHz : 0.0;
    return 2.0 * testMs + 1500.0;
}

//==============================================================================
void SweepTester::buildTestSignal()
{
    // Needs testLength and testPatternStart, which prepareBuffers sets first. Everything outside
    // the pattern stays silent, so that the lead-in can serve as a noise measurement.
    const auto gain = dbToGain (testSignalLevelDb);
    testSignal.setSize (1, testLength, false, false, false);
    testSignal.clear();

    auto* signal = testSignal.getWritePointer (0);
    const auto numPulses = static_cast<int> (pulseBoundaries.size());

    for (int i = 0; i < numPulses; ++i)
    {
        // The boundaries are offsets within the pattern; each pulse ends where the next begins and
        // the last one at testPatternLength.
        const auto s = testPatternStart + pulseBoundaries[static_cast<size_t> (i)];
        const auto e = testPatternStart + (i + 1 < numPulses ? pulseBoundaries[static_cast<size_t> (i + 1)]
                                                             : testPatternLength);
        const auto w = e - s;
        // Even pulses go up and odd ones down, so neighbours meet at a zero crossing.
        const auto sign = (i % 2 == 0) ? 1.0f : -1.0f;

        for (int l = 0; l < w; ++l)
        {
            // Half a sine period over the pulse's width: w = 4 gives 0, 0.71, 1, 0.71, and the
            // zero that would follow is the first sample of the next pulse.
            const auto value = static_cast<float> (std::sin (l * juce::MathConstants<double>::twoPi / (2.0 * w)));
            if (s + l >= 0 && s + l < testLength)
                signal[s + l] = value * (sign * gain);
        }
    }
}

void SweepTester::prepareBuffers()
{
    // The members set here drive buildTestSignal and the whole analysis, so both lengths must be
    // settled before the signal is built.
    testLength = static_cast<int> (sampleRate * (extendedMode ? extendedTestDurationSeconds : testDurationSeconds))
               + testPatternLength;
    // The first quarter plays silence, from which the noise floor and the DC offset are taken. The
    // remaining three quarters hold the pattern and bound the delay that can be found.
    testPatternStart = testLength / 4;

    // At least one channel even when no input is active: analyseRecording reads channel 0 in any
    // case and then finds silence there.
    recording.setSize (juce::jmax (1, numActiveInputs), testLength, false, false, false);
    recording.clear();
    buildTestSignal();
}

void SweepTester::startTest()
{
    // A test that has not ended yet owns the buffers; the front ends never get here then.
    if (testActive.load (std::memory_order_acquire))
    {
        jassertfalse;
        return;
    }

    {
        // The audio callback only tries this lock, so it never waits for the resizing here.
        const juce::SpinLock::ScopedLockType lock (bufferLock);
        prepareBuffers();
        // Both positions restart together and under the lock, so a callback sees either the old
        // buffers with the old positions or the new ones from their beginning.
        playPosition = 0;
        recordPosition.store (0, std::memory_order_relaxed);
    }

    // Marks that no device was there to ask, which timerCallback counts as a glitch. It is not -1
    // because JUCE devices return that when they cannot count xruns; such a device gives -1 at
    // both ends of the test and no glitch.
    xRunCountAtStart = -2;
    glitchDetected = false;
    if (auto* device = getCurrentDevice())
        xRunCountAtStart = device->getXRunCount();

    results.clear();
    correlationsPrecomputed = false;

    // The watchdog's time runs from here, so a device that never delivers a first block is caught
    // as well.
    watchdogLastPosition = 0;
    watchdogLastProgressMs = juce::Time::getMillisecondCounterHiRes();
    startTimer (analysisTimerPeriodMs);

    // Everything is ready: publish the test. testActive goes first: a stop or error on another
    // thread ends a test only once it sees testRunning, and by then its claim of the end can
    // succeed and its clearing of testRunning comes after this store, never before it.
    testActive.store (true, std::memory_order_release);
    testRunning.store (true, std::memory_order_release);
}

// Exactly one of the timer, a device stop and a device error may report a test, though they can
// run on different threads. The caller that flips testActive from true to false gets true and must
// go on to finishTest; any other must leave the results alone.
bool SweepTester::claimTestEnd() noexcept
{
    auto expected = true;
    // The strong form, since a spurious failure of the weak one would look as if another path had
    // ended the test, and nobody would report it.
    return testActive.compare_exchange_strong (expected, false, std::memory_order_acq_rel);
}

// To be called once per test, after a successful claimTestEnd. The rows are in place before the
// change message goes out, so listeners find the new ones.
void SweepTester::finishTest (std::vector<VemloResult> newResults)
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());
    stopTimer();
    results = std::move (newResults);
    sendChangeMessage();
}

//==============================================================================
void SweepTester::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                    float* const* outputChannelData, int numOutputChannels,
                                                    int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    peakMeter.processChannels (inputChannelData, numInputChannels, numSamples);

    // Pairs with the release store in startTest: a callback that sees the flag also sees the
    // buffers and positions prepared before it.
    if (testRunning.load (std::memory_order_acquire))
    {
        // When startTest or another holder has the lock, the block is neither played nor recorded
        // and no position moves. Control then falls to the clearing at the end, so the output is
        // silent instead of undefined.
        const juce::SpinLock::ScopedTryLockType lock (bufferLock);

        if (lock.isLocked())
        {
            const auto recordLength = recording.getNumSamples();
            const auto numRecordChannels = juce::jmin (numInputChannels, recording.getNumChannels());
            const auto signalLength = testSignal.getNumSamples();
            const auto* signal = testSignal.getReadPointer (0);
            auto position = recordPosition.load (std::memory_order_relaxed);

            for (int j = 0; j < numSamples; ++j)
            {
                // The position keeps counting after the recording is full, and only this test
                // keeps the writes inside the buffer.
                if (position < recordLength)
                    for (int c = 0; c < numRecordChannels; ++c)
                        if (inputChannelData[c] != nullptr)
                            recording.setSample (c, position, inputChannelData[c][j]);

                ++position;

                // Played and recorded samples advance in step from zero, so a sample played at
                // index 6000 and recorded at index 6256 has taken 256 samples. Advancing one
                // without the other would shift the measured delay.
                const auto g = playPosition < signalLength ? signal[playPosition] : 0.0f;

                for (int c = 0; c < numOutputChannels; ++c)
                    if (outputChannelData[c] != nullptr)
                        outputChannelData[c][j] = g;

                ++playPosition;
            }

            // The release makes the samples written above visible to the timer once it reads this
            // position. Returning here keeps the clearing below from wiping the signal just
            // written.
            recordPosition.store (position, std::memory_order_release);
            return;
        }
    }
    else if (testToneEnabled.load (std::memory_order_acquire))
    {
        // Radians per sample: 440 / 48000 * 2 pi is about 0.0576.
        const auto increment = static_cast<float> (toneFrequencyHz / sampleRate) * twoPi;

        for (int j = 0; j < numSamples; ++j)
        {
            const auto value = toneAmplitude * std::sin (tonePhase);

            for (int c = 0; c < numOutputChannels; ++c)
                if (outputChannelData[c] != nullptr)
                    outputChannelData[c][j] = value;

            // The phase is a member, so the tone runs on across blocks without a click. Wrapping
            // it keeps the float small, where its steps are fine enough for an even pitch.
            tonePhase += increment;
            while (tonePhase >= twoPi)
                tonePhase -= twoPi;
        }

        return;
    }

    // JUCE does not promise cleared output buffers, so an idle callback has to write silence
    // itself.
    for (int c = 0; c < numOutputChannels; ++c)
        if (outputChannelData[c] != nullptr)
            juce::FloatVectorOperations::clear (outputChannelData[c], numSamples);
}

//==============================================================================
void SweepTester::timerCallback()
{
    if (! testActive.load (std::memory_order_acquire))
    {
        // Another path (a device stop or error) has ended this test and sends its message.
        stopTimer();
        return;
    }

    // testActive with testRunning means that the recording goes on; testActive alone means that a
    // restart interrupted it, which is handled at the end.
    if (testRunning.load (std::memory_order_acquire))
    {
        const auto position = recordPosition.load (std::memory_order_acquire);

        if (position < recording.getNumSamples())
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();

            // Any movement of the position restarts the watchdog, so a slow device is left alone
            // as long as blocks still arrive between ticks within the timeout.
            if (position != watchdogLastPosition)
            {
                watchdogLastPosition = position;
                watchdogLastProgressMs = now;
                return;
            }

            const auto timeoutMs = getWatchdogTimeoutMs (testLength, sampleRate);
            if (now - watchdogLastProgressMs <= timeoutMs)
                return;

            // No audio for far longer than the test itself: the device has gone quiet without
            // telling anyone. End the test as a stopped device would.
            if (! claimTestEnd())
                return;

            testRunning.store (false, std::memory_order_release);
            logMessage ("Vemlo: Audio Device stopped during test (no audio for "
                        + juce::String (juce::roundToInt (now - watchdogLastProgressMs)) + " ms)");
            auto row = createStoppedDeviceRow();
            finishTest ({ row });
            return;
        }

        // Claimed before the analysis starts, so that a stop or error arriving during it cannot
        // report the same test a second time.
        if (! claimTestEnd())
            return;

        testRunning.store (false, std::memory_order_release);

        // Xruns are judged by comparing counts, so those from before the test do not matter. If
        // the device has gone by now there is no second count, and the recording is taken as free
        // of glitches.
        if (xRunCountAtStart == -2)
            glitchDetected = true;
        else if (auto* device = getCurrentDevice())
            glitchDetected = device->getXRunCount() != xRunCountAtStart;
        else
            glitchDetected = false;

        stopTimer();
        finishTest (analyseRecording());
        return;
    }

    // A restart cleared testRunning during the test: report it from the restarted device.
    if (! claimTestEnd())
        return;

    // If the device has stopped again since that restart, the row comes from the snapshot of its
    // last start.
    auto row = createResultFromDeviceOrSnapshot();
    row.deviceRestarted = true;
    finishTest ({ row });
}

//==============================================================================
void SweepTester::prepareTestForAnalysis (double rate, int numInputs,
                                          std::function<void (juce::AudioBuffer<float>&, const juce::AudioBuffer<float>&)> fill)
{
    // Gives analyseRecording the state it would have after a test, without a device: fill receives
    // the cleared recording to write to and the test signal to read from. An empty function leaves
    // the recording silent.
    sampleRate = rate;
    numActiveInputs = numInputs;
    prepareBuffers();
    correlationsPrecomputed = false;

    if (fill != nullptr)
        fill (recording, testSignal);
}

float SweepTester::sumOfSquares (const float* samples, int n) noexcept
{
    auto sum = 0.0f;
    for (int i = 0; i < n; ++i)
        sum += samples[i] * samples[i];
    return sum;
}

float SweepTester::calculateRms (const float* samples, int n) noexcept
{
    if (n <= 0)
        return 0.0f;
    // Zero or negative lengths have returned 0 above, so the division is by at least one.
    return std::sqrt (sumOfSquares (samples, n) / static_cast<float> (n));
}

// Averages the largest magnitudes, as many as the pattern has pulses, and gives the mean relative
// to the played level. With room for two, the samples 0.1, 0.5, 0.3, 0.4 leave 0.5 and 0.4, a mean
// of 0.45. A mean of -26 dB for a signal played at -6 dB would be a return level of -20 dB.
float SweepTester::measureReturnLevel (const float* x, int start, int end) const
{
    const auto k = pulseBoundaries.size();
    std::vector<float> kept;
    kept.reserve (k);
    auto smallest = 0.0f;

    for (int i = juce::jmax (0, start); i < end; ++i)
    {
        const auto v = std::abs (x[i]);

        if (kept.size() >= k)
        {
            if (! (v > smallest))
                continue;

            // Only one copy of the smallest value goes, so equal magnitudes each keep their place
            // and the count stays the same.
            kept.erase (std::find (kept.begin(), kept.end(), smallest));
        }

        kept.push_back (v);

        smallest = *std::min_element (kept.begin(), kept.end());
    }

    auto sum = 0.0f;
    for (auto v : kept)
        sum += v;

    const auto mean = kept.empty() ? 0.0f : sum / static_cast<float> (kept.size());
    return (mean > 0.0f ? 20.0f * std::log10 (mean) : silenceDb) - testSignalLevelDb;
}

bool SweepTester::isSuspectLatency (const VemloResult& r) const
{
    // The limits are truncated to whole samples: a reported 130 allows 128 to 162. A device that
    // reports 0 makes every positive latency suspect.
    const auto reported = static_cast<double> (r.deviceInputLatencySamples + r.deviceOutputLatencySamples);

    return r.latencySamples < 0
        || r.latencySamples < static_cast<int> (reported * suspectBelowFactor)
        || r.latencySamples > static_cast<int> (reported * suspectAboveFactor)
        || r.numCorrelationPeaks > maxPeakCount;
}

// Recording channels are the device's active inputs packed together, so the index counts set bits
// and not device channels. With inputs 2 and 3 active, index 1 gives the name of input 3. Without
// a device, or past the last active input, the name is empty.
juce::String SweepTester::getActiveInputChannelName (int index) const
{
    auto* device = getCurrentDevice();
    if (device == nullptr || index < 0)
        return {};

    const auto active = device->getActiveInputChannels();
    const auto names = device->getInputChannelNames();

    for (int bit = active.findNextSetBit (0), n = 0; bit >= 0; bit = active.findNextSetBit (bit + 1), ++n)
        if (n == index)
            return names[bit];

    return {};
}

void SweepTester::logMessage (const juce::String& text)
{
    juce::Logger::writeToLog ("Vemlo Measurement: " + text);
}

// Draws one character per lag from values already normalised to a peak of 1. The range is clipped
// to the lags that exist, since a chart centred on a small latency starts below zero.
void SweepTester::appendCorrelationChart (const juce::String& text, const float* c, int numLags, int first, int count) const
{
    static const auto fullBlock = juce::String::charToString (static_cast<juce::juce_wchar> (0x2588));
    static const auto darkShade = juce::String::charToString (static_cast<juce::juce_wchar> (0x2593));
    static const auto middleDot = juce::String::charToString (static_cast<juce::juce_wchar> (0x00b7));

    juce::StringArray chars;
    const auto last = juce::jmin (numLags, first + juce::jmax (1, count));

    for (int j = juce::jmax (0, first); j < last; ++j)
    {
        const auto v = std::abs (c[j]);

        // Tested from the highest level down, so the first match decides. The full block marks the
        // peak itself, which correlate has divided by its own value.
        if (juce::approximatelyEqual (v, 1.0f))  chars.add (fullBlock);
        else if (v >= peakThreshold)             chars.add (darkShade);
        else if (v >= 0.8f)                      chars.add ("#");
        else if (v >= 0.6f)                      chars.add ("O");
        else if (v >= 0.45f)                     chars.add ("o");
        else if (v >= 0.3f)                      chars.add ("=");
        else if (v >= 0.15f)                     chars.add ("-");
        else if (v >= 0.05f)                     chars.add (middleDot);
        else                                     chars.add (" ");
    }

    logMessage (text + "| " + chars.joinIntoString ({}) + " |");
}

//==============================================================================
void SweepTester::computeCorrelation (const float* x, int recordingLength, int start, int numLags, float* out) const
{
    // Only the pattern is passed, without the silence around it in the test signal.
    Correlation::compute (testSignal.getReadPointer (0) + testPatternStart, testPatternLength,
                          x, recordingLength, start, numLags, out);
}

void SweepTester::computeCorrelations (const juce::AudioBuffer<float>& source, int start, int numLags)
{
    // Every channel at once, on worker threads; the log lines follow in channel order afterwards.
    const auto numChannels = source.getNumChannels();
    correlations.resize (static_cast<size_t> (numChannels));

    std::vector<const float*> inputs;
    std::vector<float*> outputs;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& out = correlations[static_cast<size_t> (ch)];
        // The outer vector already has its final size, so the pointers collected here stay valid
        // until the computation is done.
        out.assign (static_cast<size_t> (juce::jmax (0, numLags)), 0.0f);
        inputs.push_back (source.getReadPointer (ch));
        outputs.push_back (out.data());
    }

    Correlation::computeChannels (testSignal.getReadPointer (0) + testPatternStart, testPatternLength,
                                  inputs.data(), numChannels, source.getNumSamples(), start, numLags, outputs.data());
    correlationsPrecomputed = true;
}

// Normalised correlation over the pattern's length, from 0 to 1, whatever the gain or polarity.
// The pattern {1, -1} returned as {-0.5, 0.5} gives a cross sum of -1 and energies 2 and 0.5,
// hence 1 / sqrt (1) = 1. Samples beyond the recording are left out of all three sums, and a
// silent window gives 0.
float SweepTester::getPatternMatch (const float* x, int start, int lag) const
{
    const auto* pattern = testSignal.getReadPointer (0) + testPatternStart;
    double cross = 0.0, patternEnergy = 0.0, windowEnergy = 0.0;

    for (int k = 0; k < testPatternLength && start + lag + k < testLength; ++k)
    {
        const double p = pattern[k];
        const double v = x[start + lag + k];
        cross += p * v;
        patternEnergy += p * p;
        windowEnergy += v * v;
    }

    const auto denominator = std::sqrt (patternEnergy * windowEnergy);
    return denominator > 0.0 ? static_cast<float> (std::abs (cross) / denominator) : 0.0f;
}

// Tests whether the recording at this lag is the pattern sent through a single linear path. It
// fits a short response by least squares, then lets each pulse have its own gain and measures how
// much that changes. A window that does not fit in the recording, or holds nothing to fit, gives a
// default PathFit.
SweepTester::PathFit SweepTester::fitPath (const float* x, int start, int lag) const
{
    const auto* pattern = testSignal.getReadPointer (0) + testPatternStart;
    const auto origin = start + lag;

    if (origin < 0 || origin + testPatternLength > testLength)
        return {};

    const auto rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    // Taps ahead of the peak are limited by the samples that exist before it, those after it by
    // the samples left behind the pattern; both also have a fixed ceiling. The response may need
    // taps on both sides because the correlation peak need not be where the return begins.
    const auto before = juce::jmin (origin, maxPathResponseTapsBefore, juce::roundToInt (rate * pathResponseBeforeMs / 1000.0));
    const auto after = juce::jmin (maxPathResponseTapsAfter, juce::roundToInt (rate * pathResponseAfterMs / 1000.0),
                                   testLength - (origin + testPatternLength));
    const auto numTaps = before + 1 + after;

    // The window holds every shift of the pattern by a tap wholly.
    const auto first = origin - before;
    // A 100-sample pattern with 5 taps needs 104 samples: tap 0 covers 0 to 99 and tap 4 covers 4
    // to 103. Tap number before is the one exactly at the lag.
    const auto windowLength = testPatternLength + numTaps - 1;

    // The recording's own offset (a DC level on the line) is no part of the return.
    const auto noiseSamples = juce::jmax (1, testPatternStart - 1);
    auto offset = 0.0;
    for (int i = 0; i < noiseSamples; ++i)
        offset += x[i];
    offset /= noiseSamples;

    std::vector<double> window (static_cast<size_t> (windowLength));
    auto energy = 0.0;
    for (int n = 0; n < windowLength; ++n)
    {
        const auto v = x[first + n] - offset;
        window[static_cast<size_t> (n)] = v;
        energy += v * v;
    }

    // The line a pattern's length before the window, leaving a gap for ringing ahead of the peak.
    const auto quietEnd = first - juce::roundToInt (rate * quietBeforeGapMs / 1000.0);
    // Close to the start of the recording quietEnd can be zero or less; the sum then stays empty
    // and levelBefore becomes 0.
    const auto quietStart = juce::jmax (0, quietEnd - testPatternLength);
    auto energyBefore = 0.0;
    for (int i = quietStart; i < quietEnd; ++i)
        energyBefore += (x[i] - offset) * (x[i] - offset);

    // Least-squares response: its normal equations are the pattern's autocorrelation (a
    // symmetric Toeplitz matrix) and the pattern's correlation with the window at each tap.
    std::vector<double> autocorrelation (static_cast<size_t> (numTaps), 0.0);
    // Entry (i, j) of the matrix depends only on the distance between i and j, so one row
    // describes it all. That holds because every shifted pattern lies wholly in the window.
    // Distances of a pattern's length or more have no overlap and stay 0.
    for (int d = 0; d < numTaps && d < testPatternLength; ++d)
        for (int k = 0; k + d < testPatternLength; ++k)
            autocorrelation[static_cast<size_t> (d)] += static_cast<double> (pattern[k]) * pattern[k + d];

    std::vector<double> cross (static_cast<size_t> (numTaps), 0.0);
    for (int t = 0; t < numTaps; ++t)
        for (int k = 0; k < testPatternLength; ++k)
            cross[static_cast<size_t> (t)] += static_cast<double> (pattern[k]) * window[static_cast<size_t> (t + k)];

    // Written as negations so that a NaN in the recording leaves here too, along with a silent
    // window and an empty pattern, before anything is divided by these values.
    if (! (energy > 0.0) || ! (autocorrelation[0] > 0.0))
        return {};

    // A small ridge keeps the fit to what the pattern carries: the few frequencies it hardly
    // holds, hugely amplified, would otherwise fit anything.
    const auto ridge = pathFitRidge * autocorrelation[0];
    const auto response = solveToeplitz (autocorrelation, ridge, cross);

    // With (T + ridge I) h = c, the squared residual comes to energy - h.c - ridge * h.h, so this
    // sum is exactly the energy that the response accounts for, with no need to subtract the
    // prediction sample by sample.
    auto explained = 0.0;
    for (int t = 0; t < numTaps; ++t)
        explained += response[static_cast<size_t> (t)] * (cross[static_cast<size_t> (t)] + ridge * response[static_cast<size_t> (t)]);

    // Each pulse through that response, and the gains of all twelve fitted together: through
    // one path every pulse comes back with the gain 1, however the path shapes it.
    const auto numPulses = pulseBoundaries.size();
    std::vector<std::vector<double>> pulseReturns (numPulses, std::vector<double> (static_cast<size_t> (windowLength), 0.0));

    for (size_t i = 0; i < numPulses; ++i)
    {
        const auto from = pulseBoundaries[i];
        const auto to = i + 1 < numPulses ? pulseBoundaries[i + 1] : testPatternLength;
        auto& q = pulseReturns[i];

        // The index k + t ends at testPatternLength + numTaps - 2, the last sample of the window.
        for (int k = from; k < to; ++k)
            for (int t = 0; t < numTaps; ++t)
                q[static_cast<size_t> (k + t)] += response[static_cast<size_t> (t)] * pattern[k];
    }

    std::vector<double> gram (numPulses * numPulses, 0.0), projections (numPulses, 0.0);
    auto trace = 0.0;
    for (size_t i = 0; i < numPulses; ++i)
    {
        const auto& qi = pulseReturns[i];
        for (size_t n = 0; n < window.size(); ++n)
            projections[i] += qi[n] * window[n];

        // The matrix is symmetric, so half is computed and mirrored. Its diagonal holds the energy
        // of each pulse's own return and the trace their total.
        for (size_t j = 0; j <= i; ++j)
        {
            const auto& qj = pulseReturns[j];
            auto sum = 0.0;
            for (size_t n = 0; n < window.size(); ++n)
                sum += qi[n] * qj[n];
            gram[i * numPulses + j] = gram[j * numPulses + i] = sum;
        }
        trace += gram[i * numPulses + i];
    }

    if (! (trace > 0.0))
        return {};

    // A tiny addition to the diagonal keeps the system solvable when a pulse returns almost
    // nothing or two returns nearly coincide. It goes into a copy, since the plain matrix is still
    // needed for the residual and the weights.
    auto regularised = gram;
    for (size_t i = 0; i < numPulses; ++i)
        regularised[i * numPulses + i] += 1.0e-9 * trace;

    const auto gains = solvePositiveDefinite (std::move (regularised), projections);

    // The residual with every gain 1 (the response's own prediction) and with the fitted gains.
    auto sumOfProjections = 0.0, sumOfGram = 0.0, fittedProjection = 0.0;
    for (size_t i = 0; i < numPulses; ++i)
    {
        sumOfProjections += projections[i];
        fittedProjection += gains[i] * projections[i];
        for (size_t j = 0; j < numPulses; ++j)
            sumOfGram += gram[i * numPulses + j];
    }
    // Expands the square of window minus the sum of all pulse returns: the sum of every matrix
    // entry is the energy of that sum.
    const auto residualWithOnes = energy - 2.0 * sumOfProjections + sumOfGram;
    const auto residualWithGains = energy - fittedProjection;

    // The shortest pulses carry little energy and their gains stray even through a cable's
    // path; weighting each gain by its pulse's returned energy keeps them from deciding alone.
    auto weightedDeviation = 0.0;
    // With returned energies 9 and 1 and gains 1 and 2, the deviation is 1 * 1 / 10 = 0.1; the
    // other way round it would be 0.9.
    for (size_t i = 0; i < numPulses; ++i)
        weightedDeviation += gram[i * numPulses + i] * (gains[i] - 1.0) * (gains[i] - 1.0);

    PathFit fit;
    // Rounding can push the share slightly outside 0 to 1, hence the limits.
    fit.unexplained = static_cast<float> (juce::jlimit (0.0, 1.0, 1.0 - explained / energy));
    fit.pulseGainDispersion = static_cast<float> (weightedDeviation / trace);
    // The share of the window's energy that is explained only once the pulses may differ in gain;
    // a single linear path leaves little for it.
    fit.explainedByPulseGains = static_cast<float> (juce::jmax (0.0, (residualWithOnes - residualWithGains) / energy));
    // Compares mean power per sample, because the quiet stretch and the window differ in length.
    fit.levelBefore = quietEnd > quietStart
                    ? static_cast<float> ((energyBefore / (quietEnd - quietStart)) / (energy / windowLength))
                    : 0.0f;
    return fit;
}

bool SweepTester::isPatternReturned (const float* x, int start, int lag) const
{
    // A pattern cut off by the end of the recording cannot be told from a partial match.
    if (lag < 0 || start + lag + testPatternLength > testLength)
        return false;

    // Much cheaper than the fit, so it goes first and spares fitPath the lags that do not resemble
    // the pattern at all.
    if (getPatternMatch (x, start, lag) < minPatternMatch)
        return false;

    const auto fit = fitPath (x, start, lag);
    // All four must hold: the response explains the window, the pulses come back with like gains,
    // separate gains add little, and the line was quiet enough just before.
    return fit.unexplained <= maxUnexplainedReturn && fit.pulseGainDispersion <= maxPulseGainDispersion
        && fit.explainedByPulseGains <= maxExplainedByPulseGains && fit.levelBefore <= maxLevelBeforeReturn;
}

// Finds the lag with the largest absolute correlation, so an inverted return counts as well, and
// turns it into a latency. The returned peak is the raw one, which makes channels comparable; the
// stored correlation is divided by it.
SweepTester::CorrelationResult SweepTester::correlate (const float* x, int start, int end, int channel)
{
    const auto n = end - start;

    // analyseRecording computes every channel's correlation up front; on its own, correlate
    // computes just this one.
    std::vector<float> own;
    // The stored array is used only if its size matches the asked range; with another range or an
    // unknown channel the correlation is computed afresh.
    const auto precomputed = correlationsPrecomputed && channel >= 0
                          && static_cast<size_t> (channel) < correlations.size()
                          && correlations[static_cast<size_t> (channel)].size() == static_cast<size_t> (juce::jmax (0, n));
    if (! precomputed)
    {
        own.assign (static_cast<size_t> (juce::jmax (0, n)), 0.0f);
        computeCorrelation (x, end, start, n, own.data());
    }

    // A reference, so the normalisation below changes the member array. Running correlate again on
    // the same stored channel would find a peak of 1.
    auto& c = precomputed ? correlations[static_cast<size_t> (channel)] : own;

    // Lag 0 sets the level to beat but is never taken as the peak: if nothing exceeds it, m stays
    // -1 and no latency results.
    auto peak = n > 0 ? std::abs (c[0]) : 0.0f;
    auto m = -1;
    auto sum = 0.0f;

    for (int j = 0; j < n; ++j)
    {
        const auto v = std::abs (c[static_cast<size_t> (j)]);
        if (j > 0 && v > peak)
        {
            peak = v;
            m = j;
        }
        sum += c[static_cast<size_t> (j)];
    }

    const auto avg = n > 0 ? sum / static_cast<float> (n) : 0.0f;

    // A silent channel has a zero peak: there is nothing to normalise, and no lag is a peak.
    auto numPeaks = 0;
    if (peak > 0.0f)
    {
        for (auto& v : c)
        {
            v /= peak;
            // Counts lags and not separate humps: a peak whose two neighbours also exceed the
            // threshold counts as three.
            if (std::abs (v) > peakThreshold)
                ++numPeaks;
        }
    }

    const auto prefix = "Ch = " + juce::String (channel) + ", ";
    logMessage (prefix + "correlation avg = " + juce::String (avg, 5)
                + ", correlation peak = " + juce::String (peak, 5)
                + ", correlation peak index = " + juce::String (m)
                + ", number of peaks = " + juce::String (numPeaks)
                + ", test pattern start = " + juce::String (testPatternStart)
                + ", test pattern length = " + juce::String (testPatternLength));

    // Near the end of the window the pattern is cut off, and a peak found against a few
    // recorded samples is as likely a wrong lag as the right one.
    const auto recordedPatternSamples = juce::jmin (testPatternLength, testLength - (start + m));

    if (m > 1 && m < n && peak > minCorrelationPeak && recordedPatternSamples >= minRecordedPatternSamples)
    {
        // The search starts one sample before the pattern is played, so an undelayed return would
        // peak at lag 1. With testPatternStart at 6000 the search starts at 5999; a return at 6256
        // peaks at lag 257, which is a latency of 256.
        const auto latency = m - 1;
        logMessage (prefix + "measured Vemlo = " + juce::String (latency));
        appendCorrelationChart (prefix + "correlation chart: ", c.data(), n, latency - testPatternLength / 2, testPatternLength);
        return { latency, peak, numPeaks, m };
    }

    logMessage (prefix + "correlation failed - no Vemlo measurement");
    return {};
}

// Expects a full recording and a settled glitchDetected. Every channel gets a row, valid or not;
// single result mode then picks one of them, so the result is never empty.
std::vector<VemloResult> SweepTester::analyseRecording()
{
    // The override comes first and the stored setting second; without a settings file the mode is
    // single.
    const auto multiple = useResultModeOverride
                            ? multipleResultMode
                            : (applicationProperties.getUserSettings() != nullptr
                               && applicationProperties.getUserSettings()->getBoolValue ("EnableMultipleRowMode", false));

    // The device is asked once and its fields are copied to every channel's row.
    auto templateRow = createResultFromDevice();
    templateRow.xRunOccurred = glitchDetected;
    templateRow.extendedMode = extendedMode;

    const auto numChannels = juce::jmax (1, recording.getNumChannels());
    const auto reported = templateRow.deviceInputLatencySamples + templateRow.deviceOutputLatencySamples;
    // The extra sample gives the search a lag 0 before any possible return, which correlate uses
    // only as a reference.
    const auto start = testPatternStart - 1;
    const auto end = testLength;

    computeCorrelations (recording, start, end - start);

    std::vector<VemloResult> rows (static_cast<size_t> (numChannels), templateRow);
    std::vector<CorrelationResult> correlationResults (static_cast<size_t> (numChannels));

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& r = rows[static_cast<size_t> (ch)];
        const auto* x = recording.getReadPointer (ch);

        r.activeInput = getActiveInputChannelName (ch);

        // This stretch ends before the pattern is played, so it holds only what the input carries
        // by itself.
        const auto noiseSamples = testPatternStart - 1;
        const auto rms = calculateRms (x, noiseSamples);
        r.noiseFloorDb = rms > 0.0f ? 20.0f * std::log10 (rms) : silenceDb;
        r.returnLevelDb = measureReturnLevel (x, start, end);

        logMessage ("Auto-correlation detection method, reported Vemlo = " + juce::String (reported) + ", "
                    + "return level = " + juce::String (r.returnLevelDb, 1) + "dB, "
                    + "noise floor = " + juce::String (r.noiseFloorDb, 1) + "dB");

        const auto correlation = correlate (x, start, end, ch);
        correlationResults[static_cast<size_t> (ch)] = correlation;
        r.correlationFactor = correlation.peak;
        r.numCorrelationPeaks = correlation.numPeaks;

        // Flags a floor lower than the ideal for the bit depth; the negated form flags a NaN too.
        r.suspectNoiseFloor = ! (r.noiseFloorDb >= VemloResult::getIdealNoiseFloorDb (r.bitDepth));

        // Noise, clicks and tones can clear the level rules on their own; the recording must
        // also hold the whole pattern at the peak, which only a real return of it does.
        const auto patternReturned = correlation.latency > 0 && isPatternReturned (x, start, correlation.peakIndex);

        if (r.returnLevelDb > r.noiseFloorDb + minReturnAboveNoiseDb && correlation.latency > 0
            && ! glitchDetected && patternReturned)
        {
            r.latencySamples = correlation.latency;
            r.validMeasurement = true;
        }

        // Needs the latency and the peak count, so it comes after both have been set.
        r.suspectResult = isSuspectLatency (r);
    }

    // correlate has normalised the stored arrays in place, so they must not serve as raw
    // correlations again.
    correlationsPrecomputed = false;

    if (multiple)
    {
        logMessage ("Multiple result mode, reporting results for all active input channels");
        return rows;
    }

    auto best = -1;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto& cr = correlationResults[static_cast<size_t> (ch)];
        // Strictly greater, so the first of equal channels wins.
        if (cr.latency >= 0 && (best < 0 || cr.peak > correlationResults[static_cast<size_t> (best)].peak))
            best = ch;
    }

    // There is still one row to report, with the device details and levels of the first channel.
    if (best < 0)
    {
        logMessage ("Single result mode, but no valid correlation peaks found on any channel");
        rows[0].validMeasurement = false;
        return { rows[0] };
    }

    // The largest peak may be a noisy channel that failed the validity rules while a quieter
    // channel carries the real loop: report the valid one then.
    if (! rows[static_cast<size_t> (best)].validMeasurement)
    {
        auto bestValid = -1;
        for (int ch = 0; ch < numChannels; ++ch)
            if (rows[static_cast<size_t> (ch)].validMeasurement
                && (bestValid < 0 || correlationResults[static_cast<size_t> (ch)].peak > correlationResults[static_cast<size_t> (bestValid)].peak))
                bestValid = ch;

        if (bestValid >= 0)
            best = bestValid;
    }

    // Channels count from 1 in this line, but from 0 in the lines that correlate writes.
    logMessage ("Single result mode, reporting results from channel " + juce::String (best + 1)
                + " which had the best correlation factor of "
                + juce::String (correlationResults[static_cast<size_t> (best)].peak, 3));
    return { rows[static_cast<size_t> (best)] };
}

//==============================================================================
VemloResult SweepTester::createResultFromDevice()
{
    VemloResult r;
    auto* device = getCurrentDevice();
    // Callers get a default row, so they need not check for a device themselves.
    if (device == nullptr)
        return r;

    r.deviceTypeName = device->getTypeName();
    r.deviceName = device->getName();
    // Taken from the last device start and not asked again, so it is the rate the test buffers
    // were sized with.
    r.sampleRateHz = sampleRate;
    r.bufferSizeSamples = device->getCurrentBufferSizeSamples();
    r.deviceInputLatencySamples = device->getInputLatencyInSamples();
    r.deviceOutputLatencySamples = device->getOutputLatencyInSamples();

    if (r.deviceTypeName == "CoreAudio")
    {
        const auto read = [this] (const char* name, int& field)
        {
            // A property that is absent leaves the field at its default instead of turning it into
            // 0.
            if (deviceProperties.hasProperty (name))
                field = static_cast<int> (deviceProperties.getProperty (name));
        };

        read ("inputDeviceLatency", r.coreAudioDeviceInputLatency);
        read ("outputDeviceLatency", r.coreAudioDeviceOutputLatency);
        read ("inputSafetyOffset", r.coreAudioInputSafetyOffset);
        read ("outputSafetyOffset", r.coreAudioOutputSafetyOffset);
        read ("inputBufferFrameSize", r.coreAudioInputBufferFrameSize);
        read ("outputBufferFrameSize", r.coreAudioOutputBufferFrameSize);
        read ("inputStreamLatency", r.coreAudioInputStreamLatency);
        read ("outputStreamLatency", r.coreAudioOutputStreamLatency);
    }

    r.bitDepth = device->getCurrentBitDepth();
    r.dateTime = juce::Time::getCurrentTime();
    r.numInputs = numActiveInputs;
    r.numOutputs = numActiveOutputs;

    const auto outputs = device->getActiveOutputChannels();
    // Negative when no output is active; the name then stays empty.
    const auto firstOutput = outputs.findNextSetBit (0);
    if (firstOutput >= 0)
        r.firstActiveOutput = device->getOutputChannelNames()[firstOutput];

    // Binary with at least four digits and channel 0 on the right: inputs 0 and 1 give "0011".
    r.inputChannelMask = device->getActiveInputChannels().toString (2, 4);
    r.outputChannelMask = outputs.toString (2, 4);
    return r;
}

VemloResult SweepTester::createResultFromDeviceOrSnapshot()
{
    // A device that stopped since its last start may be gone: use what it was at that start.
    if (! deviceStoppedSinceStart.load (std::memory_order_acquire))
        return createResultFromDevice();

    VemloResult row;
    {
        const juce::SpinLock::ScopedLockType lock (snapshotLock);
        row = snapshotAtStart;
    }
    // The copy carries the time of the device's start; the row should show when the test ended.
    row.dateTime = juce::Time::getCurrentTime();
    return row;
}

VemloResult SweepTester::createStoppedDeviceRow()
{
    VemloResult row;

    // Never ask a device that may be gone.
    if (getCurrentDevice() != nullptr && ! deviceStoppedSinceStart.load (std::memory_order_acquire))
        row = createResultFromDevice();

    // Set after the row is filled, since the assignment above replaces the whole row. Without a
    // usable device this flag is all the row adds to the defaults.
    row.deviceStopped = true;
    return row;
}

void SweepTester::takeSnapshotAtStart (juce::AudioIODevice&)
{
    // Built before the lock is taken, so the lock covers only the move. It reads currentDevice and
    // the channel counts, which audioDeviceAboutToStart must have set by then.
    auto snapshot = createResultFromDevice();
    const juce::SpinLock::ScopedLockType lock (snapshotLock);
    snapshotAtStart = std::move (snapshot);
}

//==============================================================================
void SweepTester::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    currentDevice.store (device, std::memory_order_release);

    if (testActive.load (std::memory_order_acquire) && testRunning.load (std::memory_order_acquire))
    {
        // testActive stays set on purpose: that pair of flags tells the next timer tick that a
        // restart broke the test, and the tick then reports it.
        testRunning.store (false, std::memory_order_release);
        logMessage ("Vemlo: Audio Device about to start or restart during test");
    }
    else
    {
        juce::Logger::writeToLog ("Vemlo: Audio Device about to start or restart");
    }

    if (device == nullptr)
        return;

    sampleRate = device->getCurrentSampleRate();
    numActiveInputs = device->getActiveInputChannels().countNumberOfSetBits();
    numActiveOutputs = device->getActiveOutputChannels().countNumberOfSetBits();
    playPosition = 0;
    recordPosition.store (0, std::memory_order_release);

    peakMeter.prepare ({ sampleRate, static_cast<juce::uint32> (juce::jmax (0, device->getCurrentBufferSizeSamples())),
                         static_cast<juce::uint32> (numActiveInputs) });

    // Lifted only once a real device has started; from here on, rows may ask the device again
    // instead of the snapshot.
    deviceStoppedSinceStart.store (false, std::memory_order_release);
    takeSnapshotAtStart (*device);
}

// Returns false when another path has already ended the test, so that the caller logs the event as
// an ordinary one. Otherwise the row is flagged as stopped or as an error, never both.
bool SweepTester::endTestWithDeviceEvent (bool stopped, const juce::String& logLine)
{
    // The timer may have ended the test meanwhile; then this event came after it.
    if (! claimTestEnd())
        return false;

    testRunning.store (false, std::memory_order_release);
    logMessage (logLine);

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        // The device can still be asked here because audioDeviceStopped clears currentDevice only
        // after this call.
        auto row = createResultFromDevice();
        row.deviceStopped = stopped;
        row.deviceError = ! stopped;
        finishTest ({ row });
        return true;
    }

    // Reported on the device's own thread (JACK does this when its server goes away): the
    // device is being torn down, so use what it was at its start and let the message thread
    // send the message.
    VemloResult row;
    {
        const juce::SpinLock::ScopedLockType lock (snapshotLock);
        row = snapshotAtStart;
    }
    row.dateTime = juce::Time::getCurrentTime();
    row.deviceStopped = stopped;
    row.deviceError = ! stopped;

    {
        // The row must be complete before the update is triggered, as the message thread may read
        // it at once.
        const juce::SpinLock::ScopedLockType lock (pendingDeviceEvent.lock);
        pendingDeviceEvent.row = row;
    }
    pendingDeviceEvent.triggerAsyncUpdate();
    return true;
}

void SweepTester::PendingDeviceEvent::handleAsyncUpdate()
{
    // Copied out so that the lock is free again before finishTest calls the listeners.
    VemloResult pending;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        pending = row;
    }
    owner.finishTest ({ pending });
}

void SweepTester::audioDeviceStopped()
{
    // Only a test that is recording ends here. After a restart the test waits for the next
    // tick, which reports the restart; a stop meanwhile is an ordinary log line.
    if (! (testRunning.load (std::memory_order_acquire)
           && endTestWithDeviceEvent (true, "Vemlo: Audio Device stopped during test")))
        juce::Logger::writeToLog ("Vemlo: Audio Device stopped");

    // The framework may delete the device once it has stopped.
    deviceStoppedSinceStart.store (true, std::memory_order_release);
    // Comes last, because the row for a stopped test is read through this pointer above.
    currentDevice.store (nullptr, std::memory_order_release);
}

// Unlike a stop, an error leaves currentDevice and the snapshot flag alone, so the device can
// still be asked afterwards.
void SweepTester::audioDeviceError (const juce::String& errorMessage)
{
    if (! (testRunning.load (std::memory_order_acquire)
           && endTestWithDeviceEvent (false, "Vemlo: Audio Device error while running test: " + errorMessage)))
        juce::Logger::writeToLog ("Vemlo: Audio Device error: " + errorMessage);
}

void SweepTester::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* manager = dynamic_cast<juce::AudioDeviceManager*> (source);
    if (manager == nullptr)
        return;

    // The flag is set only once the box has been shown, so changing to a Windows type later still
    // brings the warning, and only the first time.
    if (! windowsAudioWarningShown)
    {
        if (auto* device = manager->getCurrentAudioDevice();
            device != nullptr && device->getTypeName().containsIgnoreCase ("Windows"))
        {
            showWarningBox (juce::MessageBoxOptions()
                                .withIconType (juce::MessageBoxIconType::WarningIcon)
                                .withTitle ("Vemlo Utility")
                                .withMessage ("You are unlikely to get consistent latency measurements with Windows Audio "
                                              "(especially if you use built-in speakers & microphones).\n\n"
                                              "We recommend using an ASIO driver instead.")
                                .withButton ("OK"));
            windowsAudioWarningShown = true;
        }
    }

    // The values belong to the device that was open before the change; kept, they would end up in
    // the rows of the next CoreAudio device.
    deviceProperties.clear();
}
