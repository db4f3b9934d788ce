#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Replaces a file as a whole so that it is never left cut short.

    The bytes go to a temporary file beside the target; only when every write, the flush to disk
    and the close have succeeded is that file renamed over the target, so a failure (a full disk,
    a file-size limit) leaves the old file as it was. The framework's own writers miss a short
    write, which its file stream reports only through the return value of flush().

    A symbolic link at the target is followed to the file it finally names, so a link into a
    synced folder keeps pointing at the new content. The temporary file lies in the folder of that
    final file and is named "<name without extension>_temp<hex><extension>" (with "." in front
    when hidden), where <hex> is one to eight lowercase hexadecimal digits: the same form as the
    framework's own temporary files. */
class CheckedFileReplacer
{
public:
    /** Writes the bytes in place of the target, creating its folder when needed. A target that
        exists but is no regular file (a folder, a device) is left alone and fails. A failure names
        its reason as the system describes it ("No space left on device"). */
    static juce::Result replace (const juce::File& target, const void* data, size_t numBytes,
                                 bool hiddenTemporary = false);

    static juce::Result replace (const juce::File& target, const juce::MemoryBlock& data,
                                 bool hiddenTemporary = false);

    /** The path that a path finally names: symbolic links followed (dangling ones too), a relative
        path taken from the working directory, a leading "~/" or "~user/" read as a home folder as
        juce::File reads it. Empty when the path is empty or the links loop. When `steps` is given,
        it receives every path met on the way, the first and the last included. */
    static juce::String resolveLinks (const juce::String& path, juce::StringArray* steps = nullptr);

    /** Writes every byte to an open descriptor, carrying on after interruptions and partial writes.
        A descriptor that takes nothing for `stalledWriteTimeoutMs` (a reader that stopped reading)
        fails rather than blocking for ever; so does one that is waited for when `giveUp` turns
        true (a Ctrl+C), which is asked at least every `giveUpCheckIntervalMs` of the wait. */
    static juce::Result writeAll (int fd, const void* data, size_t numBytes,
                                  const std::function<bool()>& giveUp = {});

    /** The failure for the current errno. */
    static juce::Result failWithErrno();

    static constexpr int stalledWriteTimeoutMs = 10000;
    static constexpr int giveUpCheckIntervalMs = 50;

private:
    CheckedFileReplacer() = delete;
};
