/*
 * Checks how OutputFileWriter::write treats a target given by path: a plain file, a symbolic link,
 * a FIFO, a device node or one of the process's own descriptors. The last argument marks the first
 * write of a run, which replaces a regular file, while later writes append. The tests write
 * through the path, then read the target back and look at its type, so that a node swapped for a
 * regular file shows. The descriptor tests share a table of path forms and one helper that writes
 * twice. Tests that change the working directory put it back before they check the written file.
 */
#include "app/OutputFileWriter.h"
#include "measurement/CheckedFileReplacer.h"
#include "ResultsTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <pwd.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace
{
/** The shared temporary folder, with the full path of a name in it. */
struct ScratchFolder : results_test::TemporaryFolder
{
    // The name may hold slashes, as in "a/b/c/out.json"; nothing is created on disk.
    juce::String path (const char* name) const { return getChildFile (name).getFullPathName(); }
};

// lstat does not follow links, so a link reports S_IFLNK whatever it points to. A path that cannot
// be examined gives 0, which matches none of the types the tests expect.
mode_t fileType (const juce::String& path)
{
    struct stat info;
    return ::lstat (path.toRawUTF8(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

// A missing file reads as an empty string, so the expected texts here are never empty.
juce::String readFile (const juce::String& path)
{
    return juce::File (path).loadFileAsString();
}

TEST (CommandLineOutputFile, FirstWriteReplacesAndLaterWritesAppend)
{
    ScratchFolder scratch;
    const auto target = scratch.path ("out.csv");
    // Longer than the text that replaces it, so writing over it without cutting the file would
    // leave a visible tail.
    ASSERT_TRUE (juce::File (target).replaceWithText ("old contents of another run\n"));

    // Line ends come out as a single "\n", and the writer adds one after the last line.
    EXPECT_TRUE (OutputFileWriter::write (target, "header\r\nline", true));
    EXPECT_EQ (readFile (target), "header\nline\n");
    EXPECT_TRUE (OutputFileWriter::write (target, "second", false));
    EXPECT_EQ (readFile (target), "header\nline\nsecond\n");

    // The next run starts over; no temporary file is left beside the target.
    EXPECT_TRUE (OutputFileWriter::write (target, juce::String (juce::CharPointer_UTF8 ("\xc3\xa9t\xc3\xa9")), true));
    EXPECT_EQ (juce::File (target).loadFileAsString(), juce::String (juce::CharPointer_UTF8 ("\xc3\xa9t\xc3\xa9\n")));
    // The first count skips hidden files and the second includes them, so a leftover under a dot
    // name is caught too.
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST (CommandLineOutputFile, MissingFoldersAreCreated)
{
    ScratchFolder scratch;
    const auto target = scratch.path ("a/b/c/out.json");
    // The blanks around the path must be dropped; otherwise the path would start with a space and
    // no longer be absolute.
    EXPECT_TRUE (OutputFileWriter::write ("  " + target + " ", "{}", true));
    EXPECT_EQ (readFile (target), "{}\n");
}

TEST (CommandLineOutputFile, UnwritableTargetsFail)
{
    ScratchFolder scratch;
    const auto plainFile = scratch.path ("plain");
    ASSERT_TRUE (juce::File (plainFile).replaceWithText ("keep"));
    ASSERT_TRUE (juce::File (scratch.path ("folder")).createDirectory());

    // In order: a path whose parent is a plain file, an existing folder, only blanks, and nothing
    // at all.
    for (const auto& path : { plainFile + "/below-a-file.csv", scratch.path ("folder"), juce::String ("   "), juce::String() })
    {
        EXPECT_FALSE (OutputFileWriter::write (path, "text", true)) << path;
        EXPECT_FALSE (OutputFileWriter::write (path, "text", false)) << path;
    }

    // A refused write must also leave what was there: neither the file in the way nor the folder
    // may be replaced.
    EXPECT_EQ (readFile (plainFile), "keep");
    EXPECT_TRUE (juce::File (scratch.path ("folder")).isDirectory());
}

TEST (CommandLineOutputFile, SymbolicLinksAreFollowedAndKept)
{
    ScratchFolder scratch;
    ASSERT_TRUE (juce::File (scratch.path ("real")).createDirectory());
    ASSERT_TRUE (juce::File (scratch.path ("real/data.csv")).replaceWithText ("old"));
    // The link text is relative to the folder that holds the link, not to the working directory,
    // so resolving must join it to that folder.
    ASSERT_EQ (::symlink ("real/data.csv", scratch.path ("relative-link").toRawUTF8()), 0);
    // An absolute link to a relative one: the write has to pass link-to-link, then relative-link,
    // to reach real/data.csv.
    ASSERT_EQ (::symlink (scratch.path ("relative-link").toRawUTF8(), scratch.path ("link-to-link").toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("real/not-yet.csv", scratch.path ("dangling").toRawUTF8()), 0);

    EXPECT_TRUE (OutputFileWriter::write (scratch.path ("link-to-link"), "new", true));
    // Replacing the path itself instead of its final target would turn one of these links into a
    // regular file.
    EXPECT_EQ (fileType (scratch.path ("link-to-link")), S_IFLNK);
    EXPECT_EQ (fileType (scratch.path ("relative-link")), S_IFLNK);
    EXPECT_EQ (fileType (scratch.path ("real/data.csv")), S_IFREG);
    EXPECT_EQ (readFile (scratch.path ("real/data.csv")), "new\n");

    // The link's target does not exist yet, so the write has to create real/not-yet.csv and not a
    // file in place of the link.
    EXPECT_TRUE (OutputFileWriter::write (scratch.path ("dangling"), "made", true));
    EXPECT_EQ (fileType (scratch.path ("dangling")), S_IFLNK);
    EXPECT_EQ (readFile (scratch.path ("real/not-yet.csv")), "made\n");

    // A loop of links names no file.
    ASSERT_EQ (::symlink ("loop-b", scratch.path ("loop-a").toRawUTF8()), 0);
    // Each link names the other, so following them has to stop at some point and report failure.
    ASSERT_EQ (::symlink ("loop-a", scratch.path ("loop-b").toRawUTF8()), 0);
    EXPECT_FALSE (OutputFileWriter::write (scratch.path ("loop-a"), "x", true));
    EXPECT_EQ (fileType (scratch.path ("loop-a")), S_IFLNK);
}

TEST (CommandLineOutputFile, AFifoIsWrittenInPlace)
{
    ScratchFolder scratch;
    const auto fifo = scratch.path ("pipe");
    ASSERT_EQ (::mkfifo (fifo.toRawUTF8(), 0600), 0);

    // A reader that is already there lets the writer open the FIFO at once.
    const auto reader = ::open (fifo.toRawUTF8(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE (reader, 0);

    EXPECT_TRUE (OutputFileWriter::write (fifo, "through\r\nthe pipe", true));
    // This reader stays open across both writes, so the first text waits in the pipe and the
    // second queues behind it.
    EXPECT_TRUE (OutputFileWriter::write (fifo, "again", false));

    char buffer[64] = {};
    const auto n = ::read (reader, buffer, sizeof (buffer) - 1);
    ::close (reader);

    EXPECT_EQ (fileType (fifo), S_IFIFO);
    // A failed read gives -1, which as a size_t would be a huge length, so anything not above zero
    // counts as empty text.
    EXPECT_EQ (std::string (buffer, n > 0 ? static_cast<size_t> (n) : 0u), "through\nthe pipe\nagain\n");
}

TEST (CommandLineOutputFile, ADeviceNodeIsWrittenInPlace)
{
    ScratchFolder scratch;
    const auto node = scratch.path ("null");

    // The same device as /dev/null; making one needs the right to make device nodes.
    if (::mknod (node.toRawUTF8(), S_IFCHR | 0666, makedev (1, 3)) != 0)
        GTEST_SKIP() << "cannot make a device node here (errno " << errno << ")";

    EXPECT_TRUE (OutputFileWriter::write (node, "discarded", true));
    EXPECT_TRUE (OutputFileWriter::write (node, "discarded", false));
    // Putting a new file in place of the node would make this S_IFREG.
    EXPECT_EQ (fileType (node), S_IFCHR);
}

TEST (CommandLineOutputFile, RelativePathsStartAtTheWorkingDirectory)
{
    ScratchFolder scratch;
    // The working directory belongs to the whole process, so later tests would inherit the change
    // if it were not put back.
    const auto previous = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (scratch.folder.setAsCurrentWorkingDirectory());

    // Neither "sub" nor the file exists yet; the path must still resolve to an absolute one.
    EXPECT_EQ (CheckedFileReplacer::resolveLinks ("sub/out.xml"), scratch.folder.getFullPathName() + "/sub/out.xml");
    EXPECT_TRUE (OutputFileWriter::write ("sub/out.xml", "<x/>", true));
    previous.setAsCurrentWorkingDirectory();

    EXPECT_EQ (readFile (scratch.path ("sub/out.xml")), "<x/>\n");
}
} // namespace

namespace
{
/** Puts `fd` at descriptor `wanted` while it lives (the test's own stdout or stderr comes back after). */
struct ScopedDescriptorAt
{
    // The copy is taken first, because dup2 closes whatever was open at `wanted`.
    ScopedDescriptorAt (int fd, int wanted) : number (wanted), saved (::dup (wanted)) { ::dup2 (fd, wanted); }
    // The old descriptor goes back before its copy is closed; the other order would lose it.
    ~ScopedDescriptorAt() { ::dup2 (saved, number); ::close (saved); }

    const int number, saved;
};

/** How a path can name one of the program's own descriptors; -1: the descriptor's own number. */
struct DescriptorPath
{
    // %p stands for the process id and %d for the descriptor number. They are replaced as text,
    // not by printf, where %p would mean a pointer.
    const char* pattern;
    int fixedDescriptor;
};

const DescriptorPath descriptorPaths[] = {
    { "/dev/fd/%d", -1 },
    { "/proc/self/fd/%d", -1 },
    { "/proc/%p/fd/%d", -1 },
    { "/proc/thread-self/fd/%d", -1 },
    { "/dev/stdout", 1 },
    { "/dev/stderr", 2 },
};

/** Writes two texts (a first and a later write of a run) to the path for descriptor fd. */
bool writeTwiceThrough (const DescriptorPath& form, int fd)
{
    // With fd 7, "/dev/fd/%d" becomes "/dev/fd/7", while "/dev/stdout" has no %d and needs fd
    // moved to descriptor 1 instead.
    const auto number = form.fixedDescriptor >= 0 ? form.fixedDescriptor : fd;
    const auto path = juce::String (form.pattern).replace ("%p", juce::String (static_cast<int> (::getpid())))
                                                 .replace ("%d", juce::String (number));
    // Stays empty for the numbered forms. It lives until the function returns, so the redirection
    // covers both writes and ends before the caller prints any failure.
    std::unique_ptr<ScopedDescriptorAt> moved;
    if (form.fixedDescriptor >= 0)
        moved = std::make_unique<ScopedDescriptorAt> (fd, form.fixedDescriptor);

    return OutputFileWriter::write (path, "first", true) && OutputFileWriter::write (path, "second", false);
}

/** `-op /dev/stdout >> results.log`: the shell's appending descriptor is written as it is. */
TEST (CommandLineOutputFile, ADescriptorOpenedForAppendingIsAppendedTo)
{
    for (const auto& form : descriptorPaths)
    {
        ScratchFolder scratch;
        const auto log = scratch.path ("results.log");
        // The explicit "\n" matters: replaceWithText writes "\r\n" line ends by default.
        ASSERT_TRUE (juce::File (log).replaceWithText ("an earlier line\n", false, false, "\n"));

        const auto fd = ::open (log.toRawUTF8(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE (fd, 0);
        // Kept in a variable so that fd is closed before any check runs.
        const auto written = writeTwiceThrough (form, fd);
        ::close (fd);

        EXPECT_TRUE (written) << form.pattern;
        // The first write must not cut the file here, although it would replace a file named by
        // its ordinary path.
        EXPECT_EQ (readFile (log), "an earlier line\nfirst\nsecond\n") << form.pattern;
        EXPECT_EQ (fileType (log), S_IFREG) << form.pattern;
    }
}

/** `-op /dev/stdout | ...`: a pipe has no file behind it to open again. */
TEST (CommandLineOutputFile, ADescriptorThatIsAPipeIsWrittenInto)
{
    for (const auto& form : descriptorPaths)
    {
        int ends[2];
        ASSERT_EQ (::pipe2 (ends, O_CLOEXEC), 0);
        const auto written = writeTwiceThrough (form, ends[1]);
        ::close (ends[1]);

        char buffer[64] = {};
        // The write end is closed and any copy of it at 1 or 2 is undone, so an empty pipe reads
        // as end of file instead of blocking.
        const auto n = ::read (ends[0], buffer, sizeof (buffer) - 1);
        ::close (ends[0]);

        EXPECT_TRUE (written) << form.pattern;
        EXPECT_EQ (std::string (buffer, n > 0 ? static_cast<size_t> (n) : 0u), "first\nsecond\n") << form.pattern;
    }
}

/** A reader that has gone fails the write instead of ending the program through SIGPIPE. */
TEST (CommandLineOutputFile, APipeWhoseReaderHasGoneFailsTheWrite)
{
    int ends[2];
    ASSERT_EQ (::pipe2 (ends, O_CLOEXEC), 0);
    ::close (ends[0]);

    EXPECT_FALSE (OutputFileWriter::write ("/dev/fd/" + juce::String (ends[1]), "nobody reads", true));
    ::close (ends[1]);
}

/** Nobody reads: the run must go on (and report the file as unwritable) instead of waiting for ever. */
TEST (CommandLineOutputFile, AFifoWithoutAReaderFailsAtOnce)
{
    ScratchFolder scratch;
    const auto fifo = scratch.path ("pipe");
    ASSERT_EQ (::mkfifo (fifo.toRawUTF8(), 0600), 0);

    // Runs on a thread of its own, so that a write that blocks can be timed from here.
    auto writing = std::async (std::launch::async, [&] { return OutputFileWriter::write (fifo, "nobody reads", true); });

    if (writing.wait_for (std::chrono::seconds (20)) != std::future_status::ready)
    {
        // Let the blocked writer go before failing, so that the test program can end.
        const auto reader = ::open (fifo.toRawUTF8(), O_RDONLY | O_NONBLOCK);
        // Opening the read end releases a writer blocked in open. The wait comes before the close,
        // so the reader is still there when the writer goes on.
        writing.wait();
        ::close (reader);
        FAIL() << "the write waited for a reader";
    }

    EXPECT_FALSE (writing.get());
    EXPECT_EQ (fileType (fifo), S_IFIFO);
}

/** The framework's juce::File rule: a leading "~/" or "~user/" is a home folder, not a folder named "~". */
TEST (CommandLineOutputFile, ALeadingTildeNamesAHomeFolder)
{
    ScratchFolder scratch;
    ASSERT_TRUE (juce::File (scratch.path ("home")).createDirectory());
    results_test::ScopedEnvironment home ("HOME", scratch.path ("home"));

    const auto previous = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (scratch.folder.setAsCurrentWorkingDirectory());
    // Not asserted here, since the working directory must be put back first.
    const auto written = OutputFileWriter::write ("~/out.txt", "at home", true);
    previous.setAsCurrentWorkingDirectory();

    EXPECT_TRUE (written);
    EXPECT_EQ (readFile (scratch.path ("home/out.txt")), "at home\n");
    // Built as a string because getChildFile would take a name starting with "~" as an absolute
    // path.
    EXPECT_FALSE (juce::File (scratch.folder.getFullPathName() + "/~").exists());

    const auto* user = ::getpwuid (::getuid());
    ASSERT_NE (user, nullptr);
    // The "~user" form takes the folder from the password database, so the changed HOME has no
    // effect. The path is only resolved, and nothing is written to the real home.
    EXPECT_EQ (CheckedFileReplacer::resolveLinks ("~" + juce::String (user->pw_name) + "/sub/out.txt"),
               juce::File (user->pw_dir).getChildFile ("sub/out.txt").getFullPathName());
}
} // namespace
