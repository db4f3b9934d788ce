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
        instruction followed by text inside an element). Follows that parser's own way of reading
        (any closing tag ends the innermost element) without recursing, and answers false for what
        it cannot follow: a DTD, or an entity in text other than the predefined ones and
        character references. */
    static bool isSafeToParse (const juce::MemoryBlock& bytes);

    struct StrictReading
    {
        juce::String problem;   ///< why the bytes are not a strict document; empty when they are
        int numElements = 0;
        int numAttributes = 0;
    };

    /** Reads the bytes as one well-formed XML 1.0 document in UTF-8 that holds only elements with
        attributes, white space, comments and processing instructions: every closing tag names the
        element it closes, nothing but those follows the root, every byte is part of a character
        XML allows, attribute names are not repeated, and nesting stays within maximumDepth. Counts
        the elements and attributes, so that a parsed tree can be checked to hold all of them. */
    static StrictReading readStrictly (const juce::MemoryBlock& bytes);

private:
    XmlFileCheck() = delete;
};
