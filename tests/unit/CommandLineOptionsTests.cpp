/*
 * Checks how CommandLineOptions reads arguments into a TestOptions structure and which values it
 * refuses. Most cases sit in a table: a row holds arguments, the name of one field and its
 * expected text, and describe turns the parsed field into text for the comparison. Separate tests
 * cover the effect of refused values on their neighbours, option lookup and integer parsing. A
 * seeded random run finally checks that the parsed options stay within fixed bounds whatever the
 * input.
 */
#include "app/CommandLineOptions.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace
{
// Passes the length along with the bytes, so the text is decoded as UTF-8 over exactly the size of
// the string.
juce::StringArray toArguments (const std::vector<std::string>& args)
{
    juce::StringArray result;
    for (const auto& a : args)
        result.add (juce::String::fromUTF8 (a.c_str(), static_cast<int> (a.size())));
    return result;
}

// Masks are written in binary with channel 1 as the last digit, so "101" means channels 1 and 3.
// When the default flag is set the mask is not shown at all, so "default" says nothing about its
// bits.
juce::String channels (bool useDefault, const juce::BigInteger& mask)
{
    return useDefault ? juce::String ("default") : mask.toString (2);
}

/** One field of the read options as text, so that a table can name what it expects. */
juce::String describe (const CommandLineOptions::TestOptions& o, const std::string& field)
{
    // Rates are printed with one decimal, hence "44100.0" in the table.
    const auto& s = o.setup;
    if (field == "rate")       return juce::String (s.sampleRate, 1);
    if (field == "buffer")     return juce::String (s.bufferSize);
    if (field == "inputs")     return channels (s.useDefaultInputChannels, s.inputChannels);
    if (field == "outputs")    return channels (s.useDefaultOutputChannels, s.outputChannels);
    if (field == "devices")    return "in=" + s.inputDeviceName + " out=" + s.outputDeviceName;
    if (field == "wait")       return juce::String (o.waitMs);
    if (field == "format")     return o.outputFormat;
    if (field == "path")       return o.outputPath;
    if (field == "rejected")   return o.rejectedOptions.joinIntoString (",");
    if (field == "recognised") return o.recognised ? "yes" : "no";
    // Every flag that is set adds its name and a space, so expected texts end in a space. The
    // order is fixed here and does not depend on the arguments.
    if (field == "flags")
        return juce::String (o.controlPanel ? "cp " : "") + (o.listBuffers ? "lb " : "") + (o.listRates ? "lr " : "")
             + (o.extendedMode ? "e " : "") + (o.multipleResultMode ? "m " : "");

    // A misspelt field name in the table fails the test, even if the expected text happens to be
    // empty.
    ADD_FAILURE() << "unknown field " << field;
    return {};
}

// A row checks a single field. To check both the refusal and the value that remains, the same
// arguments appear in two rows, as with "-i 1,2".
struct OptionCase
{
    std::vector<std::string> args;
    std::string field;
    std::string expected;
};

std::ostream& operator<< (std::ostream& os, const OptionCase& c)
{
    // Used when a row is printed. Arguments are cut after 40 characters, since one row holds
    // 100000 digits.
    for (const auto& a : c.args)
        os << '[' << (a.size() > 40 ? a.substr (0, 40) + "..." : a) << ']';
    return os << " -> " << c.field;
}

// These two strings are set up at run time in the order of definition, and optionCases copies
// them, so they must stay above it.
const std::string ones1024 (1024, '1');
const std::string channel1024 = "1" + std::string (1023, '0');

// Gives 2^numBits - 1 if allOnes is set, otherwise 2^numBits. For 4 bits that is "15" or "16".
// With 1024 bits the first is the largest mask accepted and the second needs one channel too many.
std::string decimalOf (int numBits, bool allOnes)
{
    juce::BigInteger v;
    if (allOnes)
        v.setRange (0, numBits, true);
    else
        v.setBit (numBits);
    return v.toString (10).toStdString();
}

// Refusals are listed under the long name even when the short one was typed, so "-r 0" gives
// "--rate". "-rk 1e306" is finite as typed but becomes 1e309 Hz, beyond the range of a double.
// 2^1024 and 2^1024 - 1 both have 309 decimal digits, so the first is refused for its value,
// whereas the second with a leading zero is refused for its 310 digits. In "--rate -r 44100" the
// long name takes "-r" as its value, and the valid short form does not rescue it.
const OptionCase optionCases[] = {
    // Sample rate: a positive, finite decimal number; kHz overrides Hz; long name before short.
    { { "-r", "44100" }, "rate", "44100.0" },
    { { "-r", "44100", "--rate", "96000" }, "rate", "96000.0" },
    { { "-r", "44100", "-r", "96000" }, "rate", "44100.0" },
    { { "-r", "48000abc" }, "rate", "48000.0" },
    { { "-r", "44100", "-rk", "48" }, "rate", "48000.0" },
    { { "-rk", "44.1" }, "rate", "44100.0" },
    { { "--rate", "-r", "44100" }, "rejected", "--rate" },
    { { "-r", "0" }, "rejected", "--rate" },
    { { "-r", "-48000" }, "rejected", "--rate" },
    { { "-r", "inf" }, "rejected", "--rate" },
    { { "-r", "nan" }, "rejected", "--rate" },
    { { "-r", "1e999" }, "rejected", "--rate" },
    { { "-rk", "1e306" }, "rejected", "--ratekhz" },
    { { "-r" }, "rejected", "--rate" },
    { { "-r", "0", "-rk", "48" }, "rate", "48000.0" },

    // Buffer size: leading digits, at least 1, clipped to int.
    { { "-b", "256" }, "buffer", "256" },
    { { "-b", " 128 samples" }, "buffer", "128" },
    { { "-b", "99999999999" }, "buffer", "2147483647" },
    { { "-b", "0" }, "rejected", "--buffer" },
    { { "-b", "-64" }, "rejected", "--buffer" },
    { { "-b", "x64" }, "rejected", "--buffer" },

    // Channel masks: only digits of their base, white space around them apart.
    { { "-i", "3" }, "inputs", "11" },
    { { "-i", " 5\t" }, "inputs", "101" },
    { { "-o", "6" }, "outputs", "110" },
    { { "-ib", "101" }, "inputs", "101" },
    { { "-ob", "0010" }, "outputs", "10" },
    { { "-i", "1,2" }, "rejected", "--inputs" },
    { { "-i", "1,2" }, "inputs", "default" },
    { { "-ib", "1021" }, "rejected", "--inputsbinary" },
    { { "-i", "-1" }, "rejected", "--inputs" },
    { { "-i", "+1" }, "rejected", "--inputs" },
    { { "-i", "3.0" }, "rejected", "--inputs" },
    { { "-i", "0x3" }, "rejected", "--inputs" },
    { { "-i", "1 2" }, "rejected", "--inputs" },
    { { "-i", "0" }, "rejected", "--inputs" },
    { { "-ob", "0000" }, "rejected", "--outputsbinary" },
    { { "-i", "" }, "rejected", "--inputs" },
    { { "-o" }, "rejected", "--outputs" },

    // At most 1024 channels, and no more digits than such a mask needs.
    { { "-ib", channel1024 }, "inputs", channel1024 },
    { { "-ib", ones1024 }, "inputs", ones1024 },
    { { "-i", decimalOf (1024, true) }, "inputs", ones1024 },
    { { "-ib", "1" + std::string (1024, '0') }, "rejected", "--inputsbinary" },
    { { "-ib", std::string (1024, '0') + "1" }, "rejected", "--inputsbinary" },
    { { "-i", decimalOf (1024, false) }, "rejected", "--inputs" },
    { { "-i", "0" + decimalOf (1024, true) }, "rejected", "--inputs" },
    { { "-o", std::string (100000, '9') }, "rejected", "--outputs" },

    // Single channels by 1-based index, overriding the masks.
    { { "-ii", "2" }, "inputs", "10" },
    { { "-ii", "2abc" }, "inputs", "10" },
    { { "-oi", "1024" }, "outputs", channel1024 },
    { { "-i", "3", "-ii", "2" }, "inputs", "10" },
    { { "-i", "3", "-ib", "100" }, "inputs", "100" },
    { { "-ib", "100", "-ii", "1", "-i", "2" }, "inputs", "1" },
    { { "-ii", "0" }, "rejected", "--inputindex" },
    { { "-oi", "1025" }, "rejected", "--outputindex" },
    { { "-oi", "2147483647" }, "rejected", "--outputindex" },
    { { "-ii", "99999999999999999999" }, "rejected", "--inputindex" },

    // Wait time: never rejected; negative keeps the default.
    { {}, "wait", "2500" },
    { { "-w", "1500" }, "wait", "1500" },
    { { "-w", "0" }, "wait", "0" },
    { { "-w", "-5" }, "wait", "2500" },
    { { "-w", "abc" }, "wait", "0" },
    { { "-w" }, "rejected", "" },

    // Format: the five names in any letter case; anything else keeps "simple" silently.
    { { "-f", "CSV" }, "format", "csv" },
    { { "--format", "CsvWithHeader" }, "format", "csvwithheader" },
    { { "-f", "json" }, "format", "json" },
    { { "-f", "XML" }, "format", "xml" },
    { { "-f", "text" }, "format", "simple" },
    { { "-f", "text" }, "rejected", "" },

    // Output path: trimmed, and not empty.
    { { "-op", "  out.csv " }, "path", "out.csv" },
    { { "-op", "   " }, "rejected", "--outputpath" },
    { { "-op" }, "rejected", "--outputpath" },

    // Devices: "-d" for both, "-do" wins for the output.
    { { "-d", "X" }, "devices", "in=X out=X" },
    { { "-d", "X", "-do", "Y" }, "devices", "in=X out=Y" },
    { { "-do", "Y" }, "devices", "in= out=Y" },
    { { "-d" }, "devices", "in= out=" },

    // Flags and recognition.
    { { "-cp", "-lb", "-lr", "-e", "-m" }, "flags", "cp lb lr e m " },
    { { "--controlpanel", "--listbuffers", "--listrates", "--extended", "--multiple" }, "flags", "cp lb lr e m " },
    { { "-d", "-e" }, "flags", "e " },
    { { "measurement.txt" }, "recognised", "no" },
    { { "--RATE", "48000", "-R", "48000", "-r48000" }, "recognised", "no" },
    { { "-e" }, "recognised", "yes" },
};

// Needs no members: it just ties the parameter type to the test below.
class CommandLineOptionTable : public ::testing::TestWithParam<OptionCase>
{
};

TEST_P (CommandLineOptionTable, ReadsTheFieldOrRefusesTheValue)
{
    const auto& c = GetParam();
    // Every row is parsed from scratch, so rows cannot affect each other.
    const auto options = CommandLineOptions::readTestOptions (toArguments (c.args));
    EXPECT_EQ (describe (options, c.field).toStdString(), c.expected);
}

// Makes each row a test of its own, numbered by its position in the table, so inserting a row
// shifts the numbers of those after it.
INSTANTIATE_TEST_SUITE_P (Options, CommandLineOptionTable, ::testing::ValuesIn (optionCases));

//==============================================================================
TEST (CommandLineOptions, RefusedValuesChangeNothingElse)
{
    const auto options = CommandLineOptions::readTestOptions (
        toArguments ({ "-d", "Dev", "-r", "0", "-b", "64", "-i", "1,2", "-ii", "2", "-op", " " }));

    // The refusals come in the order in which the options are read, not in that of the arguments,
    // where "-op" stands last.
    EXPECT_EQ (options.rejectedOptions.joinIntoString (","), "--outputpath,--rate,--inputs");
    EXPECT_TRUE (options.hasInvalidArguments());
    // A refused rate leaves the field at 0, the same as if no rate had been given.
    EXPECT_EQ (options.setup.sampleRate, 0.0);
    EXPECT_EQ (options.setup.bufferSize, 64);
    // The index still applies after the mask "1,2" was refused: channel 2 is bit 1, written "10".
    EXPECT_EQ (options.setup.inputChannels.toString (2), "10");
    EXPECT_TRUE (options.outputPath.isEmpty());
}

TEST (CommandLineOptions, LookupTakesTheLongNameFirstAndTheArgumentAfterItsFirstOccurrence)
{
    const auto args = toArguments ({ "-d", "A", "--device", "B", "--device", "C", "-x" });
    EXPECT_TRUE (CommandLineOptions::hasOption (args, { "--device", "-d" }));
    // The order of the names in the call decides, not their order in the arguments: "--device" is
    // looked up first and its first occurrence is followed by "B".
    EXPECT_EQ (CommandLineOptions::getOptionValue (args, { "--device", "-d" }), "B");
    // With the names swapped, the same arguments give "A".
    EXPECT_EQ (CommandLineOptions::getOptionValue (args, { "-d", "--device" }), "A");

    // A name that ends the arguments has no value: the other name's is taken.
    EXPECT_EQ (CommandLineOptions::getOptionValue (toArguments ({ "-d", "A", "--device" }), { "--device", "-d" }), "A");
    // A missing value reads as an empty string, so hasOption is what tells an absent option from
    // one without a value.
    EXPECT_EQ (CommandLineOptions::getOptionValue (toArguments ({ "-x" }), { "-x" }), "");
    // Names must match in letter case, and an empty name matches nothing here.
    EXPECT_FALSE (CommandLineOptions::hasOption (args, { "--Device", "-D", "" }));
}

TEST (CommandLineOptions, IntegersAreLeadingDigitsClippedToTheRange)
{
    // A sign counts only directly before the digits, so "- 7" gives 0. Text without leading digits
    // also gives 0, which callers cannot tell from a real "0". 2147483648 is one above INT_MAX and
    // is clipped rather than wrapped to a negative number.
    const std::pair<const char*, int> cases[] = {
        { "42", 42 },
        { " \t\n42", 42 },
        { "+7", 7 },
        { "-7", -7 },
        { "- 7", 0 },
        { "", 0 },
        { "abc", 0 },
        { "12abc", 12 },
        { "00012", 12 },
        { "2147483647", INT_MAX },
        { "2147483648", INT_MAX },
        { "99999999999999999999999999", INT_MAX },
        { "-2147483648", INT_MIN },
        { "-2147483649", INT_MIN },
        { "-99999999999999999999999999", INT_MIN },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (CommandLineOptions::parseInteger (text), expected) << '"' << text << '"';
}

// Whatever the arguments, the options read stay within the bounds the device set-up relies on.
TEST (CommandLineOptions, RandomArgumentsGiveBoundedOptions)
{
    const juce::StringArray names { "--rate", "-r", "-rk", "-b", "-i", "-o", "-ib", "-ob", "-ii", "-oi",
                                    "-w", "-f", "-op", "-d", "-do", "-e", "-m", "-cp" };
    // Holds digits, signs, separators and the letters of "inf" and exponents, to come close to
    // valid numbers. The last two bytes form one UTF-8 character, but bytes are drawn singly, so
    // broken sequences occur as well.
    const std::string alphabet = "0123456789 ,.-+eEinfINFx\t\xc3\xa9";

    // A fixed seed, so that a failing run can be repeated.
    std::mt19937 random (20240611);
    for (int run = 0; run < 3000; ++run)
    {
        juce::StringArray args;
        const auto numArgs = static_cast<int> (random() % 8);
        for (int i = 0; i < numArgs; ++i)
        {
            // About half of the arguments are option names. Names can therefore follow one another
            // or come last, where they have no value.
            if (random() % 2 == 0)
            {
                args.add (names[static_cast<int> (random() % static_cast<unsigned> (names.size()))]);
                continue;
            }

            std::string value;
            // About one value in ten is drawn from up to 1499 characters, which reaches past the
            // 1024-digit limit of the binary masks; the others have at most 11.
            const auto length = (random() % 10 == 0) ? random() % 1500 : random() % 12;
            for (unsigned k = 0; k < length; ++k)
                value += alphabet[random() % alphabet.size()];
            args.add (juce::String::fromUTF8 (value.c_str(), static_cast<int> (value.size())));
        }

        const auto options = CommandLineOptions::readTestOptions (args);
        const auto& s = options.setup;
        // Zero is allowed because it stands for a rate that was not given or was refused.
        ASSERT_TRUE (std::isfinite (s.sampleRate) && s.sampleRate >= 0.0) << args.joinIntoString ("|");
        ASSERT_GE (s.bufferSize, 0);
        // Bits count from 0, so channel 1024 is bit 1023 and the comparison is strict. An empty
        // mask has -1 as its highest bit and passes.
        ASSERT_LT (s.inputChannels.getHighestBit(), CommandLineOptions::maxChannelNumber);
        ASSERT_LT (s.outputChannels.getHighestBit(), CommandLineOptions::maxChannelNumber);
        // A mask of zero is refused, so once the default flag is off at least one channel must be
        // set.
        ASSERT_TRUE (s.useDefaultInputChannels || s.inputChannels.countNumberOfSetBits() > 0);
        ASSERT_TRUE (s.useDefaultOutputChannels || s.outputChannels.countNumberOfSetBits() > 0);
        ASSERT_GE (options.waitMs, 0);
        // An unknown format keeps "simple", so the list of names must contain that default too.
        ASSERT_TRUE (CommandLineOptions::getOutputFormatNames().contains (options.outputFormat));
    }
}
} // namespace
