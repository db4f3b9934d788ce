/*
 * Turns results into CSV and JSON by walking the column table and asking each column for its text.
 * The append functions write UTF-8 bytes into a TextBuffer that belongs to the calling public
 * method, which converts it to a juce::String once at the end. CSV takes the quoted text as it is,
 * while JSON works out each value's type by comparing the quoted and unquoted forms. Order and
 * names both come from the table, so the header and the lines stay aligned.
 */
#include "measurement/ResultTextFormats.h"

#include "measurement/ResultColumnTable.h"

#include <string>

namespace
{
// The texts are assembled as UTF-8 in one buffer that grows geometrically: appending to a
// juce::String in a loop rescans and reallocates it every time, which makes long tables quadratic.
struct TextBuffer
{
    std::string bytes;

    void write (const char* data, size_t numBytes) { bytes.append (data, numBytes); }
    void writeByte (char c)                        { bytes += c; }
};

void appendText (TextBuffer& out, const juce::String& text)
{
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// Asks for quoted text throughout; numeric and flag columns ignore the request and stay bare. A
// line break inside a note is kept within its quotes, so one result can span several physical
// lines.
void appendCsvLine (TextBuffer& out, const VemloResult& result)
{
    bool first = true;

    for (const auto& column : ResultColumnTable::getColumns())
    {
        if (! first)
            out.writeByte (',');

        first = false;
        appendText (out, column.getText (&result, true));
    }
}

void appendJsonString (TextBuffer& out, const juce::String& text)
{
    static constexpr char hexDigits[] = "0123456789abcdef";

    const auto* utf8 = text.toRawUTF8();
    const auto numBytes = text.getNumBytesAsUTF8();

    out.writeByte ('"');

    for (size_t i = 0; i < numBytes; ++i)
    {
        // char may be signed: without this cast, the bytes of multi-byte UTF-8 characters would be
        // negative, pass the test below 0x20 and be escaped as control characters.
        const auto c = static_cast<unsigned char> (utf8[i]);

        switch (c)
        {
            case '"':  out.write ("\\\"", 2); break;
            case '\\': out.write ("\\\\", 2); break;
            case '\b': out.write ("\\b", 2); break;
            case '\f': out.write ("\\f", 2); break;
            case '\n': out.write ("\\n", 2); break;
            case '\r': out.write ("\\r", 2); break;
            case '\t': out.write ("\\t", 2); break;
            default:
                if (c < 0x20)
                {
                    const char escape[] = { '\\', 'u', '0', '0', hexDigits[c >> 4], hexDigits[c & 15] };
                    // The array has no terminating zero, so its size is exactly the six characters
                    // to write.
                    out.write (escape, sizeof (escape));
                }
                else
                {
                    out.writeByte (static_cast<char> (c));
                }
                break;
        }
    }

    out.writeByte ('"');
}

// Accepts ASCII digits only, since JSON's grammar does not allow the digits of other scripts.
bool isDigit (juce::juce_wchar c)
{
    return c >= '0' && c <= '9';
}

/** True when text is a number in JSON's grammar; "nan", "inf" and the like are not. */
bool isJsonNumber (const juce::String& text)
{
    auto p = text.getCharPointer();

    if (*p == '-')
        ++p;

    // A leading zero must stand alone: in "007" the pointer stops at the second zero, which is
    // neither a point nor an exponent, and the final test rejects the text.
    if (*p == '0')
        ++p;
    else if (isDigit (*p))
        while (isDigit (*p))
            ++p;
    else
        return false;

    if (*p == '.')
    {
        ++p;

        // JSON wants at least one digit after the point, so "1." is refused.
        if (! isDigit (*p))
            return false;

        while (isDigit (*p))
            ++p;
    }

    if (*p == 'e' || *p == 'E')
    {
        ++p;

        if (*p == '+' || *p == '-')
            ++p;

        // An exponent needs a digit as well, so "1e" and "1e+" fail while "1e+06" passes.
        if (! isDigit (*p))
            return false;

        while (isDigit (*p))
            ++p;
    }

    // The whole text must have been consumed; trailing characters make it something other than a
    // number. An empty text has already failed at the first digit.
    return p.isEmpty();
}

void appendJsonObject (TextBuffer& out, const VemloResult& result)
{
    out.write ("{ ", 2);
    bool first = true;

    for (const auto& column : ResultColumnTable::getColumns())
    {
        if (! first)
            out.writeByte (',');

        first = false;
        appendJsonString (out, column.name);
        out.write (": ", 2);

        const auto quoted = column.getText (&result, true);

        // Only flag columns can match here. A note that reads True arrives with its quote
        // characters and therefore falls through to the string case.
        if (quoted == "True")
        {
            out.write ("true", 4);
        }
        else if (quoted == "False")
        {
            out.write ("false", 5);
        }
        else
        {
            const auto display = column.getText (&result, false);

            // A difference means the column honours quoting, so its plain text is escaped afresh
            // by JSON's rules, not CSV's. A note of 5 has the two forms "5" and 5 and becomes a
            // JSON string; a buffer size of 512 is the same in both and stays a bare number.
            if (quoted != display)
                appendJsonString (out, display);
            else if (isJsonNumber (quoted))
                appendText (out, quoted);
            else
                out.write ("null", 4); // NaN or infinity: JSON has no literal for them
        }
    }

    out.write (" }", 2);
}

// The length is passed along because the buffer is treated as counted bytes, not as a terminated
// text.
juce::String toString (const TextBuffer& out)
{
    return juce::String::fromUTF8 (out.bytes.data(), static_cast<int> (out.bytes.size()));
}
} // namespace

juce::String ResultTextFormats::getCsvHeader()
{
    TextBuffer out;
    bool first = true;

    for (const auto& column : ResultColumnTable::getColumns())
    {
        if (! first)
            out.writeByte (',');

        first = false;
        appendText (out, ResultColumnTable::quoteText (column.name, true));
    }

    return toString (out);
}

juce::String ResultTextFormats::resultToCsvLine (const VemloResult& result)
{
    TextBuffer out;
    appendCsvLine (out, result);
    return toString (out);
}

// Separators are written before a line instead of after it, so no trailing line break appears.
// With no results, the text is the header alone, or empty if that was not asked for either.
juce::String ResultTextFormats::resultsToCsv (const std::vector<VemloResult>& results, bool includeHeader)
{
    TextBuffer out;
    bool first = true;

    if (includeHeader)
    {
        appendText (out, getCsvHeader());
        // The header counts as the first line, so the first result gets a separator in front of
        // it.
        first = false;
    }

    for (const auto& result : results)
    {
        if (! first)
            out.writeByte ('\n');

        first = false;
        appendCsvLine (out, result);
    }

    return toString (out);
}

juce::String ResultTextFormats::resultToJson (const VemloResult& result)
{
    TextBuffer out;
    appendJsonObject (out, result);
    return toString (out);
}

// An empty list gives the two brackets with blank space between them, which is still a valid JSON
// array.
juce::String ResultTextFormats::resultsToJson (const std::vector<VemloResult>& results)
{
    TextBuffer out;
    out.write ("[\n", 2);
    bool first = true;

    for (const auto& result : results)
    {
        if (! first)
            out.write (",\n", 2);

        first = false;
        appendJsonObject (out, result);
    }

    out.write ("\n]", 2);
    return toString (out);
}

juce::String ResultTextFormats::toJsonString (const juce::String& text)
{
    TextBuffer out;
    appendJsonString (out, text);
    return toString (out);
}
