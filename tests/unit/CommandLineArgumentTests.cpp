/*
 * Checks how ProcessArguments turns raw argv bytes into UTF-8 that the framework can decode
 * without loss. A fixed table covers known kinds of malformed input, a seeded random run covers
 * arbitrary byte strings, and the last test builds a ProcessArguments from a small argv and reads
 * it back.
 */
#include "app/ProcessArguments.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <random>

namespace
{
// U+FFFD in UTF-8. The table expects one of these for each rejected byte, so the two bytes of a
// cut-off "\xe2\x82" become two of them.
const std::string fffd = "\xef\xbf\xbd";

TEST (CommandLineArguments, MalformedSequencesBecomeReplacementCharacters)
{
    const std::pair<std::string, std::string> cases[] = {
        { "plain -d Interface", "plain -d Interface" },
        { "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xa7 \xf4\x8f\xbf\xbf", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xa7 \xf4\x8f\xbf\xbf" },
        { "out\xc0uts", "out" + fffd + "uts" },          // decodes to 0 in the framework
        { "\xc0\x80", fffd + fffd },                     // overlong NUL
        { "\xe0\x80\x80", fffd + fffd + fffd },          // overlong
        { "\xed\xa0\x80", fffd + fffd + fffd },          // surrogate
        { "\xf4\x90\x80\x80", fffd + fffd + fffd + fffd },  // above U+10FFFF
        { "\xf8\x88\x80\x80\x80", fffd + fffd + fffd + fffd + fffd },
        { "Caf\xe9", "Caf" + fffd },                     // Latin-1
        { "\x80x", fffd + "x" },                         // stray continuation
        { "\xe2\x82", fffd + fffd },                     // cut short at the end
        { "\xf0\x9f\x8e", fffd + fffd + fffd },
        { "", "" },
    };

    for (const auto& [input, expected] : cases)
        EXPECT_EQ (ProcessArguments::toValidUtf8 (input.c_str()), expected);
}

// What comes out must survive the framework's decoding byte for byte.
TEST (CommandLineArguments, RandomBytesComeOutAsTextTheFrameworkKeepsIntact)
{
    // The fixed seed makes a failing run repeatable.
    std::mt19937 random (7);
    for (int run = 0; run < 20000; ++run)
    {
        std::string bytes;
        const auto length = 1 + random() % 12;
        // Bytes run from 1 to 255. Zero is left out because c_str() hands over no length, so a NUL
        // would end the input early.
        for (unsigned i = 0; i < length; ++i)
            bytes += static_cast<char> (1 + random() % 255);

        const auto valid = ProcessArguments::toValidUtf8 (bytes.c_str());
        ASSERT_TRUE (juce::CharPointer_UTF8::isValidString (valid.c_str(), static_cast<int> (valid.size())));
        const juce::String decoded { juce::CharPointer_UTF8 (valid.c_str()) };
        ASSERT_EQ (decoded.toStdString(), valid);
    }
}

TEST (CommandLineArguments, ArgvKeepsItsShape)
{
    const char* argv[] = { "vemlo-utility", "-d", "Caf\xe9", nullptr };
    // The count leaves out the closing null pointer, which must still be readable at index 3.
    ProcessArguments arguments (3, argv);
    ASSERT_EQ (arguments.getCount(), 3);
    EXPECT_STREQ (arguments.getValues()[0], "vemlo-utility");
    EXPECT_STREQ (arguments.getValues()[1], "-d");
    EXPECT_EQ (std::string (arguments.getValues()[2]), "Caf" + fffd);
    EXPECT_EQ (arguments.getValues()[3], nullptr);
}
} // namespace
