#include "app/OutputFileWriter.h"

#include "app/InterruptSignalWatcher.h"
#include "measurement/CheckedFileReplacer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <iostream>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace
{
/** A reader that stopped reading is waited for, but Ctrl+C ends the wait: the run then ends as
    an interrupted one, with the text on the console. */
bool interruptIsPending()
{
    return InterruptSignalWatcher::isInterruptPending();
}

/** A reader that goes away mid-way must fail the write, not end the program through SIGPIPE. */
struct ScopedBrokenPipeSignalBlock
{
    ScopedBrokenPipeSignalBlock()
    {
        sigemptyset (&brokenPipe);
        sigaddset (&brokenPipe, SIGPIPE);

        sigset_t pending;
        sigpending (&pending);
        wasPending = sigismember (&pending, SIGPIPE) == 1;
        pthread_sigmask (SIG_BLOCK, &brokenPipe, &previous);
    }

    ~ScopedBrokenPipeSignalBlock()
    {
        // Take back the signal that our own write raised, so that unblocking does not deliver it.
        sigset_t pending;
        sigpending (&pending);

        if (! wasPending && sigismember (&pending, SIGPIPE) == 1)
        {
            const timespec noWait {};
            sigtimedwait (&brokenPipe, nullptr, &noWait);
        }

        pthread_sigmask (SIG_SETMASK, &previous, nullptr);
    }

    sigset_t brokenPipe {}, previous {};
    bool wasPending = false;
};

struct InheritedDescriptors
{
    bool known = false;
    std::vector<int> numbers;
};

InheritedDescriptors& getInheritedDescriptors()
{
    static InheritedDescriptors descriptors;
    return descriptors;
}

bool wasInherited (int fd)
{
    const auto& inherited = getInheritedDescriptors();
    return ! inherited.known || std::find (inherited.numbers.begin(), inherited.numbers.end(), fd) != inherited.numbers.end();
}

bool writeToDescriptor (int fd, const juce::MemoryBlock& data)
{
    if (! wasInherited (fd))
        return false;

    const auto flags = ::fcntl (fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
        return false;

    // The console's own lines may share this descriptor: theirs come first.
    std::cout.flush();
    std::cerr.flush();
    std::fflush (nullptr);

    ScopedBrokenPipeSignalBlock signalBlock;
    return CheckedFileReplacer::writeAll (fd, data.getData(), data.getSize(), interruptIsPending).wasOk();
}

/** A device node or FIFO keeps its identity: the data goes into it as it is. Opening without
    blocking makes a FIFO that nobody reads fail at once (ENXIO) instead of waiting for a reader. */
bool writeInPlace (const juce::String& path, const juce::MemoryBlock& data)
{
    const auto fd = ::open (path.toRawUTF8(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;

    bool written;
    {
        ScopedBrokenPipeSignalBlock signalBlock;
        written = CheckedFileReplacer::writeAll (fd, data.getData(), data.getSize(), interruptIsPending).wasOk();
    }

    return (::close (fd) == 0) && written;
}

bool appendToFile (const juce::String& path, const juce::MemoryBlock& data)
{
    const auto fd = ::open (path.toRawUTF8(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;

    const auto written = CheckedFileReplacer::writeAll (fd, data.getData(), data.getSize()).wasOk()
                         && ::fsync (fd) == 0;
    return (::close (fd) == 0) && written;
}
} // namespace

//==============================================================================
void OutputFileWriter::rememberInheritedDescriptors()
{
    auto& inherited = getInheritedDescriptors();
    auto* folder = ::opendir ("/proc/self/fd");
    if (folder == nullptr)
        return;

    inherited.numbers.clear();
    const auto listing = ::dirfd (folder);

    while (const auto* entry = ::readdir (folder))
    {
        const juce::String name (entry->d_name);
        if (name.containsOnly ("0123456789") && name.getIntValue() != listing)
            inherited.numbers.push_back (name.getIntValue());
    }

    ::closedir (folder);
    inherited.known = true;
}

int OutputFileWriter::getOwnDescriptorNamedBy (const juce::String& absolutePath)
{
    const auto name = absolutePath.fromLastOccurrenceOf ("/", false, false);
    if (name.isEmpty() || name.length() > 9 || ! name.containsOnly ("0123456789"))
        return -1;

    char folder[PATH_MAX];
    const auto parent = absolutePath.upToLastOccurrenceOf ("/", false, false);
    if (::realpath ((parent.isEmpty() ? juce::String ("/") : parent).toRawUTF8(), folder) == nullptr)
        return -1;

    const auto canonical = juce::String::fromUTF8 (folder);
    const auto ownProcess = "/proc/" + juce::String (static_cast<int> (::getpid()));

    // /dev/fd and /proc/self lead here; /proc/thread-self leads to a thread's folder of the process.
    const auto isOwnDescriptorFolder = canonical == ownProcess + "/fd"
                                       || (canonical.startsWith (ownProcess + "/task/") && canonical.endsWith ("/fd"));

    return isOwnDescriptorFolder ? name.getIntValue() : -1;
}

juce::MemoryBlock OutputFileWriter::makeFileData (const juce::String& text)
{
    const auto* utf8 = text.toRawUTF8();
    const auto numBytes = text.getNumBytesAsUTF8();

    juce::MemoryBlock data (numBytes + 1);
    auto* out = static_cast<char*> (data.getData());
    size_t size = 0;

    // The file gets "\n" line ends where the console keeps the texts' "\r\n".
    for (size_t i = 0; i < numBytes; ++i)
        if (utf8[i] != '\r')
            out[size++] = utf8[i];

    out[size++] = '\n';
    data.setSize (size);
    return data;
}

bool OutputFileWriter::write (const juce::String& path, const juce::String& text, bool replace)
{
    juce::StringArray steps;
    const auto resolved = CheckedFileReplacer::resolveLinks (path.trim(), &steps);
    if (resolved.isEmpty())
        return false;

    const auto data = makeFileData (text);

    // Following /dev/stdout's link would reopen the file behind the descriptor (truncating what
    // the shell opened for appending) or find no file at all behind a pipe.
    for (const auto& step : steps)
    {
        const auto fd = getOwnDescriptorNamedBy (step);
        if (fd >= 0)
            return writeToDescriptor (fd, data);
    }

    struct stat info;
    if (::stat (resolved.toRawUTF8(), &info) == 0)
    {
        if (S_ISDIR (info.st_mode))
            return false;

        if (! S_ISREG (info.st_mode))
            return writeInPlace (resolved, data);
    }

    const juce::File target (resolved);
    const auto folder = target.getParentDirectory();
    if (folder.getFullPathName().isNotEmpty() && ! folder.isDirectory() && ! folder.createDirectory())
        return false;

    return replace ? CheckedFileReplacer::replace (target, data, true).wasOk()
                   : appendToFile (resolved, data);
}
