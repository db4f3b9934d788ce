#include "measurement/XmlFileCheck.h"

#include <algorithm>
#include <cstring>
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
bool isNameStart (unsigned char c)     { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':'; }
bool isNameCharacter (unsigned char c) { return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

/** Offset of the first byte that is not part of well-formed UTF-8, or -1. With xmlOnly, also the
    first byte of a character XML 1.0 does not allow (a control character, U+FFFE, U+FFFF). */
juce::int64 findBadCharacter (const unsigned char* bytes, size_t size, bool xmlOnly)
{
    for (size_t i = 0; i < size;)
    {
        const auto b = bytes[i];

        if (b < 0x80)
        {
            if (xmlOnly && b < 0x20 && b != '\t' && b != '\n' && b != '\r')
                return (juce::int64) i;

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

        if (overlong || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff) || (xmlOnly && (c == 0xfffe || c == 0xffff)))
            return (juce::int64) i;

        i += length;
    }

    return -1;
}

class StrictReader
{
public:
    StrictReader (const unsigned char* data, size_t size) : start (data), p (data), end (data + size) {}

    juce::String read (XmlFileCheck::StrictReading& counts)
    {
        if (const auto bad = findBadCharacter (p, (size_t) (end - p), true); bad >= 0)
            return "byte 0x" + juce::String::toHexString ((int) p[bad]).paddedLeft ('0', 2)
                 + " at offset " + juce::String (bad) + " is not a character of UTF-8 XML";

        if (end - p >= 3 && p[0] == 0xef && p[1] == 0xbb && p[2] == 0xbf)
            p += 3;

        std::vector<Name> open;
        bool rootRead = false;

        for (;;)
        {
            if (auto problem = skipMisc(); problem.isNotEmpty())
                return problem;

            if (p == end)
                break;

            if (*p != '<')
                return at (open.empty() ? "text outside the root element" : "text inside an element");

            if (next (1) == '/')
            {
                if (open.empty())
                    return at ("a closing tag without an element");

                const auto tagStart = p;
                p += 2;
                const auto name = readName();

                if (name.length == 0)
                    return at ("a malformed closing tag");

                if (! name.sameAs (open.back()))
                {
                    p = tagStart;
                    return at ("a closing tag that does not name the element <" + open.back().toString() + "> it closes");
                }

                skipSpace();

                if (p == end || *p != '>')
                    return at ("a malformed closing tag");

                ++p;
                open.pop_back();
                rootRead = open.empty();
                continue;
            }

            if (next (1) == '!')
                return at ("a DTD or CDATA section");

            if (rootRead)
                return at ("more after the root element");

            ++p;
            const auto name = readName();

            if (name.length == 0)
                return at ("a malformed tag");

            ++counts.numElements;
            attributeNames.clear();
            bool opens = false;

            for (;;)
            {
                const bool spaced = skipSpace();

                if (next (0) == '/' && next (1) == '>')
                {
                    p += 2;
                    break;
                }

                if (next (0) == '>')
                {
                    ++p;
                    opens = true;
                    break;
                }

                if (! spaced)
                    return at ("a malformed tag");

                if (auto problem = readAttribute(); problem.isNotEmpty())
                    return problem;

                ++counts.numAttributes;
            }

            if (opens)
            {
                if ((int) open.size() >= XmlFileCheck::maximumDepth)
                    return at ("elements nested more than " + juce::String (XmlFileCheck::maximumDepth) + " levels deep");

                open.push_back (name);
            }
            else
            {
                rootRead = open.empty();
            }
        }

        if (! open.empty())
            return "the file ends inside the element <" + open.back().toString() + ">";

        if (! rootRead)
            return "no root element";

        return {};
    }

private:
    struct Name
    {
        const unsigned char* text = nullptr;
        size_t length = 0;
        juce::uint32 hash = 0;

        bool sameAs (const Name& other) const
        {
            return length == other.length && hash == other.hash && std::memcmp (text, other.text, length) == 0;
        }

        juce::String toString() const
        {
            return juce::String (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (text)),
                                 juce::CharPointer_UTF8 (reinterpret_cast<const char*> (text + length)));
        }
    };

    unsigned char next (size_t k) const { return (size_t) (end - p) > k ? p[k] : 0; }

    bool startsWith (const char* text) const
    {
        const auto length = std::strlen (text);
        return (size_t) (end - p) >= length && std::memcmp (p, text, length) == 0;
    }

    juce::String at (const juce::String& what) const
    {
        return what + " at offset " + juce::String ((juce::int64) (p - start));
    }

    bool skipSpace()
    {
        const auto before = p;

        while (p != end && isXmlSpace (*p))
            ++p;

        return p != before;
    }

    /** Steps past what is passed over between elements: white space, comments and processing
        instructions (the XML declaration is one). */
    juce::String skipMisc()
    {
        for (;;)
        {
            skipSpace();

            const char* closing = startsWith ("<!--") ? "-->" : startsWith ("<?") ? "?>" : nullptr;

            if (closing == nullptr)
                return {};

            const auto closingLength = std::strlen (closing);
            const auto* found = std::search (p + 2, end, closing, closing + closingLength);

            if (found == end)
                return at ("an unterminated comment or processing instruction");

            p = found + closingLength;
        }
    }

    Name readName()
    {
        Name name;
        name.text = p;

        if (p == end || ! isNameStart (*p))
            return name;

        juce::uint32 hash = 2166136261u;

        while (p != end && isNameCharacter (*p))
            hash = (hash ^ *p++) * 16777619u;

        name.length = (size_t) (p - name.text);
        name.hash = hash;
        return name;
    }

    juce::String readAttribute()
    {
        const auto name = readName();

        if (name.length == 0)
            return at ("a malformed attribute");

        for (const auto& other : attributeNames)
            if (other.sameAs (name))
                return at ("a repeated attribute " + name.toString());

        attributeNames.push_back (name);
        skipSpace();

        if (next (0) != '=')
            return at ("an attribute without a value");

        ++p;
        skipSpace();
        const auto quote = next (0);

        if (quote != '"' && quote != '\'')
            return at ("an attribute value without quotes");

        for (++p; p != end && *p != quote; )
        {
            if (*p == '<')
                return at ("a '<' inside an attribute value");

            if (*p == '&')
            {
                if (! skipReference())
                    return at ("a malformed entity reference");
            }
            else
            {
                ++p;
            }
        }

        if (p == end)
            return at ("an unterminated attribute value");

        ++p;
        return {};
    }

    /** At an ampersand: a predefined entity or a character reference to a character. */
    bool skipReference()
    {
        ++p;

        for (auto* name : { "amp;", "lt;", "gt;", "quot;", "apos;" })
        {
            if (startsWith (name))
            {
                p += std::strlen (name);
                return true;
            }
        }

        if (next (0) != '#')
            return false;

        ++p;
        const bool hex = next (0) == 'x';

        if (hex)
            ++p;

        juce::uint32 value = 0;
        int numDigits = 0;

        for (; p != end && *p != ';'; ++p, ++numDigits)
        {
            const auto digit = hex ? juce::CharacterFunctions::getHexDigitValue (*p)
                                   : (*p >= '0' && *p <= '9' ? *p - '0' : -1);

            if (digit < 0 || numDigits >= 8)
                return false;

            value = value * (hex ? 16u : 10u) + (juce::uint32) digit;
        }

        if (p == end || numDigits == 0 || value == 0 || value > 0x10ffff)
            return false;

        ++p;
        return true;
    }

    const unsigned char* const start;
    const unsigned char* p;
    const unsigned char* const end;
    std::vector<Name> attributeNames;
};
} // namespace

//==============================================================================
bool XmlFileCheck::isSafeToParse (const juce::MemoryBlock& bytes)
{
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

    if (findBadCharacter (data, nul != nullptr ? (size_t) (nul - data) : size, false) >= 0)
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
    StrictReading reading;
    reading.problem = StrictReader (static_cast<const unsigned char*> (bytes.getData()), bytes.getSize()).read (reading);
    return reading;
}
