#pragma once

#include <juce_core/juce_core.h>

/** Writes the command line's output file.

    The first write of a run replaces a regular file through a hidden temporary file beside it,
    so that a reader never sees half a result and a short write never replaces the old file;
    later writes append. Symbolic links are followed to the file they name, and a target that
    exists but is no regular file (a device node, a FIFO) is written in place: replacing it would
    turn /dev/null into a plain file. A FIFO without a reader fails at once instead of waiting.

    A path that names one of this program's own descriptors (/dev/stdout, /dev/stderr, /dev/fd/N,
    /proc/self/fd/N) is written to that descriptor as the shell opened it: appending after
    `>>`, into a pipe after `|`, never truncating what lies behind it. */
class OutputFileWriter
{
public:
    /** Writes text and a line feed as UTF-8 without carriage returns. `replace` is true for
        the first write of a run. Returns true when every byte was written. */
    static bool write (const juce::String& path, const juce::String& text, bool replace);

    /** The bytes that write() puts into the file. */
    static juce::MemoryBlock makeFileData (const juce::String& text);

    /** The descriptor of this process that a path names through /proc (/dev/fd/N and
        /proc/self/fd/N are such paths), or -1. */
    static int getOwnDescriptorNamedBy (const juce::String& absolutePath);

    /** Notes the descriptors that the program was given at its start; only those can then be
        written as the output file, never one that the program opened for itself (its instance
        lock, a socket of the audio server). Until this is called, every descriptor counts. */
    static void rememberInheritedDescriptors();

private:
    OutputFileWriter() = delete;
};
