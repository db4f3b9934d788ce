#pragma once

#include <juce_core/juce_core.h>

/** Checks made on the bytes of an XML file before the framework's parser sees them. That parser
    descends once per nesting level (tens of thousands of levels overflow the stack), does not check
    that a closing tag names the element it closes, and carries on silently past some damage. */
class XmlFileCheck
{
public:
    /** Deeper nesting is refused: the program's own files are three or four levels deep. */
    static constexpr int maximumDepth = 256;

    /** True when the framework's parser can read these bytes without descending more than
        maximumDepth levels and without going round for ever (it does, on a processing
        instruction followed by text inside an element). A well-formed document is read by expat;
        other bytes are followed the way that parser reads them (any closing tag ends the
        innermost element) without recursing, and false is the answer for what cannot be
        followed: a DTD, malformed UTF-8, or an entity in text other than the predefined ones and
        character references. */
    static bool isSafeToParse (const juce::MemoryBlock& bytes);

    struct StrictReading
    {
        juce::String problem;   ///< why the bytes are not a strict document; empty when they are
        int numElements = 0;
        int numAttributes = 0;

        /** Whether a tree that the framework parsed from the same bytes holds just these elements
            (its text elements counted too) and attributes: else the parser read them otherwise.
            Walks the tree without recursing. */
        bool isWholeIn (const juce::XmlElement& root, juce::String& mismatch) const;
    };

    /** Reads the bytes with expat as one well-formed XML 1.0 document in UTF-8 that holds only
        elements with attributes, white space, comments and processing instructions, nested no
        deeper than maximumDepth (character references to control characters, which earlier
        writers made, are allowed). Counts the elements and attributes, so that a parsed tree can
        be checked to hold all of them. */
    static StrictReading readStrictly (const juce::MemoryBlock& bytes);

private:
    XmlFileCheck() = delete;
};
