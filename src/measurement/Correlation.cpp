#include "measurement/Correlation.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#if defined(__SSE__)
 #include <xmmintrin.h>
#endif

#if defined(__x86_64__) || defined(__i386__)
 #define VEMLO_CORRELATION_X86 1
#else
 #define VEMLO_CORRELATION_X86 0
#endif

namespace
{
// Lane layout: lane l of a block holds the sum of lag j0 + l. For each k every lane adds its own
// product pattern[k] * x[j0 + l + k] to its own accumulator, so each lag still sums its terms one
// at a time in increasing k, exactly like the scalar loop; only different lags run side by side.
// Nothing is ever added across lanes, and the build never fuses the multiply with the add.
using Float4 = float __attribute__ ((vector_size (16)));
using Int4 = int __attribute__ ((vector_size (16)));
using Float8 = float __attribute__ ((vector_size (32)));
using Int8 = int __attribute__ ((vector_size (32)));

// Enough independent add chains per block to hide the latency of a vector add.
constexpr int vectorsPerBlock = 8;

// Copy of the end of the recording, zero-padded, for the lags too close to the end for full blocks.
constexpr int scratchLength = 4096;

template <typename Vec>
constexpr int lanesOf = int (sizeof (Vec) / sizeof (float));

/** One block of lags whose whole window lies in the recording: out[l] for l < lanes * vectorsPerBlock. */
template <typename Vec>
__attribute__ ((always_inline)) inline void correlateFullBlock (const float* pattern, int patternLength,
                                                                 const float* x, float* out) noexcept
{
    constexpr int lanes = lanesOf<Vec>;
    Vec sums[vectorsPerBlock] = {};

    for (int k = 0; k < patternLength; ++k)
    {
        const float p = pattern[k];

        #pragma GCC unroll 8
        for (int v = 0; v < vectorsPerBlock; ++v)
        {
            Vec xs;
            std::memcpy (&xs, x + k + v * lanes, sizeof (xs));
            sums[v] += p * xs;
        }
    }

    std::memcpy (out, sums, sizeof (sums));
}

/** One block of lags near the end: lane i sums only the k < available - i, where available is the
    number of values of x that belong to the recording (x itself is readable further, zero-padded). */
template <typename Vec, typename IntVec>
__attribute__ ((always_inline)) inline void correlateTruncatedBlock (const float* pattern, int patternLength,
                                                                      const float* x, int available,
                                                                      float* out) noexcept
{
    constexpr int lanes = lanesOf<Vec>;
    int limits[lanes * vectorsPerBlock];

    for (int i = 0; i < lanes * vectorsPerBlock; ++i)
        limits[i] = available - i;

    IntVec termLimits[vectorsPerBlock];
    std::memcpy (termLimits, limits, sizeof (termLimits));
    Vec sums[vectorsPerBlock] = {};

    const int numTerms = std::min (patternLength, available);

    for (int k = 0; k < numTerms; ++k)
    {
        const float p = pattern[k];

        #pragma GCC unroll 8
        for (int v = 0; v < vectorsPerBlock; ++v)
        {
            Vec xs;
            std::memcpy (&xs, x + k + v * lanes, sizeof (xs));
            // A lane past its last recorded sample keeps its sum untouched, not even adding zero.
            sums[v] = termLimits[v] > k ? sums[v] + p * xs : sums[v];
        }
    }

    std::memcpy (out, sums, sizeof (sums));
}

template <typename Vec, typename IntVec>
__attribute__ ((always_inline)) inline void computeWith (const float* pattern, int patternLength, const float* x,
                                                          int recordingLength, int start, int numLags,
                                                          float* out) noexcept
{
    constexpr int blockLags = lanesOf<Vec> * vectorsPerBlock;

    // Lags that start at or past the end of the recording have nothing to sum.
    const int lagsInRecording = std::clamp (recordingLength - start, 0, numLags);
    std::fill (out + lagsInRecording, out + numLags, 0.0f);

    // Lags whose whole window lies in the recording, in full blocks straight from the recording.
    const int wholeWindowLags = std::clamp (recordingLength - start - patternLength + 1, 0, lagsInRecording);
    const int fullBlocksEnd = wholeWindowLags - wholeWindowLags % blockLags;

    for (int j = 0; j < fullBlocksEnd; j += blockLags)
        correlateFullBlock<Vec> (pattern, patternLength, x + start + j, out + j);

    const int remainingLags = lagsInRecording - fullBlocksEnd;

    if (remainingLags == 0)
        return;

    // The rest from a zero-padded copy, so that whole vectors can be read past the last sample.
    const int numBlocks = (remainingLags + blockLags - 1) / blockLags;
    const int scratchNeeded = numBlocks * blockLags + patternLength;

    if (scratchNeeded > scratchLength)
    {
        Correlation::computeReference (pattern, patternLength, x, recordingLength, start + fullBlocksEnd,
                                       remainingLags, out + fullBlocksEnd);
        return;
    }

    alignas (64) float scratch[scratchLength];
    const float* const copyStart = x + start + fullBlocksEnd;
    const int available = recordingLength - start - fullBlocksEnd;
    const int numCopied = std::min (available, scratchNeeded);
    std::copy (copyStart, copyStart + numCopied, scratch);
    std::fill (scratch + numCopied, scratch + scratchNeeded, 0.0f);

    for (int b = 0; b < numBlocks; ++b)
    {
        alignas (64) float blockOut[blockLags];
        correlateTruncatedBlock<Vec, IntVec> (pattern, patternLength, scratch + b * blockLags,
                                              available - b * blockLags, blockOut);

        const int numOut = std::min (blockLags, remainingLags - b * blockLags);
        std::copy (blockOut, blockOut + numOut, out + fullBlocksEnd + b * blockLags);
    }
}

#if VEMLO_CORRELATION_X86
// Only ever called after checking that the processor and the system support AVX.
__attribute__ ((target ("avx"))) void computeAvx (const float* pattern, int patternLength, const float* x,
                                                 int recordingLength, int start, int numLags, float* out) noexcept
{
    computeWith<Float8, Int8> (pattern, patternLength, x, recordingLength, start, numLags, out);
}
#endif

// Each thread gets at least this much work (about 0.2 ms on one core): starting a thread costs
// tens of microseconds, so smaller shares make the whole slower, not faster.
constexpr long long minMultiplyAddsPerThread = 6'000'000;

// Several lag ranges per thread, so that threads finishing early take over the rest.
constexpr int tasksPerThread = 4;

// Lag ranges are whole numbers of the widest block, so only the last range of a channel has a tail.
constexpr int lagRangeGranularity = 64;
} // namespace

namespace Correlation
{
void computeReference (const float* pattern, int patternLength, const float* x, int recordingLength, int start,
                       int numLags, float* out) noexcept
{
    for (int j = 0; j < numLags; ++j)
    {
        const int numTerms = std::clamp (recordingLength - start - j, 0, patternLength);
        const float* const window = x + start + j;
        float sum = 0.0f;

        for (int k = 0; k < numTerms; ++k)
            sum += pattern[k] * window[k];

        out[j] = sum;
    }
}

void computeBaseline (const float* pattern, int patternLength, const float* x, int recordingLength, int start,
                      int numLags, float* out) noexcept
{
    if (numLags > 0)
        computeWith<Float4, Int4> (pattern, patternLength, x, recordingLength, start, numLags, out);
}

void compute (const float* pattern, int patternLength, const float* x, int recordingLength, int start,
              int numLags, float* out) noexcept
{
    if (numLags <= 0)
        return;

   #if VEMLO_CORRELATION_X86
    static const bool hasAvx = __builtin_cpu_supports ("avx");

    if (hasAvx)
    {
        computeAvx (pattern, patternLength, x, recordingLength, start, numLags, out);
        return;
    }
   #endif

    computeBaseline (pattern, patternLength, x, recordingLength, start, numLags, out);
}

int computeChannels (const float* pattern, int patternLength, const float* const* channels, int numChannels,
                     int recordingLength, int start, int numLags, float* const* outs, int maxThreads)
{
    if (numChannels <= 0 || numLags <= 0)
        return 1;

    const long long work = (long long) numChannels * numLags * std::max (1, patternLength);
    const int usefulThreads = (int) std::clamp (work / minMultiplyAddsPerThread, 1LL, 1LL << 20);
    const int availableThreads = maxThreads > 0 ? maxThreads
                                                : std::max (1, (int) std::thread::hardware_concurrency());
    const int numThreads = std::min (availableThreads, usefulThreads);

    if (numThreads == 1)
    {
        for (int c = 0; c < numChannels; ++c)
            compute (pattern, patternLength, channels[c], recordingLength, start, numLags, outs[c]);

        return 1;
    }

    // Each channel is cut into lag ranges; every lag is computed on its own, so any cut gives the
    // same values as one call per channel.
    const int rangesPerChannel = std::max (1, (numThreads * tasksPerThread + numChannels - 1) / numChannels);
    int lagsPerRange = (numLags + rangesPerChannel - 1) / rangesPerChannel;
    lagsPerRange = (lagsPerRange + lagRangeGranularity - 1) / lagRangeGranularity * lagRangeGranularity;
    const int numRanges = (numLags + lagsPerRange - 1) / lagsPerRange;
    const int numTasks = numChannels * numRanges;

    std::atomic<int> nextTask { 0 };

   #if defined(__SSE__)
    // Workers round and flush denormals exactly as the calling thread does.
    const unsigned int callerControlStatus = _mm_getcsr();
   #endif

    auto runTasks = [&]
    {
       #if defined(__SSE__)
        _mm_setcsr (callerControlStatus);
       #endif

        for (int task = nextTask.fetch_add (1); task < numTasks; task = nextTask.fetch_add (1))
        {
            const int channel = task / numRanges;
            const int firstLag = (task % numRanges) * lagsPerRange;
            const int count = std::min (lagsPerRange, numLags - firstLag);
            compute (pattern, patternLength, channels[channel], recordingLength, start + firstLag, count,
                     outs[channel] + firstLag);
        }
    };

    std::vector<std::thread> workers;

    try
    {
        workers.reserve ((size_t) numThreads - 1);

        while ((int) workers.size() < numThreads - 1)
            workers.emplace_back (runTasks);
    }
    catch (...)
    {
        // No more threads to be had: the ones running and this one share the work.
    }

    runTasks();

    for (auto& worker : workers)
        worker.join();

    return (int) workers.size() + 1;
}
} // namespace Correlation
