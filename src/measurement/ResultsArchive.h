#pragma once

#include "measurement/VemloResult.h"

#include <vector>

/** Reading and writing the results archive file, "Log table data archive.xml".

    A file that holds something but cannot be parsed is never overwritten: it is first renamed,
    in the same folder, to "Log table data archive (unreadable YYYY-MM-DD HH-MM-SS).xml" (local
    time of the rename; " 2", " 3" ... are added before ".xml" should that name be taken). */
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
        unreadable,  ///< holds something that is not a readable archive; nothing filled in
        notAFile     ///< the path names a folder or is empty; nothing can be read or written there
    };

    struct Contents
    {
        juce::String tableHeaderState;
        std::vector<VemloResult> rows;
        juce::String parseError;   ///< why an unreadable file could not be read
    };

    /** Reads the archive's header layout and rows. Writes nothing, except that a missing archive is
        created empty (with its folder). */
    static LoadOutcome load (const juce::File& archive, Contents& contents);

    /** Renames an unreadable archive out of the way; returns the new file, or a null File when it
        could not be moved. */
    static juce::File moveAside (const juce::File& archive, juce::Time now);

    /** Replaces the archive with this content through a temporary file beside it, so a failed
        write leaves the old archive in place; a symbolic link is written through. A failure names
        its reason ("No space left on device"). */
    static juce::Result write (const juce::File& archive, const juce::String& tableHeaderState,
                       const std::vector<VemloResult>& rows);

    static constexpr const char* rootTag = "Log_Table_Data_Archive";

private:
    ResultsArchive() = delete;
};
