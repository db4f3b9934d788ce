#pragma once

#include <juce_core/juce_core.h>

/** Writes the command line's output file.

    The first write of a run replaces a regular file through a hidden temporary file beside it,
    so that a reader never sees half a result; later writes append. Symbolic links are followed
    to the file they name, and a target that exists but is no regular file (a device node, a
    FIFO) is written in place: replacing it would turn /dev/null into a plain file. */
class OutputFileWriter
{
public:
    /** Writes text and a line feed as UTF-8 without carriage returns. `replace` is true for
        the first write of a run. Returns true when every byte was written. */
    static bool write (const juce::String& path, const juce::String& text, bool replace);

    /** The file that a path finally names: symbolic links followed (dangling ones too), a
        relative path taken from the working directory. Empty when the path is empty or the
        links loop. */
    static juce::String resolveTarget (const juce::String& path);

    /** The bytes that write() puts into the file. */
    static juce::MemoryBlock makeFileData (const juce::String& text);

    static constexpr int streamBufferSize = 16384;

private:
    OutputFileWriter() = delete;
};
