/*
 * Provides fixtures and helpers for tests that store results and read them back. makeResult builds
 * a predictable record from a number, and expectSameResult compares two records field by field, so
 * a round trip needs just these two. The scoped types change state of the whole process
 * (environment, file size limit, logger) in the constructor and put it back in the destructor, so
 * they should be nested and not overlap. The process helpers let an external script check written
 * files, with toHex as a way to pass it text.
 */
#pragma once

// Helpers shared by the tests of the column table, the renderings, the archive and the store.

#include "measurement/VemloResult.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>
#include <optional>

namespace results_test
{
/** A fresh folder under the system's temporary folder, deleted with everything in it. */
struct TemporaryFolder
{
    // The process id and a random number keep test processes running side by side apart, and
    // getNonexistentChildFile avoids a name already taken.
    TemporaryFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("vemlo-results-test-" + juce::String (static_cast<int> (::getpid())) + "-"
                                                    + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()),
                                                {}, false))
    {
        folder.createDirectory();
    }

    // Anything that still uses a file in the folder must be destroyed earlier, so declare this
    // object before its users.
    ~TemporaryFolder() { folder.deleteRecursively(); }

    juce::File getChildFile (const juce::String& name) const { return folder.getChildFile (name); }

    const juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (TemporaryFolder)
};

/** Sets an environment variable for the lifetime of the object (TZ changes are applied at once). */
struct ScopedEnvironment
{
    ScopedEnvironment (const char* variableName, const juce::String& value)
        : name (variableName)
    {
        // Copied before setenv runs, because the pointer from getenv may no longer be valid once
        // the variable changes.
        if (const char* old = std::getenv (name))
            previous = std::string (old);

        ::setenv (name, value.toRawUTF8(), 1);
        applied();
    }

    ~ScopedEnvironment()
    {
        // An empty optional means that the variable did not exist, which differs from one set to
        // an empty text; the first is removed again, the second restored as empty.
        if (previous.has_value())
            ::setenv (name, previous->c_str(), 1);
        else
            ::unsetenv (name);

        applied();
    }

    void applied() const
    {
        // The C library keeps its own time zone data, and tzset makes it read TZ again. Other
        // variables need no such step.
        if (std::strcmp (name, "TZ") == 0)
            tzset();
    }

    // Only the pointer is kept, so the name must outlive the object; a string literal does.
    const char* name;
    std::optional<std::string> previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedEnvironment)
};

/** Writes beyond this many bytes fail for the whole process while it lives (root too). */
struct ScopedFileSizeLimit
{
    explicit ScopedFileSizeLimit (rlim_t bytes)
    {
        getrlimit (RLIMIT_FSIZE, &previous);
        // Must come before the limit is lowered: by default SIGXFSZ ends the process, whereas with
        // the signal ignored the write just returns an error.
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit limit = previous;
        // Lowers the soft limit only. The hard limit stays, so the destructor can raise the soft
        // one again without special rights.
        limit.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &limit);
    }

    ~ScopedFileSizeLimit()
    {
        // The reverse of the constructor's order: the limit is lifted while the signal is still
        // ignored.
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
};

/** Collects what is logged while it lives. */
struct CapturingLogger final : juce::Logger
{
    // Remembers the logger in place, which may be null, so that the destructor can put it back.
    // JUCE does not own the current logger, so neither is deleted here.
    CapturingLogger() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~CapturingLogger() override { juce::Logger::setCurrentLogger (previous); }

    void logMessage (const juce::String& message) override { messages.add (message); }

    juce::Logger* previous;
    juce::StringArray messages;
};

/** A result with a different value in every field, derived from seed. */
inline VemloResult makeResult (int seed)
{
    VemloResult r;
    // A step of 61001 ms is 1 minute, 1 second and 1 millisecond, so neighbouring seeds differ in
    // each of these parts, and a higher seed is always later.
    r.dateTime = juce::Time (1741944413589LL + seed * 61001LL);
    r.deviceTypeName = "ASIO " + juce::String (seed);
    // Fields with a remainder repeat: seeds 1 and 8 share a device name. To tell results apart,
    // use the time or the notes.
    r.deviceName = "Interface " + juce::String (seed % 7);
    r.measurementType = seed % 4;
    r.sampleRateHz = seed % 2 == 0 ? 48000.0 : 44100.0;
    // Gives 64, 128, 256 or 512; seed 5 gives 64 << 1 = 128. Seeds must not be negative, as the
    // shift count would be too.
    r.bufferSizeSamples = 64 << (seed % 4);
    r.deviceInputLatencySamples = 100 + seed;
    r.deviceOutputLatencySamples = 200 + seed;
    r.coreAudioDeviceInputLatency = 1 + seed;
    r.coreAudioDeviceOutputLatency = 2 + seed;
    r.coreAudioInputSafetyOffset = 3 + seed;
    r.coreAudioOutputSafetyOffset = 4 + seed;
    r.coreAudioInputBufferFrameSize = 5 + seed;
    r.coreAudioOutputBufferFrameSize = 6 + seed;
    r.coreAudioInputStreamLatency = 7 + seed;
    r.coreAudioOutputStreamLatency = 8 + seed;
    r.latencySamples = 480 + seed;
    r.returnLevelDb = -47.3f + 0.01f * static_cast<float> (seed);
    r.noiseFloorDb = -131.7f - 0.01f * static_cast<float> (seed);
    r.correlationFactor = 123.456f + static_cast<float> (seed);
    r.numCorrelationPeaks = 1 + seed % 3;
    // The flags use different divisors, so they do not switch together. Seed 5, for example, is
    // not valid and has suspectResult set, while seed 10 is not valid without it.
    r.validMeasurement = seed % 5 != 0;
    r.deviceRestarted = seed % 6 == 1;
    r.deviceStopped = seed % 7 == 2;
    r.deviceError = seed % 8 == 3;
    r.numInputs = 1 + seed % 8;
    r.numOutputs = 2 + seed % 8;
    r.activeInput = "In " + juce::String (seed % 8 + 1);
    r.firstActiveOutput = "Out " + juce::String (seed % 8 + 1);
    r.inputChannelMask = "0101";
    r.outputChannelMask = "0011";
    r.bitDepth = seed % 2 == 0 ? 24 : 16;
    r.xRunOccurred = seed % 9 == 4;
    r.suspectResult = seed % 10 == 5;
    r.suspectNoiseFloor = seed % 11 == 6;
    r.extendedMode = seed % 3 == 0;
    r.notes = "note " + juce::String (seed);
    return r;
}

/** Same bits for floats, or both NaN. */
inline bool sameFloat (double a, double b)
{
    // NaN is not equal even to itself, so without this branch a NaN that was stored correctly
    // would count as a difference.
    if (std::isnan (a) || std::isnan (b))
        return std::isnan (a) && std::isnan (b);

    // 0.0 and -0.0 compare as equal, so the sign is checked separately to catch a lost minus.
    return a == b && std::signbit (a) == std::signbit (b);
}

// Uses EXPECT rather than ASSERT, so one run reports all differing fields. A field added to
// VemloResult needs a line here and a value in makeResult, or its loss goes unnoticed.
inline void expectSameResult (const VemloResult& a, const VemloResult& b)
{
    EXPECT_EQ (a.dateTime.toMilliseconds(), b.dateTime.toMilliseconds());
    EXPECT_EQ (a.deviceTypeName, b.deviceTypeName);
    EXPECT_EQ (a.deviceName, b.deviceName);
    EXPECT_EQ (a.measurementType, b.measurementType);
    EXPECT_TRUE (sameFloat (a.sampleRateHz, b.sampleRateHz)) << a.sampleRateHz << " vs " << b.sampleRateHz;
    EXPECT_EQ (a.bufferSizeSamples, b.bufferSizeSamples);
    EXPECT_EQ (a.deviceInputLatencySamples, b.deviceInputLatencySamples);
    EXPECT_EQ (a.deviceOutputLatencySamples, b.deviceOutputLatencySamples);
    EXPECT_EQ (a.coreAudioDeviceInputLatency, b.coreAudioDeviceInputLatency);
    EXPECT_EQ (a.coreAudioDeviceOutputLatency, b.coreAudioDeviceOutputLatency);
    EXPECT_EQ (a.coreAudioInputSafetyOffset, b.coreAudioInputSafetyOffset);
    EXPECT_EQ (a.coreAudioOutputSafetyOffset, b.coreAudioOutputSafetyOffset);
    EXPECT_EQ (a.coreAudioInputBufferFrameSize, b.coreAudioInputBufferFrameSize);
    EXPECT_EQ (a.coreAudioOutputBufferFrameSize, b.coreAudioOutputBufferFrameSize);
    EXPECT_EQ (a.coreAudioInputStreamLatency, b.coreAudioInputStreamLatency);
    EXPECT_EQ (a.coreAudioOutputStreamLatency, b.coreAudioOutputStreamLatency);
    EXPECT_EQ (a.latencySamples, b.latencySamples);
    EXPECT_TRUE (sameFloat (a.returnLevelDb, b.returnLevelDb)) << a.returnLevelDb << " vs " << b.returnLevelDb;
    EXPECT_TRUE (sameFloat (a.noiseFloorDb, b.noiseFloorDb)) << a.noiseFloorDb << " vs " << b.noiseFloorDb;
    EXPECT_TRUE (sameFloat (a.correlationFactor, b.correlationFactor)) << a.correlationFactor << " vs " << b.correlationFactor;
    EXPECT_EQ (a.numCorrelationPeaks, b.numCorrelationPeaks);
    EXPECT_EQ (a.validMeasurement, b.validMeasurement);
    EXPECT_EQ (a.deviceRestarted, b.deviceRestarted);
    EXPECT_EQ (a.deviceStopped, b.deviceStopped);
    EXPECT_EQ (a.deviceError, b.deviceError);
    EXPECT_EQ (a.numInputs, b.numInputs);
    EXPECT_EQ (a.numOutputs, b.numOutputs);
    EXPECT_EQ (a.activeInput, b.activeInput);
    EXPECT_EQ (a.firstActiveOutput, b.firstActiveOutput);
    EXPECT_EQ (a.inputChannelMask, b.inputChannelMask);
    EXPECT_EQ (a.outputChannelMask, b.outputChannelMask);
    EXPECT_EQ (a.bitDepth, b.bitDepth);
    EXPECT_EQ (a.xRunOccurred, b.xRunOccurred);
    EXPECT_EQ (a.suspectResult, b.suspectResult);
    EXPECT_EQ (a.suspectNoiseFloor, b.suspectNoiseFloor);
    EXPECT_EQ (a.extendedMode, b.extendedMode);
    EXPECT_EQ (a.notes, b.notes);
}

/** A String from UTF-8 bytes (a plain const char* with non-ASCII bytes asserts). */
inline juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

/** Texts that have broken CSV, JSON or XML writers: quotes, separators, line breaks, control
    characters, backslashes, non-ASCII (also beyond the BMP) and words that look like literals. */
inline juce::StringArray awkwardTexts()
{
    juce::StringArray texts;
    texts.add ({});
    texts.add ("plain");
    texts.add ("\"");
    texts.add ("say \"hi\", then \"\"bye\"\"");
    texts.add ("a,b,,c,");
    texts.add ("line one\nline two");
    texts.add ("crlf\r\nand lone\rcr");
    texts.add ("\ttab\t");
    // These are literal backslashes: a reader that unescapes once too often would turn the middle
    // part into a form feed.
    texts.add ("back\\slash \\u000c \\\\");
    texts.add ("True");
    texts.add ("null");
    texts.add ("  spaces  ");
    // Covers markup that must be escaped, entities that must not be decoded twice, and the
    // sequence that ends a CDATA section.
    texts.add ("<tag attr='x'> & &amp; &#12; ]]>");
    texts.add (utf8 ("caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80 \xe2\x80\xa8"));

    juce::String controls;
    // Starts at 1 because a zero character would end the string. Tab, line feed and carriage
    // return are among these 31 characters.
    for (juce::juce_wchar c = 1; c < 0x20; ++c)
        controls += juce::String::charToString (c);
    controls += juce::String::charToString (0x7f);
    texts.add (controls);

    // The literal is split because a hex escape takes all hex digits that follow, and the "fee" of
    // "feed" would become part of it.
    texts.add ("form\x0c" "feed and esc\x1b[0m");
    // Two code points that XML 1.0 does not allow in a document, so an XML writer cannot simply
    // pass them through.
    texts.add (juce::String::charToString (0xfffe) + juce::String::charToString (0xffff) + "nonchars");
    return texts;
}

struct ProcessOutput
{
    // Stays -1 when the process could not be started or did not finish in time, so a check for 0
    // fails in both cases.
    int exitCode = -1;
    juce::String output;
};

/** Runs a command (arguments passed as they are, no shell) and collects stdout and stderr. */
inline ProcessOutput runProcess (const juce::StringArray& arguments, int timeoutMs = 60000)
{
    ProcessOutput result;
    juce::ChildProcess process;

    if (! process.start (arguments))
        return result;

    // Reads to the end of the output before waiting for the exit; a child that fills the pipe with
    // nobody reading would never finish.
    result.output = process.readAllProcessOutput();

    if (process.waitForProcessToFinish (timeoutMs))
        result.exitCode = static_cast<int> (process.getExitCode());
    else
        process.kill();

    return result;
}

/** Writes a python script to a file in folder and runs it with the given arguments. */
inline ProcessOutput runPython (const TemporaryFolder& folder, const juce::String& script,
                                const juce::StringArray& arguments = {})
{
    // The name is fixed, so a second script run in the same folder replaces the first.
    const auto scriptFile = folder.getChildFile ("check.py");
    scriptFile.replaceWithText (script);

    // The script sees the extra arguments from sys.argv[1] on, with spaces and quotes intact as no
    // shell is involved.
    juce::StringArray command { "python3", scriptFile.getFullPathName() };
    command.addArray (arguments);
    return runProcess (command);
}

/** Hex of the UTF-8 bytes: a form any script reads back without ambiguity. */
inline juce::String toHex (const juce::String& text)
{
    // A group size of 0 puts no spaces between the bytes: "a,b" becomes 612c62.
    return juce::String::toHexString (text.toRawUTF8(), static_cast<int> (text.getNumBytesAsUTF8()), 0);
}
} // namespace results_test
