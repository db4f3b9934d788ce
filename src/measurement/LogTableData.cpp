#include "measurement/LogTableData.h"

#include "measurement/ResultColumnTable.h"
#include "measurement/ResultTextFormats.h"
#include "measurement/ResultXml.h"
#include "measurement/ResultsArchive.h"

#include <algorithm>

LogTableData::LogTableData()
    : LogTableData (ResultsArchive::getDefaultFile())
{
}

LogTableData::LogTableData (const juce::File& archiveFileToUse)
    : archiveFile (archiveFileToUse),
      sortColumnId (getColumnIdForIndex (0))
{
    load();
}

LogTableData::~LogTableData() = default;

void LogTableData::load()
{
    ResultsArchive::Contents contents;
    const auto outcome = ResultsArchive::load (archiveFile, contents);

    for (const auto& leftover : contents.removedLeftovers)
        juce::Logger::writeToLog ("Removed " + leftover.getFullPathName() + ", left behind by a save that did not finish");

    switch (outcome)
    {
        case ResultsArchive::LoadOutcome::loaded:
        case ResultsArchive::LoadOutcome::loadedInPart:
            tableHeaderState = contents.tableHeaderState;
            rows = std::move (contents.rows);

            for (auto& row : rows)
                shareTexts (row);

            // The file holds more than was read: it is moved aside before the first save.
            if (outcome == ResultsArchive::LoadOutcome::loadedInPart)
            {
                juce::Logger::writeToLog ("Results archive " + archiveFile.getFullPathName() + " holds "
                                          + contents.parseError + ", which is not read; the file will be kept aside");
                unreadableArchiveInPlace = true;
            }

            break;

        case ResultsArchive::LoadOutcome::unreadable:
            juce::Logger::writeToLog ("Results archive " + archiveFile.getFullPathName()
                                      + " cannot be read (" + contents.parseError + ")");
            unreadableArchiveInPlace = ! keepUnreadableArchiveAside();
            break;

        case ResultsArchive::LoadOutcome::missing:
        case ResultsArchive::LoadOutcome::empty:
        case ResultsArchive::LoadOutcome::notAFile:
            break;
    }
}

bool LogTableData::keepUnreadableArchiveAside()
{
    const auto movedTo = ResultsArchive::moveAside (archiveFile, juce::Time::getCurrentTime());

    if (movedTo == juce::File())
    {
        juce::Logger::writeToLog ("Could not move aside the unreadable results archive "
                                  + archiveFile.getFullPathName() + "; it will not be overwritten");
        return false;
    }

    juce::Logger::writeToLog ("Moved aside an unreadable results archive to " + movedTo.getFullPathName()
                              + (rows.empty() ? "; starting with an empty results table" : ""));

    // Leave the folder as a first start does: an empty archive for the first save to fill.
    archiveFile.create();
    return true;
}

void LogTableData::shareTexts (VemloResult& result)
{
    // A long-used archive names a handful of devices and channels thousands of times. Sharing one
    // text per value keeps the rows small, and sorting by such a column then compares the same few
    // texts (identical ones at once) instead of reading a separate copy for every row.
    for (auto* text : { &result.deviceTypeName, &result.deviceName, &result.activeInput,
                        &result.firstActiveOutput, &result.inputChannelMask, &result.outputChannelMask })
        *text = sharedTexts.getPooledString (*text);
}

//==============================================================================
juce::Result LogTableData::addResult (const VemloResult& result)
{
    return addResults ({ result });
}

juce::Result LogTableData::addResults (const std::vector<VemloResult>& results)
{
    if (results.empty())
        return juce::Result::ok();

    for (const auto& result : results)
    {
        rows.push_back (result);
        shareTexts (rows.back());
    }

    // The sort is stable, so one sort after appending them all orders the rows exactly as a sort
    // after each of them would; a test with many inputs then rewrites the archive once, not per row.
    sort (sortColumnId, sortForwards);
    return save();
}

void LogTableData::sort (int columnId, bool forwards)
{
    const auto index = getColumnIndexForId (columnId);

    if (index < 0)
        return;

    sortColumnId = columnId;
    sortForwards = forwards;

    // A merge sort: its cost grows as n log n whatever the keys, where std::sort's quicksort does
    // extra work on long runs of equal keys (a few device names over thousands of rows).
    std::stable_sort (rows.begin(), rows.end(), RowComparator { forwards, getColumn (index).isLess });
}

void LogTableData::deleteRow (int row)
{
    if (getRow (row) != nullptr)
        rows.erase (rows.begin() + row);

    save();
}

void LogTableData::clear()
{
    rows.clear();
    save();
}

void LogTableData::setCellText (int row, int columnId, const juce::String& text)
{
    auto* result = getRow (row);
    const auto index = getColumnIndexForId (columnId);

    if (result == nullptr || index < 0)
        return;

    if (const auto& edit = getColumn (index).setText)
        edit (result, text);

    save();
}

juce::String LogTableData::getCellText (int row, int columnIndex) const
{
    const auto* result = getRow (row);

    if (result == nullptr || columnIndex < 0 || columnIndex >= getNumColumns())
        return {};

    const auto& getText = getColumn (columnIndex).getText;
    return getText ? getText (result, false) : juce::String();
}

juce::String LogTableData::getCellTextForColumnId (int row, int columnId) const
{
    return getCellText (row, getColumnIndexForId (columnId));
}

VemloResult* LogTableData::getRow (int row)
{
    return juce::isPositiveAndBelow (row, getNumRows()) ? &rows[static_cast<size_t> (row)] : nullptr;
}

const VemloResult* LogTableData::getRow (int row) const
{
    return juce::isPositiveAndBelow (row, getNumRows()) ? &rows[static_cast<size_t> (row)] : nullptr;
}

int LogTableData::getNumRows() const
{
    return static_cast<int> (rows.size());
}

juce::Result LogTableData::save()
{
    // An archive that could not be read, and not be moved aside either, is all that is left of the
    // user's earlier results: try to move it again, and write nothing while it is still in the way.
    if (unreadableArchiveInPlace)
    {
        if (! archiveFile.existsAsFile() || keepUnreadableArchiveAside())
            unreadableArchiveInPlace = false;
        else
            return juce::Result::fail ("An unreadable archive is in its place and could not be moved aside");
    }

    const auto written = ResultsArchive::write (archiveFile, tableHeaderState, rows);

    if (written.failed())
        juce::Logger::writeToLog ("Could not write the results archive " + archiveFile.getFullPathName()
                                  + ": " + written.getErrorMessage());

    return written;
}

juce::String LogTableData::toCsv() const
{
    return resultsToCsv (rows, true);
}

//==============================================================================
const std::vector<ColumnInfo>& LogTableData::getColumns()               { return ResultColumnTable::getColumns(); }
int LogTableData::getNumColumns()                                      { return ResultColumnTable::getNumColumns(); }
const ColumnInfo& LogTableData::getColumn (int index)                   { return ResultColumnTable::getColumn (index); }
int LogTableData::getColumnIdForIndex (int index)                       { return getColumn (index).columnId; }
bool LogTableData::isColumnSortable (int index)                         { return getColumn (index).sortable; }
bool LogTableData::isColumnVisibleByDefault (int index)                 { return getColumn (index).visibleByDefault; }
int LogTableData::getColumnDefaultWidth (int index)                     { return getColumn (index).defaultWidth; }
juce::String LogTableData::getColumnTooltip (int index)                 { return getColumn (index).tooltip; }
juce::String LogTableData::getColumnShortName (int index)               { return getColumn (index).shortName; }
int LogTableData::getColumnIndexForId (int columnId)                    { return ResultColumnTable::getColumnIndexForId (columnId); }
int LogTableData::getColumnIndexForName (const juce::String& name)      { return ResultColumnTable::getColumnIndexForName (name); }
int LogTableData::getColumnIdForName (const juce::String& name)         { return ResultColumnTable::getColumnIdForName (name); }
juce::String LogTableData::quoteText (const juce::String& text, bool quote) { return ResultColumnTable::quoteText (text, quote); }

juce::String LogTableData::getCsvHeader()                               { return ResultTextFormats::getCsvHeader(); }
juce::String LogTableData::resultToCsvLine (const VemloResult& result)  { return ResultTextFormats::resultToCsvLine (result); }
juce::String LogTableData::resultToJson (const VemloResult& result)     { return ResultTextFormats::resultToJson (result); }

juce::String LogTableData::resultsToCsv (const std::vector<VemloResult>& results, bool includeHeader)
{
    return ResultTextFormats::resultsToCsv (results, includeHeader);
}

juce::String LogTableData::resultsToJson (const std::vector<VemloResult>& results)
{
    return ResultTextFormats::resultsToJson (results);
}

juce::XmlElement LogTableData::createXml (const std::vector<VemloResult>& results,
                                          const juce::String& rootTag,
                                          const juce::String& headerState)
{
    return ResultXml::createXml (results, rootTag, headerState);
}

std::unique_ptr<juce::XmlElement> LogTableData::resultToXml (const VemloResult& result)
{
    return ResultXml::resultToXml (result);
}

VemloResult LogTableData::resultFromXml (const juce::XmlElement& row)
{
    return ResultXml::resultFromXml (row);
}
