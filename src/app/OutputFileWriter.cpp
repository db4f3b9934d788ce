#include "app/OutputFileWriter.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace
{
// The kernel's own limit on links followed in one path lookup.
constexpr int maxSymbolicLinks = 40;

juce::String getParentPath (const juce::String& path)
{
    const auto slash = path.lastIndexOfChar ('/');
    return slash <= 0 ? juce::String ("/") : path.substring (0, slash);
}

bool readLink (const juce::String& path, juce::String& target)
{
    std::vector<char> buffer (4096);

    for (;;)
    {
        const auto n = ::readlink (path.toRawUTF8(), buffer.data(), buffer.size());
        if (n < 0)
            return false;

        if (static_cast<size_t> (n) < buffer.size())
        {
            target = juce::String::fromUTF8 (buffer.data(), static_cast<int> (n));
            return true;
        }

        buffer.resize (buffer.size() * 2);
    }
}

bool writeAll (int fd, const juce::MemoryBlock& data)
{
    auto* bytes = static_cast<const char*> (data.getData());
    auto remaining = data.getSize();

    while (remaining > 0)
    {
        const auto n = ::write (fd, bytes, remaining);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;

            return false;
        }

        bytes += n;
        remaining -= static_cast<size_t> (n);
    }

    return true;
}

/** A device node, FIFO or socket keeps its identity: the data goes into it as it is. */
bool writeInPlace (const juce::String& path, const juce::MemoryBlock& data)
{
    const auto fd = ::open (path.toRawUTF8(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;

    const auto written = writeAll (fd, data);
    return (::close (fd) == 0) && written;
}

bool writeStream (juce::FileOutputStream& stream, const juce::MemoryBlock& data)
{
    if (! stream.openedOk())
        return false;

    if (! stream.write (data.getData(), data.getSize()))
        return false;

    stream.flush();
    return stream.getStatus().wasOk();
}

bool replaceRegularFile (const juce::File& target, const juce::MemoryBlock& data)
{
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

    bool written;
    {
        juce::FileOutputStream stream (temporary.getFile(), OutputFileWriter::streamBufferSize);
        written = writeStream (stream, data);
    }

    return written && temporary.overwriteTargetFileWithTemporary();
}

bool appendToFile (const juce::File& target, const juce::MemoryBlock& data)
{
    juce::FileOutputStream stream (target, OutputFileWriter::streamBufferSize);
    return writeStream (stream, data);
}
} // namespace

//==============================================================================
juce::String OutputFileWriter::resolveTarget (const juce::String& path)
{
    if (path.isEmpty())
        return {};

    auto current = path.startsWithChar ('/')
                     ? path
                     : juce::File::getCurrentWorkingDirectory().getFullPathName() + "/" + path;

    for (int links = 0; links <= maxSymbolicLinks; ++links)
    {
        struct stat info;
        if (::lstat (current.toRawUTF8(), &info) != 0 || ! S_ISLNK (info.st_mode))
            return current;

        juce::String target;
        if (! readLink (current, target) || target.isEmpty())
            return current;

        current = target.startsWithChar ('/') ? target : getParentPath (current) + "/" + target;
    }

    return {};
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
    const auto resolved = resolveTarget (path.trim());
    if (resolved.isEmpty())
        return false;

    const juce::File target (resolved);
    const auto data = makeFileData (text);

    struct stat info;
    if (::stat (resolved.toRawUTF8(), &info) == 0)
    {
        if (S_ISDIR (info.st_mode))
            return false;

        if (! S_ISREG (info.st_mode))
            return writeInPlace (resolved, data);
    }

    const auto folder = target.getParentDirectory();
    if (folder.getFullPathName().isNotEmpty() && ! folder.isDirectory() && ! folder.createDirectory())
        return false;

    return replace ? replaceRegularFile (target, data) : appendToFile (target, data);
}
