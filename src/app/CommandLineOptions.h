#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <optional>

/** The command line's option lookup and value readers, free of any device or console, so that
    every value can be checked (and fuzzed) on its own.

    Option names match whole arguments exactly; an option's value is the argument after the
    first occurrence of its name. Nothing is consumed: a value that is an option name counts as
    that option too. */
class CommandLineOptions
{
public:
    /** Highest channel number an index or a mask may select. */
    static constexpr int maxChannelNumber = 1024;

    /** Delay before the test when "--wait" gives none (or a negative one). */
    static constexpr int defaultWaitMs = 2500;

    //==============================================================================
    /** True when any of the names is one of the arguments. */
    static bool hasOption (const juce::StringArray& arguments, const juce::StringArray& names);

    /** The argument after the first occurrence of the first name that has one; else empty. */
    static juce::String getOptionValue (const juce::StringArray& arguments, const juce::StringArray& names);

    //==============================================================================
    /** Leading white space, an optional sign, then the decimal digits up to the first other
        character; 0 without digits; clipped to the range of int. */
    static int parseInteger (const juce::String& text);

    /** A sample rate in Hz from a decimal number times `scale` (1 for Hz, 1000 for kHz);
        nothing unless the result is finite and above 0. */
    static std::optional<double> parseSampleRate (const juce::String& text, double scale);

    /** A buffer size of at least one sample. */
    static std::optional<int> parseBufferSize (const juce::String& text);

    /** A channel mask in base 10 or 2: only digits of the base (white space around them
        apart), at least one channel, none above maxChannelNumber. */
    static std::optional<juce::BigInteger> parseChannelMask (const juce::String& text, int base);

    /** A mask with the single channel of a 1-based index from 1 to maxChannelNumber. */
    static std::optional<juce::BigInteger> parseChannelIndex (const juce::String& text);

    /** One of the output format names, compared ignoring case, as its listed name; else empty. */
    static juce::String parseOutputFormat (const juce::String& text);

    /** The delay before the test in ms; negative values give the default. */
    static int parseWaitTime (const juce::String& text);

    /** The output format names, "simple" first. */
    static const juce::StringArray& getOutputFormatNames();

    //==============================================================================
    /** What the options of a test run ask for (everything but the device type). */
    struct TestOptions
    {
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        int waitMs = defaultWaitMs;
        bool controlPanel = false;
        bool listBuffers = false;
        bool listRates = false;
        bool extendedMode = false;
        bool multipleResultMode = false;
        juce::String outputFormat { "simple" };
        juce::String outputPath;

        /** One of the test-run options was present. */
        bool recognised = false;

        /** The long names of the options whose values were refused, in lookup order. */
        juce::StringArray rejectedOptions;

        bool hasInvalidArguments() const { return ! rejectedOptions.isEmpty(); }
    };

    /** Reads every test-run option in the order in which later ones override earlier ones. */
    static TestOptions readTestOptions (const juce::StringArray& arguments);

private:
    CommandLineOptions() = delete;
};
