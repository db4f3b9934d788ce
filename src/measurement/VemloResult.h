#pragma once

#include <juce_core/juce_core.h>

/** Kind of a measurement, stored as an int in VemloResult::measurementType. */
enum class MeasurementType
{
    none = 0,
    electric = 1,
    acoustic = 2,
    correlation = 3
};

/** Display name of a measurement type value; empty for a value outside 0-3. */
juce::String getMeasurementTypeName (int type);

/** Sort key of a measurement type value: Correlation, Electric, Acoustic, None ascending. */
int getMeasurementTypeSortKey (int type);

/** The record of one measured input channel, or of one test that a device event ended. */
struct VemloResult
{
    juce::Time dateTime { 0 };
    juce::String deviceTypeName;
    juce::String deviceName;
    int measurementType = static_cast<int> (MeasurementType::none);
    double sampleRateHz = 0.0;
    int bufferSizeSamples = 0;
    int deviceInputLatencySamples = 0;
    int deviceOutputLatencySamples = 0;
    int coreAudioDeviceInputLatency = 0;
    int coreAudioDeviceOutputLatency = 0;
    int coreAudioInputSafetyOffset = 0;
    int coreAudioOutputSafetyOffset = 0;
    int coreAudioInputBufferFrameSize = 0;
    int coreAudioOutputBufferFrameSize = 0;
    int coreAudioInputStreamLatency = 0;
    int coreAudioOutputStreamLatency = 0;
    int latencySamples = -1;
    float returnLevelDb = -200.0f;
    float noiseFloorDb = -250.0f;
    float correlationFactor = 0.0f;
    int numCorrelationPeaks = 0;
    bool validMeasurement = false;
    bool deviceRestarted = false;
    bool deviceStopped = false;
    bool deviceError = false;
    int numInputs = 0;
    int numOutputs = 0;
    juce::String activeInput { "N/A" };
    juce::String firstActiveOutput { "N/A" };
    juce::String inputChannelMask { "N/A" };
    juce::String outputChannelMask { "N/A" };
    int bitDepth = 0;
    bool xRunOccurred = false;
    bool suspectResult = false;
    bool suspectNoiseFloor = false;
    bool extendedMode = false;
    juce::String notes;

    /** Input plus output latency as the device reports them, in samples. */
    int getReportedRoundTripLatency() const noexcept { return deviceInputLatencySamples + deviceOutputLatencySamples; }

    /** Number of active inputs plus outputs. */
    int getNumInputsAndOutputs() const noexcept { return numInputs + numOutputs; }

    /** -(bits x 6.02 + 1.76) dB, in single precision. */
    static float getIdealNoiseFloorDb (int bitDepth) noexcept;

    /** The ideal noise floor of this record's bit depth. */
    float getIdealNoiseFloorDb() const noexcept { return getIdealNoiseFloorDb (bitDepth); }
};
