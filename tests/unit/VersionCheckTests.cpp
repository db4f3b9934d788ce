/*
 * Checks how a version reply is read, judged and fetched, from bare text up to real HTTP
 * transfers. parseVersion turns text into numbers, answerForReply turns a reply into a message and
 * an icon, and checkVersion fetches the reply and passes the answer to showAnswer. The network
 * tests start a Python server on the local machine, learn its port from its first line of output
 * and run one check through checkAgainst, which puts a recorder in place of showAnswer. They need
 * python3 and, for the unusual replies, a script from the fixtures folder.
 */
#include "gui/AboutComponent.h"

#include <gtest/gtest.h>

#include <climits>

namespace
{
// The tests compare these texts in full, so a change of wording in the dialog has to be made here
// too.
const juce::String couldNotRetrieve ("Couldn't retrieve version details from website");
const juce::String upToDate ("Application is up to date");
const juce::String newer ("Newer version of application is available from website\n(url at bottom of this page)");
const juce::String notReleased ("This version of the application han't been released yet");

constexpr auto info = juce::MessageBoxIconType::InfoIcon;
constexpr auto warning = juce::MessageBoxIconType::WarningIcon;

//==============================================================================
TEST (VersionText, PartsAreReadLikeAtoiWithoutOverflow)
{
    struct Case { const char* text; int major, minor, patch; double value; };
    const Case cases[] = {
        { "1.0.14", 1, 0, 14, 1000.014 },
        { "1.0.14\r\n", 1, 0, 14, 1000.014 },
        { "1.0.014", 1, 0, 14, 1000.014 },
        { "2.5", 2, 0, 5, 2000.005 },              // no second dot: the minor is 0
        { "7", 7, 0, 7, 7000.007 },                // no dot: major and patch are the whole text
        { "1.2.3.4", 1, 2, 4, 1002.004 },          // the patch is after the last dot
        { " \t+3. -1.x9", 3, -1, 0, 2999.0 },
        { "garbage", 0, 0, 0, 0.0 },
        { "", 0, 0, 0, 0.0 },
        // Digit runs beyond the int range stay at its ends.
        { "99999999999999999999.0.0", INT_MAX, 0, 0, INT_MAX * 1000.0 },
        { "2147483647.0.2147483648", INT_MAX, 0, INT_MAX, INT_MAX * 1000.0 + INT_MAX / 1000.0 },
        { "-99999999999.0.0", INT_MIN, 0, 0, INT_MIN * 1000.0 },
        { "-2147483648.0.0", INT_MIN, 0, 0, INT_MIN * 1000.0 },
    };

    for (const auto& c : cases)
    {
        const auto v = AboutComponent::parseVersion (c.text);
        EXPECT_EQ (v.major, c.major) << c.text;
        EXPECT_EQ (v.minor, c.minor) << c.text;
        EXPECT_EQ (v.patch, c.patch) << c.text;
        EXPECT_DOUBLE_EQ (v.value, c.value) << c.text;
    }
}

TEST (VersionText, TheReplyDecidesTheAnswer)
{
    // These expectations hold for a program at version 1.0.14 and have to move with it. The
    // combined value decides: 2.5 reads as 2000.005, above 1000.014, and counts as newer, while
    // garbage reads as 0 and counts as not released. A reply that is empty or only white space is
    // a failed retrieval, not version 0.
    struct Case { const char* reply; const juce::String& message; juce::MessageBoxIconType icon; };
    const Case cases[] = {
        { "1.0.14", upToDate, info },
        { "1.0.14\n", upToDate, info },
        { "1.0.014", upToDate, info },
        { "1.0.15", newer, warning },
        { "1.1.0", newer, warning },
        { "2.0.0", newer, warning },
        { "2.5", newer, warning },
        { "99999999999999999999.0.0", newer, warning },
        { "1.0.13", notReleased, warning },
        { "0.9.99", notReleased, warning },
        { "-99999999999.0.0", notReleased, warning },
        { "garbage", notReleased, warning },
        { "", couldNotRetrieve, warning },
        { " \r\n", couldNotRetrieve, warning },
    };

    for (const auto& c : cases)
    {
        const auto answer = AboutComponent::answerForReply (c.reply);
        EXPECT_EQ (answer.message, c.message) << c.reply;
        EXPECT_EQ (answer.icon, c.icon) << c.reply;
    }
}

TEST (VersionCheckAddress, ComesFromTheMakersBaseUrl)
{
    // Built without an argument, the component falls back to the base URL set at compile time.
    const AboutComponent built;
    EXPECT_EQ (built.getHomePageUrl().toString (false), juce::String (VEMLO_MAKER_BASE_URL));
    EXPECT_EQ (built.getVersionFileUrl().toString (false), juce::String (VEMLO_MAKER_BASE_URL) + "/product_versions/Vemlo_Utility.txt");

    // The trailing slash is there on purpose: it must neither be doubled in the version file's
    // address nor stay in the link. The button shows the host alone, without scheme or port.
    AboutComponent local ("http://127.0.0.1:8123/");
    EXPECT_EQ (local.getVersionFileUrl().toString (false), "http://127.0.0.1:8123/product_versions/Vemlo_Utility.txt");
    EXPECT_EQ (local.getHomepageLink().getButtonText(), "127.0.0.1");
    EXPECT_EQ (local.getHomepageLink().getURL().toString (false), "http://127.0.0.1:8123");
    EXPECT_EQ (local.getHomepageLink().getTooltip(), "http://127.0.0.1:8123");
}

//==============================================================================
/** A web server process on 127.0.0.1, stopped (by its own id) when the test ends. */
struct ServerProcess
{
    explicit ServerProcess (const juce::StringArray& command)
    {
        // If the process cannot be started, port stays 0, which is why the tests assert a port
        // above 0 before they use the server.
        if (! process.start (command, juce::ChildProcess::wantStdOut))
            return;

        // The first line tells the port, whichever server it is.
        juce::String line;
        char c = 0;
        // Blocks until the server has printed a whole line, which also means that the port is
        // known before the constructor returns. Reading single bytes stops right at the line end
        // without waiting for further output, and a process that exits early ends the loop too.
        while (process.readProcessOutput (&c, 1) == 1 && c != '\n')
            line += c;

        // Python's http.server prints a sentence with "port " and the number in it, and
        // getIntValue stops at the first character after the digits. Otherwise the line itself is
        // read as the number. A line without a number gives 0.
        port = line.containsIgnoreCase ("port ") ? line.fromFirstOccurrenceOf ("port ", false, true).getIntValue()
                                                 : line.getIntValue();
    }

    ~ServerProcess() { process.kill(); }

    juce::String getBaseUrl() const { return "http://127.0.0.1:" + juce::String (port); }

    juce::ChildProcess process;
    int port = 0;
};

// Goes from this source file's folder to its sibling "fixtures", so the source tree has to be
// where it was at compile time.
juce::File getFixture (const char* name)
{
    return juce::File (__FILE__).getParentDirectory().getSiblingFile ("fixtures").getChildFile (name);
}

struct Asked
{
    juce::String title;
    AboutComponent::VersionAnswer answer;
    int count = 0;
};

/** Runs one check as a click would, and notes what the box would say. */
Asked checkAgainst (const juce::String& baseUrl)
{
    AboutComponent about (baseUrl);
    Asked asked;
    // Set before checkVersion, so the answer lands in asked. Nothing waits afterwards, and both
    // the component and the captured local end with this function, so the answer has to arrive
    // before checkVersion returns.
    about.showAnswer = [&] (const juce::String& title, const AboutComponent::VersionAnswer& answer)
    {
        asked.title = title;
        asked.answer = answer;
        ++asked.count;
    };
    about.checkVersion();
    return asked;
}

TEST (VersionCheck, AgainstAPlainWebServer)
{
    const auto root = juce::File::createTempFile ("vemlo-web");
    // The same relative path that the component appends to its base URL, so the server finds the
    // file under root.
    const auto versionFile = root.getChildFile ("product_versions/Vemlo_Utility.txt");
    ASSERT_TRUE (versionFile.getParentDirectory().createDirectory());

    // Port 0 lets the system pick a free one. Without -u Python would buffer its output to the
    // pipe, and the wait for the first line could last forever.
    ServerProcess server ({ "python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", root.getFullPathName() });
    ASSERT_GT (server.port, 0);

    struct Case { const char* fileText; const juce::String& message; juce::MessageBoxIconType icon; };
    const Case cases[] = {
        { "1.0.14\n", upToDate, info },
        { "1.0.15", newer, warning },
        { "1.0.13", notReleased, warning },
        { "", couldNotRetrieve, warning },
        { nullptr, couldNotRetrieve, warning },   // no file: the server answers 404 with a page
    };

    for (const auto& c : cases)
    {
        // One server serves all the cases while the file changes under it, so each check has to
        // fetch the file anew.
        if (c.fileText != nullptr)
            ASSERT_TRUE (versionFile.replaceWithText (c.fileText));
        else
            ASSERT_TRUE (versionFile.deleteFile());

        const auto asked = checkAgainst (server.getBaseUrl());
        EXPECT_EQ (asked.count, 1);
        EXPECT_EQ (asked.title, "Version check");
        EXPECT_EQ (asked.answer.message, c.message) << (c.fileText != nullptr ? c.fileText : "(missing)");
        EXPECT_EQ (asked.answer.icon, c.icon);
    }

    root.deleteRecursively();
}

TEST (VersionCheck, OnlyAShort200ReplyIsAVersionFile)
{
    // Pads with spaces, one byte each, so length is also the size of the body. The version is
    // always newer than the program, so a reply that should be refused but is accepted shows up as
    // the wrong message.
    const auto padded = [] (int length) { return juce::String ("1.0.15").paddedRight (' ', length); };

    struct Case { juce::StringArray arguments; const juce::String& message; };
    // The size limit is inclusive: exactly maxVersionFileBytes is still read, one byte more is
    // refused. An error status is refused even though its body holds a valid version.
    const Case cases[] = {
        { { "status", "404", "1.0.15" }, couldNotRetrieve },
        { { "status", "500", "1.0.15" }, couldNotRetrieve },
        { { "status", "204", "" }, couldNotRetrieve },
        { { "status", "200", padded (AboutComponent::maxVersionFileBytes) }, newer },
        { { "status", "200", padded (AboutComponent::maxVersionFileBytes + 1) }, couldNotRetrieve },
        { { "status", "200", padded (100000) }, couldNotRetrieve },
        { { "close" }, couldNotRetrieve },
    };

    for (const auto& c : cases)
    {
        juce::StringArray command { "python3", getFixture ("odd_http_server.py").getFullPathName() };
        command.addArray (c.arguments);
        // A new server for each case, because the arguments that shape the reply are fixed when it
        // starts.
        ServerProcess server (command);
        ASSERT_GT (server.port, 0);

        const auto asked = checkAgainst (server.getBaseUrl());
        // Cut to 40 characters, or a failure would print up to 100000 padding spaces.
        EXPECT_EQ (asked.answer.message, c.message) << c.arguments.joinIntoString (" ").substring (0, 40);
        EXPECT_EQ (asked.answer.icon, warning);
    }
}

TEST (VersionCheck, AVersionFileWithAByteOrderMarkIsDecoded)
{
    // As a text editor saves it: the mark first, then the text in UTF-8 or UTF-16.
    const auto marked = [] (const char* text) { return juce::String::charToString ((juce::juce_wchar) 0xfeff) + text; };

    // A mark left in the text would make the major read as 0, so 1.0.14 would come out as 0.014
    // and look older than the program.
    struct Case { const char* encoding; juce::String body; const juce::String& message; juce::MessageBoxIconType icon; };
    const Case cases[] = {
        { "utf-8", marked ("1.0.14\r\n"), upToDate, info },
        { "utf-16-le", marked ("1.0.15\n"), newer, warning },
        { "utf-16-be", marked ("1.0.14"), upToDate, info },
    };

    for (const auto& c : cases)
    {
        ServerProcess server ({ "python3", getFixture ("odd_http_server.py").getFullPathName(), "status", "200", c.body, c.encoding });
        ASSERT_GT (server.port, 0);

        const auto asked = checkAgainst (server.getBaseUrl());
        EXPECT_EQ (asked.answer.message, c.message) << c.encoding;
        EXPECT_EQ (asked.answer.icon, c.icon) << c.encoding;
    }
}

TEST (VersionCheck, ASilentServerOrAClosedPortEndsWithinTheTimeOut)
{
    // A port nobody listens on.
    juce::StreamingSocket probe;
    // Port 0 yields a free port. Its number is read while the socket is still bound, and closing
    // the socket then leaves nobody listening there.
    ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
    const auto closedPort = probe.getBoundPort();
    probe.close();

    ServerProcess silent ({ "python3", getFixture ("odd_http_server.py").getFullPathName(), "silent" });
    ASSERT_GT (silent.port, 0);

    for (const auto& baseUrl : { "http://127.0.0.1:" + juce::String (closedPort), silent.getBaseUrl() })
    {
        // A millisecond counter rather than the time of day, so setting the clock during the check
        // cannot distort the measurement.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto asked = checkAgainst (baseUrl);
        const auto waitedMs = juce::Time::getMillisecondCounterHiRes() - start;

        EXPECT_EQ (asked.answer.message, couldNotRetrieve) << baseUrl;
        // The time-out plus the transfer library's one-second granularity, with room for a slow machine.
        EXPECT_LT (waitedMs, AboutComponent::versionCheckTimeoutMs + 4000.0) << baseUrl;
    }
}
} // namespace
