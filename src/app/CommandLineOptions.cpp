/*
 * Turns the argument list into a TestOptions value without touching a device or printing anything.
 * Options are found by name anywhere in the list, and the argument after the name is its value.
 * The parse functions return an empty optional or text for a value they refuse, and
 * readTestOptions then records the option's name or keeps the default. It reads the options in a
 * fixed order, which decides the result when two of them set the same field.
 */
#include "app/CommandLineOptions.h"

#include <cmath>
#include <limits>

namespace
{
/** Most digits a mask of maxChannelNumber channels can need in a base: 1024 binary, 309 decimal. */
int getMaxMaskDigits (int base)
{
    // Writes out the largest mask allowed, with every channel selected, and takes its length.
    const auto count = [] (int b)
    {
        juce::BigInteger allChannels;
        allChannels.setRange (0, CommandLineOptions::maxChannelNumber, true);
        return allChannels.toString (b).length();
    };

    // Each length is worked out once, on the first call, and then reused.
    static const int binaryDigits = count (2);
    static const int decimalDigits = count (10);
    return base == 2 ? binaryDigits : decimalDigits;
}

bool isDigitOfBase (juce::juce_wchar c, int base)
{
    // Base 2 accepts 0 and 1, base 10 accepts 0 to 9; signs, spaces and letters are refused.
    return c >= '0' && c < static_cast<juce::juce_wchar> ('0' + base);
}
} // namespace

//==============================================================================
bool CommandLineOptions::hasOption (const juce::StringArray& arguments, const juce::StringArray& names)
{
    // The comparison is exact and case-sensitive, so "-D" does not match "-d".
    for (const auto& name : names)
        if (arguments.contains (name))
            return true;

    return false;
}

juce::String CommandLineOptions::getOptionValue (const juce::StringArray& arguments, const juce::StringArray& names)
{
    // Names are tried in the order given, not in the order typed: for "-r 44100 --rate 48000" the
    // long name comes first and the value is 48000. A name at the very end has no value, so the
    // next name is tried. The following argument is returned even if it is an option itself; the
    // parser of the value has to refuse it.
    for (const auto& name : names)
    {
        const auto index = arguments.indexOf (name);
        if (index >= 0 && index + 1 < arguments.size())
            return arguments[index + 1];
    }

    return {};
}

//==============================================================================
int CommandLineOptions::parseInteger (const juce::String& text)
{
    // juce::String::getIntValue wraps around on overflow; a value clipped to the range cannot.
    constexpr auto limit = static_cast<juce::int64> (std::numeric_limits<int>::max()) + 1;

    // Reads leading digits and ignores what follows: "256abc" gives 256, and text without leading
    // digits gives 0.
    auto p = text.getCharPointer().findEndOfWhitespace();
    auto negative = false;

    if (*p == '-' || *p == '+')
        negative = (p.getAndAdvance() == '-');

    juce::int64 magnitude = 0;
    // Clipping after each digit keeps the product far inside 64 bits, however long the text is.
    // "99999999999" stops at 2147483648 and is returned as 2147483647, or as -2147483648 with a
    // minus sign.
    for (; *p >= '0' && *p <= '9'; ++p)
        magnitude = juce::jmin (limit, magnitude * 10 + (*p - '0'));

    if (negative)
        return static_cast<int> (-magnitude);

    return static_cast<int> (juce::jmin (magnitude, limit - 1));
}

std::optional<double> CommandLineOptions::parseSampleRate (const juce::String& text, double scale)
{
    // The scale converts to Hz: "48" with scale 1000 gives 48000. Text that is not a number reads
    // as 0 and is refused below.
    const auto rate = text.getDoubleValue() * scale;

    // "inf", "nan" and numbers beyond the range of double name no rate a device could run at.
    if (std::isfinite (rate) && rate > 0.0)
        return rate;

    return std::nullopt;
}

std::optional<int> CommandLineOptions::parseBufferSize (const juce::String& text)
{
    const auto size = parseInteger (text);
    // Zero, negative numbers and text without digits are all refused here.
    if (size >= 1)
        return size;

    return std::nullopt;
}

std::optional<juce::BigInteger> CommandLineOptions::parseChannelMask (const juce::String& text, int base)
{
    jassert (base == 2 || base == 10);

    const auto digits = text.trim();
    // The length is checked before any conversion, so a very long argument costs little.
    if (digits.isEmpty() || digits.length() > getMaxMaskDigits (base))
        return std::nullopt;

    // One wrong character refuses the whole text, so "3x" or "-5" is not read as some other mask.
    for (auto p = digits.getCharPointer(); ! p.isEmpty(); ++p)
        if (! isDigitOfBase (*p, base))
            return std::nullopt;

    juce::BigInteger mask;

    if (base == 2)
    {
        // Rightmost digit first channel; set bits directly rather than shifting the whole mask.
        const auto numDigits = digits.length();
        // For "101" the last digit sets bit 0 and the first sets bit 2, which selects channels 1
        // and 3.
        for (int i = 0; i < numDigits; ++i)
            if (digits[numDigits - 1 - i] == '1')
                mask.setBit (i);
    }
    else
    {
        mask.parseString (digits, 10);
    }

    // An empty mask would select no channel. The upper limit is still needed for decimal text,
    // because a number with the permitted count of digits can exceed the largest mask.
    if (mask.isZero() || mask.getHighestBit() >= maxChannelNumber)
        return std::nullopt;

    return mask;
}

std::optional<juce::BigInteger> CommandLineOptions::parseChannelIndex (const juce::String& text)
{
    const auto channel = parseInteger (text);
    // Checked before the subtraction below, so the bit number is never negative. Channel 2 sets
    // bit 1, which is the mask 2.
    if (channel < 1 || channel > maxChannelNumber)
        return std::nullopt;

    juce::BigInteger mask;
    mask.setBit (channel - 1);
    return mask;
}

juce::String CommandLineOptions::parseOutputFormat (const juce::String& text)
{
    // Returns the spelling from the list, so "CSV" becomes "csv" and later code can compare
    // exactly.
    for (const auto& name : getOutputFormatNames())
        if (text.equalsIgnoreCase (name))
            return name;

    return {};
}

int CommandLineOptions::parseWaitTime (const juce::String& text)
{
    const auto ms = parseInteger (text);
    // Only a negative number falls back to the default. Text without digits reads as 0, which
    // means no wait.
    return ms < 0 ? defaultWaitMs : ms;
}

const juce::StringArray& CommandLineOptions::getOutputFormatNames()
{
    // Built on first use and kept until the program ends, so the returned reference stays valid.
    static const juce::StringArray names { "simple", "csv", "csvwithheader", "xml", "json" };
    return names;
}

//==============================================================================
CommandLineOptions::TestOptions CommandLineOptions::readTestOptions (const juce::StringArray& arguments)
{
    TestOptions options;

    // Each lookup also notes that a known option was seen, which is how the caller tells a usable
    // command line from one with unknown words only.
    const auto has = [&] (const char* longName, const char* shortName)
    {
        const auto present = hasOption (arguments, { longName, shortName });
        options.recognised = options.recognised || present;
        return present;
    };

    const auto value = [&] (const char* longName, const char* shortName)
    {
        return getOptionValue (arguments, { longName, shortName });
    };

    // The long name is recorded even if the short one was typed.
    const auto reject = [&] (const char* longName) { options.rejectedOptions.add (longName); };

    // An unknown format is not rejected: the output format keeps its default.
    if (has ("--format", "-f"))
        if (const auto format = parseOutputFormat (value ("--format", "-f")); format.isNotEmpty())
            options.outputFormat = format;

    if (has ("--outputpath", "-op"))
    {
        const auto path = value ("--outputpath", "-op").trim();
        if (path.isNotEmpty())
            options.outputPath = path;
        else
            reject ("--outputpath");
    }

    // The name is used for both directions, so this must come before --deviceout, which replaces
    // the output alone. "--device A --deviceout B" gives input A and output B.
    if (has ("--device", "-d"))
    {
        options.setup.inputDeviceName = value ("--device", "-d");
        options.setup.outputDeviceName = options.setup.inputDeviceName;
    }

    if (has ("--deviceout", "-do"))
        options.setup.outputDeviceName = value ("--deviceout", "-do");

    options.controlPanel = has ("--controlpanel", "-cp");
    options.listBuffers = has ("--listbuffers", "-lb");
    options.listRates = has ("--listrates", "-lr");
    options.extendedMode = has ("--extended", "-e");
    options.multipleResultMode = has ("--multiple", "-m");

    if (has ("--rate", "-r"))
    {
        if (const auto rate = parseSampleRate (value ("--rate", "-r"), 1.0))
            options.setup.sampleRate = *rate;
        else
            reject ("--rate");
    }

    // Read after --rate, so a valid value here wins when both are given.
    if (has ("--ratekhz", "-rk"))
    {
        if (const auto rate = parseSampleRate (value ("--ratekhz", "-rk"), 1000.0))
            options.setup.sampleRate = *rate;
        else
            reject ("--ratekhz");
    }

    if (has ("--buffer", "-b"))
    {
        if (const auto size = parseBufferSize (value ("--buffer", "-b")))
            options.setup.bufferSize = *size;
        else
            reject ("--buffer");
    }

    // The parser is passed as a plain function pointer, so the lambdas given to it must not
    // capture anything. A refused value leaves the set-up as it was.
    const auto readChannels = [&] (const char* longName, const char* shortName, bool isInput,
                                   std::optional<juce::BigInteger> (*parse) (const juce::String&))
    {
        if (! has (longName, shortName))
            return;

        const auto mask = parse (value (longName, shortName));
        if (! mask)
        {
            reject (longName);
            return;
        }

        // The mask and its flag are set together, since the device manager ignores a mask while
        // the default channels are requested.
        auto& setup = options.setup;
        (isInput ? setup.inputChannels : setup.outputChannels) = *mask;
        (isInput ? setup.useDefaultInputChannels : setup.useDefaultOutputChannels) = false;
    };

    const auto decimalMask = [] (const juce::String& text) { return parseChannelMask (text, 10); };
    const auto binaryMask = [] (const juce::String& text) { return parseChannelMask (text, 2); };

    // Later calls overwrite earlier ones: with "--inputs 1 --inputindex 2" the mask ends up as 2,
    // the second channel only.
    readChannels ("--inputs", "-i", true, decimalMask);
    readChannels ("--outputs", "-o", false, decimalMask);
    readChannels ("--inputsbinary", "-ib", true, binaryMask);
    readChannels ("--outputsbinary", "-ob", false, binaryMask);
    readChannels ("--inputindex", "-ii", true, parseChannelIndex);
    readChannels ("--outputindex", "-oi", false, parseChannelIndex);

    if (has ("--wait", "-w"))
        options.waitMs = parseWaitTime (value ("--wait", "-w"));

    return options;
}
