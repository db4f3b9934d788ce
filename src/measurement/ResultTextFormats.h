#pragma once

#include "measurement/VemloResult.h"

#include <vector>

/** CSV and JSON texts of results: all 40 columns in table order, whatever the results table shows.
    Lines are separated by a single "\n" and no text ends with a line break. */
class ResultTextFormats
{
public:
    /** The 40 column names, each in double quotes, joined by commas. */
    static juce::String getCsvHeader();

    /** The quoted text of every column, joined by commas. */
    static juce::String resultToCsvLine (const VemloResult& result);

    /** Optionally the header, then one line per result. */
    static juce::String resultsToCsv (const std::vector<VemloResult>& results, bool includeHeader);

    /** One JSON object on one line, keyed by the column names. Flags are JSON literals, quoted
        columns strings, numbers bare; a number that is not finite is written as null. */
    static juce::String resultToJson (const VemloResult& result);

    /** A JSON array of the objects, one per line. */
    static juce::String resultsToJson (const std::vector<VemloResult>& results);

    /** text as a JSON string literal: quote, backslash and U+0000-U+001F escaped, everything
        else left as UTF-8. */
    static juce::String toJsonString (const juce::String& text);

private:
    ResultTextFormats() = delete;
};
