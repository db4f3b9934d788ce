/*
 * Puts test results into a table and a results log file, and turns the table's rows into CSV text
 * for the clipboard or an export file. Results enter through addResults, which feeds the store,
 * then the table, then the log; copying and exporting both start from getCsvText, which reads the
 * store. A text too large for the framework's clipboard goes to a BackgroundCopy, whose thread
 * reports a failure through the message loop with the number of its copy. The clearing methods act
 * only once confirm has returned true.
 */
#include "gui/LogTab.h"

#include "gui/ClipboardTool.h"
#include "measurement/ApplicationDataFolder.h"
#include "measurement/CheckedFileReplacer.h"

namespace
{
// Must stay above the two names built from it: globals of one source file are initialised in the
// order they are written.
const juce::String applicationName ("Vemlo Utility");
const juce::String resultsLogFileName (applicationName + " measurements log.txt");
const juce::String resultsLogWelcome (applicationName + " " + VEMLO_VERSION_STRING);
// 10,485,760 bytes. FileLogger applies this limit when it is constructed, not at each message, so
// the file can grow past it while the program runs.
constexpr juce::int64 largestResultsLogKept = 10 * 1024 * 1024;

// Expanded by Time::formatted and exact to the minute: an export made at 14:07 ends in _1407.csv,
// and a second one in that minute gets the same name.
const juce::String exportFileNamePattern ("Vemlo Utility Results %Y%m%d_%H%M.csv");

const juce::Colour groupOutlineColour { 0xff606060 };
const juce::Colour groupTextColour { 0xffe0e0e0 };

constexpr int buttonWidth = 64, buttonHeight = 24;

// The framework's X11 clipboard serves texts below 1,000,000 bytes only, and a larger one
// silently not at all.
constexpr int largestTextTheFrameworkCopies = 999999;

// The null callback makes the box block until it is answered. Given a callback, JUCE would return
// false at once and the answer would arrive elsewhere, which the clearing methods could not use.
bool askWithOkCancelBox (const juce::String& title, const juce::String& message)
{
    return juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, title, message,
                                               "OK", "Cancel", nullptr, nullptr);
}

/** Replaces the file as a whole with the text, "\n" written as "\r\n"; true only when every byte
    reached the file (File::replaceWithText puts a partly written file in place). */
bool writeWholeFile (const juce::File& file, const juce::String& text)
{
    juce::MemoryOutputStream bytes;
    // The first false selects UTF-8 instead of UTF-16, the second leaves out the UTF-16 byte order
    // mark.
    bytes.writeText (text, false, false, "\r\n");
    return CheckedFileReplacer::replace (file, bytes.getData(), bytes.getDataSize(), true).wasOk();
}

// The caller owns the group; the parent only refers to it, as JUCE parents do not delete their
// children. A group removes itself from its parent when it is destroyed.
std::unique_ptr<juce::GroupComponent> makeGroup (juce::Component& parent, const char* name, const char* caption)
{
    auto group = std::make_unique<juce::GroupComponent> (name, caption);
    parent.addAndMakeVisible (*group);
    group->setColour (juce::GroupComponent::outlineColourId, groupOutlineColour);
    group->setColour (juce::GroupComponent::textColourId, groupTextColour);
    return group;
}

// The actions passed in capture the tab itself, which is valid because the tab owns the buttons
// and they cannot outlive it.
std::unique_ptr<juce::TextButton> makeButton (juce::Component& parent, const char* tooltip, const char* text,
                                              std::function<void()> action)
{
    auto button = std::make_unique<juce::TextButton>();
    parent.addAndMakeVisible (*button);
    button->setTooltip (tooltip);
    button->setButtonText (text);
    button->onClick = std::move (action);
    return button;
}
} // namespace

//==============================================================================
/** Hands a text to the clipboard tool on a thread of its own: a tool that is slow to take it (a
    busy clipboard manager, a hung tool) would otherwise stop the window until its time-out.
    Destroying it gives up on the copy and ends the tool. */
class LogTab::BackgroundCopy final : private juce::Thread
{
public:
    BackgroundCopy (juce::String textToCopy, std::function<void()> failed)
        : juce::Thread ("Clipboard copy"), text (std::move (textToCopy)), onFailure (std::move (failed))
    {
        // Started in the body, when text and onFailure are already initialised: run may read both
        // at once.
        startThread();
    }

    ~BackgroundCopy() override
    {
        // Raises the exit flag, which copy sees through shouldStop, and waits up to 5 seconds for
        // the thread. It has to happen here and not in the base class, because run uses text and
        // onFailure, which are gone by the time the base is destroyed.
        stopThread (5000);
    }

    bool isRunning() const { return isThreadRunning(); }

private:
    void run() override
    {
        // The exit flag is asked for twice: inside copy it ends the wait for the tool, and
        // afterwards it keeps a copy that was given up on purpose from being reported as a
        // failure.
        if (! ClipboardTool().copy (text, [this] { return threadShouldExit(); }) && ! threadShouldExit())
            onFailure();
    }

    const juce::String text;
    // Called on the copy's own thread, so it must not touch components directly.
    const std::function<void()> onFailure;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BackgroundCopy)
};

//==============================================================================
LogTab::LogTab (juce::FileLogger* logger)
    : applicationLogger (logger)
{
    confirm = askWithOkCancelBox;

    table = std::make_unique<TableComponent> (logTableData);
    addAndMakeVisible (*table);
    table->setName ("new component");

    logTableGroup = makeGroup (*this, "logTableGroup", "Log Table");
    logFolderGroup = makeGroup (*this, "logFolderGroup", "Folder");
    applicationLogGroup = makeGroup (*this, "applicationLogGroup", "Application Log");
    resultsFileGroup = makeGroup (*this, "resultsFileGroup", "Results File");

    copyButton = makeButton (*this, "Copy contents of table to clipboard in CSV format", "Copy",
                             [this] { copyToClipboard(); });
    exportButton = makeButton (*this, "Export contents of table to a CSV file and open in default app", "Export",
                               [this] { exportToFile(); });
    openResultsFileButton = makeButton (*this, "Open measurements results file in external text editor", "Open",
                                        [this] { openResultsFile(); });
    openFolderButton = makeButton (*this, "Open folder containing the log file", "Open",
                                   [this] { openLogFolder(); });
    clearResultsFileButton = makeButton (*this, "Empty the measurement results file ", "Clear",
                                         [this] { clearResultsFile(); });
    clearTableButton = makeButton (*this, "Clear contents of table", "Clear",
                                   [this] { clearTable(); });
    openApplicationLogButton = makeButton (*this, "Open application debug log in external text editor", "Open",
                                           [this] { openApplicationLog(); });
    clearApplicationLogButton = makeButton (*this, "Empty the application debug log", "Clear",
                                            [this] { clearApplicationLog(); });
    defaultsButton = makeButton (*this, "Reset table layout to default", "Defaults",
                                 [this] { table->resetToDefaultLayout(); });

    // Trims the file, creates it (and its folder) when missing and writes the start banner.
    resultsLogger = std::make_unique<juce::FileLogger> (getApplicationDataFolder().getChildFile (resultsLogFileName),
                                                        resultsLogWelcome, largestResultsLogKept);
    // Written at each start, after the banner, so the lines that addResults appends in this
    // session stand under their own column names.
    resultsLogger->logMessage (LogTableData::getCsvHeader());
}

LogTab::~LogTab()
{
    // Waits for the copy's thread to end, so that it no longer runs while the rest of the tab is
    // taken apart.
    pendingCopy.reset();

    // The table refers to the store: it goes first, the store last.
    table.reset();
}

void LogTab::paint (juce::Graphics&)
{
}

void LogTab::resized()
{
    const auto w = getWidth(), h = getHeight();
    // All groups and buttons hang from the bottom edge and the table takes the rest. With h = 600
    // the table spans 8 to 515, the groups 524 to 588 and the buttons 548 to 572.
    const auto groupTop = h - 76, buttonTop = h - 52;

    table->setBounds (8, 8, w - 18, h - 93);

    resultsFileGroup->setBounds (8, groupTop, 168, 64);
    applicationLogGroup->setBounds (192, groupTop, 168, 64);
    logFolderGroup->setBounds (376, groupTop, 96, 64);
    // The three groups before this one keep to the left edge and end at x = 472, while this one
    // follows the right edge. They stay clear of each other from a width of 792 up.
    logTableGroup->setBounds (w - 320, groupTop, 312, 64);

    openResultsFileButton->setBounds (24, buttonTop, buttonWidth, buttonHeight);
    clearResultsFileButton->setBounds (96, buttonTop, buttonWidth, buttonHeight);
    openApplicationLogButton->setBounds (208, buttonTop, buttonWidth, buttonHeight);
    clearApplicationLogButton->setBounds (280, buttonTop, buttonWidth, buttonHeight);
    openFolderButton->setBounds (392, buttonTop, buttonWidth, buttonHeight);
    defaultsButton->setBounds (w - 304, buttonTop, buttonWidth, buttonHeight);
    clearTableButton->setBounds (w - 232, buttonTop, buttonWidth, buttonHeight);
    copyButton->setBounds (w - 160, buttonTop, buttonWidth, buttonHeight);
    exportButton->setBounds (w - 88, buttonTop, buttonWidth, buttonHeight);
}

juce::Result LogTab::addResults (const std::vector<VemloResult>& results)
{
    // The outcome is held back until the end, so the table is refreshed and the log lines are
    // written even when the archive write failed.
    const auto saved = logTableData.addResults (results);
    table->refresh();

    if (resultsLogger != nullptr)
        for (const auto& result : results)
            resultsLogger->logMessage (LogTableData::resultToCsvLine (result));

    return saved;
}

//==============================================================================
juce::String LogTab::getCsvText() const
{
    // One join: appending row by row copies the whole text again for every row.
    juce::StringArray lines;
    lines.ensureStorageAllocated (logTableData.getNumRows() + 1);
    lines.add (LogTableData::getCsvHeader());

    for (const auto& row : logTableData.rows)
        lines.add (LogTableData::resultToCsvLine (row));

    // The separator goes between lines only: three rows give four lines and three breaks, with
    // none at the end. An empty table gives the header alone.
    return lines.joinIntoString ("\n");
}

juce::File LogTab::getExportFile() const
{
    // Depends on the clock, so two calls may name different files.
    const auto name = juce::Time::getCurrentTime().formatted (exportFileNamePattern);
    return resultsLogger->getLogFile().getParentDirectory().getChildFile (juce::File::createLegalFileName (name));
}

void LogTab::copyToClipboard()
{
    // An earlier copy still being handed over would put the older table on the clipboard later.
    pendingCopy.reset();
    // Counted for small copies too, so that any later copy makes the failure of an earlier one out
    // of date.
    const auto copyNumber = ++latestCopyNumber;
    const auto text = getCsvText();

    // Measured in UTF-8 bytes, not characters, since a character outside ASCII takes two or more.
    // 999,999 bytes still go to the framework, 1,000,000 go to the tool.
    if (text.getNumBytesAsUTF8() <= (size_t) largestTextTheFrameworkCopies)
    {
        juce::SystemClipboard::copyTextToClipboard (text);
        return;
    }

    // A clipboard tool serves a large text in parts; without one, say so rather than leave the
    // clipboard as it was without a word.
    pendingCopy = std::make_unique<BackgroundCopy> (text, [safeThis = juce::Component::SafePointer<LogTab> (this), copyNumber]
    {
        // The failure arrives on the copy's thread, and the message box belongs on the message
        // thread. The tab may be destroyed before the posted call runs, hence the check inside it.
        juce::MessageManager::callAsync ([safeThis, copyNumber]
        {
            if (safeThis != nullptr)
                safeThis->copyFailed (copyNumber);
        });
    });
}

bool LogTab::isCopyPending() const
{
    // A finished copy stays in pendingCopy until the next copy or the destructor, so a non-null
    // pointer alone does not mean that one is under way.
    return pendingCopy != nullptr && pendingCopy->isRunning();
}

void LogTab::copyFailed (int copyNumber)
{
    // Stopping a copy cannot call back a failure already posted. If copy 4 failed and copy 5 began
    // before the message was handled, 4 no longer matches and nothing is shown.
    if (copyNumber != latestCopyNumber)
        return;

    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Couldn't copy the table",
                                            "The table is too large to copy without the clipboard tool xclip, "
                                            "which could not be run. Use Export to write it to a CSV file instead.",
                                            "OK");
}

bool LogTab::exportToFile()
{
    // Asked for once and kept: a second call after the minute has turned would open another file
    // than the one written.
    const auto file = getExportFile();

    // An earlier export of the same minute may lie there: open only what this write produced.
    if (! writeWholeFile (file, getCsvText()))
        return false;

    open (file);
    return true;
}

void LogTab::openResultsFile()
{
    open (resultsLogger->getLogFile());
}

void LogTab::openLogFolder()
{
    open (resultsLogger->getLogFile().getParentDirectory());
}

void LogTab::openApplicationLog()
{
    if (applicationLogger != nullptr)
        open (applicationLogger->getLogFile());
}

void LogTab::clearResultsFile()
{
    if (confirm ("Do you really want to clear the measurement results file?",
                 "This will remove your entire history of measurements from the log. This does not affect the table above."))
        resultsLogger->getLogFile().replaceWithText ({});
}

void LogTab::clearTable()
{
    if (confirm ("Do you really want to clear the log table?",
                 "This will remove your entire history of measurements from the log table. This does not affect the results file."))
    {
        logTableData.clear();
        // The list box keeps its own count of rows, so it has to be told that the store is now
        // empty.
        table->tableListBox.updateContent();
    }
}

void LogTab::clearApplicationLog()
{
    // Checked before asking, so that no question appears when there is no log to clear.
    if (applicationLogger == nullptr)
        return;

    if (confirm ("Do you really want to clear the application debug log file?",
                 "This will remove your entire history of debug information"))
        applicationLogger->getLogFile().replaceWithText ({});
}

void LogTab::open (const juce::File& fileOrFolder)
{
    // One opener serves every button, since each call to it also collects the processes of earlier
    // calls that have finished.
    opener.open (fileOrFolder);
}
