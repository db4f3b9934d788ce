/*
 * Checks the rule that picks window mode from the command line, passing it each case both as an
 * argument list and as the joined parameter text.
 */
#include "app/VemloUtilityApplication.h"

#include <gtest/gtest.h>

namespace
{
struct ModeCase
{
    std::vector<const char*> arguments;
    bool windowMode;
};

class ModeChoiceTest : public ::testing::TestWithParam<ModeCase> {};

/** The parameter text as the framework builds it from the arguments on this platform. */
juce::String parameterText (const juce::StringArray& args)
{
    // The quotes keep one argument with a space apart from two arguments; without them the pair
    // given as a single string would produce the same text as the accepted pair.
    juce::String text;
    for (const auto& arg : args)
        text << (arg.containsChar (' ') && ! arg.isQuotedString() ? arg.quoted ('"') : arg) << ' ';
    return text.trim();
}

TEST_P (ModeChoiceTest, WindowOnlyForNoArgumentsOrTheDebuggerPair)
{
    juce::StringArray args;
    for (const auto* a : GetParam().arguments)
        args.add (a);

    EXPECT_EQ (VemloUtilityApplication::isWindowModeCommandLine (args, parameterText (args)), GetParam().windowMode)
        << args.joinIntoString (" ");
}

// The last case is one empty argument: its text trims to nothing, as with no arguments, so only
// the list tells them apart.
INSTANTIATE_TEST_SUITE_P (Arguments, ModeChoiceTest, ::testing::Values (
    ModeCase { {}, true },
    ModeCase { { "-NSDocumentRevisionsDebugMode", "YES" }, true },
    ModeCase { { "-NSDocumentRevisionsDebugMode", "YES", "-v" }, false },
    ModeCase { { "-NSDocumentRevisionsDebugMode", "yes" }, false },
    ModeCase { { "-nsdocumentrevisionsdebugmode", "YES" }, false },
    ModeCase { { "-NSDocumentRevisionsDebugMode", "YESX" }, false },
    ModeCase { { "-NSDocumentRevisionsDebugMode YES" }, false },   // one argument: quoted in the text
    ModeCase { { "results.csv" }, false },
    ModeCase { { "--help" }, false },
    ModeCase { { "" }, false }));
} // namespace
