// The correlation of the test pattern with each recorded channel: the straightforward scalar loop
// beside the product's vectorised, multi-threaded one, on the same recordings.

#include "measurement/Correlation.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int testPatternLength = 200;

/** The recordings of one test, shaped as the engine analyses them. */
struct Workload
{
    // For 8 channels at 192 kHz extended, recordingLength is 960000 + 200 = 960200, start is
    // 240050 - 1 = 240049 and numLags is 720151. For 48 kHz normal the three are 24200, 6049 and
    // 18151.
    Workload (int numChannelsToUse, double sampleRate, bool extendedMode)
        : numChannels (numChannelsToUse),
          recordingLength ((int) (sampleRate * (extendedMode ? 5.0 : 0.5)) + testPatternLength),
          start (recordingLength / 4 - 1),
          numLags (recordingLength - start)
    {
        // Half-sine pulses of alternating sign, like the test signal; the numbers do not change the speed.
        for (int k = 0; k < testPatternLength; ++k)
            pattern.push_back ((float) std::sin (k * 3.14159265358979 / 8.0) * 0.7f);

        // The fixed seed repeats the same noise in each run, while the channels differ because
        // they draw from it in turn. Its deviation of 0.01 is small beside the embedded pulses,
        // which peak at 0.5 * 0.7 = 0.35.
        std::mt19937 random (42);
        std::normal_distribution<float> noise (0.0f, 0.01f);

        for (int c = 0; c < numChannels; ++c)
        {
            auto& recording = recordings.emplace_back ((size_t) recordingLength);

            for (auto& sample : recording)
                sample = noise (random);

            // Each channel gets its own delay, from 300 samples for the first to 419 for the
            // eighth, so that mixed-up channels would show in the results.
            const int delay = 300 + 17 * c;

            for (int k = 0; k < testPatternLength; ++k)
                recording[(size_t) (start + 1 + delay + k)] += 0.5f * pattern[(size_t) k];

            outs.emplace_back ((size_t) numLags);
            // These pointers survive later growth of the outer vectors, since moving an inner
            // vector keeps its buffer. They would not survive resizing a recording or output, and
            // a copied Workload would still point into the original, so it is passed by reference.
            channelPointers.push_back (recording.data());
            outPointers.push_back (outs.back().data());
        }
    }

    // All three run methods write to the same outs, so each run replaces the results of the one
    // before.
    void runReference()
    {
        for (int c = 0; c < numChannels; ++c)
            Correlation::computeReference (pattern.data(), testPatternLength, channelPointers[(size_t) c],
                                           recordingLength, start, numLags, outPointers[(size_t) c]);
    }

    void runSingleThread()
    {
        for (int c = 0; c < numChannels; ++c)
            Correlation::compute (pattern.data(), testPatternLength, channelPointers[(size_t) c], recordingLength,
                                  start, numLags, outPointers[(size_t) c]);
    }

    // Returns the thread count from computeChannels, which the benchmark then publishes as a
    // counter.
    int runProduct (int maxThreads)
    {
        return Correlation::computeChannels (pattern.data(), testPatternLength, channelPointers.data(), numChannels,
                                             recordingLength, start, numLags, outPointers.data(), maxThreads);
    }

    // The product's values must be those of the reference, bit for bit.
    bool productMatchesReference (int maxThreads)
    {
        // The reference has to run first and be copied, because the runs below overwrite outs.
        runReference();
        const auto expected = outs;

        auto sameAsExpected = [&]
        {
            // Comparing bytes is stricter than ==: 0.0 and -0.0 count as different.
            for (size_t c = 0; c < outs.size(); ++c)
                if (std::memcmp (outs[c].data(), expected[c].data(), outs[c].size() * sizeof (float)) != 0)
                    return false;

            return true;
        };

        // Without this, values left from the previous run would pass the comparison even if a
        // routine skipped some lags.
        auto clearOutputs = [&]
        {
            for (auto& out : outs)
                std::fill (out.begin(), out.end(), -1.0f);
        };

        clearOutputs();
        runSingleThread();
        const bool singleThreadSame = sameAsExpected();

        clearOutputs();
        runProduct (maxThreads);
        return singleThreadSame && sameAsExpected();
    }

    // Members are initialised in this order, and start needs recordingLength while numLags needs
    // both, so the order must stay.
    const int numChannels, recordingLength, start, numLags;
    std::vector<float> pattern;
    std::vector<std::vector<float>> recordings, outs;
    std::vector<const float*> channelPointers;
    std::vector<float*> outPointers;
};

// Built on the first call and then shared by the benchmarks and the final check. Recordings and
// outputs together take about 54 MB.
Workload& extended192kEightChannels()
{
    static Workload workload (8, 192000.0, true);
    return workload;
}

// One channel with 18151 lags is about 1/317 of the large workload, hence the microsecond unit in
// its benchmarks.
Workload& normal48kOneChannel()
{
    static Workload workload (1, 48000.0, false);
    return workload;
}

// The multiply-adds are nominal, with the full pattern at each lag: 8 * 720151 * 200 = 1152241600
// per iteration for the large workload. The flag turns that into a rate per second. The plain
// "threads" value is read back by ReportRuns.
void setCounters (benchmark::State& state, const Workload& workload, int threads)
{
    state.counters["threads"] = threads;
    state.counters["multiplyAdds"] = benchmark::Counter ((double) workload.numChannels * workload.numLags
                                                             * testPatternLength,
                                                         benchmark::Counter::kIsIterationInvariantRate);
}

void reference (benchmark::State& state, Workload& workload)
{
    for (auto _ : state)
    {
        workload.runReference();
        // Makes the compiler treat the outputs as read, so that it cannot drop the work being
        // timed.
        benchmark::ClobberMemory();
    }

    setCounters (state, workload, 1);
}

void singleThread (benchmark::State& state, Workload& workload)
{
    for (auto _ : state)
    {
        workload.runSingleThread();
        benchmark::ClobberMemory();
    }

    setCounters (state, workload, 1);
}

void product (benchmark::State& state, Workload& workload, int maxThreads)
{
    // Holds the count from the latest iteration.
    int threads = 1;

    for (auto _ : state)
    {
        threads = workload.runProduct (maxThreads);
        benchmark::ClobberMemory();
    }

    setCounters (state, workload, threads);
}

/** Prints as usual and keeps each benchmark's wall time per iteration and thread count for the summary. */
class RecordingReporter final : public benchmark::ConsoleReporter
{
public:
    // The time is the fastest one seen, while the thread count comes from the latest run that
    // reported it.
    struct Figure
    {
        double seconds = 0.0;
        int threads = 1;
    };

    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);

        for (const auto& run : runs)
        {
            // Aggregates such as the standard deviation also arrive here when there are
            // repetitions, and a small one would pass for a very fast run.
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;

            // UseRealTime() appends "/real_time" to the registered name.
            auto name = run.benchmark_name();
            // Stripping it turns "Normal48k1Channel/OneThread/real_time" back into the name that
            // printRatio looks up.
            const std::string suffix = "/real_time";

            if (name.size() > suffix.size() && name.compare (name.size() - suffix.size(), suffix.size(), suffix) == 0)
                name.resize (name.size() - suffix.size());

            // With --benchmark_repetitions the fastest repetition counts: the one least disturbed.
            const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier (run.time_unit);
            // A new entry starts at 0 seconds, which no real time could beat, so isNew lets the
            // first run in.
            const auto [entry, isNew] = figures.try_emplace (name);
            auto& figure = entry->second;

            if (isNew || seconds < figure.seconds)
                figure.seconds = seconds;

            if (const auto threads = run.counters.find ("threads"); threads != run.counters.end())
                figure.threads = (int) threads->second.value;
        }
    }

    std::map<std::string, Figure> figures;
};

// Divides baseline time by product time, so 12 ms against 1.5 ms gives 8.0x. A missed target is
// only printed and does not change the exit code.
void printRatio (const RecordingReporter& reporter, const char* what, const std::string& baselineName,
                 const std::string& productName, double target)
{
    const auto baseline = reporter.figures.find (baselineName);
    const auto candidate = reporter.figures.find (productName);

    // A benchmark excluded by a filter has no entry, and its line is then left out.
    if (baseline == reporter.figures.end() || candidate == reporter.figures.end() || candidate->second.seconds <= 0.0)
        return;

    const double ratio = baseline->second.seconds / candidate->second.seconds;
    std::printf ("%-44s %9.3f ms -> %8.3f ms on %2d thread(s): %7.1fx faster (target %.0fx) %s\n", what,
                 baseline->second.seconds * 1.0e3, candidate->second.seconds * 1.0e3, candidate->second.threads,
                 ratio, target, ratio >= target ? "ok" : "MISSED");
}
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    // Builds both workloads before any timing starts.
    auto& big = extended192kEightChannels();
    auto& small = normal48kOneChannel();

    // std::ref hands over the shared workload, as extra arguments are otherwise stored as copies.
    // Wall time is used because the default CPU time covers the main thread only and would miss
    // work done on others. The names must match those given to printRatio below.
    benchmark::RegisterBenchmark ("Extended192k8Channels/Reference", reference, std::ref (big))
        ->Unit (benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark ("Extended192k8Channels/OneThread", singleThread, std::ref (big))
        ->Unit (benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark ("Extended192k8Channels/ProductMax4Threads", product, std::ref (big), 4)
        ->Unit (benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark ("Extended192k8Channels/Product", product, std::ref (big), 0)
        ->Unit (benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark ("Normal48k1Channel/Reference", reference, std::ref (small))
        ->Unit (benchmark::kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark ("Normal48k1Channel/OneThread", singleThread, std::ref (small))
        ->Unit (benchmark::kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark ("Normal48k1Channel/Product", product, std::ref (small), 0)
        ->Unit (benchmark::kMicrosecond)->UseRealTime();

    RecordingReporter reporter;
    // Returns when all selected benchmarks have finished, so the figures are complete for the
    // summary.
    benchmark::RunSpecifiedBenchmarks (&reporter);

    std::printf ("\nCorrelation, straightforward loop -> product (%u hardware threads):\n",
                 std::thread::hardware_concurrency());
    printRatio (reporter, "8 channels, 192 kHz extended, one thread", "Extended192k8Channels/Reference",
                "Extended192k8Channels/OneThread", 6.0);
    printRatio (reporter, "8 channels, 192 kHz extended, up to 4 threads", "Extended192k8Channels/Reference",
                "Extended192k8Channels/ProductMax4Threads", 20.0);
    printRatio (reporter, "8 channels, 192 kHz extended", "Extended192k8Channels/Reference",
                "Extended192k8Channels/Product", 20.0);
    printRatio (reporter, "1 channel, 48 kHz, one thread", "Normal48k1Channel/Reference",
                "Normal48k1Channel/OneThread", 6.0);
    printRatio (reporter, "1 channel, 48 kHz", "Normal48k1Channel/Reference", "Normal48k1Channel/Product", 6.0);

    // Runs after the timing and whatever the filter selected. The first mismatch ends the check.
    const bool identical = big.productMatchesReference (0) && big.productMatchesReference (4)
                           && small.productMatchesReference (0);
    std::printf ("Product's correlation bit-identical to the straightforward loop: %s\n", identical ? "yes" : "NO");

    benchmark::Shutdown();
    // Only the bit-for-bit comparison decides success here, since speed depends on the machine.
    return identical ? 0 : 1;
}
