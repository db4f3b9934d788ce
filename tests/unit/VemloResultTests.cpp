/*
 * Pins down the values a new VemloResult starts with, the names and sort keys of the measurement
 * types, and the figures derived from stored fields. The tests fill the fields by hand, without an
 * engine or a device, so a changed default or formula shows up here directly.
 */
#include "measurement/VemloResult.h"

#include <gtest/gtest.h>

namespace
{
TEST (VemloResult, DefaultRecord)
{
    const VemloResult r;
    EXPECT_EQ (r.dateTime.toMilliseconds(), 0);
    EXPECT_TRUE (r.deviceTypeName.isEmpty() && r.deviceName.isEmpty() && r.notes.isEmpty());
    // -1 stays distinct from a latency of zero samples, and the two levels have different
    // defaults.
    EXPECT_EQ (r.latencySamples, -1);
    EXPECT_EQ (r.returnLevelDb, -200.0f);
    EXPECT_EQ (r.noiseFloorDb, -250.0f);
    for (const auto* text : { &r.activeInput, &r.firstActiveOutput, &r.inputChannelMask, &r.outputChannelMask })
        EXPECT_EQ (*text, "N/A");

    // The values are copied into an array, so a failure prints the wrong number but not the field
    // it came from.
    const int numbers[] = { r.measurementType, r.bufferSizeSamples, r.deviceInputLatencySamples, r.deviceOutputLatencySamples,
                            r.coreAudioDeviceInputLatency, r.coreAudioDeviceOutputLatency, r.coreAudioInputSafetyOffset,
                            r.coreAudioOutputSafetyOffset, r.coreAudioInputBufferFrameSize, r.coreAudioOutputBufferFrameSize,
                            r.coreAudioInputStreamLatency, r.coreAudioOutputStreamLatency, r.numCorrelationPeaks,
                            r.numInputs, r.numOutputs, r.bitDepth };
    for (auto n : numbers)
        EXPECT_EQ (n, 0);
    EXPECT_EQ (r.sampleRateHz, 0.0);
    EXPECT_EQ (r.correlationFactor, 0.0f);

    const bool flags[] = { r.validMeasurement, r.deviceRestarted, r.deviceStopped, r.deviceError, r.xRunOccurred,
                           r.suspectResult, r.suspectNoiseFloor, r.extendedMode };
    for (auto f : flags)
        EXPECT_FALSE (f);
}

TEST (VemloResult, MeasurementTypesAndDerivedValues)
{
    struct Case { int type; const char* name; int key; };
    // Sorted by ascending key, Electric comes before Acoustic and None comes last. Correlation
    // shares key 0 with the unknown types 7 and -1, whose name is empty.
    for (const auto& c : { Case { 0, "None", 3 }, Case { 1, "Electric", 1 }, Case { 2, "Acoustic", 2 },
                           Case { 3, "Correlation", 0 }, Case { 7, "", 0 }, Case { -1, "", 0 } })
    {
        EXPECT_EQ (getMeasurementTypeName (c.type), c.name) << c.type;
        EXPECT_EQ (getMeasurementTypeSortKey (c.type), c.key) << c.type;
    }

    VemloResult r;
    r.deviceInputLatencySamples = 12;
    r.deviceOutputLatencySamples = 30;
    r.numInputs = 2;
    r.numOutputs = 6;
    r.bitDepth = 24;
    // 12 + 30 = 42 samples and 2 + 6 = 8 channels. For 24 bits the ideal floor is -(144.48 + 1.76)
    // = -146.24 dB.
    EXPECT_EQ (r.getReportedRoundTripLatency(), 42);
    EXPECT_EQ (r.getNumInputsAndOutputs(), 8);
    EXPECT_FLOAT_EQ (r.getIdealNoiseFloorDb(), -(24 * 6.02f + 1.76f));

    auto copy = r;
    copy.notes = "changed";
    EXPECT_TRUE (r.notes.isEmpty());
}
} // namespace
