#pragma once

#include "measurement/VemloResult.h"

#include <functional>

/** One column of the results table: how a field of a result is titled, shown, exported,
    compared and (for the notes only) edited. */
struct ColumnInfo
{
    int columnId = 0;
    juce::String name;
    juce::String shortName;
    juce::String tooltip;
    int defaultWidth = 0;
    bool visibleByDefault = false;
    bool sortable = false;

    /** The display text when quoteStrings is false, the quoted export form when it is true. */
    std::function<juce::String (const VemloResult*, bool quoteStrings)> getText;

    /** Edits the field; empty for every column except Notes. */
    std::function<void (VemloResult*, const juce::String&)> setText;

    /** True when the first result sorts before the second in ascending order. */
    std::function<bool (const VemloResult*, const VemloResult*)> isLess;
};
