/*
 * Runs ClipboardTool with real command-line programs in place of a clipboard tool and checks what
 * reaches them and what copy returns. Programs that succeed leave a file in a temporary folder,
 * read as soon as copy returns, so copy must not return before the program has finished. Programs
 * that fail, stall or do not exist must make it return false within a measured time. That time is
 * bounded either by the limit given to the constructor or by the callback passed to copy.
 */
#include "ResultsTestSupport.h"
#include "gui/ClipboardTool.h"

#include <gtest/gtest.h>

namespace
{
/** Larger than a socket's buffer, with text beyond ASCII. */
juce::String makeLargeText()
{
    // With a five-digit index a line takes 24 bytes and a line break, so 60000 lines come to
    // roughly 1.5 MB.
    juce::StringArray lines;
    for (int i = 0; i < 60000; ++i)
        lines.add ("\"row " + juce::String (i) + "\",\"" + juce::String (juce::CharPointer_UTF8 ("\xc2\xb5s \xe2\x80\x93 ok")) + "\"");
    return lines.joinIntoString ("\n");
}

TEST (ClipboardTool, HandsTheWholeTextToTheTool)
{
    results_test::TemporaryFolder folder;
    const auto copied = folder.getChildFile ("copied");
    const auto text = makeLargeText();
    // Guards the premise: a short text could pass even if copy stopped after a partial write.
    ASSERT_GT (text.getNumBytesAsUTF8(), 1000000u);

    EXPECT_TRUE (ClipboardTool ({ "tee", copied.getFullPathName() }).copy (text));
    EXPECT_EQ (copied.loadFileAsString(), text);
}

TEST (ClipboardTool, TheToolGetsNothingElseOfTheProgram)
{
    results_test::TemporaryFolder folder;
    const auto report = folder.getChildFile ("report");

    // A descriptor of the program's own without close-on-exec, as the framework opens files.
    juce::FileOutputStream held (folder.getChildFile ("held"));
    // Without an open descriptor here the probe would report an empty list whatever the tool
    // inherits.
    ASSERT_TRUE (held.openedOk());

    // The list is built before the report is opened, so the report's own descriptor is not in it.
    const char* probe = "import os, sys\n"
                        "sys.stdin.buffer.read()\n"
                        "def is_open(fd):\n"
                        "    try:\n"
                        "        os.fstat(fd)\n"
                        "        return True\n"
                        "    except OSError:\n"
                        "        return False\n"
                        "held = [fd for fd in range(3, 1024) if is_open(fd)]\n"
                        "line = '%s %s %s' % (held, os.readlink('/proc/self/fd/1'), os.getsid(0) == os.getpid())\n"
                        "open(sys.argv[1], 'w').write(line)\n";

    ASSERT_TRUE (ClipboardTool ({ "python3", "-c", probe, report.getFullPathName() }).copy ("text"));
    // No descriptor beyond its input and output, its output is /dev/null, and its session is its own.
    EXPECT_EQ (report.loadFileAsString(), juce::String ("[] /dev/null True"));
}

TEST (ClipboardTool, AMissingFailingOrStalledToolIsAFailureWithinTheTimeOut)
{
    struct Case { juce::StringArray command; const char* what; };
    const Case cases[] = {
        { { "vemlo-no-such-clipboard-tool" }, "missing" },
        { { "false" }, "ends at once without reading (the program must not die of SIGPIPE)" },
        { { "sh", "-c", "cat > /dev/null; exit 3" }, "reads, then fails" },
        { { "sleep", "60" }, "never reads" },
        { { "sh", "-c", "cat > /dev/null; exec sleep 60" }, "reads, never ends" },
        { {}, "no command" },
    };

    const auto text = makeLargeText();
    constexpr int timeoutMs = 1000;

    for (const auto& c : cases)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        // The text is large, so a tool that never reads stalls the writing, while one that reads
        // and then sleeps stalls the wait for its end.
        EXPECT_FALSE (ClipboardTool (c.command, timeoutMs).copy (text)) << c.what;
        // Room for a slow machine, far below the tools' own minute.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, timeoutMs + 10000.0) << c.what;
    }
}
TEST (ClipboardTool, GivingUpEndsAStalledToolAtOnce)
{
    const auto text = makeLargeText();

    for (const auto* script : { "sleep 60", "cat > /dev/null; exec sleep 60" })
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        // The limit is 60000 ms, so returning within 5 seconds can only come from the callback
        // turning true after 300 ms.
        const auto giveUpAt = start + 300.0;
        EXPECT_FALSE (ClipboardTool ({ "sh", "-c", script }, 60000)
                          .copy (text, [&] { return juce::Time::getMillisecondCounterHiRes() >= giveUpAt; }))
            << script;
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 5000.0) << script;
    }
}
} // namespace
