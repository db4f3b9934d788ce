#include "measurement/CheckedFileReplacer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace
{
// The kernel's own limit on links followed in one path lookup.
constexpr int maxSymbolicLinks = 40;

// Tries at a free temporary name before giving up (another writer may pick the same one).
constexpr int maxTemporaryNameAttempts = 100;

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

juce::String makeAbsolute (const juce::String& path)
{
    if (path.startsWithChar ('/'))
        return path;

    // juce::File's own rule for "~/..." and "~user/..." (an unknown user stays a relative name).
    if (path.startsWithChar ('~'))
    {
        const auto expanded = juce::File (path).getFullPathName();
        if (expanded.startsWithChar ('/'))
            return expanded;
    }

    return juce::File::getCurrentWorkingDirectory().getFullPathName() + "/" + path;
}

/** Opens a new temporary file beside the target; -1 (errno set) when none could be made. */
int createTemporary (const juce::File& target, bool hidden, juce::String& temporaryPath)
{
    const auto folder = target.getParentDirectory();
    const auto stem = (hidden ? "." : "") + target.getFileNameWithoutExtension() + "_temp";

    for (int attempt = 0; attempt < maxTemporaryNameAttempts; ++attempt)
    {
        temporaryPath = folder.getChildFile (stem + juce::String::toHexString (juce::Random::getSystemRandom().nextInt())
                                             + target.getFileExtension()).getFullPathName();

        const auto fd = ::open (temporaryPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }

    return -1;
}

/** Makes the rename itself durable; the data is already on disk, so a failure here loses nothing. */
void syncFolder (const juce::File& folder)
{
    const auto fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        ::fsync (fd);
        ::close (fd);
    }
}
} // namespace

//==============================================================================
juce::Result CheckedFileReplacer::failWithErrno()
{
    return juce::Result::fail (juce::String (std::strerror (errno)));
}

juce::Result CheckedFileReplacer::writeAll (int fd, const void* data, size_t numBytes,
                                            const std::function<bool()>& giveUp)
{
    auto* bytes = static_cast<const char*> (data);
    int waitedMs = 0;   // since the descriptor last took something

    while (numBytes > 0)
    {
        const auto n = ::write (fd, bytes, numBytes);

        if (n < 0)
        {
            if (errno == EINTR)
                continue;

            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return failWithErrno();

            if (giveUp != nullptr && giveUp())
                return juce::Result::fail ("Interrupted");

            if (waitedMs >= stalledWriteTimeoutMs)
                return juce::Result::fail ("Nothing was read for " + juce::String (stalledWriteTimeoutMs / 1000) + " s");

            // A signal that comes just before poll does not wake it: the wait goes in short
            // steps so that giving up is never put off by more than one of them.
            const auto stepMs = giveUp != nullptr ? juce::jmin (giveUpCheckIntervalMs, stalledWriteTimeoutMs - waitedMs)
                                                  : stalledWriteTimeoutMs - waitedMs;
            const auto stepStart = juce::Time::getMillisecondCounter();
            pollfd waiting { fd, POLLOUT, 0 };
            const auto ready = ::poll (&waiting, 1, stepMs);

            if (ready < 0 && errno != EINTR)
                return failWithErrno();

            waitedMs += ready == 0 ? stepMs : (int) (juce::Time::getMillisecondCounter() - stepStart);
            continue;
        }

        bytes += n;
        numBytes -= static_cast<size_t> (n);
        waitedMs = 0;
    }

    return juce::Result::ok();
}

juce::String CheckedFileReplacer::resolveLinks (const juce::String& path, juce::StringArray* steps)
{
    if (path.isEmpty())
        return {};

    auto current = makeAbsolute (path);

    for (int links = 0; links <= maxSymbolicLinks; ++links)
    {
        if (steps != nullptr)
            steps->add (current);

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

juce::Result CheckedFileReplacer::replace (const juce::File& target, const juce::MemoryBlock& data, bool hiddenTemporary)
{
    return replace (target, data.getData(), data.getSize(), hiddenTemporary);
}

juce::Result CheckedFileReplacer::replace (const juce::File& target, const void* data, size_t numBytes,
                                           bool hiddenTemporary)
{
    const auto resolved = resolveLinks (target.getFullPathName());
    if (resolved.isEmpty())
        return juce::Result::fail (target == juce::File() ? "No file name" : std::strerror (ELOOP));

    const juce::File file (resolved);

    struct stat existing;
    const auto exists = ::stat (resolved.toRawUTF8(), &existing) == 0;

    if (exists && S_ISDIR (existing.st_mode))
        return juce::Result::fail (std::strerror (EISDIR));

    // A link to /dev/null, say: renaming over it would turn the device into a plain file.
    if (exists && ! S_ISREG (existing.st_mode))
        return juce::Result::fail ("Not a regular file");

    // A file where a folder of the path should be: mkdir would name it "File exists".
    for (auto folder = file.getParentDirectory(); ! folder.isRoot(); folder = folder.getParentDirectory())
    {
        if (folder.isDirectory())
            break;

        if (folder.exists())
            return juce::Result::fail (std::strerror (ENOTDIR));
    }

    // The folder may have been removed while the program ran; without it every later save would fail.
    const auto folderMade = file.getParentDirectory().createDirectory();
    if (folderMade.failed())
        return folderMade;

    juce::String temporaryPath;
    const auto fd = createTemporary (file, hiddenTemporary, temporaryPath);
    if (fd < 0)
        return failWithErrno();

    auto result = writeAll (fd, data, numBytes);

    // The new file keeps the permissions that the user gave the old one.
    if (result.wasOk() && exists && ::fchmod (fd, existing.st_mode & 07777) != 0)
        result = failWithErrno();

    if (result.wasOk() && ::fsync (fd) != 0)
        result = failWithErrno();

    if (::close (fd) != 0 && result.wasOk())
        result = failWithErrno();

    if (result.wasOk() && ::rename (temporaryPath.toRawUTF8(), resolved.toRawUTF8()) != 0)
        result = failWithErrno();

    if (result.failed())
    {
        ::unlink (temporaryPath.toRawUTF8());
        return result;
    }

    syncFolder (file.getParentDirectory());
    return result;
}
