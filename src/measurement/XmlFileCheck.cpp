#include "measurement/XmlFileCheck.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

namespace
{
//==============================================================================
// The framework parser's own reading, followed step by step but with a depth counter in place of
// its recursion. Where it is not sure to read as that parser does, it errs towards a deeper count.
class ParserDepthScan
{
public:
    explicit ParserDepthScan (juce::CharPointer_UTF8 text) : input (text) {}

    bool staysWithin (int limit)
    {
        // The parser's header and DTD steps: a DTD could define entities that expand into more
        // elements, which cannot be followed here.
        skipNextWhiteSpace();

        if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<?xml"), 5) == 0)
        {
            const auto headerEnd = juce::CharacterFunctions::find (input, juce::CharPointer_ASCII ("?>"));

            if (headerEnd.isEmpty())
                return true;

            input = headerEnd + 2;
            skipNextWhiteSpace();
        }

        if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<!DOCTYPE"), 9) == 0)
            return false;

        // The root element.
        skipNextWhiteSpace();

        if (outOfData || *input != '<')
            return true;

        if (const auto rootTag = readStartTag(); rootTag != Tag::opened)
            return rootTag != Tag::unsafe;

        int depth = 1;
        juce::CharPointer_UTF8 lastTextStart (nullptr);

        while (depth > 0)
        {
            const auto preWhiteSpaceInput = input;
            skipNextWhiteSpace();

            if (outOfData)
                return true; // every open element ends here

            if (*input == '<')
            {
                if (input[1] == '/')
                {
                    const auto closeTag = input.indexOf ((juce::juce_wchar) '>');

                    if (closeTag < 0)
                        return true; // each enclosing element ends at the same unclosed tag

                    input += closeTag + 1;
                    --depth;
                    continue;
                }

                if (input[1] == '!' && juce::CharacterFunctions::compareUpTo (input + 2, juce::CharPointer_ASCII ("[CDATA["), 7) == 0)
                {
                    if (! skipPast (9, "]]>"))
                        return true;

                    continue;
                }

                switch (readStartTag())
                {
                    case Tag::opened:
                        if (++depth > limit)
                            return false;
                        break;

                    case Tag::nameMissing:
                        --depth; // the parser gives up on the enclosing element
                        break;

                    case Tag::closed:
                        break;

                    case Tag::endOfData:
                        return true;

                    case Tag::unsafe:
                        return false;
                }

                continue;
            }

            // A block of text, as the parser reads it up to the next tag. It starts again where
            // the white space began, so after a processing instruction it may not get beyond
            // that instruction: then the parser would go round for ever.
            input = preWhiteSpaceInput;

            if (input == lastTextStart)
                return false;

            lastTextStart = input;

            for (;;)
            {
                const auto c = *input;

                if (c == 0)
                    return true;

                if (c == '<')
                {
                    if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                    {
                        if (! skipPast (4, "-->"))
                            return true;

                        continue;
                    }

                    break;
                }

                if (c == '&')
                {
                    if (skipEntity (false) != Entity::read)
                        return false;
                }
                else
                {
                    ++input;
                }
            }
        }

        return true;
    }

private:
    enum class Tag { opened, closed, nameMissing, endOfData, unsafe };

    static bool isIdentifierChar (juce::juce_wchar c) noexcept
    {
        // As the parser's own table: letters, digits and _ - : . (also beyond ASCII).
        static const juce::uint32 legalChars[] = { 0, 0x7ff6000, 0x87fffffe, 0x7fffffe, 0 };

        if (c < (juce::juce_wchar) (juce::numElementsInArray (legalChars) * 32))
            return (legalChars[c >> 5] & ((juce::uint32) 1 << (c & 31))) != 0;

        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
    }

    juce::CharPointer_UTF8 findEndOfToken (juce::CharPointer_UTF8 p) const noexcept
    {
        while (isIdentifierChar (*p))
            ++p;

        return p;
    }

    juce::juce_wchar readNextChar() noexcept
    {
        const auto c = input.getAndAdvance();

        if (c == 0)
        {
            outOfData = true;
            --input;
        }

        return c;
    }

    void skipNextWhiteSpace()
    {
        for (;;)
        {
            input.incrementToEndOfWhitespace();

            if (input.isEmpty())
            {
                outOfData = true;
                return;
            }

            if (*input != '<')
                return;

            const bool skipped = (input[1] == '!' && input[2] == '-' && input[3] == '-') ? skipPast (4, "-->")
                               : input[1] == '?'                                        ? skipPast (2, "?>")
                                                                                        : false;

            if (! skipped)
                return;
        }
    }

    /** Steps over an opening of that many characters and on past the closing text; false, at
        the end of what the parser reads, when the closing never comes. */
    bool skipPast (int openingLength, const char* closing)
    {
        input += openingLength;
        const auto found = input.indexOf (juce::CharPointer_ASCII (closing));

        if (found < 0)
        {
            outOfData = true;
            return false;
        }

        input += found + (int) std::strlen (closing);
        return true;
    }

    enum class Entity { read, endOfData, unsafe };

    /** At an ampersand: steps over a predefined entity or a character reference, as the parser
        does. Another name is looked up in a DTD (there is none here) and read as text up to the
        next semicolon, wherever that is: followed in an attribute value, but not in text, where
        the parser would read that name as elements of its own. */
    Entity skipEntity (bool inAttributeValue)
    {
        ++input;

        for (auto* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            const auto length = (int) std::strlen (name);

            if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (name), length) == 0)
            {
                input += length;
                return Entity::read;
            }
        }

        if (*input != '#')
        {
            if (! inAttributeValue)
                return Entity::unsafe;

            const auto semicolon = input.indexOf ((juce::juce_wchar) ';');

            if (semicolon < 0)
            {
                outOfData = true;
                return Entity::endOfData;
            }

            input += semicolon + 1;
            return Entity::read;
        }

        // Only the plain forms: the parser reads some others past the end of its text.
        ++input;
        const bool hex = *input == 'x' || *input == 'X';

        if (hex)
            ++input;

        int numDigits = 0;

        for (; *input != ';'; ++input, ++numDigits)
        {
            const bool isDigit = hex ? juce::CharacterFunctions::getHexDigitValue (*input) >= 0
                                     : (*input >= '0' && *input <= '9');

            if (! isDigit || numDigits >= (hex ? 8 : 12))
                return Entity::unsafe;
        }

        if (numDigits == 0)
            return Entity::unsafe;

        ++input;
        return Entity::read;
    }

    /** Reads a quoted attribute value as the parser does; false where it would not be followed. */
    bool skipQuotedString()
    {
        const auto quote = readNextChar();

        while (! outOfData)
        {
            const auto c = *input;

            if (c == quote)
            {
                ++input;
                return true;
            }

            if (c == 0)
            {
                outOfData = true;
                return true;
            }

            if (c == '&')
            {
                const auto entity = skipEntity (true);

                if (entity != Entity::read)
                    return entity == Entity::endOfData;
            }
            else
            {
                ++input;
            }
        }

        return true;
    }

    /** At a '<' that starts an element: reads the tag as the parser does. */
    Tag readStartTag()
    {
        ++input;
        auto endOfToken = findEndOfToken (input);

        if (endOfToken == input)
        {
            skipNextWhiteSpace();
            endOfToken = findEndOfToken (input);

            if (endOfToken == input)
                return outOfData ? Tag::endOfData : Tag::nameMissing;
        }

        input = endOfToken;

        for (;;)
        {
            skipNextWhiteSpace();
            const auto c = *input;

            if (c == '/' && input[1] == '>')
            {
                input += 2;
                return Tag::closed;
            }

            if (c == '>')
            {
                ++input;
                return Tag::opened;
            }

            if (! isIdentifierChar (c))
                return outOfData ? Tag::endOfData : Tag::closed; // the parser ends the element here

            input = findEndOfToken (input);
            skipNextWhiteSpace();

            if (readNextChar() != '=')
                return outOfData ? Tag::endOfData : Tag::closed;

            skipNextWhiteSpace();
            const auto next = *input;

            if (next != '"' && next != '\'')
                return outOfData ? Tag::endOfData : Tag::closed;

            if (! skipQuotedString())
                return Tag::unsafe;

            if (outOfData)
                return Tag::endOfData;
        }
    }

    juce::CharPointer_UTF8 input;
    bool outOfData = false;
};

//==============================================================================
bool isXmlSpace (unsigned char c)      { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

/** Offset of the first byte that is not part of well-formed UTF-8, or -1. */
juce::int64 findBadCharacter (const unsigned char* bytes, size_t size)
{
    for (size_t i = 0; i < size;)
    {
        const auto b = bytes[i];

        if (b < 0x80)
        {
            ++i;
            continue;
        }

        size_t length = 0;
        juce::uint32 c = 0;

        if (b >= 0xc2 && b <= 0xdf)      { length = 2; c = b & 0x1fu; }
        else if (b >= 0xe0 && b <= 0xef) { length = 3; c = b & 0x0fu; }
        else if (b >= 0xf0 && b <= 0xf4) { length = 4; c = b & 0x07u; }
        else                             return (juce::int64) i;

        if (size - i < length)
            return (juce::int64) i;

        for (size_t k = 1; k < length; ++k)
        {
            if ((bytes[i + k] & 0xc0) != 0x80)
                return (juce::int64) i;

            c = (c << 6) | (bytes[i + k] & 0x3fu);
        }

        const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);

        if (overlong || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
            return (juce::int64) i;

        i += length;
    }

    return -1;
}

/** Earlier versions, like the framework's writer, spelt control characters as character
    references (&#12;), which XML 1.0 forbids and expat refuses; it cannot be asked to allow them.
    So each such reference is turned into one of the same length to a space or a tab: the counts
    and offsets stay those of the bytes themselves. */
juce::MemoryBlock withAllowedCharacterReferences (const juce::MemoryBlock& bytes)
{
    juce::MemoryBlock copy;
    const auto* const data = static_cast<const char*> (bytes.getData());
    const auto size = bytes.getSize();

    for (size_t i = 0; i + 3 < size; ++i)
    {
        if (data[i] != '&' || data[i + 1] != '#')
            continue;

        const bool hex = data[i + 2] == 'x';
        const auto digitsStart = i + (hex ? 3 : 2);
        auto end = digitsStart;
        juce::uint32 value = 0;

        for (; end < size && end - digitsStart < 8; ++end)
        {
            const auto digit = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) data[end])
                                   : (data[end] >= '0' && data[end] <= '9' ? data[end] - '0' : -1);

            if (digit < 0)
                break;

            value = value * (hex ? 16u : 10u) + (juce::uint32) digit;
        }

        const auto numDigits = end - digitsStart;

        if (numDigits == 0 || end == size || data[end] != ';' || value == 0 || value > 0x10ffff)
            continue;

        const bool allowed = value == 0x9 || value == 0xa || value == 0xd || (value >= 0x20 && value < 0xd800)
                          || (value >= 0xe000 && value < 0xfffe) || value >= 0x10000;

        if (allowed)
            continue;

        if (copy.isEmpty())
            copy = bytes;

        auto* out = static_cast<char*> (copy.getData()) + digitsStart;
        std::memset (out, '0', numDigits);

        if (numDigits == 1)
            out[0] = '9';                            // a tab
        else
            std::memcpy (out + numDigits - 2, hex ? "20" : "32", 2);   // a space

        i = end;
    }

    return copy.isEmpty() ? bytes : copy;
}

/** One reading of the bytes by expat, which checks XML 1.0 well-formedness (UTF-8 whatever the
    declaration says, matching tags, unique attributes, legal characters and references) without
    recursing. What this program adds to that is checked in the handlers: the nesting limit, no
    DTD, and, by the rules asked for, no text or a processing instruction followed by text. */
class ExpatReading
{
public:
    struct Rules
    {
        bool textAllowed = false;   // character data other than white space, CDATA sections included
    };

    ExpatReading (const juce::MemoryBlock& bytes, Rules r) : rules (r)
    {
        std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype (&XML_ParserFree)> parser (XML_ParserCreate ("UTF-8"),
                                                                                          &XML_ParserFree);
        if (parser == nullptr)
        {
            problem = "no XML reader could be made";
            return;
        }

        handle = parser.get();
        XML_SetUserData (handle, this);
        XML_SetElementHandler (handle, startElement, endElement);
        XML_SetCharacterDataHandler (handle, characterData);
        XML_SetProcessingInstructionHandler (handle, processingInstruction);
        XML_SetCdataSectionHandler (handle, startCdata, endCdata);
        XML_SetStartDoctypeDeclHandler (handle, startDoctype);

        const auto* data = static_cast<const char*> (bytes.getData());
        auto remaining = bytes.getSize();

        do
        {
            const auto chunk = (int) std::min (remaining, (size_t) 1 << 20);
            remaining -= (size_t) chunk;

            if (XML_Parse (handle, data, chunk, remaining == 0 ? XML_TRUE : XML_FALSE) != XML_STATUS_OK)
            {
                if (problem.isEmpty())
                {
                    notWellFormed = true;
                    problem = juce::String (XML_ErrorString (XML_GetErrorCode (handle)))
                            + " at offset " + juce::String ((juce::int64) XML_GetCurrentByteIndex (handle));
                }

                return;
            }

            data += chunk;
        }
        while (remaining > 0);
    }

    juce::String problem;        ///< empty when the bytes pass
    bool notWellFormed = false;  ///< the problem is expat's own: the bytes are no XML document
    int numElements = 0;
    int numAttributes = 0;

private:
    static ExpatReading& of (void* userData) { return *static_cast<ExpatReading*> (userData); }

    void stop (const juce::String& why)
    {
        if (problem.isEmpty())
            problem = why + " at offset " + juce::String ((juce::int64) XML_GetCurrentByteIndex (handle));

        XML_StopParser (handle, XML_FALSE);
    }

    static void XMLCALL startElement (void* userData, const XML_Char*, const XML_Char** attributes)
    {
        auto& r = of (userData);
        ++r.numElements;
        r.instructionBeforeText = false;

        for (auto** a = attributes; *a != nullptr; a += 2)
            ++r.numAttributes;

        if (++r.depth > XmlFileCheck::maximumDepth)
            r.stop ("elements nested more than " + juce::String (XmlFileCheck::maximumDepth) + " levels deep");
    }

    static void XMLCALL endElement (void* userData, const XML_Char*)
    {
        auto& r = of (userData);
        --r.depth;
        r.instructionBeforeText = false;
    }

    static void XMLCALL characterData (void* userData, const XML_Char* text, int length)
    {
        auto& r = of (userData);

        if (r.inCdata)
            return;

        for (int i = 0; i < length; ++i)
        {
            if (isXmlSpace ((unsigned char) text[i]))
                continue;

            if (! r.rules.textAllowed)
                r.stop ("text inside an element");
            else if (r.instructionBeforeText)
                r.stop ("a processing instruction followed by text");

            return;
        }
    }

    static void XMLCALL processingInstruction (void* userData, const XML_Char*, const XML_Char*)
    {
        // The framework's parser goes round for ever on text that follows an instruction inside an
        // element, with only white space and comments between.
        auto& r = of (userData);
        r.instructionBeforeText = r.depth > 0;
    }

    static void XMLCALL startCdata (void* userData)
    {
        auto& r = of (userData);

        if (! r.rules.textAllowed)
            r.stop ("a DTD or CDATA section");

        r.inCdata = true;
        r.instructionBeforeText = false;
    }

    static void XMLCALL endCdata (void* userData) { of (userData).inCdata = false; }

    static void XMLCALL startDoctype (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        // Entities of a DTD could expand into elements past every limit here.
        of (userData).stop ("a DTD or CDATA section");
    }

    Rules rules;
    XML_Parser handle = nullptr;
    int depth = 0;
    bool inCdata = false;
    bool instructionBeforeText = false;
};
} // namespace

//==============================================================================
bool XmlFileCheck::isSafeToParse (const juce::MemoryBlock& bytes)
{
    // A well-formed document is read by expat; only what it is not is left to the scan below,
    // which follows the framework parser's own way through damaged markup.
    const ExpatReading reading (withAllowedCharacterReferences (bytes), { true });

    if (! reading.notWellFormed)
        return reading.problem.isEmpty();

    // The parser reads what a file holds up to its first NUL, after a UTF-8 byte-order mark, or
    // converted to UTF-8 after a UTF-16 one.
    // Like the parser, read the bytes as they are (no conversion, which could alter malformed UTF-8).
    const auto* data = static_cast<const unsigned char*> (bytes.getData());
    const auto size = bytes.getSize();

    if (size <= 2)
        return true; // too short for the parser to read anything

    if ((data[0] == 0xfe && data[1] == 0xff) || (data[0] == 0xff && data[1] == 0xfe))
    {
        const auto text = juce::String::createStringFromData (data, (int) size);
        return ParserDepthScan (text.getCharPointer()).staysWithin (maximumDepth);
    }

    // The parser steps over a malformed UTF-8 sequence by its first byte alone, past the end of
    // its text at the end of a file, and from there reads what happens to lie in memory.
    const auto* nul = static_cast<const unsigned char*> (std::memchr (data, 0, size));

    if (findBadCharacter (data, nul != nullptr ? (size_t) (nul - data) : size) >= 0)
        return false;

    juce::MemoryBlock terminated (bytes);
    terminated.append ("", 1);
    auto* text = static_cast<char*> (terminated.getData());

    if (juce::CharPointer_UTF8::isByteOrderMark (text))
        text += 3;

    return ParserDepthScan (juce::CharPointer_UTF8 (text)).staysWithin (maximumDepth);
}

XmlFileCheck::StrictReading XmlFileCheck::readStrictly (const juce::MemoryBlock& bytes)
{
    const ExpatReading expat (withAllowedCharacterReferences (bytes), { false });

    StrictReading reading;
    reading.problem = expat.problem;
    reading.numElements = expat.numElements;
    reading.numAttributes = expat.numAttributes;
    return reading;
}

bool XmlFileCheck::StrictReading::isWholeIn (const juce::XmlElement& root, juce::String& mismatch) const
{
    int elements = 0, attributes = 0;
    std::vector<const juce::XmlElement*> pending { &root };

    while (! pending.empty())
    {
        const auto* element = pending.back();
        pending.pop_back();
        ++elements;
        attributes += element->getNumAttributes();

        for (auto* child = element->getFirstChildElement(); child != nullptr; child = child->getNextElement())
            pending.push_back (child);
    }

    if (elements == numElements && attributes == numAttributes)
        return true;

    mismatch = "the parser read " + juce::String (elements) + " elements and " + juce::String (attributes)
             + " attributes of " + juce::String (numElements) + " and " + juce::String (numAttributes);
    return false;
}
