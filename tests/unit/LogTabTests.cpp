/*
 * Drives a real LogTab against real files in a temporary home folder, with a stub xdg-open that
 * records what would have been opened. A typical test seeds the archive, builds a tab, works its
 * buttons or methods, then compares the files, the table and the recorded calls with values worked
 * out from the same rows. The tabs made within one test share the fixture's home folder, list of
 * questions and answer, so question counts add up across them. Seeding has to come before the tab
 * is built, because the tab takes its rows from the archive at start. Clicks and opened files take
 * effect through the message loop or another process, so the tests run the loop before they look
 * at the outcome.
 */
#include "LogTabTestSupport.h"
#include "gui/LogTab.h"
#include "measurement/ApplicationDataFolder.h"

#include <gtest/gtest.h>

#include <map>

using namespace logtab_test;

namespace
{
const juce::String resultsLogName ("Vemlo Utility measurements log.txt");
const juce::String archiveName ("Log table data archive.xml");

/** A Log tab in a home folder of its own, with a recording xdg-open first on PATH. */
struct LogTabFixture : ::testing::Test
{
    // The comma expression creates the folder before HOME is pointed at it. homeFolder is made
    // from temp and home from homeFolder, so the three members must stay declared in that order.
    explicit LogTabFixture (const juce::String& homeName = "home")
        : homeFolder (temp.getChildFile (homeName)),
          home ((homeFolder.createDirectory(), "HOME"), homeFolder.getFullPathName())
    {
    }

    juce::File folder() const { return getApplicationDataFolder(); }
    juce::File resultsLog() const { return folder().getChildFile (resultsLogName); }
    juce::File archive() const { return folder().getChildFile (archiveName); }

    /** A tab whose questions are answered by answers (true for OK), asked ones kept in questions. */
    std::unique_ptr<LogTab> makeTab (juce::FileLogger* applicationLogger = nullptr)
    {
        auto tab = std::make_unique<LogTab> (applicationLogger);
        tab->setSize (840, 498);
        // The callback captures the fixture, so a tab must not outlive it; tabs held in a test
        // body's local variables go first. answer is read when the question is asked, so a test
        // can change it between two clicks on the same tab.
        tab->confirm = [this] (const juce::String& title, const juce::String& message)
        {
            questions.add (title + " | " + message);
            return answer;
        };
        return tab;
    }

    void seed (const std::vector<VemloResult>& rows)
    {
        // Replaces the archive's rows and writes them in the order given, so scrambled rows reach
        // the next tab unsorted and the tab itself has to put them in order.
        LogTableData store (archive());
        store.rows = rows;
        store.save();
    }

    /** The export files in the folder, name to content. */
    std::map<juce::String, juce::String> exports() const
    {
        std::map<juce::String, juce::String> found;
        // The pattern leaves out the results log and the archive, which lie in the same folder.
        // Only files are matched, so a folder with an export's name is not read as one.
        for (const auto& f : folder().findChildFiles (juce::File::findFiles, false, "Vemlo Utility Results *.csv"))
            found[f.getFileName()] = f.loadFileAsString();
        return found;
    }

    results_test::TemporaryFolder temp;
    juce::File homeFolder;
    // Declared before opener and after homeFolder: HOME is set before a test body can build a tab,
    // and is put back before the temporary folders are removed, since members are destroyed in
    // reverse order.
    results_test::ScopedEnvironment home;
    OpenerStub opener;
    juce::StringArray questions;
    bool answer = false;
};

// triggerClick() only posts a message, so the handler runs inside the message loop that follows.
// Without the loop, the checks after a click would see the state from before it.
void click (juce::Button& button)
{
    button.triggerClick();
    runMessageLoop (20);
}

// Expects text with bare line feeds: "a\nb" becomes "a\r\nb", but text that already has "\r\n"
// would end up with "\r\r\n". Line breaks inside quoted notes are changed too, which is what the
// exported file is expected to hold.
juce::String withWindowsLineEnds (const juce::String& text)
{
    return text.replace ("\n", "\r\n");
}

//==============================================================================
TEST_F (LogTabFixture, GroupsButtonsAndTableAreLaidOutAsSpecified)
{
    auto tab = makeTab();
    tab->setSize (1000, 500);
    // Another size than makeTab() gives, so positions tied to the right and bottom edges must
    // follow a resize. With h = 500 the groups lie at y = 424 to 488 and the buttons at y = 448 to
    // 472. With w = 1000 the last group spans x = 680 to 992, and its last button ends at 976, 16
    // pixels inside it.
    const int w = 1000, h = 500;

    struct Group { const char* name; const char* caption; juce::Rectangle<int> bounds; };
    const Group groups[] = {
        { "resultsFileGroup", "Results File", { 8, h - 76, 168, 64 } },
        { "applicationLogGroup", "Application Log", { 192, h - 76, 168, 64 } },
        { "logFolderGroup", "Folder", { 376, h - 76, 96, 64 } },
        { "logTableGroup", "Log Table", { w - 320, h - 76, 312, 64 } },
    };

    std::map<juce::String, juce::GroupComponent*> found;
    for (auto* child : tab->getChildren())
        if (auto* group = dynamic_cast<juce::GroupComponent*> (child))
            found[group->getName()] = group;

    // The map is keyed by name, so two groups with the same name would count once and fail here,
    // as would a group that is not in the list.
    ASSERT_EQ (found.size(), 4u);
    for (const auto& g : groups)
    {
        // A name that is not in the map yields a null pointer here, which the next check reports
        // along with the name.
        auto* group = found[g.name];
        ASSERT_NE (group, nullptr) << g.name;
        EXPECT_EQ (group->getText(), g.caption);
        EXPECT_EQ (group->getBounds(), g.bounds) << g.name;
        EXPECT_TRUE (group->isVisible());
        EXPECT_EQ (group->findColour (juce::GroupComponent::outlineColourId).getARGB(), 0xff606060u);
        EXPECT_EQ (group->findColour (juce::GroupComponent::textColourId).getARGB(), 0xffe0e0e0u);
    }

    struct Button { juce::TextButton& button; const char* text; const char* tooltip; int x; };
    const Button buttons[] = {
        { tab->getOpenResultsFileButton(), "Open", "Open measurements results file in external text editor", 24 },
        { tab->getClearResultsFileButton(), "Clear", "Empty the measurement results file ", 96 },
        { tab->getOpenApplicationLogButton(), "Open", "Open application debug log in external text editor", 208 },
        { tab->getClearApplicationLogButton(), "Clear", "Empty the application debug log", 280 },
        { tab->getOpenFolderButton(), "Open", "Open folder containing the log file", 392 },
        { tab->getDefaultsButton(), "Defaults", "Reset table layout to default", w - 304 },
        { tab->getClearTableButton(), "Clear", "Clear contents of table", w - 232 },
        { tab->getCopyButton(), "Copy", "Copy contents of table to clipboard in CSV format", w - 160 },
        { tab->getExportButton(), "Export", "Export contents of table to a CSV file and open in default app", w - 88 },
    };

    for (const auto& b : buttons)
    {
        EXPECT_EQ (b.button.getButtonText(), b.text);
        EXPECT_EQ (b.button.getTooltip(), b.tooltip);
        EXPECT_EQ (b.button.getBounds(), juce::Rectangle<int> (b.x, h - 52, 64, 24)) << b.tooltip;
        EXPECT_EQ (b.button.getParentComponent(), tab.get());
        EXPECT_TRUE (b.button.isVisible());
        // The component name stays empty although the button has a text. A TextButton constructed
        // with its caption would carry that caption as its name too, so the text has to be set
        // separately.
        EXPECT_TRUE (b.button.getName().isEmpty());
    }

    // For this size the table is 982 by 407 pixels and ends at y = 415, 9 pixels above the groups.
    EXPECT_EQ (tab->getTable().getBounds(), juce::Rectangle<int> (8, 8, w - 18, h - 93));
    EXPECT_EQ (tab->getTable().getName(), "new component");
    EXPECT_EQ (tab->getTable().getParentComponent(), tab.get());
}

//==============================================================================
TEST_F (LogTabFixture, ResultsLogGetsABannerAndHeaderAtEveryStartAndOneLinePerResult)
{
    const auto header = LogTableData::getCsvHeader();
    const auto results = scrambledResults (3);

    {
        auto tab = makeTab();
        EXPECT_EQ (tab->getResultsLogger()->getLogFile(), resultsLog());
        // If the watch could not be set up, take() returns 0 and the later check for exactly one
        // write fails, so a broken watch cannot pass for a correct result.
        FileWriteCounter archiveWrites (archive());

        const auto atStart = resultsLog().loadFileAsString();
        EXPECT_TRUE (atStart.startsWith ("\r\n**********************************************************\r\n"
                                         "Vemlo Utility 1.0.14\r\nLog started: "));
        EXPECT_TRUE (atStart.endsWith ("\r\n" + header + "\r\n"));
        // The first and last places of the header are the same, so it was written once.
        EXPECT_EQ (atStart.indexOf (header), atStart.lastIndexOf (header));

        // Drops whatever writes have been noticed up to here, so that the next take() counts those
        // of addResults() alone.
        archiveWrites.take();
        EXPECT_TRUE (tab->addResults (results).wasOk());

        // One test's rows are written together: many inputs must not rewrite the archive per row.
        EXPECT_EQ (tab->getLogTableData().getNumRows(), 3);
        EXPECT_EQ (tab->getTable().tableListBox.getNumRows(), 3);
        EXPECT_EQ (archiveWrites.take(), 1);
        // The log takes the rows in the order they were passed in, not in the table's sorted
        // order, and the text already there must stay as it was, byte for byte.
        EXPECT_EQ (resultsLog().loadFileAsString(),
                   atStart + LogTableData::resultToCsvLine (results[0]) + "\r\n"
                       + LogTableData::resultToCsvLine (results[1]) + "\r\n"
                       + LogTableData::resultToCsvLine (results[2]) + "\r\n");
    }

    // A restart writes the banner and the header again; nothing is lost.
    auto tab = makeTab();
    const auto lines = juce::StringArray::fromLines (resultsLog().loadFileAsString());
    // The second search starts one line further on; from the same line it would find the first
    // header again. The three results take lines first + 1 to first + 3, the blank line that opens
    // the new banner is first + 4, the asterisks are first + 5, the program line first + 6 and the
    // start time first + 7, so the second header comes after that.
    const auto first = lines.indexOf (header), second = lines.indexOf (header, false, first + 1);
    ASSERT_GE (first, 0);
    EXPECT_EQ (lines[first + 3], LogTableData::resultToCsvLine (results[2]));
    EXPECT_EQ (lines[first + 5], "**********************************************************");
    EXPECT_TRUE (lines[first + 7].startsWith ("Log started: "));
    EXPECT_GT (second, first + 7);
    EXPECT_EQ (tab->getLogTableData().getNumRows(), 3);
}

TEST_F (LogTabFixture, ResultsLogKeepsItsLastTenMegabytesAtStart)
{
    // No tab has been built yet in this test, so the folder has to be made before the oversized
    // log can be written into it.
    folder().createDirectory();
    juce::StringArray lines;
    // Each line is 99 characters and a line feed, so the file has 110,000 x 100 = 11,000,000
    // bytes, above the 10,485,760 of the limit. The known length of the lines also makes a partly
    // cut one easy to tell.
    for (int i = 0; i < 110000; ++i)
        lines.add (juce::String::repeatedString ("x", 99));
    resultsLog().replaceWithText (lines.joinIntoString ("\n") + "\n", false, false, "\n");
    ASSERT_GT (resultsLog().getSize(), 10 * 1024 * 1024);

    auto tab = makeTab();
    const auto size = resultsLog().getSize();
    // The 4096 bytes either way leave room for the part of a line dropped at the cut and for the
    // new banner and header. A cut exactly 10,485,760 bytes from the end falls 40 characters into
    // a line; dropping its other 59 leaves 10,485,701 bytes, starting with that line's own line
    // feed.
    EXPECT_LE (size, 10 * 1024 * 1024 + 4096);
    EXPECT_GT (size, 10 * 1024 * 1024 - 4096);
    // Cut at the first line break after the cut: whole lines only.
    EXPECT_TRUE (resultsLog().loadFileAsString().startsWith ("\n" + juce::String::repeatedString ("x", 99) + "\n"));
    EXPECT_EQ (tab->getLogTableData().getNumRows(), 0);
}

TEST_F (LogTabFixture, ANoteBeingTypedWhenATestEndsStaysInItsEditorOnItsOwnResult)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X server";

    const auto notesId = LogTableData::getColumnIdForName ("Notes");
    const auto seeded = scrambledResults (5);   // shown newest first
    // The seeded rows are scrambled, so the extremes have to be searched for. Five minutes beyond
    // either one puts the new result at a known end of the table.
    const auto newest = std::max_element (seeded.begin(), seeded.end(), [] (auto& a, auto& b) { return a.dateTime < b.dateTime; });
    const auto oldest = std::min_element (seeded.begin(), seeded.end(), [] (auto& a, auto& b) { return a.dateTime < b.dateTime; });

    // A new result sorts above the row being edited or below it.
    struct Case { const char* name; juce::Time newTime; int rowAfter; };
    // The edited result is in row 1 of five. A newer result goes in at row 0 and pushes it to row
    // 2; an older one goes in at row 5 and leaves it in row 1.
    const Case cases[] = {
        { "newest", newest->dateTime + juce::RelativeTime::minutes (5), 2 },
        { "oldest", oldest->dateTime - juce::RelativeTime::minutes (5), 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Written again for every case, since the tab of the case before has added a result and a
        // note to the same archive.
        seed (seeded);
        auto tab = makeTab();
        // The tab needs a window of its own for its editor to take the keyboard focus that is
        // checked below.
        tab->addToDesktop (0);
        tab->setVisible (true);
        runMessageLoop();

        auto& list = tab->getTable().tableListBox;
        auto& store = tab->getLogTableData();
        // Copies, not references: adding a result moves the rows, so the edited one is recognised
        // by its time and not by its index.
        const auto editedTime = store.rows[1].dateTime;
        const auto noteBefore = store.rows[1].notes;
        list.selectRow (1);
        auto* label = dynamic_cast<TableComponent::EditableTextCustomComponent*> (list.getCellComponent (notesId, 1));
        ASSERT_NE (label, nullptr);
        label->showEditor();
        ASSERT_NE (label->getCurrentTextEditor(), nullptr);
        label->getCurrentTextEditor()->insertTextAtCaret ("half a no");   // over the old note, as typing does

        auto result = results_test::makeResult (40);
        result.dateTime = c.newTime;
        tab->addResults ({ result });
        runMessageLoop();

        ASSERT_EQ (store.rows[(size_t) c.rowAfter].dateTime, editedTime);
        EXPECT_EQ (list.getSelectedRow(), c.rowAfter);
        // The cell is looked up again because the edited result may now be in another row, whose
        // component need not be the one the editor was opened on.
        auto* editing = dynamic_cast<TableComponent::EditableTextCustomComponent*> (list.getCellComponent (notesId, c.rowAfter));
        ASSERT_NE (editing, nullptr);
        auto* typing = editing->getCurrentTextEditor();
        ASSERT_NE (typing, nullptr);
        EXPECT_EQ (typing->getText(), "half a no");
        EXPECT_TRUE (typing->hasKeyboardFocus (false));
        EXPECT_EQ (store.rows[(size_t) c.rowAfter].notes, noteBefore);   // not yet committed

        // Typing goes on where it stopped; Return keeps the note on the result it was typed for.
        typing->insertTextAtCaret ("te");
        typing->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        runMessageLoop();
        EXPECT_EQ (store.rows[(size_t) c.rowAfter].notes, "half a note");
        // The new result must keep its own note; a note committed by row number instead of by
        // result could land here.
        const auto added = std::find_if (store.rows.begin(), store.rows.end(), [&] (auto& r) { return r.dateTime == c.newTime; });
        ASSERT_NE (added, store.rows.end());
        EXPECT_EQ (added->notes, result.notes);
    }
}

TEST_F (LogTabFixture, ANoteBeingTypedWhenTheWindowClosesIsKeptAsReturnWouldKeepIt)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X server";

    const auto notesId = LogTableData::getColumnIdForName ("Notes");
    seed (scrambledResults (3));
    auto tab = makeTab();
    tab->addToDesktop (0);
    tab->setVisible (true);
    runMessageLoop();

    auto& list = tab->getTable().tableListBox;
    // Taken before the tab goes, because its rows go with it, and the archived row has to be found
    // by time.
    const auto editedTime = tab->getLogTableData().rows[1].dateTime;
    auto* label = dynamic_cast<TableComponent::EditableTextCustomComponent*> (list.getCellComponent (notesId, 1));
    ASSERT_NE (label, nullptr);
    label->showEditor();
    ASSERT_NE (label->getCurrentTextEditor(), nullptr);
    label->getCurrentTextEditor()->insertTextAtCaret ("typed, not yet kept");
    // Destroying the tab stands for closing the window. No Return has been pressed, so the note
    // reaches the archive only if the tab commits the open editor and saves on its way out.
    tab.reset();

    // A fresh store shows what is really on disk, not what some object still held in memory.
    LogTableData archived (archive());
    const auto edited = std::find_if (archived.rows.begin(), archived.rows.end(), [&] (auto& r) { return r.dateTime == editedTime; });
    ASSERT_NE (edited, archived.rows.end());
    EXPECT_EQ (edited->notes, "typed, not yet kept");
}

//==============================================================================
TEST_F (LogTabFixture, ClearResultsFileAsksAndEmptiesOnlyOnOk)
{
    auto tab = makeTab();
    const auto before = resultsLog().loadFileAsString();

    answer = false;
    click (tab->getClearResultsFileButton());
    ASSERT_EQ (questions.size(), 1);
    EXPECT_EQ (questions[0], "Do you really want to clear the measurement results file? | "
                             "This will remove your entire history of measurements from the log. This does not affect the table above.");
    EXPECT_EQ (resultsLog().loadFileAsString(), before);

    answer = true;
    click (tab->getClearResultsFileButton());
    EXPECT_EQ (questions.size(), 2);
    // getSize() also gives 0 for a file that does not exist, so the file's presence is checked
    // separately: it is emptied, not deleted.
    EXPECT_TRUE (resultsLog().existsAsFile());
    EXPECT_EQ (resultsLog().getSize(), 0);

    // The logger goes on appending: the next result's line alone, no banner, no header.
    const auto result = results_test::makeResult (3);
    tab->addResults ({ result });
    EXPECT_EQ (resultsLog().loadFileAsString(), LogTableData::resultToCsvLine (result) + "\r\n");
    EXPECT_EQ (tab->getLogTableData().getNumRows(), 1);
}

TEST_F (LogTabFixture, ClearTableAsksAndKeepsTheLayoutAndTheResultsLog)
{
    seed (scrambledResults (4));
    auto tab = makeTab();
    auto& header = tab->getTable().tableListBox.getHeader();
    // Acts as the header's menu does and toggles column 7, so that the layout differs from the
    // default. Otherwise a clear that also reset the layout would go unnoticed.
    header.reactToMenuItem (7, 0);
    runMessageLoop();
    // Taken after the message loop has run, since the header reports its changes asynchronously.
    const auto layout = header.toString();
    const auto logBefore = resultsLog().loadFileAsString();

    answer = false;
    click (tab->getClearTableButton());
    ASSERT_EQ (questions.size(), 1);
    EXPECT_EQ (questions[0], "Do you really want to clear the log table? | "
                             "This will remove your entire history of measurements from the log table. This does not affect the results file.");
    EXPECT_EQ (tab->getLogTableData().getNumRows(), 4);
    EXPECT_EQ (LogTableData (archive()).getNumRows(), 4);

    answer = true;
    click (tab->getClearTableButton());
    EXPECT_EQ (tab->getLogTableData().getNumRows(), 0);
    EXPECT_EQ (tab->getTable().tableListBox.getNumRows(), 0);

    // Read back from the archive: the rows must be gone on disk as well, while the saved layout
    // equals the one in the live header.
    LogTableData reloaded (archive());
    EXPECT_EQ (reloaded.getNumRows(), 0);
    EXPECT_EQ (reloaded.tableHeaderState, layout);
    EXPECT_EQ (header.toString(), layout);
    EXPECT_EQ (resultsLog().loadFileAsString(), logBefore);
}

TEST_F (LogTabFixture, ClearApplicationLogAsksAndEmptiesOnlyOnOk)
{
    const auto logFile = temp.getChildFile ("app log.txt");
    juce::FileLogger applicationLog (logFile, "Vemlo Utility 1.0.14");
    applicationLog.logMessage ("a line");
    const auto before = logFile.loadFileAsString();

    auto tab = makeTab (&applicationLog);

    answer = false;
    click (tab->getClearApplicationLogButton());
    ASSERT_EQ (questions.size(), 1);
    EXPECT_EQ (questions[0], "Do you really want to clear the application debug log file? | "
                             "This will remove your entire history of debug information");
    EXPECT_EQ (logFile.loadFileAsString(), before);

    answer = true;
    click (tab->getClearApplicationLogButton());
    EXPECT_EQ (logFile.getSize(), 0);
    // The same logger object has to go on working after its file was emptied, and its next line
    // then stands alone, without the welcome text.
    applicationLog.logMessage ("after");
    EXPECT_EQ (logFile.loadFileAsString(), "after\r\n");

    // Without an application log there is nothing to ask about.
    auto withoutLog = makeTab();
    // The count stays at the two questions the first tab asked, so neither of these clicks asked
    // anything.
    click (withoutLog->getClearApplicationLogButton());
    click (withoutLog->getOpenApplicationLogButton());
    EXPECT_EQ (questions.size(), 2);
}

//==============================================================================
TEST_F (LogTabFixture, CsvTextFollowsTheRowOrderButNeitherColumnOrderNorVisibility)
{
    auto rows = scrambledResults (6);
    // A comma, quotes and a line break in one field call for every kind of CSV quoting; the name
    // in the next line adds characters outside ASCII.
    rows[1].notes = "a, \"quoted\"\nsecond line";
    rows[4].deviceName = results_test::utf8 ("caf\xc3\xa9 \xe2\x80\x94 interface");
    seed (rows);

    auto tab = makeTab();
    auto& header = tab->getTable().tableListBox.getHeader();
    // Moves one column, toggles another and sorts by the moved one. The first two must leave the
    // CSV text as it is, while the sort must change the order of its rows.
    header.moveColumn (3, 20);
    header.reactToMenuItem (20, 0);
    header.columnClicked (3, {});
    runMessageLoop();

    const auto& store = tab->getLogTableData();
    juce::StringArray expected { LogTableData::getCsvHeader() };
    // The expected text is built from the live store after the sort, so it has the order shown and
    // not the seeded one.
    for (const auto& row : store.rows)
        expected.add (LogTableData::resultToCsvLine (row));

    const auto csv = tab->getCsvText();
    EXPECT_EQ (csv, expected.joinIntoString ("\n"));
    EXPECT_EQ (csv, store.toCsv());
    EXPECT_FALSE (csv.endsWith ("\n"));

    // Read back by python's csv module: a header and one record of 40 fields per row, in order.
    const auto checked = results_test::runPython (temp, R"(
import csv, sys
records = list(csv.reader(open(sys.argv[1], encoding="utf-8", newline="")))
assert len(records) == 7, len(records)
assert all(len(r) == 40 for r in records), [len(r) for r in records]
assert records[0][0] == "Date/Time" and records[0][39] == "Suspect Noise Floor"
print("\n".join(r[2] for r in records[1:]))
print(sum(1 for r in records if r[35] == 'a, "quoted"\nsecond line'))
)", { [&] { const auto f = temp.getChildFile ("table.csv"); f.replaceWithText (csv, false, false, "\n"); return f.getFullPathName(); }() });

    ASSERT_EQ (checked.exitCode, 0) << checked.output;
    juce::StringArray devices;
    for (const auto& row : store.rows)
        devices.add (row.deviceName);
    // Six device names in table order, then the count 1. Field 2 still holds the device name
    // although its column was moved in the table.
    EXPECT_EQ (checked.output.trimEnd(), devices.joinIntoString ("\n") + "\n1");

    // An empty table gives the header line alone.
    answer = true;
    tab->clearTable();
    EXPECT_EQ (tab->getCsvText(), LogTableData::getCsvHeader());
}

TEST_F (LogTabFixture, CopyPutsTheCsvTextOnTheClipboard)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "the clipboard needs an X server";

    seed (scrambledResults (3));
    auto tab = makeTab();
    click (tab->getCopyButton());
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), tab->getCsvText());

    answer = true;
    tab->clearTable();
    // Copying the emptied table must replace the earlier clipboard text, so this also shows that
    // the second copy took effect.
    click (tab->getCopyButton());
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), LogTableData::getCsvHeader());
}

//==============================================================================
bool isExportFileName (const juce::String& name)
{
    const juce::String prefix ("Vemlo Utility Results ");
    if (! name.startsWith (prefix) || ! name.endsWith (".csv"))
        return false;

    // What is left between the prefix and the four characters of ".csv" is the stamp: eight digits
    // of date, an underscore and four of time, 13 in all. An empty stamp fails the length check
    // before stamp[8] is looked at.
    const auto stamp = name.substring (prefix.length(), name.length() - 4);
    return stamp.length() == 13 && stamp[8] == '_'
           && stamp.removeCharacters ("_").containsOnly ("0123456789");
}

TEST_F (LogTabFixture, ALargeCopyIsHandedToTheToolWithoutStoppingTheWindow)
{
    // An xclip that never reads its input, as a hung tool or a busy clipboard manager.
    const auto tool = opener.folder.getChildFile ("xclip");
    // exec puts sleep in the shell's place, so ending the tool's process ends the sleep too and
    // leaves no child behind. The stub's folder is first on PATH, so this xclip is found before an
    // installed one.
    tool.replaceWithText ("#!/bin/sh\nexec sleep 60\n", false, false, "\n");
    tool.setExecutePermission (true);
    seed (scrambledResults (6000));
    auto tab = makeTab();
    // More than a megabyte is far beyond what a pipe buffers by default, so a plain blocking write
    // to this tool would hang. A small table might fit in the pipe and prove nothing.
    ASSERT_GT (tab->getCsvText().getNumBytesAsUTF8(), 1000000u);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    click (tab->getCopyButton());
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 2000.0) << "the click waited for the tool";
    EXPECT_TRUE (tab->isCopyPending());

    // A second copy replaces the first, and closing the tab gives up on it and ends the tool.
    click (tab->getCopyButton());
    EXPECT_TRUE (tab->isCopyPending());
    tab.reset();
    // Measured from the first click, so it covers both copies and the closing of the tab; waiting
    // for the tool to finish would take 60 seconds.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 5000.0);
}

TEST_F (LogTabFixture, ExportWritesTheNamedFileAndOpensIt)
{
    seed (scrambledResults (5));
    auto tab = makeTab();
    // Changes the live store without saving, so the export must come from the rows in memory. The
    // line break checks that breaks within a quoted field are converted as well.
    tab->getLogTableData().rows[2].notes = "line one\nline two, \"quoted\"";

    // The minute may turn between the click and the check, so the name may match the minute before
    // the click or the current one.
    const auto before = juce::Time::getCurrentTime();
    click (tab->getExportButton());
    ASSERT_TRUE (opener.waitForCalls (1));

    const auto written = exports();
    ASSERT_EQ (written.size(), 1u);
    const auto file = folder().getChildFile (written.begin()->first);
    EXPECT_TRUE (isExportFileName (file.getFileName())) << file.getFileName();
    EXPECT_TRUE (file.getFileName() == before.formatted ("Vemlo Utility Results %Y%m%d_%H%M.csv")
                 || file.getFileName() == tab->getExportFile().getFileName());

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), withWindowsLineEnds (tab->getCsvText()));
    EXPECT_NE (static_cast<unsigned char> (bytes[0]), 0xef);   // no byte-order mark
    EXPECT_FALSE (bytes.toString().endsWith ("\n"));

    const auto calls = opener.calls();
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (calls[0], juce::StringArray (file.getFullPathName()));

    // No temporary file is left beside it.
    EXPECT_EQ (folder().findChildFiles (juce::File::findFiles, false, "*.csv").size(), 1);
    // Temporary files written beside their target have names that start with a dot, which the
    // *.csv pattern above would miss if they had another ending.
    EXPECT_EQ (folder().findChildFiles (juce::File::findFiles, false, ".*").size(), 0);
}

// Names go down to the minute only, so two exports within one minute share a file, and the later
// text has to replace the earlier one completely.
TEST_F (LogTabFixture, ASecondExportOfTheMinuteReplacesTheFirstAndAnEmptyTableExportsTheHeader)
{
    seed (scrambledResults (4));
    auto tab = makeTab();

    for (int attempt = 0; attempt < 3; ++attempt)
    {
        const auto name = tab->getExportFile().getFileName();
        ASSERT_TRUE (tab->exportToFile());
        tab->getLogTableData().deleteRow (0);
        ASSERT_TRUE (tab->exportToFile());

        if (tab->getExportFile().getFileName() != name)
            continue;   // the minute turned between the two: try again

        const auto written = exports();
        EXPECT_EQ (written.count (name), 1u);
        EXPECT_EQ (written.at (name), withWindowsLineEnds (tab->getCsvText()));
        EXPECT_EQ (juce::StringArray::fromLines (written.at (name)).size(), 4);
        break;
    }

    answer = true;
    tab->clearTable();
    ASSERT_TRUE (tab->exportToFile());
    EXPECT_EQ (tab->getExportFile().loadFileAsString(), LogTableData::getCsvHeader());
    // At least three exports succeeded, and each must have opened its file, including the one that
    // was replaced by the next.
    EXPECT_TRUE (opener.waitForCalls (3));
}

/** The file that an export at this time would write. */
juce::File exportFileAt (const juce::File& folder, juce::Time time)
{
    return folder.getChildFile (time.formatted ("Vemlo Utility Results %Y%m%d_%H%M.csv"));
}

/** A failed write must not open an earlier export of the same minute as if it were the new one. */
TEST_F (LogTabFixture, AFailedExportOpensNothing)
{
    seed (scrambledResults (40));
    auto tab = makeTab();
    const auto now = juce::Time::getCurrentTime();
    const juce::String earlier ("an earlier export of this minute\r\n");

    // Whichever minute the export lands in, an earlier export lies there.
    for (const auto& t : { now, now + juce::RelativeTime::minutes (1) })
        exportFileAt (folder(), t).replaceWithText (earlier, false, false, nullptr);

    {
        // Holds for this block only, so that the later successful export is not limited. The
        // earlier files were written before it, and the check after the block shows that a write
        // that breaks off leaves them whole.
        results_test::ScopedFileSizeLimit limit (1000);   // the table's text is far longer
        EXPECT_FALSE (tab->exportToFile());
    }

    for (const auto& t : { now, now + juce::RelativeTime::minutes (1) })
        EXPECT_EQ (exportFileAt (folder(), t).loadFileAsString(), earlier);

    // A folder in the file's place: nothing written, nothing opened (xdg-open would show the folder).
    const auto target = tab->getExportFile();
    target.deleteFile();
    // The file inside makes the folder non-empty, so it can be neither deleted as an empty one nor
    // replaced by renaming a file onto it.
    target.getChildFile ("keep").create();
    EXPECT_FALSE (tab->exportToFile());
    EXPECT_TRUE (target.isDirectory());

    // That something does not happen can only be seen by waiting; this gives a wrongly started
    // xdg-open time to record its call.
    runMessageLoop (300);
    EXPECT_TRUE (opener.calls().empty());
    EXPECT_EQ (folder().findChildFiles (juce::File::findFiles, false, ".*").size(), 0);   // no temporary left

    // And the next good write is opened.
    target.deleteRecursively();
    EXPECT_TRUE (tab->exportToFile());
    EXPECT_TRUE (opener.waitForCalls (1));
}

//==============================================================================
/** A home whose path holds every character a shell would act on. */
struct AwkwardHome : LogTabFixture
{
    // If a shell took the path apart, touch would create pwned or pwned2 and the redirection a
    // file called out, and the quotes and spaces would split the argument.
    AwkwardHome() : LogTabFixture ("it's $(touch pwned) & `touch pwned2`; \"q\" | >out *") {}
};

TEST_F (AwkwardHome, OpenButtonsPassThePathAsOneArgumentAndNeverRunTheFile)
{
    const auto logFile = temp.getChildFile ("app; log $(x).txt");
    juce::FileLogger applicationLog (logFile, "Vemlo Utility 1.0.14");
    auto tab = makeTab (&applicationLog);

    // An executable results log is opened, not run.
    const auto marker = temp.getChildFile ("ran");
    // Replaces the log's text after the tab has written its banner, giving a script that leaves a
    // marker file when it is run.
    resultsLog().replaceWithText ("#!/bin/sh\ntouch '" + marker.getFullPathName() + "'\n");
    resultsLog().setExecutePermission (true);

    click (tab->getOpenResultsFileButton());
    ASSERT_TRUE (opener.waitForCalls (1));
    click (tab->getOpenFolderButton());
    ASSERT_TRUE (opener.waitForCalls (2));
    click (tab->getOpenApplicationLogButton());
    ASSERT_TRUE (opener.waitForCalls (3));

    std::vector<juce::StringArray> expected {
        juce::StringArray (resultsLog().getFullPathName()),
        juce::StringArray (folder().getFullPathName()),
        juce::StringArray (logFile.getFullPathName()),
    };
    auto calls = opener.calls();
    // The recorded calls come back in the order of a folder listing, with process numbers as file
    // names, not in the order of the clicks. Both lists are sorted by their first argument to make
    // them comparable.
    std::sort (calls.begin(), calls.end(), [] (auto& a, auto& b) { return a[0] < b[0]; });
    std::sort (expected.begin(), expected.end(), [] (auto& a, auto& b) { return a[0] < b[0]; });
    EXPECT_EQ (calls, expected);

    EXPECT_FALSE (marker.exists());
    // Stray files would appear in the working directory of whichever process ran the command, so
    // the likely ones are checked.
    for (const auto& dir : { homeFolder, temp.folder, juce::File::getCurrentWorkingDirectory() })
    {
        EXPECT_FALSE (dir.getChildFile ("pwned").exists());
        EXPECT_FALSE (dir.getChildFile ("pwned2").exists());
        EXPECT_FALSE (dir.getChildFile ("out").exists());
    }
}

TEST_F (LogTabFixture, MissingFilesAreNotOpened)
{
    const auto logFile = temp.getChildFile ("app log.txt");
    juce::FileLogger applicationLog (logFile, "Vemlo Utility 1.0.14");
    auto tab = makeTab (&applicationLog);

    // Deleted only now because building the logger and the tab creates these files.
    logFile.deleteFile();
    resultsLog().deleteFile();
    click (tab->getOpenResultsFileButton());
    click (tab->getOpenApplicationLogButton());
    runMessageLoop (300);
    EXPECT_TRUE (opener.calls().empty());

    folder().deleteRecursively();
    click (tab->getOpenFolderButton());
    runMessageLoop (300);
    EXPECT_TRUE (opener.calls().empty());
}

//==============================================================================
TEST_F (LogTabFixture, DefaultsButtonResetsTheLayout)
{
    seed (scrambledResults (3));
    auto tab = makeTab();
    auto& header = tab->getTable().tableListBox.getHeader();
    header.reactToMenuItem (7, 0);
    header.columnClicked (3, {});
    runMessageLoop();
    // Shows that column 7 is hidden by default and that the toggle has made it visible; without
    // this, the check after the reset could pass with nothing to reset.
    ASSERT_TRUE (header.isColumnVisible (7));

    click (tab->getDefaultsButton());
    runMessageLoop();
    EXPECT_FALSE (header.isColumnVisible (7));
    // The default sorts by column 1 backwards, which is newest first. The rows themselves, the
    // header and the archived layout must all agree on it.
    EXPECT_EQ (header.getSortColumnId(), 1);
    EXPECT_FALSE (header.isSortedForwards());
    EXPECT_TRUE (isNewestFirst (tab->getLogTableData()));
    EXPECT_EQ (LogTableData (archive()).tableHeaderState, header.toString());
    EXPECT_TRUE (questions.isEmpty());
}
} // namespace
