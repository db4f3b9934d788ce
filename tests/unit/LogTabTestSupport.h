#pragma once

// Helpers shared by the tests of the results table and the Log tab.

#include "ResultsTestSupport.h"
#include "measurement/LogTableData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

namespace logtab_test
{
inline void runMessageLoop (int milliseconds = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** Runs the message loop until the condition holds or the time is up; returns the condition. */
inline bool runUntil (const std::function<bool()>& condition, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        runMessageLoop (10);
    }

    return true;
}

/** Counts the times a file is replaced as a whole (the archive is written to a temporary file
    that is then renamed onto it) or written in place. */
class FileWriteCounter
{
public:
    explicit FileWriteCounter (const juce::File& fileToWatch)
        : name (fileToWatch.getFileName())
    {
        fd = inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
        watch = inotify_add_watch (fd, fileToWatch.getParentDirectory().getFullPathName().toRawUTF8(),
                                   IN_MOVED_TO | IN_CLOSE_WRITE);
    }

    ~FileWriteCounter()
    {
        if (fd >= 0)
            ::close (fd);
    }

    bool isWatching() const noexcept { return fd >= 0 && watch >= 0; }

    /** Writes seen since the last call. */
    int take()
    {
        alignas (inotify_event) char buffer[16384];
        int count = 0;

        for (;;)
        {
            const auto length = ::read (fd, buffer, sizeof (buffer));

            if (length <= 0)
                break;

            for (ssize_t offset = 0; offset < length;)
            {
                const auto* event = reinterpret_cast<const inotify_event*> (buffer + offset);

                if (event->len > 0 && name == juce::String (juce::CharPointer_UTF8 (event->name)))
                    ++count;

                offset += static_cast<ssize_t> (sizeof (inotify_event) + event->len);
            }
        }

        return count;
    }

private:
    juce::String name;
    int fd = -1, watch = -1;

    JUCE_DECLARE_NON_COPYABLE (FileWriteCounter)
};

/** An xdg-open first on PATH that only records its arguments, one file per call, one argument a
    line after the argument count. */
class OpenerStub
{
public:
    OpenerStub()
        : path ("PATH", folder.folder.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin"))
    {
        const auto script = folder.getChildFile ("xdg-open");
        script.replaceWithText ("#!/bin/sh\n"
                                "out=\"" + folder.getChildFile ("calls").getFullPathName() + "/$$\"\n"
                                "printf '%s\\n' \"$#\" > \"$out.tmp\"\n"
                                "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out.tmp\"; done\n"
                                "mv \"$out.tmp\" \"$out\"\n",
                                false, false, "\n");
        script.setExecutePermission (true);
        folder.getChildFile ("calls").createDirectory();
    }

    /** The argument lists of the calls finished so far. */
    std::vector<juce::StringArray> calls() const
    {
        std::vector<juce::StringArray> result;

        for (const auto& file : folder.getChildFile ("calls").findChildFiles (juce::File::findFiles, false, "*"))
        {
            if (file.getFileExtension() == ".tmp")
                continue;

            const auto lines = juce::StringArray::fromLines (file.loadFileAsString());
            juce::StringArray arguments;

            for (int i = 1; i <= lines[0].getIntValue(); ++i)
                arguments.add (lines[i]);

            result.push_back (arguments);
        }

        return result;
    }

    /** Waits (running the message loop) for the number of calls to reach count. */
    bool waitForCalls (size_t count, int timeoutMs = 5000) const
    {
        return runUntil ([&] { return calls().size() >= count; }, timeoutMs);
    }

    results_test::TemporaryFolder folder;
    results_test::ScopedEnvironment path;
};

/** Results with distinct times and varied fields, in a scrambled (but fixed) order. */
inline std::vector<VemloResult> scrambledResults (int count)
{
    std::vector<VemloResult> results;

    for (int i = 0; i < count; ++i)
        results.push_back (results_test::makeResult (i));

    std::mt19937 random (12345u);
    std::shuffle (results.begin(), results.end(), random);
    return results;
}

inline std::vector<juce::int64> timesOf (const LogTableData& store)
{
    std::vector<juce::int64> times;

    for (const auto& row : store.rows)
        times.push_back (row.dateTime.toMilliseconds());

    return times;
}

inline bool isNewestFirst (const LogTableData& store)
{
    const auto times = timesOf (store);
    return std::is_sorted (times.rbegin(), times.rend());
}
} // namespace logtab_test
