/*
 * Drives a TableComponent over a LogTableData whose archive is a real file in a temporary folder,
 * and checks the table, the store and the file against each other. A user action on the header, a
 * cell or a key goes through the table to the store's rows and layout string, and from there to
 * the file. Header notifications arrive asynchronously, so tests run the message loop between an
 * action and its checks. Write counts cover the time since the last take(), so a test that expects
 * an exact number empties the counter first. A second LogTableData on the same file shows what a
 * restart would load.
 */
#include "LogTabTestSupport.h"
#include "gui/TableComponent.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace logtab_test;

namespace
{
// These are column ids, not positions. They are what the header takes and what the stored layout
// names, so they stay valid when columns are moved or hidden.
constexpr int dateTimeId = 1, typeId = 2, deviceId = 3, bitDepthId = 7, measuredId = 18, measuredMsId = 19,
              returnLevelId = 20, validId = 23, notesId = 31;

// Gives each test its own folder, archive path and write counter, so nothing stored by one test
// reaches another.
struct ResultsTable : ::testing::Test
{
    // Without a working watch the counter could stay at 0, and the checks for "no write" would
    // pass without proving anything.
    void SetUp() override
    {
        ASSERT_TRUE (writes.isWatching());
    }

    /** An archive holding these rows (in this order) and layout, as an earlier run left it. */
    void seed (const std::vector<VemloResult>& rows, const juce::String& layout = {})
    {
        {
            // Opening the store first and then overwriting its rows and layout puts the rows on
            // disk in the given order, since no table is there to sort them.
            LogTableData store (archive);
            store.rows = rows;
            store.tableHeaderState = layout;
            store.save();
        }
        // Drops the writes made by seeding, so a later take() counts only what the test itself
        // causes.
        writes.take();
    }

    juce::TableHeaderComponent& headerOf (TableComponent& table) { return table.tableListBox.getHeader(); }

    /** The rows follow the column's comparison in this direction (ties in any order). */
    static bool isSortedBy (const LogTableData& store, int columnId, bool forwards)
    {
        // Ids have gaps (42 is in use although there are 40 columns), so the id must be turned
        // into an index before the column is looked up.
        const auto& isLess = LogTableData::getColumn (LogTableData::getColumnIndexForId (columnId)).isLess;
        return std::is_sorted (store.rows.begin(), store.rows.end(),
                               LogTableData::RowComparator { forwards, isLess });
    }

    std::vector<int> columnOrder (TableComponent& table)
    {
        // Passing false counts hidden columns too, so a comparison of two orders also notices a
        // hidden column that has moved.
        std::vector<int> ids;
        for (int i = 0; i < headerOf (table).getNumColumns (false); ++i)
            ids.push_back (headerOf (table).getColumnIdOfIndex (i, false));
        return ids;
    }

    // Must stay the first member: archive and writes are initialised from it, and as members are
    // destroyed in reverse, the counter is gone before the folder is deleted.
    results_test::TemporaryFolder folder;
    juce::File archive = folder.getChildFile ("Log table data archive.xml");
    FileWriteCounter writes { archive };
};

//==============================================================================
TEST_F (ResultsTable, NewLayoutHasEveryColumnAndShowsTheNewestFirst)
{
    seed (scrambledResults (12));
    LogTableData store (archive);
    // Guards the sort check further down: if loading already gave the newest first, the table's
    // own sorting would not be tested.
    ASSERT_FALSE (isNewestFirst (store));

    TableComponent table (store);
    auto& header = headerOf (table);

    // False counts hidden columns as well, true only the visible ones: 40 columns, of which 19
    // start hidden.
    ASSERT_EQ (header.getNumColumns (false), 40);
    EXPECT_EQ (header.getNumColumns (true), 21);

    // A new header lists its columns in the order of the column table, so position i must carry
    // the id of getColumn (i).
    for (int i = 0; i < 40; ++i)
    {
        const auto& column = LogTableData::getColumn (i);
        EXPECT_EQ (header.getColumnIdOfIndex (i, false), column.columnId);
        EXPECT_EQ (header.getColumnName (column.columnId), column.shortName);
        EXPECT_EQ (header.isColumnVisible (column.columnId), column.visibleByDefault) << column.name;
        // First widths are used as they are, also those below the 50 pixels of a resize.
        EXPECT_EQ (header.getColumnWidth (column.columnId), column.defaultWidth) << column.name;
    }

    // Pins the default of one column narrower than 50, so the loop's width check is known to cover
    // such a case.
    EXPECT_EQ (header.getColumnWidth (bitDepthId), 20);
    EXPECT_EQ (header.getSortColumnId(), dateTimeId);
    EXPECT_FALSE (header.isSortedForwards());
    // The message loop has not run yet, so the rows must have been sorted while the table was
    // being constructed.
    EXPECT_TRUE (isNewestFirst (store));

    // The constructor writes nothing; the header's first notifications store the layout.
    EXPECT_TRUE (store.tableHeaderState.isEmpty());
    EXPECT_EQ (writes.take(), 0);

    // Delivers the header's pending notifications. Only then may the store hold the layout string
    // and the file be written.
    runMessageLoop();
    EXPECT_EQ (store.tableHeaderState, header.toString());
    EXPECT_GE (writes.take(), 1);
    // Reading the file with a new store proves that the layout reached the disk and not just the
    // string in memory.
    EXPECT_EQ (LogTableData (archive).tableHeaderState, header.toString());
}

TEST_F (ResultsTable, ListLooksAsSpecified)
{
    LogTableData store (archive);
    TableComponent table (store);
    // The list box gets its bounds when the table is resized, so a size is needed before they can
    // be compared.
    table.setSize (700, 300);

    EXPECT_EQ (table.tableListBox.getBounds(), table.getLocalBounds());
    EXPECT_EQ (table.tableListBox.getRowHeight(), 18);
    EXPECT_EQ (table.tableListBox.getOutlineThickness(), 1);
    EXPECT_EQ (table.tableListBox.findColour (juce::ListBox::outlineColourId).getARGB(), 0xff808080u);
    EXPECT_EQ (table.tableListBox.findColour (juce::ListBox::backgroundColourId).getARGB(), 0xffd3d3d3u);
    EXPECT_EQ (table.tableListBox.getTooltip(),
               "Right-click header for more columns, hover over cells for description, select row and press DEL key to delete");
}

//==============================================================================
/** A layout made by hand in one run, seen again after a restart. */
TEST_F (ResultsTable, RestartRestoresOrderWidthsVisibilityAndSort)
{
    seed (scrambledResults (15));
    std::vector<int> orderBefore;

    {
        LogTableData store (archive);
        TableComponent table (store);
        auto& header = headerOf (table);
        // Lets the notifications of the new header pass first, so the changes below are made to a
        // settled table.
        runMessageLoop();

        header.reactToMenuItem (bitDepthId, 0);   // shown from the column menu, still 20 wide
        header.reactToMenuItem (typeId, 0);       // hidden from the column menu
        header.setColumnWidth (deviceId, 222);
        // moveColumn takes a position among the visible columns, so the last place is the visible
        // count less one. The check on orderBefore.back() confirms that this is also the last of
        // all columns, hidden ones included.
        header.moveColumn (deviceId, header.getNumColumns (true) - 1);
        // The rows are sorted by Date/Time here, so a first click on another column sorts it
        // forwards.
        header.columnClicked (returnLevelId, {});
        runMessageLoop();

        orderBefore = columnOrder (table);
        EXPECT_EQ (orderBefore.back(), deviceId);
        EXPECT_EQ (store.tableHeaderState, header.toString());
    }

    // The first table and store are gone at this point, so whatever is found now can only have
    // come from the file.
    LogTableData store (archive);
    TableComponent table (store);
    auto& header = headerOf (table);
    runMessageLoop();

    EXPECT_EQ (columnOrder (table), orderBefore);
    EXPECT_TRUE (header.isColumnVisible (bitDepthId));
    // Restoring a layout does not apply the resize minimum of 50, so a column shown at 20 comes
    // back at 20.
    EXPECT_EQ (header.getColumnWidth (bitDepthId), 20);
    EXPECT_FALSE (header.isColumnVisible (typeId));
    EXPECT_EQ (header.getColumnWidth (deviceId), 222);
    EXPECT_EQ (header.getSortColumnId(), returnLevelId);
    EXPECT_TRUE (header.isSortedForwards());
    EXPECT_TRUE (isSortedBy (store, returnLevelId, true));
}

/** A restored sort reaches the rows, also when the header does not report it (a layout sorted as
    a new one is, Date/Time descending, or a layout the header cannot read). */
TEST_F (ResultsTable, RestoredSortOrdersTheRows)
{
    // layoutReplaced marks the stored strings that cannot be used; for these the default layout
    // and sort must take over.
    struct Case
    {
        const char* name;
        juce::String layout;
        int columnId;
        bool forwards;
        bool layoutReplaced;
    };

    // The usable layouts are taken from a live header rather than written by hand, so they have
    // the form the header itself produces.
    juce::String dateTimeDescending, dateTimeAscending, deviceAscending;
    {
        // A separate file keeps this preparation out of the archive that the cases are seeded
        // into.
        LogTableData store (folder.getChildFile ("scratch.xml"));
        TableComponent table (store);
        auto& header = headerOf (table);
        // 150 differs from the default of 135, so the width later tells a restored layout from a
        // replaced one.
        header.setColumnWidth (deviceId, 150);
        dateTimeDescending = header.toString();
        header.setSortColumnId (dateTimeId, true);
        dateTimeAscending = header.toString();
        header.setSortColumnId (deviceId, true);
        deviceAscending = header.toString();
        runMessageLoop();
    }

    // The fourth layout is well-formed XML with the wrong tag. Its sortedCol of 3 is the Device
    // column, so the expected Date/Time sort shows that the attribute was not picked up from a
    // foreign element.
    const Case cases[] = {
        { "Date/Time descending", dateTimeDescending, dateTimeId, false, false },
        { "Date/Time ascending", dateTimeAscending, dateTimeId, true, false },
        { "Device ascending", deviceAscending, deviceId, true, false },
        { "not a layout", "<NOT_A_LAYOUT sortedCol=\"3\"/>", dateTimeId, false, true },
        { "not XML", "sortedCol=3 <", dateTimeId, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        seed (scrambledResults (20), c.layout);

        LogTableData store (archive);
        // The rows must come out of the file unsorted, or a table that ignores the restored sort
        // would pass as well.
        ASSERT_FALSE (isSortedBy (store, c.columnId, c.forwards));
        TableComponent table (store);
        runMessageLoop();

        EXPECT_EQ (headerOf (table).getSortColumnId(), c.columnId);
        EXPECT_EQ (headerOf (table).isSortedForwards(), c.forwards);
        EXPECT_TRUE (isSortedBy (store, c.columnId, c.forwards));

        // 135 is the default width of the Device column, 150 the one set in the stored layouts.
        if (c.layoutReplaced)
            EXPECT_EQ (headerOf (table).getColumnWidth (deviceId), 135);
        else
            EXPECT_EQ (headerOf (table).getColumnWidth (deviceId), 150);

        // Whatever was stored, the archive now holds the header's layout.
        EXPECT_EQ (LogTableData (archive).tableHeaderState, headerOf (table).toString());
    }
}

//==============================================================================
TEST_F (ResultsTable, HeaderClicksSortReverseAndWriteTheArchiveOnce)
{
    seed (scrambledResults (30));
    LogTableData store (archive);
    TableComponent table (store);
    table.setSize (800, 300);
    auto& header = headerOf (table);
    runMessageLoop();
    // Discards the writes of the initial layout, so the first click starts from a count of 0.
    writes.take();

    // No column follows itself, and Date/Time starts out descending, so the first click in each
    // round must give a forward sort and the second a reversed one. Date/Time comes last because
    // the Notes check below expects it to be still the sort column.
    for (const int columnId : { deviceId, measuredMsId, validId, returnLevelId, dateTimeId })
    {
        SCOPED_TRACE (columnId);

        header.columnClicked (columnId, {});
        runMessageLoop();
        EXPECT_EQ (header.getSortColumnId(), columnId);
        EXPECT_TRUE (header.isSortedForwards());
        EXPECT_TRUE (isSortedBy (store, columnId, true));
        // One click changes both the row order and the layout, yet the file may be written only
        // once for the two together.
        EXPECT_EQ (writes.take(), 1);

        header.columnClicked (columnId, {});
        runMessageLoop();
        EXPECT_FALSE (header.isSortedForwards());
        EXPECT_TRUE (isSortedBy (store, columnId, false));
        EXPECT_EQ (writes.take(), 1);

        // No table is attached to this store, so the order found is the order in the file and not
        // the result of a new sort.
        LogTableData reloaded (archive);
        EXPECT_EQ (reloaded.tableHeaderState, header.toString());
        EXPECT_TRUE (isSortedBy (reloaded, columnId, false));
    }

    // Notes is not sortable: a click changes nothing and writes nothing.
    const auto before = timesOf (store);
    header.columnClicked (notesId, {});
    runMessageLoop();
    EXPECT_EQ (header.getSortColumnId(), dateTimeId);
    EXPECT_EQ (timesOf (store), before);
    EXPECT_EQ (writes.take(), 0);
}

TEST_F (ResultsTable, ColumnMenuShowsAHiddenColumnAndTheChangeIsSaved)
{
    // Nothing is seeded: the column menu and the saved layout work without any rows.
    LogTableData store (archive);
    TableComponent table (store);
    runMessageLoop();
    writes.take();

    ASSERT_FALSE (headerOf (table).isColumnVisible (bitDepthId));
    // Stands for picking the column in the header's menu, where the column id is the item id and
    // choosing it toggles visibility. The 0 says that no column was under the mouse.
    headerOf (table).reactToMenuItem (bitDepthId, 0);
    runMessageLoop();

    EXPECT_TRUE (headerOf (table).isColumnVisible (bitDepthId));
    EXPECT_EQ (writes.take(), 1);
    // Looks for the element as the header writes it. Id, visibility and width together show that
    // the column was stored as visible and kept its width of 20.
    EXPECT_TRUE (LogTableData (archive).tableHeaderState.contains ("<COLUMN id=\"7\" visible=\"1\" width=\"20\"/>"));
}

//==============================================================================
TEST_F (ResultsTable, AutoSizeWidths)
{
    // One name is made clearly longer than the others, so the expected width has a single source.
    auto rows = scrambledResults (6);
    rows[2].deviceName = "Interface with a somewhat longer name";
    seed (rows);
    LogTableData store (archive);
    TableComponent table (store);

    // Widths only agree if the cells are measured in this same font, at a height of 12.6. A change
    // to the cell font must be repeated here.
    const auto cellFont = juce::Font (14.0f).withHeight (12.6f);
    const auto widthOf = [&] (const juce::String& text) { return static_cast<int> (std::ceil (cellFont.getStringWidthFloat (text))); };

    // The short bit depth texts need less than the minimum, so 50 is returned. An id that is no
    // column, such as 99, gives the same 50.
    EXPECT_EQ (table.getColumnAutoSizeWidth (bitDepthId), 50);
    // The widest text in the column, rounded up to whole pixels, plus 10 for the margins.
    EXPECT_EQ (table.getColumnAutoSizeWidth (deviceId), widthOf ("Interface with a somewhat longer name") + 10);
    EXPECT_EQ (table.getColumnAutoSizeWidth (99), 50);
    EXPECT_EQ (table.getColumnAutoSizeWidth (11), 50);

    // The header keeps an auto-sized width within 50 to 400.
    table.tableListBox.autoSizeColumn (bitDepthId);
    EXPECT_EQ (headerOf (table).getColumnWidth (bitDepthId), 50);

    // The row is changed directly in the store, with no refresh, because the width is computed
    // from the rows at the time of the call. The method itself has no upper limit; the 400 is
    // applied when the header takes the width.
    store.rows[0].deviceName = juce::String::repeatedString ("W", 200);
    EXPECT_GT (table.getColumnAutoSizeWidth (deviceId), 400);
    table.tableListBox.autoSizeColumn (deviceId);
    EXPECT_EQ (headerOf (table).getColumnWidth (deviceId), 400);

    // An empty table sizes to the header text, at least 32 + 10.
    LogTableData empty (folder.getChildFile ("empty.xml"));
    TableComponent emptyTable (empty);
    // 32 + 10 = 42 is still below 50, so a short header text ends at the general minimum.
    EXPECT_EQ (emptyTable.getColumnAutoSizeWidth (deviceId), 50);
    EXPECT_EQ (emptyTable.getColumnAutoSizeWidth (42),
               std::max (50, widthOf ("Num Corr Peaks") + 10));
}

//==============================================================================
TEST_F (ResultsTable, DeleteRemovesTheSelectedRowWithoutAsking)
{
    seed (scrambledResults (5));
    LogTableData store (archive);
    TableComponent table (store);
    table.setSize (800, 300);
    runMessageLoop();
    writes.take();

    // The table has sorted the store by now, so row 0 is the newest result whatever order was
    // seeded.
    const auto newest = store.rows[0].dateTime;
    const auto before = timesOf (store);

    // No row selected: nothing goes.
    table.tableListBox.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
    EXPECT_EQ (timesOf (store), before);
    // Resets the count without checking it; this step only requires that the rows stay.
    writes.take();

    // One row at a time: adding a row to the selection replaces it.
    table.tableListBox.selectRow (1);
    // The last argument asks the list to keep the existing selection. That row 1 is dropped all
    // the same shows that multiple selection is off, so one key press can remove one row at most.
    table.tableListBox.selectRow (0, false, false);
    EXPECT_EQ (table.tableListBox.getNumSelectedRows(), 1);
    EXPECT_TRUE (table.tableListBox.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    ASSERT_EQ (store.getNumRows(), 4);
    EXPECT_NE (store.rows[0].dateTime, newest);
    EXPECT_EQ (writes.take(), 1);
    // Comparing the times in sequence checks both that the right row has gone from the file and
    // that the others kept their order.
    EXPECT_EQ (timesOf (LogTableData (archive)), timesOf (store));

    // Backspace does the same; a row number past the end removes nothing.
    table.tableListBox.selectRow (3);
    EXPECT_TRUE (table.tableListBox.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)));
    EXPECT_EQ (store.getNumRows(), 3);
    table.deleteKeyPressed (3);
    EXPECT_EQ (store.getNumRows(), 3);
    // The list box must report the new count too, or it would go on showing rows that the store no
    // longer has.
    EXPECT_EQ (table.tableListBox.getNumRows(), 3);
}

//==============================================================================
TEST_F (ResultsTable, NotesCellsHoldAnEditorOthersNothing)
{
    seed (scrambledResults (4));
    LogTableData store (archive);
    TableComponent table (store);

    // With no existing component passed in, the table creates one and the caller owns it, hence
    // the unique_ptr.
    std::unique_ptr<juce::Component> editor (table.refreshComponentForCell (1, notesId, false, nullptr));
    auto* label = dynamic_cast<TableComponent::EditableTextCustomComponent*> (editor.get());
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getText(), store.rows[1].notes);
    EXPECT_EQ (label->getTooltip(), "User notes/comments (double-click to edit)");
    EXPECT_EQ (label->findColour (juce::Label::textColourId).getARGB(), 0xff000000u);
    EXPECT_EQ (label->findColour (juce::Label::backgroundWhenEditingColourId).getARGB(), 0xff000000u);
    EXPECT_EQ (label->findColour (juce::Label::textWhenEditingColourId).getARGB(), 0xffffffffu);
    EXPECT_TRUE (label->isEditableOnDoubleClick());
    EXPECT_FALSE (label->isEditableOnSingleClick());

    // The same editor is reused for another row.
    EXPECT_EQ (table.refreshComponentForCell (3, notesId, true, editor.get()), editor.get());
    EXPECT_EQ (label->getText(), store.rows[3].notes);
    EXPECT_EQ (label->getRow(), 3);

    // Any other column has no component; one handed in is not kept.
    auto* stray = new juce::Component();
    juce::Component::SafePointer<juce::Component> strayPointer (stray);
    EXPECT_EQ (table.refreshComponentForCell (0, deviceId, false, stray), nullptr);
    EXPECT_EQ (strayPointer.getComponent(), nullptr);
    EXPECT_EQ (table.refreshComponentForCell (0, validId, false, nullptr), nullptr);
}

TEST_F (ResultsTable, NotesEditReturnAndFocusLossKeepEscapeDiscards)
{
    struct Case
    {
        const char* name;
        // Ends the edit by calling the text editor's own handlers, so the test does not depend on
        // real keyboard focus.
        std::function<void (juce::TextEditor&)> endEdit;
        bool kept;
    };

    const Case cases[] = {
        { "Return", [] (juce::TextEditor& e) { e.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)); }, true },
        { "Escape", [] (juce::TextEditor& e) { e.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); }, false },
        { "focus lost", [] (juce::TextEditor& e) { e.focusLost (juce::Component::focusChangedByMouseClick); }, true },
    };

    seed (scrambledResults (6));
    LogTableData store (archive);
    TableComponent table (store);
    // The list creates cell components only for rows it has laid out, so without a size
    // getCellComponent would find none.
    table.setSize (900, 300);
    runMessageLoop();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        writes.take();

        auto* label = dynamic_cast<TableComponent::EditableTextCustomComponent*> (table.tableListBox.getCellComponent (notesId, 2));
        ASSERT_NE (label, nullptr);
        const auto time = store.rows[2].dateTime;
        const auto before = store.rows[2].notes;
        // The comma and the quotes make the saved note also test the escaping on its way through
        // the archive.
        const auto edited = juce::String ("edited by ") + c.name + ", \"quoted\"";

        label->showEditor();
        auto* editor = label->getCurrentTextEditor();
        ASSERT_NE (editor, nullptr);
        // False suppresses the change message, so the text can reach the store only by the way the
        // edit is ended.
        editor->setText (edited, false);
        c.endEdit (*editor);
        runMessageLoop();

        EXPECT_FALSE (label->isBeingEdited());
        // The same time in row 2 means that the row stayed in place, so the notes check below
        // looks at the row that was edited.
        EXPECT_EQ (store.rows[2].dateTime, time);   // not re-sorted
        EXPECT_EQ (store.rows[2].notes, c.kept ? edited : before);
        // A kept edit is saved in exactly one write; a discarded one must not touch the file at
        // all.
        EXPECT_EQ (writes.take(), c.kept ? 1 : 0);

        LogTableData reloaded (archive);
        // Finds the row by its time rather than by position, so this check does not rely on the
        // file's row order.
        const auto found = std::find_if (reloaded.rows.begin(), reloaded.rows.end(),
                                         [&] (const VemloResult& r) { return r.dateTime == time; });
        ASSERT_NE (found, reloaded.rows.end());
        EXPECT_EQ (found->notes, c.kept ? edited : before);
    }
}

TEST_F (ResultsTable, CellTextsAndEdits)
{
    seed (scrambledResults (3));
    LogTableData store (archive);
    TableComponent table (store);

    EXPECT_EQ (table.getText (deviceId, 0), store.rows[0].deviceName);
    // With three rows, 3 and -1 lie just outside the valid range on either side; both give an
    // empty text.
    EXPECT_EQ (table.getText (deviceId, 3), juce::String());
    EXPECT_EQ (table.getText (deviceId, -1), juce::String());
    EXPECT_EQ (table.getText (12, 0), juce::String());

    table.setText (notesId, 1, "new note");
    EXPECT_EQ (store.rows[1].notes, "new note");
    EXPECT_EQ (writes.take(), 1);

    // Only Notes can be edited; an unknown row or column writes nothing.
    table.setText (deviceId, 1, "renamed");
    EXPECT_NE (store.rows[1].deviceName, "renamed");
    // For an existing row and column the store is saved even though the Device text is left as it
    // was, hence 1 here and 0 for the unknown ones below.
    EXPECT_EQ (writes.take(), 1);
    table.setText (notesId, 7, "nowhere");
    table.setText (99, 0, "nowhere");
    EXPECT_EQ (writes.take(), 0);
}

TEST_F (ResultsTable, EveryCellShowsItsColumnsTooltip)
{
    seed (scrambledResults (2));
    LogTableData store (archive);
    TableComponent table (store);

    // Rows 5 and -1 do not exist, yet they give the same tooltip: it depends on the column alone.
    for (const auto& column : LogTableData::getColumns())
        for (const int row : { 0, 1, 5, -1 })
            EXPECT_EQ (table.getCellTooltip (row, column.columnId), column.tooltip);

    EXPECT_EQ (table.getCellTooltip (0, 11), juce::String());
    EXPECT_EQ (table.getCellTooltip (0, 0), juce::String());
}

//==============================================================================
struct Ink
{
    // Pixel counts by colour. The last one collects whatever fits no expected colour, so an
    // unexpected colour fails the test instead of going unnoticed.
    int black = 0, grey = 0, red = 0, other = 0;
};

/** Kinds of opaque-enough pixels left of the separator line. */
Ink inkOf (const juce::Image& image)
{
    Ink ink;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth() - 1; ++x)
        {
            const auto c = image.getPixelAt (x, y);

            // Skips the thin edges of antialiased text. Colours are stored multiplied by alpha, so
            // at low alpha the value read back is too coarse to classify.
            if (c.getAlpha() < 0xa0)
                continue;

            const int r = c.getRed(), g = c.getGreen(), b = c.getBlue();

            // The bands do not overlap, so the order of the tests does not matter. Grey means each
            // channel within 19 of 128, that is 109 to 147.
            if (r < 0x20 && g < 0x20 && b < 0x20)
                ++ink.black;
            else if (r > 0xd0 && g < 0x30 && b < 0x30)
                ++ink.red;
            else if (std::abs (r - 0x80) < 0x14 && std::abs (g - 0x80) < 0x14 && std::abs (b - 0x80) < 0x14)
                ++ink.grey;
            else
                ++ink.other;
        }

    return ink;
}

TEST_F (ResultsTable, CellColours)
{
    VemloResult valid = results_test::makeResult (1), invalid = results_test::makeResult (2);
    valid.validMeasurement = true;
    invalid.validMeasurement = false;
    // makeResult (2) is 61001 ms later than makeResult (1) and would sort first. Moving it to a
    // minute before the valid one puts valid in row 0 and invalid in row 1, as the cases below
    // assume.
    invalid.dateTime = valid.dateTime - juce::RelativeTime::minutes (1);
    seed ({ valid, invalid });

    LogTableData store (archive);
    TableComponent table (store);
    ASSERT_TRUE (store.rows[0].validMeasurement);

    enum class Expect { black, red, grey, nothing };
    struct Case { int row, columnId; Expect expected; };
    const Case cases[] = {
        { 0, validId, Expect::black },      // True
        { 1, validId, Expect::red },        // False, an invalid result
        { 1, measuredId, Expect::grey },    // N/A
        { 1, measuredMsId, Expect::grey },
        { 0, measuredId, Expect::black },
        { 1, deviceId, Expect::black },
        { 2, deviceId, Expect::nothing },   // past the last row
        { 2, validId, Expect::nothing },
    };

    constexpr int width = 80, height = 18;

    for (const auto& c : cases)
        for (const bool selected : { false, true })
        {
            SCOPED_TRACE (juce::String (c.row) + "/" + juce::String (c.columnId) + (selected ? " selected" : ""));
            // Starts fully transparent, so whatever is found was drawn by paintCell, and the edge
            // line can be read back as plain black at alpha 0x33, with nothing blended under it.
            juce::Image image (juce::Image::ARGB, width, height, true);
            {
                // The Graphics object ends with this block, so drawing is finished before the
                // pixels are read.
                juce::Graphics g (image);
                table.paintCell (g, c.row, c.columnId, width, height, selected);
            }

            // The expectations do not depend on selected: selecting a row must leave the text
            // colours alone. For a row past the end all four counts must be 0.
            const auto ink = inkOf (image);
            EXPECT_EQ (ink.other, 0);
            EXPECT_EQ (ink.black > 0, c.expected == Expect::black);
            EXPECT_EQ (ink.red > 0, c.expected == Expect::red);
            EXPECT_EQ (ink.grey > 0, c.expected == Expect::grey);

            // The faint line at the right edge, in every cell.
            for (int y = 0; y < height; ++y)
                EXPECT_EQ (image.getPixelAt (width - 1, y).getARGB(), 0x33000000u);
        }
}

TEST_F (ResultsTable, RowBackgrounds)
{
    // The store is left empty, as the background follows from the row number and the selection
    // only; even row 7 can be painted.
    LogTableData store (archive);
    TableComponent table (store);

    struct Case { int row; bool selected; juce::uint32 colour; };
    // Even rows are white and odd rows light grey, while a selected row has one colour for both.
    const Case cases[] = {
        { 0, false, 0xffffffff }, { 1, false, 0xffe7e7e7 }, { 2, false, 0xffffffff }, { 7, false, 0xffe7e7e7 },
        { 0, true, 0xffadd8e6 }, { 1, true, 0xffadd8e6 },
    };

    for (const auto& c : cases)
    {
        juce::Image image (juce::Image::ARGB, 20, 18, true);
        {
            juce::Graphics g (image);
            table.paintRowBackground (g, c.row, 20, 18, c.selected);
        }
        EXPECT_EQ (image.getPixelAt (10, 9).getARGB(), c.colour) << c.row << " " << c.selected;
    }
}

//==============================================================================
TEST_F (ResultsTable, DefaultsResetWidthsVisibilityAndSortButNotTheOrder)
{
    seed (scrambledResults (10));
    LogTableData store (archive);
    TableComponent table (store);
    auto& header = headerOf (table);
    runMessageLoop();

    // Together these steps change order, visibility in both directions, width and sort, so the
    // reset has something to undo in each respect and one thing, the order, to leave alone.
    header.moveColumn (deviceId, header.getNumColumns (true) - 1);
    header.reactToMenuItem (bitDepthId, 0);            // shown, 20 wide
    header.reactToMenuItem (returnLevelId, 0);         // hidden
    header.setColumnWidth (typeId, 333);
    header.columnClicked (validId, {});
    runMessageLoop();
    // Taken after the move, so the comparison below fails if the reset puts the columns back in
    // their original places.
    const auto order = columnOrder (table);
    ASSERT_EQ (order.back(), deviceId);
    writes.take();

    table.resetToDefaultLayout();
    runMessageLoop();

    EXPECT_EQ (columnOrder (table), order);
    EXPECT_EQ (header.getColumnWidth (bitDepthId), 50);   // the resize minimum now applies
    EXPECT_FALSE (header.isColumnVisible (bitDepthId));
    EXPECT_TRUE (header.isColumnVisible (returnLevelId));
    EXPECT_EQ (header.getColumnWidth (typeId), 101);
    EXPECT_EQ (header.getNumColumns (true), 21);
    EXPECT_EQ (header.getSortColumnId(), dateTimeId);
    EXPECT_FALSE (header.isSortedForwards());
    EXPECT_TRUE (isNewestFirst (store));

    // The reset may notify several times, so only at least one write is required, not an exact
    // number.
    EXPECT_GE (writes.take(), 1);
    LogTableData reloaded (archive);
    EXPECT_EQ (reloaded.tableHeaderState, header.toString());
    EXPECT_EQ (timesOf (reloaded), timesOf (store));
}
} // namespace
