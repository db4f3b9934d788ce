#pragma once

#include "measurement/VemloResult.h"

#include <vector>

/** Reading and writing the results archive file, "Log table data archive.xml".

    A file that holds something but cannot be read whole is never overwritten: it is first renamed,
    in the same folder, to "Log table data archive (unreadable YYYY-MM-DD HH-MM-SS).xml" (local
    time of the rename; " 2", " 3" ... are added before ".xml" should that name be taken). A file
    that is not strictly well-formed counts as unreadable, since the framework's parser reads some
    damage without an error and would hand over only part of the rows. */
class ResultsArchive
{
public:
    /** The archive in the application-data folder. */
    static juce::File getDefaultFile();

    enum class LoadOutcome
    {
        missing,     ///< no such file; it has been created empty
        empty,       ///< a 0-byte file, as a first start leaves it
        loaded,      ///< parsed; header and rows filled in
        loadedInPart,///< header and rows filled in, but the file holds more that is not read (an
                     ///< element the archive does not have, say): keep it before writing over it
        unreadable,  ///< holds something that is not a readable archive; nothing filled in
        notAFile     ///< the path names a folder or is empty; nothing can be read or written there
    };

    struct Contents
    {
        juce::String tableHeaderState;
        std::vector<VemloResult> rows;
        juce::String parseError;   ///< why an unreadable file could not be read, or what was not read
        juce::Array<juce::File> removedLeftovers;   ///< temporary files of unfinished saves, removed
    };

    /** Reads the archive's header layout and rows. Writes nothing, except that a missing archive is
        created empty (with its folder) and that leftover temporary files of earlier saves that
        never finished are removed from beside it. */
    static LoadOutcome load (const juce::File& archive, Contents& contents);

    /** Reads an archive's header layout and rows from the bytes of its file (not empty). */
    static LoadOutcome read (const juce::MemoryBlock& bytes, Contents& contents);

    /** True for the name of a temporary file that a save of this archive leaves behind when it is
        cut short: the framework's "<archive name>_temp<hex digits>.xml". */
    static bool isLeftoverOfASave (const juce::File& archive, const juce::String& fileName);

    /** Renames an unreadable archive out of the way; returns the new file, or a null File when it
        could not be moved. Behind a symbolic link, the file the link names is moved, beside
        itself, and the link is left in place. */
    static juce::File moveAside (const juce::File& archive, juce::Time now);

    /** Replaces the archive with this content through a temporary file beside it, so a failed
        write leaves the old archive in place; a symbolic link is written through. A failure names
        its reason ("No space left on device"). */
    static juce::Result write (const juce::File& archive, const juce::String& tableHeaderState,
                       const std::vector<VemloResult>& rows);

    static constexpr const char* rootTag = "Log_Table_Data_Archive";

private:
    static juce::File getFileBehindLinks (const juce::File& file);
    static void removeLeftoversOfSaves (const juce::File& archive, juce::Array<juce::File>& removed);

    ResultsArchive() = delete;
};
