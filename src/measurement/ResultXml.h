#pragma once

#include "measurement/VemloResult.h"

#include <memory>
#include <vector>

/** The XML form of results, shared by the results archive and the command line's xml output.

    A ROW element carries the 37 fields of a result as attributes, in declaration order. XML 1.0
    cannot carry most control characters (nor U+FFFE, U+FFFF or lone surrogates), not even as
    character references, so a row whose texts hold any is written with an extra attribute
    escapedText="1": in that row's text attributes a backslash is written as two backslashes and
    each such character as a backslash, 'u' and four hex digits (form feed is \u000c). Rows without
    the attribute are read verbatim, so older archives load as before. */
class ResultXml
{
public:
    /** rootTag holding, when headerState is not empty, TABLE_HEADER with attribute state, then
        ROWS with one ROW per result in order. */
    static juce::XmlElement createXml (const std::vector<VemloResult>& results,
                                       const juce::String& rootTag,
                                       const juce::String& headerState);

    /** The ROW element of one result. */
    static std::unique_ptr<juce::XmlElement> resultToXml (const VemloResult& result);

    /** Every field read from its attribute; a missing or unreadable attribute gives the archive's
        default for it. The element's tag is not checked. */
    static VemloResult resultFromXml (const juce::XmlElement& row);

    /** Local date and time with the true UTC offset of that instant, e.g.
        2025-03-30T03:00:00.000+02:00. Time::toISO8601 gets the offset an hour wrong near
        daylight-saving changes. Instants whose local offset is not a whole number of minutes
        are written in UTC with "Z", as ISO 8601 offsets have no seconds. */
    static juce::String timeToIso8601 (juce::Time time);

    /** The header layout text kept in a TABLE_HEADER element (escaped like a row's texts). */
    static juce::String readTableHeaderState (const juce::XmlElement& tableHeader);

    /** True when resultFromXml reads every attribute the element has: none is unknown to it, and
        each value is in a form the program writes for it (a number, a flag, a date and time). */
    static bool readsEveryAttributeOfRow (const juce::XmlElement& row);

    /** True when readTableHeaderState reads every attribute the element has, in its own form. */
    static bool readsEveryAttributeOfTableHeader (const juce::XmlElement& tableHeader);

    /** Name of the attribute that marks an element whose texts are escaped. */
    static const juce::Identifier& getEscapedTextAttribute();

private:
    ResultXml() = delete;
};
