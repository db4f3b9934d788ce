#include "app/OutputFileWriter.h"
#include "ResultsTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace
{
/** The shared temporary folder, with the full path of a name in it. */
struct ScratchFolder : results_test::TemporaryFolder
{
    juce::String path (const char* name) const { return getChildFile (name).getFullPathName(); }
};

mode_t fileType (const juce::String& path)
{
    struct stat info;
    return ::lstat (path.toRawUTF8(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

juce::String readFile (const juce::String& path)
{
    return juce::File (path).loadFileAsString();
}

TEST (CommandLineOutputFile, FirstWriteReplacesAndLaterWritesAppend)
{
    ScratchFolder scratch;
    const auto target = scratch.path ("out.csv");
    ASSERT_TRUE (juce::File (target).replaceWithText ("old contents of another run\n"));

    EXPECT_TRUE (OutputFileWriter::write (target, "header\r\nline", true));
    EXPECT_EQ (readFile (target), "header\nline\n");
    EXPECT_TRUE (OutputFileWriter::write (target, "second", false));
    EXPECT_EQ (readFile (target), "header\nline\nsecond\n");

    // The next run starts over; no temporary file is left beside the target.
    EXPECT_TRUE (OutputFileWriter::write (target, juce::String (juce::CharPointer_UTF8 ("\xc3\xa9t\xc3\xa9")), true));
    EXPECT_EQ (juce::File (target).loadFileAsString(), juce::String (juce::CharPointer_UTF8 ("\xc3\xa9t\xc3\xa9\n")));
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST (CommandLineOutputFile, MissingFoldersAreCreated)
{
    ScratchFolder scratch;
    const auto target = scratch.path ("a/b/c/out.json");
    EXPECT_TRUE (OutputFileWriter::write ("  " + target + " ", "{}", true));
    EXPECT_EQ (readFile (target), "{}\n");
}

TEST (CommandLineOutputFile, UnwritableTargetsFail)
{
    ScratchFolder scratch;
    const auto plainFile = scratch.path ("plain");
    ASSERT_TRUE (juce::File (plainFile).replaceWithText ("keep"));
    ASSERT_TRUE (juce::File (scratch.path ("folder")).createDirectory());

    for (const auto& path : { plainFile + "/below-a-file.csv", scratch.path ("folder"), juce::String ("   "), juce::String() })
    {
        EXPECT_FALSE (OutputFileWriter::write (path, "text", true)) << path;
        EXPECT_FALSE (OutputFileWriter::write (path, "text", false)) << path;
    }

    EXPECT_EQ (readFile (plainFile), "keep");
    EXPECT_TRUE (juce::File (scratch.path ("folder")).isDirectory());
}

TEST (CommandLineOutputFile, SymbolicLinksAreFollowedAndKept)
{
    ScratchFolder scratch;
    ASSERT_TRUE (juce::File (scratch.path ("real")).createDirectory());
    ASSERT_TRUE (juce::File (scratch.path ("real/data.csv")).replaceWithText ("old"));
    ASSERT_EQ (::symlink ("real/data.csv", scratch.path ("relative-link").toRawUTF8()), 0);
    ASSERT_EQ (::symlink (scratch.path ("relative-link").toRawUTF8(), scratch.path ("link-to-link").toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("real/not-yet.csv", scratch.path ("dangling").toRawUTF8()), 0);

    EXPECT_TRUE (OutputFileWriter::write (scratch.path ("link-to-link"), "new", true));
    EXPECT_EQ (fileType (scratch.path ("link-to-link")), S_IFLNK);
    EXPECT_EQ (fileType (scratch.path ("relative-link")), S_IFLNK);
    EXPECT_EQ (fileType (scratch.path ("real/data.csv")), S_IFREG);
    EXPECT_EQ (readFile (scratch.path ("real/data.csv")), "new\n");

    EXPECT_TRUE (OutputFileWriter::write (scratch.path ("dangling"), "made", true));
    EXPECT_EQ (fileType (scratch.path ("dangling")), S_IFLNK);
    EXPECT_EQ (readFile (scratch.path ("real/not-yet.csv")), "made\n");

    // A loop of links names no file.
    ASSERT_EQ (::symlink ("loop-b", scratch.path ("loop-a").toRawUTF8()), 0);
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
    EXPECT_TRUE (OutputFileWriter::write (fifo, "again", false));

    char buffer[64] = {};
    const auto n = ::read (reader, buffer, sizeof (buffer) - 1);
    ::close (reader);

    EXPECT_EQ (fileType (fifo), S_IFIFO);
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
    EXPECT_EQ (fileType (node), S_IFCHR);
}

TEST (CommandLineOutputFile, RelativePathsStartAtTheWorkingDirectory)
{
    ScratchFolder scratch;
    const auto previous = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (scratch.folder.setAsCurrentWorkingDirectory());

    EXPECT_EQ (OutputFileWriter::resolveTarget ("sub/out.xml"), scratch.folder.getFullPathName() + "/sub/out.xml");
    EXPECT_TRUE (OutputFileWriter::write ("sub/out.xml", "<x/>", true));
    previous.setAsCurrentWorkingDirectory();

    EXPECT_EQ (readFile (scratch.path ("sub/out.xml")), "<x/>\n");
}
} // namespace
