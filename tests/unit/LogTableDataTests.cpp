/*
 * Runs the log table store against real archive files and checks what is held in memory, what
 * reaches the disk and when. The fixture gives tests a path in a temporary folder. Tests seed it
 * through one store, by writing the XML by hand or by pushing rows straight into the store. They
 * then act on a store and compare its rows, or open another store on the same path to see what was
 * saved. Loading keeps the file's order, so a reloaded store also shows the order in which the
 * rows were written.
 */
#include "measurement/ApplicationDataFolder.h"
#include "measurement/LogTableData.h"
#include "LogTabTestSupport.h"
#include "ResultsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace results_test;

namespace
{
// Column ids, not positions. getCellText takes a zero-based position while sort, setCellText and
// getCellTextForColumnId take an id, so the device name is position 2 but id 3. The ids have gaps:
// the tests below use 11 and 12 as unknown ones.
constexpr int dateTimeColumn = 1, deviceColumn = 3, returnLevelColumn = 20, notesColumn = 31;

/** A store over an archive in a temporary folder, with rows whose times are out of order. */
struct StoreFixture : ::testing::Test
{
    // Must stay above archive: members are initialised in declaration order, and the archive path
    // is built from this folder.
    TemporaryFolder folder;
    juce::File archive = folder.getChildFile ("Log table data archive.xml");

    // Pushes into rows directly instead of calling addResult, which would sort them, so the file
    // holds the rows in the order of the seeds. A store opened on an existing archive starts with
    // its rows, so calling this twice appends unless the file is deleted in between.
    void writeArchiveWithRows (const std::vector<int>& seeds, const juce::String& header = {})
    {
        LogTableData store (archive);
        store.tableHeaderState = header;

        for (auto seed : seeds)
            store.rows.push_back (makeResult (seed));

        store.save();
    }

    // Reduces the rows to their times in the order held, so that one vector comparison checks both
    // content and order.
    std::vector<juce::int64> timesOf (const LogTableData& store) const
    {
        std::vector<juce::int64> times;
        for (const auto& r : store.rows)
            times.push_back (r.dateTime.toMilliseconds());
        return times;
    }
};

TEST (StoreLocation, DefaultStoreUsesTheApplicationDataFolder)
{
    TemporaryFolder home;
    // HOME has to be redirected before the folder is asked for and stay so until the last default
    // store below is gone. Otherwise the test would read and write the user's own archive.
    ScopedEnvironment homeVariable ("HOME", home.folder.getFullPathName());

    const auto expectedFolder = home.folder.getChildFile (".config").getChildFile ("Vemlo Utility");
    EXPECT_EQ (getApplicationDataFolder(), expectedFolder);

    LogTableData store;
    EXPECT_EQ (store.getArchiveFile(), expectedFolder.getChildFile ("Log table data archive.xml"));
    EXPECT_TRUE (store.getArchiveFile().existsAsFile()) << "a missing archive is created, with its folder";
    EXPECT_EQ (store.getArchiveFile().getSize(), 0);
    EXPECT_EQ (store.getNumRows(), 0);

    store.addResult (makeResult (1));
    // A second default store reads the file afresh, so a count of 1 shows that addResult saved
    // without a separate save call.
    EXPECT_EQ (LogTableData().getNumRows(), 1);
}

TEST_F (StoreFixture, NewStoreHasTheDefaults)
{
    // An empty store still answers reads: a missing row is a null pointer and its cell an empty
    // string. The sort state starts as date and time, descending, although nothing has been sorted
    // yet.
    LogTableData store (archive);
    EXPECT_EQ (store.getNumRows(), 0);
    EXPECT_EQ (store.tableHeaderState, juce::String());
    EXPECT_EQ (store.getSortColumnId(), dateTimeColumn);
    EXPECT_FALSE (store.isSortedForwards());
    EXPECT_EQ (store.getRow (0), nullptr);
    EXPECT_EQ (store.getCellText (0, 0), juce::String());
}

TEST_F (StoreFixture, LoadingKeepsTheArchiveOrderAndWritesNothing)
{
    writeArchiveWithRows ({ 5, 1, 9, 3 }, "<TABLELAYOUT/>");
    // The seeds are in neither ascending nor descending order, so a sort during loading would show
    // in the rows. The text taken here shows whether loading rewrote the file.
    const auto before = archive.loadFileAsString();

    LogTableData store (archive);
    EXPECT_EQ (store.tableHeaderState, "<TABLELAYOUT/>");
    ASSERT_EQ (store.getNumRows(), 4);

    const int seeds[] = { 5, 1, 9, 3 };
    for (int i = 0; i < 4; ++i)
        expectSameResult (*store.getRow (i), makeResult (seeds[i]));

    EXPECT_EQ (archive.loadFileAsString(), before);
}

TEST_F (StoreFixture, AddedResultsAreSortedNewestFirstByDefaultAndSaved)
{
    LogTableData store (archive);
    // Each add sorts again. A larger seed gives a later time, so adding 2, 7, 4 must end as 7, 4,
    // 2.
    store.addResult (makeResult (2));
    store.addResult (makeResult (7));
    store.addResult (makeResult (4));

    EXPECT_EQ (timesOf (store), (std::vector<juce::int64> { makeResult (7).dateTime.toMilliseconds(),
                                                            makeResult (4).dateTime.toMilliseconds(),
                                                            makeResult (2).dateTime.toMilliseconds() }));
    // Loading does not sort, so equal times here mean that the rows were written after the sort,
    // not before it.
    EXPECT_EQ (timesOf (LogTableData (archive)), timesOf (store));
}

TEST_F (StoreFixture, SortingByEveryColumnBothWays)
{
    writeArchiveWithRows ({ 3, 11, 0, 7, 5, 8, 1, 13, 2, 10 });
    const auto before = archive.loadFileAsString();
    LogTableData store (archive);

    // The same store is sorted again and again, so each sort starts from the order the previous
    // one left. The check uses the column's own comparator and accepts ties in any order.
    for (const auto& column : LogTableData::getColumns())
        for (bool forwards : { true, false })
        {
            store.sort (column.columnId, forwards);
            EXPECT_EQ (store.getSortColumnId(), column.columnId);
            EXPECT_EQ (store.isSortedForwards(), forwards);
            EXPECT_TRUE (std::is_sorted (store.rows.begin(), store.rows.end(),
                                         LogTableData::RowComparator { forwards, column.isLess }))
                << column.name << (forwards ? " ascending" : " descending");
        }

    EXPECT_EQ (archive.loadFileAsString(), before) << "sorting never saves";
}

TEST_F (StoreFixture, UnknownColumnSortChangesNothingAndTheLastSortIsReused)
{
    LogTableData store (archive);
    for (int seed : { 4, 1, 6 })
        store.rows.push_back (makeResult (seed));

    store.sort (deviceColumn, true);
    const auto sorted = timesOf (store);
    // No column has id 99. The call must leave the rows alone and also the remembered column and
    // direction, since the next addResult sorts by those.
    store.sort (99, false);
    EXPECT_EQ (timesOf (store), sorted);
    EXPECT_EQ (store.getSortColumnId(), deviceColumn);
    EXPECT_TRUE (store.isSortedForwards());

    auto last = makeResult (0);
    // Sorts after the other device names, so it belongs at the end when the remembered sort is by
    // device, ascending.
    last.deviceName = "zzz";
    store.addResult (last);
    EXPECT_EQ (store.rows.back().deviceName, "zzz") << "still sorted by device, ascending";
}

TEST_F (StoreFixture, NotesCanBeSortedThoughTheTableDoesNotOfferIt)
{
    LogTableData store (archive);
    // Chosen to tell a natural comparison from a plain one. Ignoring case puts b before C, and
    // reading digits as a number puts a2 before a10. A comparison by character code would give C,
    // a10, a2, b.
    for (auto note : { "b", "C", "a10", "a2" })
    {
        auto r = makeResult (1);
        r.notes = note;
        store.rows.push_back (r);
    }

    store.sort (notesColumn, true);
    juce::StringArray notes;
    for (const auto& r : store.rows)
        notes.add (r.notes);
    EXPECT_EQ (notes.joinIntoString (","), "a2,a10,b,C");
}

// NaN is neither less than nor greater than any number, so a plain less-than is no valid ordering
// for std::sort once NaN is present, and the result would be undefined. The column's comparator
// must give NaN a fixed place, which is before the numbers when ascending.
TEST_F (StoreFixture, SortingRowsWithNaNLevels)
{
    LogTableData store (archive);

    for (int i = 0; i < 3000; ++i)
    {
        VemloResult r;
        // Every third row is NaN, 1000 of the 3000. The others are scattered over 0 to 999, for
        // example 919 for i = 1 and 838 for i = 2, and each level that occurs does so twice, so
        // ties are covered too.
        r.returnLevelDb = i % 3 == 0 ? std::numeric_limits<float>::quiet_NaN() : static_cast<float> ((i * 7919) % 1000);
        store.rows.push_back (r);
    }

    store.sort (returnLevelColumn, true);
    EXPECT_TRUE (std::all_of (store.rows.begin(), store.rows.begin() + 1000, [] (const auto& r) { return std::isnan (r.returnLevelDb); }));
    EXPECT_TRUE (std::is_sorted (store.rows.begin() + 1000, store.rows.end(),
                                 [] (const auto& a, const auto& b) { return a.returnLevelDb < b.returnLevelDb; }));
}

//==============================================================================
struct SaveCase
{
    // Also becomes the last part of the test's name, so it must be unique and made of letters and
    // digits.
    const char* label;
    std::function<void (LogTableData&)> operation;
    bool saves;
};

// GoogleTest finds this by argument type when it prints a parameter. Without it a failure would
// show the struct as raw bytes.
void PrintTo (const SaveCase& saveCase, std::ostream* os)
{
    *os << saveCase.label;
}

class StoreSaves : public StoreFixture, public ::testing::WithParamInterface<SaveCase> {};

TEST_P (StoreSaves, ExactlyWhereTheOperationsSay)
{
    writeArchiveWithRows ({ 1, 2, 3 });
    LogTableData store (archive);
    // The store has its rows in memory by now. With the file gone, its existence after the
    // operation tells whether the operation wrote, with no need to compare contents or time
    // stamps.
    ASSERT_TRUE (archive.deleteFile());

    GetParam().operation (store);
    EXPECT_EQ (archive.existsAsFile(), GetParam().saves);

    if (GetParam().saves)
    {
        // The written file must hold the state after the operation, for example five rows after
        // AddResults and two after DeleteRow.
        EXPECT_EQ (LogTableData (archive).getNumRows(), store.getNumRows());
    }
}

// The store holds three rows, so indices 0 to 2 exist. The rule is not simply that a change saves:
// deleting a row out of range and editing a read-only column both write although no row changes.
// Editing a missing row or an unknown column, adding an empty list, sorting and changing the
// header state alone do not.
const SaveCase saveCases[] = {
    { "AddResult", [] (LogTableData& s) { s.addResult (makeResult (9)); }, true },
    { "AddResults", [] (LogTableData& s) { s.addResults ({ makeResult (9), makeResult (10) }); }, true },
    { "AddNoResults", [] (LogTableData& s) { s.addResults ({}); }, false },
    { "DeleteRow", [] (LogTableData& s) { s.deleteRow (1); }, true },
    { "DeleteRowBelowRange", [] (LogTableData& s) { s.deleteRow (-1); }, true },
    { "DeleteRowAboveRange", [] (LogTableData& s) { s.deleteRow (s.getNumRows()); }, true },
    { "Clear", [] (LogTableData& s) { s.clear(); }, true },
    { "EditNotes", [] (LogTableData& s) { s.setCellText (0, notesColumn, "edited"); }, true },
    { "EditReadOnlyColumn", [] (LogTableData& s) { s.setCellText (0, deviceColumn, "edited"); }, true },
    { "EditMissingRow", [] (LogTableData& s) { s.setCellText (3, notesColumn, "edited"); }, false },
    { "EditNegativeRow", [] (LogTableData& s) { s.setCellText (-1, notesColumn, "edited"); }, false },
    { "EditUnknownColumn", [] (LogTableData& s) { s.setCellText (0, 11, "edited"); }, false },
    { "Sort", [] (LogTableData& s) { s.sort (deviceColumn, true); }, false },
    { "Read", [] (LogTableData& s) { s.getRow (0); s.getNumRows(); s.getCellText (0, 3); s.getCellTextForColumnId (0, 3); s.toCsv(); }, false },
    { "HeaderStateAlone", [] (LogTableData& s) { s.tableHeaderState = "x"; }, false },
    { "Save", [] (LogTableData& s) { s.save(); }, true },
};

INSTANTIATE_TEST_SUITE_P (Operations, StoreSaves, ::testing::ValuesIn (saveCases),
                          [] (const ::testing::TestParamInfo<SaveCase>& caseInfo) { return std::string (caseInfo.param.label); });

TEST_F (StoreFixture, DestroyingAStoreWritesNothing)
{
    writeArchiveWithRows ({ 1 });
    {
        LogTableData store (archive);
        // Deleted while the store is alive, so a write by the destructor would bring the file
        // back.
        ASSERT_TRUE (archive.deleteFile());
    }
    EXPECT_FALSE (archive.exists());
}

TEST_F (StoreFixture, DeletingRows)
{
    LogTableData store (archive);
    for (int seed : { 1, 2, 3 })
        store.rows.push_back (makeResult (seed));

    // An index just below and one just above the range 0 to 2 must both remove nothing.
    store.deleteRow (-1);
    store.deleteRow (3);
    EXPECT_EQ (store.getNumRows(), 3);

    store.deleteRow (1);
    ASSERT_EQ (store.getNumRows(), 2);
    EXPECT_EQ (store.rows[0].notes, "note 1");
    EXPECT_EQ (store.rows[1].notes, "note 3");
}

TEST_F (StoreFixture, EditingCells)
{
    LogTableData store (archive);
    for (int seed : { 1, 2, 3 })
        store.rows.push_back (makeResult (seed));
    // Sets notes as the remembered sort column, so that the edit below would move the row if
    // setCellText sorted again.
    store.sort (notesColumn, true);

    store.setCellText (0, notesColumn, "zzz last by notes, but not re-sorted");
    EXPECT_EQ (store.rows[0].notes, "zzz last by notes, but not re-sorted");

    const auto deviceBefore = store.rows[1].deviceName;
    // The device column is read-only: the new text is dropped without an error.
    store.setCellText (1, deviceColumn, "changed");
    EXPECT_EQ (store.rows[1].deviceName, deviceBefore);

    // Read from the file with no call to save, so the edit was written by setCellText itself.
    EXPECT_EQ (LogTableData (archive).rows[0].notes, "zzz last by notes, but not re-sorted");
}

TEST_F (StoreFixture, ClearKeepsTheHeaderLayout)
{
    writeArchiveWithRows ({ 1, 2 }, "<TABLELAYOUT sortedCol=\"3\"/>");
    LogTableData store (archive);
    store.clear();
    EXPECT_EQ (store.getNumRows(), 0);

    // Parsed as XML rather than through a store, to pin the file format: the header element comes
    // first and keeps the layout, and an empty ROWS element follows it.
    const auto xml = juce::parseXML (archive);
    ASSERT_NE (xml, nullptr);
    ASSERT_EQ (xml->getNumChildElements(), 2);
    EXPECT_EQ (xml->getChildElement (0)->getTagName(), "TABLE_HEADER");
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("state"), "<TABLELAYOUT sortedCol=\"3\"/>");
    EXPECT_EQ (xml->getChildElement (1)->getTagName(), "ROWS");
    EXPECT_EQ (xml->getChildElement (1)->getNumChildElements(), 0);
}

TEST_F (StoreFixture, EmptyStoreWritesOnlyAnEmptyRowsElement)
{
    LogTableData store (archive);
    store.save();

    // The layout string is empty here, so no TABLE_HEADER element is written at all. The text
    // check also fixes the declaration, the CRLF line ends and the two-space indent.
    const auto text = archive.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n")) << text;
    EXPECT_TRUE (text.contains ("<Log_Table_Data_Archive>\r\n  <ROWS/>\r\n</Log_Table_Data_Archive>")) << text;
}

TEST_F (StoreFixture, CellTexts)
{
    LogTableData store (archive);
    auto r = makeResult (5); // seed 5 is an invalid measurement
    store.rows.push_back (r);

    // An invalid measurement shows N/A in this column instead of a number. The calls with an id
    // and those with a position are mixed here on purpose: position 2 is the device name, id 3.
    EXPECT_EQ (store.getCellTextForColumnId (0, 18), "N/A");
    EXPECT_EQ (store.getCellTextForColumnId (0, notesColumn), "note 5");
    EXPECT_EQ (store.getCellText (0, 2), r.deviceName);
    EXPECT_EQ (store.getCellText (0, 40), juce::String());
    EXPECT_EQ (store.getCellText (0, -1), juce::String());
    EXPECT_EQ (store.getCellText (1, 2), juce::String());
    EXPECT_EQ (store.getCellTextForColumnId (0, 12), juce::String());
    EXPECT_EQ (store.getRow (1), nullptr);
    EXPECT_EQ (store.getRow (-1), nullptr);
    EXPECT_EQ (store.toCsv(), LogTableData::resultsToCsv (store.rows, true));
}

TEST_F (StoreFixture, TagsAreMatchedIgnoringCaseAndOnlyTheFirstOfEachCounts)
{
    // Shows what the loader relies on. The root's name does not matter, nor does the name of a row
    // element, so Entry counts as a row. TABLE_HEADER and ROWS are found ignoring case, the first
    // of each is used, and a later ROWS is not merged in.
    archive.replaceWithText ("<?xml version=\"1.0\"?>\n<Some_Other_Root>\n"
                             "  <ignored/>\n"
                             "  <table_header state=\"first layout\"/>\n"
                             "  <Table_Header state=\"second layout\"/>\n"
                             "  <rows>\n"
                             "    <ROW notes=\"one\"/>\n"
                             "    <Entry notes=\"two\" latencySamples=\"480\"/>\n"
                             "  </rows>\n"
                             "  <ROWS><ROW notes=\"from a later ROWS\"/></ROWS>\n"
                             "</Some_Other_Root>\n");

    LogTableData store (archive);
    EXPECT_EQ (store.tableHeaderState, "first layout");
    ASSERT_EQ (store.getNumRows(), 2);
    EXPECT_EQ (store.rows[0].notes, "one");
    EXPECT_EQ (store.rows[1].notes, "two");
    EXPECT_EQ (store.rows[1].latencySamples, 480);
}

TEST_F (StoreFixture, SavingRecreatesAFolderRemovedMeanwhile)
{
    const auto nested = folder.getChildFile ("Vemlo Utility").getChildFile ("Log table data archive.xml");
    LogTableData store (nested);
    // Opening the store has already created the folder and an empty file. Both are removed behind
    // its back, so addResult has to create the folder again before it can write.
    ASSERT_TRUE (nested.existsAsFile());
    ASSERT_TRUE (nested.getParentDirectory().deleteRecursively());

    store.addResult (makeResult (1));
    EXPECT_EQ (LogTableData (nested).getNumRows(), 1);
}

/** The rows of one per-channel test: one time stamp and one device, a row per input. */
std::vector<VemloResult> rowsOfOneTest (int inputs)
{
    std::vector<VemloResult> rows;

    for (int i = 0; i < inputs; ++i)
    {
        // The seeds differ, so the rows stay distinguishable, while time, device and notes are
        // made equal. Sorting by any of those three columns therefore leaves ties, whose order the
        // test below compares.
        auto r = makeResult (20 + i);
        r.dateTime = makeResult (4).dateTime; // between the archive's rows, so the sort has work to do
        r.deviceName = makeResult (1).deviceName;
        r.notes = {};
        rows.push_back (r);
    }

    return rows;
}

TEST_F (StoreFixture, ATestsRowsAreWrittenOnceAndEndAsAddedOneByOne)
{
    // A sortColumn of 0 is no column id but marks a store that is left as loaded, so that
    // addResults meets the default sort state.
    struct Start { const char* label; int sortColumn; bool forwards; };
    const Start starts[] = {
        { "as loaded, never sorted", 0, false },
        { "newest first", dateTimeColumn, false },
        { "oldest first", dateTimeColumn, true },
        { "by device", deviceColumn, true }, // the test's rows tie with each other and with two old ones
        { "by notes backwards", notesColumn, false },
    };

    const auto added = rowsOfOneTest (6);
    const auto oneByOneArchive = folder.getChildFile ("one by one.xml");

    for (const auto& start : starts)
    {
        SCOPED_TRACE (start.label);
        // Needed before each round: the helper opens the archive and appends to what it finds, so
        // the rows of the previous round would remain.
        archive.deleteFile();
        writeArchiveWithRows ({ 5, 1, 9, 3, 8 }, "<TABLELAYOUT/>");
        ASSERT_TRUE (archive.copyFileTo (oneByOneArchive));

        LogTableData together (archive), oneByOne (oneByOneArchive);

        if (start.sortColumn != 0)
        {
            together.sort (start.sortColumn, start.forwards);
            oneByOne.sort (start.sortColumn, start.forwards);
        }

        // Started after the archive has been set up and both stores have been opened and sorted,
        // so that the count covers addResults alone.
        logtab_test::FileWriteCounter writes (archive);
        ASSERT_TRUE (writes.isWatching());

        EXPECT_TRUE (together.addResults (added).wasOk());
        EXPECT_EQ (writes.take(), 1);

        for (const auto& r : added)
            oneByOne.addResult (r);

        // Compares whole files, so tied rows must land in the same order whether they were sorted
        // in together or one at a time.
        EXPECT_EQ (archive.loadFileAsString(), oneByOneArchive.loadFileAsString());
        // Five rows from the archive and six added.
        EXPECT_EQ (together.getNumRows(), 11);
    }
}

TEST_F (StoreFixture, AnArchiveThatCannotBeWrittenFailsWithAReasonAndTheNextSaveWritesEverything)
{
    // Obstacles that stop root as well (the tests may run as root, whom a read-only folder does not stop).
    struct Obstacle
    {
        const char* label;
        juce::File archive;
        std::function<void (const juce::File&)> make, remove;
    };

    // The first obstacle puts a plain file where the archive's folder should be, so the folder
    // cannot be created. The second puts a folder with a file in it at the archive's own path.
    const Obstacle obstacles[] = {
        { "its folder is a file", folder.getChildFile ("a file").getChildFile ("Log table data archive.xml"),
          [] (const juce::File& a) { a.getParentDirectory().replaceWithText ("keep"); },
          [] (const juce::File& a) { a.getParentDirectory().deleteFile(); } },
        { "it is a folder", folder.getChildFile ("folder archive.xml"),
          [] (const juce::File& a) { a.getChildFile ("inside").create(); },
          [] (const juce::File& a) { a.deleteRecursively(); } },
    };

    for (const auto& obstacle : obstacles)
    {
        SCOPED_TRACE (obstacle.label);
        // Comes before the constructor, so the attempt to create a missing archive meets the
        // obstacle too.
        obstacle.make (obstacle.archive);
        LogTableData store (obstacle.archive);

        // A braced list is evaluated from left to right, so the three saves run in this order on
        // the same store and each one must report its own failure.
        for (const auto& saved : { store.addResults ({ makeResult (1), makeResult (2) }), store.addResult (makeResult (3)),
                                   store.save() })
        {
            EXPECT_TRUE (saved.failed());
            EXPECT_TRUE (saved.getErrorMessage().isNotEmpty());
        }

        // A failed save does not undo the change: two rows and then one more stay in memory. The
        // add after the obstacle is gone therefore writes four rows, not one.
        EXPECT_EQ (store.getNumRows(), 3);
        EXPECT_FALSE (obstacle.archive.existsAsFile());

        obstacle.remove (obstacle.archive);
        EXPECT_TRUE (store.addResult (makeResult (4)).wasOk());
        EXPECT_EQ (LogTableData (obstacle.archive).getNumRows(), 4);
    }
}

TEST_F (StoreFixture, RowsShareOneTextPerDeviceName)
{
    writeArchiveWithRows ({ 1, 8, 15 }); // seeds 7 apart: the same device name
    LogTableData store (archive);
    ASSERT_EQ (store.rows[0].deviceName, store.rows[1].deviceName);
    // Compares addresses, not text. Equal names must share one buffer, so that a long log does not
    // hold a copy of the name per row.
    EXPECT_EQ (store.rows[0].deviceName.getCharPointer(), store.rows[1].deviceName.getCharPointer());

    auto added = makeResult (22);
    added.deviceName = juce::String ("Interface ") + juce::String (1); // a separate copy of the text
    store.addResult (added);

    // The added row came with its own buffer, so addResult must have replaced it with the one
    // already in use.
    for (const auto& r : store.rows)
        EXPECT_EQ (r.deviceName.getCharPointer(), store.rows[0].deviceName.getCharPointer());

    store.sort (deviceColumn, true);
    EXPECT_EQ (store.getNumRows(), 4);
}

TEST_F (StoreFixture, ArchiveWithoutHeaderOrRows)
{
    // A root without children is valid input and gives an empty store with no layout.
    archive.replaceWithText ("<Log_Table_Data_Archive/>");
    LogTableData store (archive);
    EXPECT_EQ (store.getNumRows(), 0);
    EXPECT_EQ (store.tableHeaderState, juce::String());
}
} // namespace
