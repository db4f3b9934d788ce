/*
 * Turns results into XML elements and back, and checks whether an element can be read without
 * losing anything. Writing passes each field through a setter for its kind (text, integer, real,
 * flag, time), and reading uses the matching reader, with one shared set of attribute names on
 * both sides. Texts holding characters XML cannot carry are escaped with backslashes, and a mark
 * on the element tells the reader to undo that. The two checks accept only known attributes whose
 * values have a form the setters write, with a little latitude, so a caller can tell a damaged
 * element before its contents are replaced by defaults. Nothing here keeps state apart from tables
 * built on first use.
 */
#include "measurement/ResultXml.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string_view>
#include <utility>
#include <vector>

namespace
{
/** The attribute names, made once: building an Identifier looks its text up in the global
    string pool, which is too slow to repeat for every attribute of every row. */
struct RowAttributes
{
    // A field is named in four places: here, in resultToXml, in resultFromXml and in the table
    // inside readsEveryAttributeOfRow. A name left out of that table makes the check refuse every
    // row that carries it. A new text field also has to join the escaping test at the top of
    // resultToXml.
    const juce::Identifier dateTime { "dateTime" };
    const juce::Identifier deviceTypeName { "deviceTypeName" };
    const juce::Identifier deviceName { "deviceName" };
    const juce::Identifier measurementType { "measurementType" };
    const juce::Identifier sampleRateHz { "sampleRateHz" };
    const juce::Identifier bufferSizeSamples { "bufferSizeSamples" };
    const juce::Identifier deviceInputLatencySamples { "deviceInputLatencySamples" };
    const juce::Identifier deviceOutputLatencySamples { "deviceOutputLatencySamples" };
    const juce::Identifier coreAudioDeviceInputLatency { "coreAudioDeviceInputLatency" };
    const juce::Identifier coreAudioDeviceOutputLatency { "coreAudioDeviceOutputLatency" };
    const juce::Identifier coreAudioInputSafetyOffset { "coreAudioInputSafetyOffset" };
    const juce::Identifier coreAudioOutputSafetyOffset { "coreAudioOutputSafetyOffset" };
    const juce::Identifier coreAudioInputBufferFrameSize { "coreAudioInputBufferFrameSize" };
    const juce::Identifier coreAudioOutputBufferFrameSize { "coreAudioOutputBufferFrameSize" };
    const juce::Identifier coreAudioInputStreamLatency { "coreAudioInputStreamLatency" };
    const juce::Identifier coreAudioOutputStreamLatency { "coreAudioOutputStreamLatency" };
    const juce::Identifier latencySamples { "latencySamples" };
    const juce::Identifier returnLevelDb { "returnLevelDb" };
    const juce::Identifier noiseFloorDb { "noiseFloorDb" };
    const juce::Identifier correlationFactor { "correlationFactor" };
    const juce::Identifier numCorrelationPeaks { "numCorrelationPeaks" };
    const juce::Identifier validMeasurement { "validMeasurement" };
    const juce::Identifier deviceRestarted { "deviceRestarted" };
    const juce::Identifier deviceStopped { "deviceStopped" };
    const juce::Identifier deviceError { "deviceError" };
    const juce::Identifier numInputs { "numInputs" };
    const juce::Identifier numOutputs { "numOutputs" };
    const juce::Identifier activeInput { "activeInput" };
    const juce::Identifier firstActiveOutput { "firstActiveOutput" };
    const juce::Identifier inputChannelMask { "inputChannelMask" };
    const juce::Identifier outputChannelMask { "outputChannelMask" };
    const juce::Identifier bitDepth { "bitDepth" };
    const juce::Identifier xRunOccurred { "xRunOccurred" };
    const juce::Identifier suspectResult { "suspectResult" };
    const juce::Identifier suspectNoiseFloor { "suspectNoiseFloor" };
    const juce::Identifier extendedMode { "extendedMode" };
    const juce::Identifier notes { "notes" };
    // Present only on an element whose texts were escaped. It covers all texts of that element, so
    // they are escaped together or not at all.
    const juce::Identifier escapedText { "escapedText" };

    const juce::Identifier rowTag { "ROW" };
    const juce::Identifier rowsTag { "ROWS" };
    const juce::Identifier tableHeaderTag { "TABLE_HEADER" };
    const juce::Identifier state { "state" };
};

// The set is built on the first call and lives until the program ends, so references to the names,
// and the addresses of their pooled texts, stay valid. readsEveryAttributeOfRow relies on those
// addresses.
const RowAttributes& names()
{
    static const RowAttributes attributes;
    return attributes;
}

//==============================================================================
// XML 1.0's Char production: anything else is rejected by standard parsers, also as &#N;.
bool isXmlChar (juce::juce_wchar c)
{
    return c == 0x9 || c == 0xa || c == 0xd
        || (c >= 0x20 && c <= 0xd7ff)
        || (c >= 0xe000 && c <= 0xfffd)
        || (c >= 0x10000 && c <= 0x10ffff);
}

/** True when the text holds a character that isXmlChar rejects. Scans the UTF-8 bytes: control
    characters are single bytes, U+FFFE and U+FFFF are EF BF BE and EF BF BF, surrogates ED A0-BF. */
bool needsEscaping (const juce::String& text)
{
    // The bytes are read as unsigned because a plain char may be signed, and then a byte such as
    // 0xef would never equal the constant it is compared with.
    const auto* bytes = reinterpret_cast<const unsigned char*> (text.toRawUTF8());

    for (; *bytes != 0; ++bytes)
    {
        const auto b = *bytes;

        if (b < 0x20 && b != 0x9 && b != 0xa && b != 0xd)
            return true;

        // Looking ahead cannot pass the end of the text: bytes[2] is read only when bytes[1] is
        // 0xbf, which is not the terminating zero.
        if (b == 0xef && bytes[1] == 0xbf && (bytes[2] == 0xbe || bytes[2] == 0xbf))
            return true;

        // ED followed by 80 to 9F encodes U+D000 to U+D7FF, which XML allows, so the second byte
        // has to be tested too.
        if (b == 0xed && bytes[1] >= 0xa0 && bytes[1] <= 0xbf)
            return true;
    }

    return false;
}

constexpr juce::juce_wchar escapeCharacter = '\\';

juce::String escapeText (const juce::String& text)
{
    static constexpr char hexDigits[] = "0123456789abcdef";

    juce::MemoryOutputStream out (static_cast<size_t> (text.getNumBytesAsUTF8()) + 16);

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c == escapeCharacter)
        {
            out << "\\\\";
        }
        else if (! isXmlChar (c) && c <= 0xffff)
        {
            const char escape[] = { '\\', 'u',
                                    hexDigits[(c >> 12) & 15], hexDigits[(c >> 8) & 15],
                                    hexDigits[(c >> 4) & 15], hexDigits[c & 15] };
            // The array has no terminating zero, so its size is exactly the six characters to
            // write.
            out.write (escape, sizeof (escape));
        }
        else
        {
            out.appendUTF8Char (c);
        }
    }

    return out.toUTF8();
}

juce::String unescapeText (const juce::String& text)
{
    // Every escape starts with a backslash, so a text without one is already in its final form.
    if (! text.containsChar (escapeCharacter))
        return text;

    juce::MemoryOutputStream out (static_cast<size_t> (text.getNumBytesAsUTF8()));

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        // Both backslashes of a pair are consumed at once, so the second cannot start an escape of
        // its own: a doubled backslash followed by u0007 reads as one backslash and the plain
        // letters u0007. At the end of the text *p is the terminating zero and matches neither
        // case.
        if (c == escapeCharacter && *p == escapeCharacter)
        {
            ++p;
            out.appendUTF8Char (escapeCharacter);
            continue;
        }

        if (c == escapeCharacter && *p == 'u')
        {
            // The digits are read through a second pointer. If they turn out not to form an
            // escape, p still stands just after the backslash, and the characters that follow are
            // copied as ordinary text.
            auto q = p + 1;
            juce::juce_wchar value = 0;
            int numDigits = 0;

            for (; numDigits < 4; ++numDigits, ++q)
            {
                // The terminating zero is not a hex digit either, so a text that ends in the
                // middle of an escape stops the loop here.
                const auto digit = juce::CharacterFunctions::getHexDigitValue (*q);

                if (digit < 0)
                    break;

                value = (value << 4) | static_cast<juce::juce_wchar> (digit);
            }

            if (numDigits == 4 && value != 0)
            {
                p = q;
                out.appendUTF8Char (value);
                continue;
            }
        }

        // Not one of ours (only hand-edited files get here): keep the text as it stands.
        out.appendUTF8Char (c);
    }

    return out.toUTF8();
}

/** Sets a text attribute, escaped when the element's texts are escaped. */
void setText (juce::XmlElement& e, const juce::Identifier& name, const juce::String& text, bool escaped)
{
    if (escaped)
        e.setAttribute (name, escapeText (text));
    else
        e.setAttribute (name, text);
}

// A missing attribute reads as empty text.
juce::String readText (const juce::XmlElement& e, const juce::Identifier& name, bool escaped)
{
    const auto& text = e.getStringAttribute (name);
    return escaped ? unescapeText (text) : text;
}

//==============================================================================
/** Shortens a number text in place as the framework does: drops trailing zeros of the fraction
    (keeping one after the point), and the exponent's plus sign and leading zeros (the whole
    exponent when it is zero). Returns the new length. */
size_t shortenNumberText (char* text, size_t length)
{
    // Worked examples: "44.10000000000000" becomes "44.1", "1.234567500000000e+06" becomes
    // "1.2345675e6", and "0.000000000000000e+00" becomes "0.0". The text has no terminating zero,
    // so each scan is bounded by end.
    const auto* end = text + length;
    auto* e = std::find_if (text, text + length, [] (char c) { return c == 'e' || c == 'E'; });

    // Holds the letter, an optional minus and the digits. A double needs at most five characters,
    // as in e-308, and the copy loop stops at the size of the array.
    char exponent[8];
    size_t exponentLength = 0;

    if (e != end)
    {
        const char* digits = e + 1;
        const bool negative = digits != end && *digits == '-';

        if (digits != end && (*digits == '-' || *digits == '+'))
            ++digits;

        while (digits != end && *digits == '0')
            ++digits;

        // With only zeros after the letter nothing is left to copy, exponentLength stays 0 and the
        // exponent disappears, letter included.
        if (digits != end)
        {
            exponent[exponentLength++] = *e;

            if (negative)
                exponent[exponentLength++] = '-';

            while (digits != end && exponentLength < sizeof (exponent))
                exponent[exponentLength++] = *digits++;
        }
    }

    auto mantissaEnd = e;

    if (auto* point = std::find (text, mantissaEnd, '.'); point != mantissaEnd)
    {
        // At point + 2 a single digit is left after the point, so "1.000" stops at "1.0" and never
        // becomes "1." or "1".
        while (mantissaEnd > point + 2 && mantissaEnd[-1] == '0')
            --mantissaEnd;
    }

    // The exponent moves down to close the gap left by the dropped zeros.
    std::memmove (mantissaEnd, exponent, exponentLength);
    return static_cast<size_t> (mantissaEnd - text) + exponentLength;
}

/** The text XmlElement::setAttribute (name, double) writes, made without the framework's
    per-number std::ostream, which was the largest part of building a row. Finite values only. */
juce::String realText (double value)
{
    // The longest text made here has 23 characters, such as a negative number with 15 decimals and
    // the exponent e-308, so the conversions below always have room.
    char buffer[400];
    const auto magnitude = std::abs (value);
    const auto text = [&] (std::to_chars_result result, bool shorten)
    {
        auto length = static_cast<size_t> (result.ptr - buffer);

        if (shorten)
            length = shortenNumberText (buffer, length);

        // std::to_chars writes no terminating zero, so the string is built from an explicit start
        // and end.
        return juce::String (juce::CharPointer_UTF8 (buffer), juce::CharPointer_UTF8 (buffer + length));
    };

    // Very large and very small magnitudes get an exponent. Zero also takes this branch, since it
    // is below the lower limit, and ends as "0.0".
    if (magnitude >= 1.0e6 || magnitude <= 1.0e-5)
        return text (std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::scientific, 15), true);

    // The conversion to int is defined only because the branch above has already taken every
    // magnitude from a million up. A whole number such as 48000 becomes "48000.0" and has nothing
    // to shorten.
    if (static_cast<double> (static_cast<int> (value)) == value)
        return text (std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::fixed, 1), false);

    // The number of decimals is chosen to give 16 significant digits whatever the magnitude. 44.1
    // has two digits before the point and gets 14 decimals; 0.05 has its first significant digit
    // in the second decimal place and gets 17.
    const int decimals = magnitude < 1.0   ? (magnitude >= 1.0e-1 ? 16 : magnitude >= 1.0e-2 ? 17 : magnitude >= 1.0e-3 ? 18
                                                                   : magnitude >= 1.0e-4 ? 19 : 20)
                       : magnitude < 1.0e1 ? 15
                       : magnitude < 1.0e2 ? 14
                       : magnitude < 1.0e3 ? 13
                       : magnitude < 1.0e4 ? 12
                       : magnitude < 1.0e5 ? 11
                                           : 10;

    return text (std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::fixed, decimals), true);
}

void setReal (juce::XmlElement& e, const juce::Identifier& name, double value)
{
    // The framework's number form has no spelling for these (and a NaN would reach an undefined
    // int conversion inside it).
    if (std::isnan (value))
        e.setAttribute (name, "nan");
    else if (std::isinf (value))
        e.setAttribute (name, value > 0 ? "inf" : "-inf");
    else
        e.setAttribute (name, realText (value));
}

// Gives defaultValue only when the attribute is absent; an attribute that is present but empty
// reads as 0.
double readReal (const juce::XmlElement& e, const juce::Identifier& name, double defaultValue)
{
    const auto& text = e.getStringAttribute (name);

    // Absent and empty attributes both give empty text, so hasAttribute is needed to tell them
    // apart.
    if (text.isEmpty())
        return e.hasAttribute (name) ? 0.0 : defaultValue;

    // These are the exact words setReal writes, and isRealForm accepts the same three. The
    // comparison is case-sensitive.
    if (text == "nan")  return std::numeric_limits<double>::quiet_NaN();
    if (text == "inf")  return std::numeric_limits<double>::infinity();
    if (text == "-inf") return -std::numeric_limits<double>::infinity();

    return text.getDoubleValue();
}

/** The decimal text of an int when it is one of the small values that most attributes hold, or
    nullptr. Those texts are made once and shared: copying a juce::String only counts a reference,
    while making one allocates, and allocating a text for every attribute of every row was most of
    the cost of a save. */
const juce::String* sharedIntegerText (int value)
{
    constexpr int first = -1, last = 4095;

    // The vector is filled once and never changed afterwards, so the pointers handed out stay
    // valid.
    static const std::vector<juce::String> texts = []
    {
        std::vector<juce::String> t;
        t.reserve (static_cast<size_t> (last - first + 1));

        for (int i = first; i <= last; ++i)
            t.emplace_back (i);

        return t;
    }();

    // The range starts at -1, so the index is one more than the value: -1 is at 0 and 48 is at 49.
    // A sample count of 4096 is just outside and gives nullptr.
    if (value >= first && value <= last)
        return &texts[static_cast<size_t> (value - first)];

    return nullptr;
}

// Both branches write the same text; the shared one only avoids an allocation.
void setInteger (juce::XmlElement& e, const juce::Identifier& name, int value)
{
    if (const auto* shared = sharedIntegerText (value))
        e.setAttribute (name, *shared);
    else
        e.setAttribute (name, juce::String (value));
}

void setFlag (juce::XmlElement& e, const juce::Identifier& name, bool flag)
{
    setInteger (e, name, flag ? 1 : 0);
}

int readInteger (const juce::XmlElement& e, const juce::Identifier& name)
{
    return e.getIntAttribute (name, 0);
}

// Only the number 1 counts as set; a missing attribute, 0 and any other number read as false.
bool readFlag (const juce::XmlElement& e, const juce::Identifier& name)
{
    return e.getIntAttribute (name, 0) == 1;
}

//==============================================================================
juce::int64 floorDivide (juce::int64 value, juce::int64 divisor)
{
    // C++ division rounds towards zero, while times before 1970 need rounding down. For -1 divided
    // by 1000 the quotient is 0 with a remainder, and the signs differ, so the result is -1. The
    // divisor must not be 0.
    const auto quotient = value / divisor;
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

/** Days since 1970-01-01 of a proleptic Gregorian date (month 1-12). */
juce::int64 daysFromCivil (juce::int64 year, int month, int day)
{
    // Years are counted from March, so January and February belong to the year before. This puts
    // the leap day at the end of the year, where it does not shift the months that follow.
    year -= month <= 2 ? 1 : 0;
    // The calendar repeats every 400 years, which is 146097 days. Rounding down keeps yearOfEra
    // between 0 and 399 for negative years too.
    const auto era = floorDivide (year, 400);
    const auto yearOfEra = year - era * 400;
    // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 0 for March,
    // 31 for April, 61 for May.
    const auto dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const auto dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719468 is the number of days from 0000-03-01 to 1970-01-01. For 1970-01-01 the year is 1969,
    // the era 4, yearOfEra 369 and dayOfYear 306, which makes dayOfEra 135080; 4 * 146097 + 135080
    // - 719468 is 0.
    return era * 146097 + dayOfEra - 719468;
}

struct CivilTime
{
    juce::int64 year = 1970;
    int month = 1, day = 1, hours = 0, minutes = 0, seconds = 0;
};

// The inverse of secondsFromCivil, without any time zone. Rounding down makes it hold before 1970:
// -1 second gives day -1 and second 86399 of that day, which is 1969-12-31 23:59:59.
CivilTime civilFromSeconds (juce::int64 secondsSinceEpoch)
{
    const auto days = floorDivide (secondsSinceEpoch, 86400);
    const auto secondsOfDay = static_cast<int> (secondsSinceEpoch - days * 86400);

    const auto z = days + 719468;
    const auto era = floorDivide (z, 146097);
    const auto dayOfEra = z - era * 146097;
    // The corrections take out the leap days so that dividing by 365 gives the right year. The
    // last one matters on the final day of an era: for dayOfEra 146096 the sum is 145999, which
    // gives year 399; without it the sum would be 146000 and the year 400.
    const auto yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const auto dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // The month counted from March, 0 to 11. For dayOfYear 306 it is 10, which the lines below
    // turn into day 1 of month 1.
    const auto mp = (5 * dayOfYear + 2) / 153;

    CivilTime t;
    t.day = static_cast<int> (dayOfYear - (153 * mp + 2) / 5 + 1);
    t.month = static_cast<int> (mp < 10 ? mp + 3 : mp - 9);
    // Undoes the March-based year: January and February belong to the next civil year.
    t.year = yearOfEra + era * 400 + (t.month <= 2 ? 1 : 0);
    t.hours = secondsOfDay / 3600;
    t.minutes = (secondsOfDay / 60) % 60;
    t.seconds = secondsOfDay % 60;
    return t;
}

// Fills the caller's struct and returns false when the system cannot convert the instant. The two
// platform functions take their arguments in opposite order and report failure differently, one by
// an error number and the other by a null pointer.
bool toLocalTime (juce::int64 secondsSinceEpoch, std::tm& result)
{
    const auto seconds = static_cast<std::time_t> (secondsSinceEpoch);

   #if JUCE_WINDOWS
    return localtime_s (&result, &seconds) == 0;
   #else
    return localtime_r (&seconds, &result) != nullptr;
   #endif
}

// Reads the fields as if they were UTC. Given a local reading, the result is therefore off from
// the true instant by exactly the zone's offset, which timeToIso8601 makes use of.
juce::int64 secondsFromCivil (const CivilTime& t)
{
    return daysFromCivil (t.year, t.month, t.day) * 86400 + t.hours * 3600 + t.minutes * 60 + t.seconds;
}
} // namespace

//==============================================================================
juce::String ResultXml::timeToIso8601 (juce::Time time)
{
    const auto millisSinceEpoch = time.toMilliseconds();
    // Rounding down keeps millis between 0 and 999 before 1970 as well: -1 ms becomes second -1
    // and 999 ms, written as 23:59:59.999.
    const auto secondsSinceEpoch = floorDivide (millisSinceEpoch, 1000);
    const auto millis = static_cast<int> (millisSinceEpoch - secondsSinceEpoch * 1000);

    // The offset is whatever separates the local wall-clock reading of this very instant from UTC.
    auto civil = civilFromSeconds (secondsSinceEpoch);
    // The UTC reading with offset 0 is the starting point and remains in use if the local
    // conversion fails or its result is turned down below.
    juce::int64 offsetSeconds = 0;
    std::tm local {};

    if (toLocalTime (secondsSinceEpoch, local))
    {
        CivilTime localCivil;
        localCivil.year = static_cast<juce::int64> (local.tm_year) + 1900;
        localCivil.month = local.tm_mon + 1;
        localCivil.day = local.tm_mday;
        localCivil.hours = local.tm_hour;
        localCivil.minutes = local.tm_min;
        localCivil.seconds = local.tm_sec;

        // If the local clock is eleven hours ahead, this gives 39600, later written as +11:00.
        // Daylight saving is included, since the local reading is that of this very instant.
        const auto offset = secondsFromCivil (localCivil) - secondsSinceEpoch;

        // A local date outside the years 1 to 9999 would not read back: such an instant keeps the UTC form.
        if (offset % 60 == 0 && localCivil.seconds < 60 && localCivil.year >= 1 && localCivil.year <= 9999)
        {
            // Reading and offset are replaced together, because the text names the right instant
            // only when they match. The offset has to be in whole minutes since the written form
            // has no place for its seconds, and a leap second 60 would not pass isTimeForm.
            civil = localCivil;
            offsetSeconds = offset;
        }
    }

    // Formatted by hand: this runs for every row of every save.
    char text[48];
    char* out = text;

    auto putDigits = [&out] (juce::int64 value, int numDigits)
    {
        // Fills the field from its last digit backwards, which gives leading zeros: 7 in two
        // places is "07". The value must not be negative, so the year and the offset are handled
        // separately where they could be.
        for (int i = numDigits; --i >= 0;)
        {
            out[i] = static_cast<char> ('0' + value % 10);
            value /= 10;
        }

        out += numDigits;
    };

    if (civil.year < 0 || civil.year > 9999)
    {
        // Reached only with the UTC reading, as local years outside 1 to 9999 were turned down
        // above. Year -1 is written "-001", which is why isTimeForm accepts a minus and as few as
        // three digits.
        out += std::snprintf (out, 24, "%04lld", static_cast<long long> (civil.year));
    }
    else
    {
        putDigits (civil.year, 4);
    }

    *out++ = '-';  putDigits (civil.month, 2);
    *out++ = '-';  putDigits (civil.day, 2);
    *out++ = 'T';  putDigits (civil.hours, 2);
    *out++ = ':';  putDigits (civil.minutes, 2);
    *out++ = ':';  putDigits (civil.seconds, 2);
    *out++ = '.';  putDigits (millis, 3);

    if (offsetSeconds == 0)
    {
        *out++ = 'Z';
    }
    else
    {
        // The sign is written separately and the digits come from the magnitude: -12600 seconds is
        // 210 minutes and becomes -03:30.
        const auto offsetMinutes = (offsetSeconds < 0 ? -offsetSeconds : offsetSeconds) / 60;
        *out++ = offsetSeconds < 0 ? '-' : '+';
        putDigits (offsetMinutes / 60, 2);
        *out++ = ':';
        putDigits (offsetMinutes % 60, 2);
    }

    *out = 0;
    return juce::String (text);
}

//==============================================================================
std::unique_ptr<juce::XmlElement> ResultXml::resultToXml (const VemloResult& r)
{
    const auto& n = names();
    // One decision for all seven texts, since the reader has a single mark per row. A control
    // character in the notes therefore also doubles the backslashes in a device name, while a row
    // without such characters keeps its backslashes single.
    const bool escaped = needsEscaping (r.deviceTypeName) || needsEscaping (r.deviceName)
                      || needsEscaping (r.activeInput) || needsEscaping (r.firstActiveOutput)
                      || needsEscaping (r.inputChannelMask) || needsEscaping (r.outputChannelMask)
                      || needsEscaping (r.notes);

    auto row = std::make_unique<juce::XmlElement> (n.rowTag);
    auto& e = *row;

    e.setAttribute (n.dateTime, timeToIso8601 (r.dateTime));
    setText (e, n.deviceTypeName, r.deviceTypeName, escaped);
    setText (e, n.deviceName, r.deviceName, escaped);
    setInteger (e, n.measurementType, r.measurementType);
    setReal (e, n.sampleRateHz, r.sampleRateHz);
    setInteger (e, n.bufferSizeSamples, r.bufferSizeSamples);
    setInteger (e, n.deviceInputLatencySamples, r.deviceInputLatencySamples);
    setInteger (e, n.deviceOutputLatencySamples, r.deviceOutputLatencySamples);
    setInteger (e, n.coreAudioDeviceInputLatency, r.coreAudioDeviceInputLatency);
    setInteger (e, n.coreAudioDeviceOutputLatency, r.coreAudioDeviceOutputLatency);
    setInteger (e, n.coreAudioInputSafetyOffset, r.coreAudioInputSafetyOffset);
    setInteger (e, n.coreAudioOutputSafetyOffset, r.coreAudioOutputSafetyOffset);
    setInteger (e, n.coreAudioInputBufferFrameSize, r.coreAudioInputBufferFrameSize);
    setInteger (e, n.coreAudioOutputBufferFrameSize, r.coreAudioOutputBufferFrameSize);
    setInteger (e, n.coreAudioInputStreamLatency, r.coreAudioInputStreamLatency);
    setInteger (e, n.coreAudioOutputStreamLatency, r.coreAudioOutputStreamLatency);
    setInteger (e, n.latencySamples, r.latencySamples);
    // The float fields are widened for writing and narrowed again on reading. The 16 significant
    // digits of realText are well above the nine that identify a float.
    setReal (e, n.returnLevelDb, static_cast<double> (r.returnLevelDb));
    setReal (e, n.noiseFloorDb, static_cast<double> (r.noiseFloorDb));
    setReal (e, n.correlationFactor, static_cast<double> (r.correlationFactor));
    setInteger (e, n.numCorrelationPeaks, r.numCorrelationPeaks);
    setFlag (e, n.validMeasurement, r.validMeasurement);
    setFlag (e, n.deviceRestarted, r.deviceRestarted);
    setFlag (e, n.deviceStopped, r.deviceStopped);
    setFlag (e, n.deviceError, r.deviceError);
    setInteger (e, n.numInputs, r.numInputs);
    setInteger (e, n.numOutputs, r.numOutputs);
    setText (e, n.activeInput, r.activeInput, escaped);
    setText (e, n.firstActiveOutput, r.firstActiveOutput, escaped);
    setText (e, n.inputChannelMask, r.inputChannelMask, escaped);
    setText (e, n.outputChannelMask, r.outputChannelMask, escaped);
    setInteger (e, n.bitDepth, r.bitDepth);
    setFlag (e, n.xRunOccurred, r.xRunOccurred);
    setFlag (e, n.suspectResult, r.suspectResult);
    setFlag (e, n.suspectNoiseFloor, r.suspectNoiseFloor);
    setFlag (e, n.extendedMode, r.extendedMode);
    setText (e, n.notes, r.notes, escaped);

    // The mark is left out otherwise, and resultFromXml takes its absence as not escaped.
    if (escaped)
        setFlag (e, n.escapedText, true);

    return row;
}

// Never fails: an absent attribute gives a default (0, false or empty text, with its own default
// for returnLevelDb), and attributes it does not know are ignored. readsEveryAttributeOfRow is the
// way to find out whether a row holds more than is read here.
VemloResult ResultXml::resultFromXml (const juce::XmlElement& e)
{
    const auto& n = names();
    const bool escaped = readFlag (e, n.escapedText);

    VemloResult r;
    const auto& time = e.getStringAttribute (n.dateTime);
    // Absent or empty time text gives the default juce::Time, which is the start of 1970.
    r.dateTime = time.isEmpty() ? juce::Time() : juce::Time::fromISO8601 (time);
    r.deviceTypeName = readText (e, n.deviceTypeName, escaped);
    r.deviceName = readText (e, n.deviceName, escaped);
    r.measurementType = readInteger (e, n.measurementType);
    r.sampleRateHz = readReal (e, n.sampleRateHz, 0.0);
    r.bufferSizeSamples = readInteger (e, n.bufferSizeSamples);
    r.deviceInputLatencySamples = readInteger (e, n.deviceInputLatencySamples);
    r.deviceOutputLatencySamples = readInteger (e, n.deviceOutputLatencySamples);
    r.coreAudioDeviceInputLatency = readInteger (e, n.coreAudioDeviceInputLatency);
    r.coreAudioDeviceOutputLatency = readInteger (e, n.coreAudioDeviceOutputLatency);
    r.coreAudioInputSafetyOffset = readInteger (e, n.coreAudioInputSafetyOffset);
    r.coreAudioOutputSafetyOffset = readInteger (e, n.coreAudioOutputSafetyOffset);
    r.coreAudioInputBufferFrameSize = readInteger (e, n.coreAudioInputBufferFrameSize);
    r.coreAudioOutputBufferFrameSize = readInteger (e, n.coreAudioOutputBufferFrameSize);
    r.coreAudioInputStreamLatency = readInteger (e, n.coreAudioInputStreamLatency);
    r.coreAudioOutputStreamLatency = readInteger (e, n.coreAudioOutputStreamLatency);
    r.latencySamples = readInteger (e, n.latencySamples);
    // An absent level reads as -200 dB rather than 0, because 0 dB would pass for a strong signal.
    r.returnLevelDb = static_cast<float> (readReal (e, n.returnLevelDb, -200.0));
    r.noiseFloorDb = static_cast<float> (readReal (e, n.noiseFloorDb, 0.0));
    r.correlationFactor = static_cast<float> (readReal (e, n.correlationFactor, 0.0));
    r.numCorrelationPeaks = readInteger (e, n.numCorrelationPeaks);
    r.validMeasurement = readFlag (e, n.validMeasurement);
    r.deviceRestarted = readFlag (e, n.deviceRestarted);
    r.deviceStopped = readFlag (e, n.deviceStopped);
    r.deviceError = readFlag (e, n.deviceError);
    r.numInputs = readInteger (e, n.numInputs);
    r.numOutputs = readInteger (e, n.numOutputs);
    r.activeInput = readText (e, n.activeInput, escaped);
    r.firstActiveOutput = readText (e, n.firstActiveOutput, escaped);
    r.inputChannelMask = readText (e, n.inputChannelMask, escaped);
    r.outputChannelMask = readText (e, n.outputChannelMask, escaped);
    r.bitDepth = readInteger (e, n.bitDepth);
    r.xRunOccurred = readFlag (e, n.xRunOccurred);
    r.suspectResult = readFlag (e, n.suspectResult);
    r.suspectNoiseFloor = readFlag (e, n.suspectNoiseFloor);
    r.extendedMode = readFlag (e, n.extendedMode);
    r.notes = readText (e, n.notes, escaped);
    return r;
}

juce::XmlElement ResultXml::createXml (const std::vector<VemloResult>& results,
                                       const juce::String& rootTag,
                                       const juce::String& headerState)
{
    const auto& n = names();
    juce::XmlElement root (rootTag);

    // addChildElement walks to the end of the list each time; prepending from the back keeps
    // building the tree linear in the number of rows.
    auto rows = std::make_unique<juce::XmlElement> (n.rowsTag);

    // Going backwards while prepending restores the order: for A, B, C the list grows as C, then B
    // C, then A B C. Each released row belongs to its parent from then on.
    for (auto it = results.rbegin(); it != results.rend(); ++it)
        rows->prependChildElement (resultToXml (*it).release());

    // The rows element is added even when there are no results.
    root.addChildElement (rows.release());

    if (headerState.isNotEmpty())
    {
        auto header = std::make_unique<juce::XmlElement> (n.tableHeaderTag);
        // The header has its own mark, independent of those on the rows.
        const bool escaped = needsEscaping (headerState);
        setText (*header, n.state, headerState, escaped);

        if (escaped)
            header->setAttribute (n.escapedText, 1);

        // Prepending puts the header before the rows element that was added first.
        root.prependChildElement (header.release());
    }

    return root;
}

juce::String ResultXml::readTableHeaderState (const juce::XmlElement& tableHeader)
{
    const auto& n = names();
    return readText (tableHeader, n.state, readFlag (tableHeader, n.escapedText));
}

namespace
{
/** How a row's attribute is written, so that a value in no such form can be told from one that is. */
enum class ValueForm { text, integer, real, flag, time };

// Unlike std::isdigit, this does not depend on the locale and is defined for negative char values,
// which the bytes of non-ASCII text can be.
bool isDigit (char c) { return c >= '0' && c <= '9'; }

/** The decimal text of an int, as setInteger writes it ("-1", "48"): no sign but a minus, and
    no leading zero (a changed "306" that reads "006" is damage). */
bool isIntegerForm (const char* text, size_t length)
{
    // Steps over one leading minus, so that the zero rules below look at the digits alone.
    const auto digits = length > 0 && text[0] == '-' ? text + 1 : text;
    const auto numDigits = (size_t) (text + length - digits);

    // Refuses empty text, a lone minus, "006" and "-0", and accepts a plain "0".
    if (numDigits == 0 || (digits[0] == '0' && (numDigits > 1 || digits != text)))
        return false;

    int value = 0;
    // The conversion must use up the whole text, so "3x6" fails by stopping at the x, and
    // 2147483648 fails by its error code because it does not fit an int.
    const auto [end, error] = std::from_chars (text, text + length, value);
    return error == std::errc() && end == text + length;
}

/** What setReal writes: a decimal number with an optional exponent, or one of its three words. */
bool isRealForm (const char* text, size_t length)
{
    const std::string_view view (text, length);

    if (view == "nan" || view == "inf" || view == "-inf")
        return true;

    // std::from_chars would also accept "infinity", "nan" with a suffix and ".5". Requiring a
    // digit first shuts these out, leaving only the three exact words handled above.
    const auto digits = view.substr (! view.empty() && view.front() == '-' ? 1 : 0);

    if (digits.empty() || ! isDigit (digits.front()))
        return false;

    double value = 0;
    const auto [end, error] = std::from_chars (text, text + length, value);
    return error == std::errc() && end == text + length;
}

/** A flag is written "0" or "1"; any integer, and "true" or "false" (which read as false), are
    forms a hand or another program may have given it. */
bool isFlagForm (const char* text, size_t length)
{
    const std::string_view view (text, length);
    return isIntegerForm (text, length) || view == "true" || view == "false";
}

/** Local date and time with milliseconds and the UTC offset: 2025-03-14T09:26:53.589+11:00, or
    "Z" in place of the offset. */
bool isTimeForm (const char* text, size_t length)
{
    // Both helpers below advance this one pointer, so the calls must come in the order of the
    // text. After a failure p stays where it stopped, which does no harm because each failure ends
    // the whole check.
    const auto* p = text;
    const auto* const end = text + length;

    const auto number = [&p, end] (int numDigits, int lowest, int highest)
    {
        int value = 0;

        for (int i = 0; i < numDigits; ++i, ++p)
        {
            if (p == end || ! isDigit (*p))
                return false;

            value = value * 10 + (*p - '0');
        }

        return value >= lowest && value <= highest;
    };

    const auto separator = [&p, end] (char c) { return p != end && *p++ == c; };

    if (p != end && *p == '-')
        ++p;

    const auto yearStart = p;

    while (p != end && isDigit (*p))
        ++p;

    // Three digits is the fewest the year is written with, as in "-001"; there is no upper limit,
    // as years past 9999 are written in full.
    if (p - yearStart < 3)
        return false;

    if (! (separator ('-') && number (2, 1, 12) && separator ('-') && number (2, 1, 31)
           && separator ('T') && number (2, 0, 23) && separator (':') && number (2, 0, 59)
           && separator (':') && number (2, 0, 59)))
        return false;

    // The fraction may be absent, but a point needs at least one digit after it.
    if (p != end && *p == '.')
    {
        const auto fractionStart = ++p;

        while (p != end && isDigit (*p))
            ++p;

        if (p == fractionStart)
            return false;
    }

    // Z has to be the last character.
    if (p != end && *p == 'Z')
        return ++p == end;

    if (p == end || (*p != '+' && *p != '-'))
        return false;

    ++p;
    return number (2, 0, 23) && separator (':') && number (2, 0, 59) && p == end;
}

bool isInWrittenForm (ValueForm form, const juce::String& value)
{
    const auto* text = value.toRawUTF8();
    const auto length = std::strlen (text);

    // There is no default case, so a compiler that checks enum switches can point out a newly
    // added form. The return after the switch serves only a value outside the enum.
    switch (form)
    {
        case ValueForm::text:    return true;
        case ValueForm::integer: return isIntegerForm (text, length);
        case ValueForm::real:    return isRealForm (text, length);
        case ValueForm::flag:    return isFlagForm (text, length);
        case ValueForm::time:    return isTimeForm (text, length);
    }

    return false;
}
} // namespace

// True when each attribute present is known and its value has an accepted form. Attributes that
// are absent do not count against the row, although resultFromXml gives them defaults.
bool ResultXml::readsEveryAttributeOfRow (const juce::XmlElement& row)
{
    // Attribute names are pooled texts, so a name the row is read by is one of these very texts.
    static const auto readNames = []
    {
        const auto& n = names();
        const auto text = ValueForm::text, integer = ValueForm::integer, real = ValueForm::real,
                   flag = ValueForm::flag, time = ValueForm::time;
        std::vector<std::pair<const char*, ValueForm>> forms;

        for (const auto& [name, form] : std::initializer_list<std::pair<const juce::Identifier*, ValueForm>> {
                 { &n.dateTime, time }, { &n.deviceTypeName, text }, { &n.deviceName, text },
                 { &n.measurementType, integer }, { &n.sampleRateHz, real }, { &n.bufferSizeSamples, integer },
                 { &n.deviceInputLatencySamples, integer }, { &n.deviceOutputLatencySamples, integer },
                 { &n.coreAudioDeviceInputLatency, integer }, { &n.coreAudioDeviceOutputLatency, integer },
                 { &n.coreAudioInputSafetyOffset, integer }, { &n.coreAudioOutputSafetyOffset, integer },
                 { &n.coreAudioInputBufferFrameSize, integer }, { &n.coreAudioOutputBufferFrameSize, integer },
                 { &n.coreAudioInputStreamLatency, integer }, { &n.coreAudioOutputStreamLatency, integer },
                 { &n.latencySamples, integer }, { &n.returnLevelDb, real }, { &n.noiseFloorDb, real },
                 { &n.correlationFactor, real }, { &n.numCorrelationPeaks, integer },
                 { &n.validMeasurement, flag }, { &n.deviceRestarted, flag }, { &n.deviceStopped, flag },
                 { &n.deviceError, flag }, { &n.numInputs, integer }, { &n.numOutputs, integer },
                 { &n.activeInput, text }, { &n.firstActiveOutput, text }, { &n.inputChannelMask, text },
                 { &n.outputChannelMask, text }, { &n.bitDepth, integer }, { &n.xRunOccurred, flag },
                 { &n.suspectResult, flag }, { &n.suspectNoiseFloor, flag }, { &n.extendedMode, flag },
                 { &n.notes, text }, { &n.escapedText, flag } })
            forms.emplace_back (name->getCharPointer().getAddress(), form);

        // Sorting by address has no meaning beyond allowing the binary search below. The order
        // holds because the pooled texts stay in place as long as names() does.
        std::sort (forms.begin(), forms.end());
        return forms;
    }();

    const int numAttributes = row.getNumAttributes();

    // More attributes than known names means that at least one is unknown, so the row can be
    // refused without a search.
    if (numAttributes > (int) readNames.size())
        return false;

    // A value in no form the program writes reads as a default (a damaged "3x6" as 3): the row
    // would then be written back changed, so such a value is not read whole either.
    for (int i = 0; i < numAttributes; ++i)
    {
        const auto* text = row.getAttributeName (i).getCharPointer().getAddress();
        // Compares addresses, not characters. lower_bound gives the first entry not below the
        // address sought, which may be a different name, so equality is tested afterwards, and
        // before the entry's form is used.
        const auto found = std::lower_bound (readNames.begin(), readNames.end(), text,
                                             [] (const auto& entry, const char* name) { return entry.first < name; });

        if (found == readNames.end() || found->first != text
            || ! isInWrittenForm (found->second, row.getAttributeValue (i)))
            return false;
    }

    return true;
}

bool ResultXml::readsEveryAttributeOfTableHeader (const juce::XmlElement& tableHeader)
{
    const auto& n = names();

    // An absent mark is fine; one that is present has to look like a flag, because it decides how
    // the state text is decoded.
    if (tableHeader.hasAttribute (n.escapedText)
        && ! isInWrittenForm (ValueForm::flag, tableHeader.getStringAttribute (n.escapedText)))
        return false;

    // Counts the known attributes that are present. A difference from the total means there is an
    // attribute readTableHeaderState would not read. The state itself is free text, so its value
    // needs no test.
    return (tableHeader.hasAttribute (n.state) ? 1 : 0) + (tableHeader.hasAttribute (n.escapedText) ? 1 : 0)
        == tableHeader.getNumAttributes();
}

// Lets other code recognise the mark without spelling its name again; the reference stays valid as
// long as names() does.
const juce::Identifier& ResultXml::getEscapedTextAttribute()
{
    return names().escapedText;
}
