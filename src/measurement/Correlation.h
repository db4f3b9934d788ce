#pragma once

/** The time-domain cross-correlation of the test pattern with a recorded channel.

    out[j] = the sum over k = 0 .. patternLength - 1, taking only the k with
    start + j + k < recordingLength, of pattern[k] * x[start + j + k], accumulated in single
    precision in increasing k, for j = 0 .. numLags - 1. Lags whose window runs past the end of
    the recording sum fewer terms; a lag that starts at or past the end is 0.

    Every function here gives bit-identical values: the fast ones keep the per-lag summation order
    of the straightforward loop (and the build keeps multiplies and adds unfused), so anything
    derived from the result (peak lag, peak count, average) is the same whichever is used.

    Preconditions: start >= 0, patternLength >= 0; pattern holds patternLength values, x holds
    recordingLength values and out holds numLags values. numLags <= 0 writes nothing.
*/
namespace Correlation
{
    /** The straightforward scalar loop: the reference the others must equal. */
    void computeReference (const float* pattern, int patternLength, const float* x, int recordingLength,
                           int start, int numLags, float* out) noexcept;

    /** The same values as computeReference, vectorised across lags on the calling thread. */
    void compute (const float* pattern, int patternLength, const float* x, int recordingLength,
                  int start, int numLags, float* out) noexcept;

    /** compute() with the instructions every x86-64 processor has (SSE2), or plain vector code on
        other processors: what compute() runs where AVX is missing. Public so that the tests check
        this path on every machine. */
    void computeBaseline (const float* pattern, int patternLength, const float* x, int recordingLength,
                          int start, int numLags, float* out) noexcept;

    /** compute() for several channels of the same length, the work spread over worker threads
        while the calling thread takes its own share and waits for the rest. outs[c] receives the
        numLags values of channels[c].

        maxThreads <= 0 means as many as are useful on this machine; fewer are used when the work
        is too small to pay for a thread. Returns the number of threads used, the caller included.
    */
    int computeChannels (const float* pattern, int patternLength, const float* const* channels, int numChannels,
                         int recordingLength, int start, int numLags, float* const* outs, int maxThreads = 0);
}
