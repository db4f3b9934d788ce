#pragma once

#include "measurement/ColumnInfo.h"

#include <vector>

/** The 40 result columns in table order, and their look-ups. The order is that of every CSV line
    and JSON object; the ids are the columns' lasting identity (the header layout and sorting use
    them) and are not contiguous. */
class ResultColumnTable
{
public:
    /** The table, built on the first call and never changed. */
    static const std::vector<ColumnInfo>& getColumns();

    static int getNumColumns();

    /** The column at index 0 to 39. */
    static const ColumnInfo& getColumn (int index);

    /** Index of the column with this id, or -1. */
    static int getColumnIndexForId (int columnId);

    /** Index of the first column whose name equals name exactly (case counts), or -1. */
    static int getColumnIndexForName (const juce::String& name);

    /** Id of the column with this name, or -1. */
    static int getColumnIdForName (const juce::String& name);

    /** text unchanged, or enclosed in double quotes with inner double quotes doubled. */
    static juce::String quoteText (const juce::String& text, bool quote);

private:
    ResultColumnTable() = delete;
};
