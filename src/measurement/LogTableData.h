#pragma once

#include "measurement/ColumnInfo.h"
#include "measurement/VemloResult.h"

#include <functional>
#include <memory>
#include <vector>

/** The results store: the rows of the results table, kept in the order of one column, and the
    table's header layout text. The constructor loads the results archive; every change that
    matters rewrites the whole archive (the rows of one test are added with one write). Used on
    the message thread only.

    The column table, the CSV / JSON renderings and the XML form of results are static members
    that need no store. */
class LogTableData
{
public:
    /** Loads the archive in the application-data folder. */
    LogTableData();

    /** Loads (and later saves) the given archive file instead. */
    explicit LogTableData (const juce::File& archiveFileToUse);

    ~LogTableData();

    //==============================================================================
    /** Appends a copy, re-sorts by the last sort, saves; returns the outcome of the save. */
    juce::Result addResult (const VemloResult& result);

    /** Adds the rows of one test with one sort and one save: the rows and the archive end as
        after adding them one by one, in this order. Nothing is saved when there are none. */
    juce::Result addResults (const std::vector<VemloResult>& results);

    /** Orders the rows by the column with this id (any existing column, sortable or not);
        an unknown id changes nothing. Does not save. */
    void sort (int columnId, bool forwards);

    /** Removes the row when it exists; saves in every case. */
    void deleteRow (int row);

    /** Removes every row (the header layout stays); saves. */
    void clear();

    /** Edits a cell through its column's edit function (only Notes has one). Saves when the row
        exists and the column id is known, even if the column cannot be edited. Does not re-sort. */
    void setCellText (int row, int columnId, const juce::String& text);

    /** The display text of a cell, or empty text when the row or the column index is out of range. */
    juce::String getCellText (int row, int columnIndex) const;
    juce::String getCellTextForColumnId (int row, int columnId) const;

    /** The row's result, or nullptr when row is not a row number. */
    VemloResult* getRow (int row);
    const VemloResult* getRow (int row) const;

    int getNumRows() const;

    /** Writes the whole archive. A failure (its reason in the result) leaves the rows as they are in
        memory, and the next save tries again. */
    juce::Result save();

    /** CSV text of all rows, with the header line. */
    juce::String toCsv() const;

    const juce::File& getArchiveFile() const noexcept { return archiveFile; }
    int getSortColumnId() const noexcept              { return sortColumnId; }
    bool isSortedForwards() const noexcept            { return sortForwards; }

    //==============================================================================
    /** Orders two rows by a column's isLess, ascending when forwards, else descending. */
    struct RowComparator
    {
        bool forwards = true;
        std::function<bool (const VemloResult*, const VemloResult*)> isLess;

        bool operator() (const VemloResult& a, const VemloResult& b) const
        {
            return forwards ? isLess (&a, &b) : isLess (&b, &a);
        }
    };

    //==============================================================================
    // The column table (40 columns; indexes 0 to 39, ids as listed in the table).
    static const std::vector<ColumnInfo>& getColumns();
    static int getNumColumns();
    static const ColumnInfo& getColumn (int index);
    static int getColumnIdForIndex (int index);
    static bool isColumnSortable (int index);
    static bool isColumnVisibleByDefault (int index);
    static int getColumnDefaultWidth (int index);
    static juce::String getColumnTooltip (int index);
    static juce::String getColumnShortName (int index);
    static int getColumnIndexForId (int columnId);
    static int getColumnIndexForName (const juce::String& name);
    static int getColumnIdForName (const juce::String& name);
    static juce::String quoteText (const juce::String& text, bool quote);

    // CSV and JSON.
    static juce::String getCsvHeader();
    static juce::String resultToCsvLine (const VemloResult& result);
    static juce::String resultsToCsv (const std::vector<VemloResult>& results, bool includeHeader);
    static juce::String resultToJson (const VemloResult& result);
    static juce::String resultsToJson (const std::vector<VemloResult>& results);

    // XML: the archive's form of results, also the command line's xml output.
    static juce::XmlElement createXml (const std::vector<VemloResult>& results,
                                       const juce::String& rootTag,
                                       const juce::String& headerState);
    static std::unique_ptr<juce::XmlElement> resultToXml (const VemloResult& result);
    static VemloResult resultFromXml (const juce::XmlElement& row);

    //==============================================================================
    /** The results table's header layout text, kept verbatim. Writing it does not save. */
    juce::String tableHeaderState;

    /** The results; the index is the row number. */
    std::vector<VemloResult> rows;

private:
    void load();
    bool keepUnreadableArchiveAside();
    void shareTexts (VemloResult& result);

    juce::File archiveFile;
    int sortColumnId;
    bool sortForwards = false;

    // Set while an archive that was not read whole is still in place (not yet moved aside, or it
    // could not be): it must not be overwritten.
    bool unreadableArchiveInPlace = false;

    // One text per distinct device, channel and mask name, shared by the rows that hold it.
    juce::StringPool sharedTexts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LogTableData)
};
