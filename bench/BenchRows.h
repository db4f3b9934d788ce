/*
 * Gives the benchmarks repeatable input and a place to write. The two helpers are independent and
 * keep nothing between calls: one creates a new directory, which the caller has to delete, and the
 * other fills a vector from a generator seeded with the row count.
 */
#pragma once

// Shared by the benchmarks: a memory-backed folder for archives, and rows like a long-used archive.

#include "measurement/VemloResult.h"

#include <random>
#include <vector>

namespace BenchRows
{
/** A memory-backed folder where there is one, so that the figures are the program's work and not
    the disk's fsync. */
inline juce::File makeFolder (const juce::String& name)
{
    const juce::File shm ("/dev/shm");
    const auto base = shm.isDirectory() ? shm : juce::File::getSpecialLocation (juce::File::tempDirectory);
    // The name is chosen among those not yet taken, so a folder left by an earlier run is not
    // reused.
    auto f = base.getNonexistentChildFile (name, {}, false);
    f.createDirectory();
    return f;
}

/** Rows like a long-used archive: several devices and rates, valid and failed tests, short notes. */
inline std::vector<VemloResult> makeRows (int count)
{
    // Equal counts give equal rows. All fields draw from this one sequence, so adding, removing or
    // reordering a draw changes the values that follow.
    std::mt19937 random (static_cast<unsigned> (count));
    const char* const types[] = { "ASIO", "Windows Audio", "Windows Audio (Exclusive Mode)", "DirectSound" };
    const char* const devices[] = { "USB Interface ASIO", "HD Audio", "Studio Interface 18i", "Desk Interface 4", "Speakers (2- USB Audio)" };
    const double rates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };

    std::vector<VemloResult> rows;
    rows.reserve (static_cast<size_t> (count));

    for (int i = 0; i < count; ++i)
    {
        VemloResult r;
        // Whole seconds spread over about 4.75 years, in no date order, plus 0 to 999 ms. The
        // latest possible time stays below 2000000000000, which ResultsStoreBench gives to rows
        // that must sort as newest.
        r.dateTime = juce::Time (1600000000000LL + static_cast<juce::int64> (random() % 150000000u) * 1000 + i % 1000);
        r.deviceTypeName = types[random() % 4];
        r.deviceName = devices[random() % 5];
        r.sampleRateHz = rates[random() % 5];
        // Shifts of 0 to 5 give the powers of two from 32 to 1024.
        r.bufferSizeSamples = 32 << (random() % 6);
        r.deviceInputLatencySamples = static_cast<int> (random() % 2000);
        r.deviceOutputLatencySamples = static_cast<int> (random() % 2000);
        r.validMeasurement = random() % 10 != 0;
        r.latencySamples = r.validMeasurement ? static_cast<int> (random() % 5000) : -1;
        // The cast comes before the minus sign because negating the unsigned draw would wrap
        // round; the range is 0 to -59.999.
        r.returnLevelDb = -static_cast<float> (random() % 60000) / 1000.0f;
        r.noiseFloorDb = -90.0f - static_cast<float> (random() % 60000) / 1000.0f;
        r.correlationFactor = static_cast<float> (random() % 100000) / 7.0f;
        r.numCorrelationPeaks = static_cast<int> (random() % 4);
        r.numInputs = 1 + static_cast<int> (random() % 8);
        r.numOutputs = 1 + static_cast<int> (random() % 8);
        r.activeInput = "Input " + juce::String (1 + random() % 8);
        r.firstActiveOutput = "Output " + juce::String (1 + random() % 8);
        r.inputChannelMask = "00000001";
        r.outputChannelMask = "00000011";
        r.bitDepth = random() % 2 == 0 ? 24 : 32;
        r.xRunOccurred = random() % 20 == 0;
        r.suspectResult = random() % 15 == 0;
        r.extendedMode = random() % 3 == 0;
        // The comma and quotes are characters that CSV and XML treat specially.
        r.notes = random() % 4 == 0 ? juce::String() : "loopback cable, run " + juce::String (i) + ", \"as shipped\" driver";
        rows.push_back (r);
    }

    return rows;
}
} // namespace BenchRows
