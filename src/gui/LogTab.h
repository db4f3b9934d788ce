#pragma once

#include "gui/DefaultApplicationOpener.h"
#include "gui/TableComponent.h"
#include "measurement/LogTableData.h"
#include "measurement/VemloResult.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** The Log tab: the results table over the window's results store, the results log file (one CSV
    line per result), and the buttons that open and empty the results log and the application
    log, open their folder, and reset, empty, copy and export the table. */
class LogTab final : public juce::Component
{
public:
    /** applicationLogger is the application log, not owned; only its file is used (may be null). */
    explicit LogTab (juce::FileLogger* applicationLogger);
    ~LogTab() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Adds every result of a finished test to the store (one archive write for them all), the
        table and the results log; returns the outcome of the archive write. */
    juce::Result addResults (const std::vector<VemloResult>& results);

    //==============================================================================
    /** The CSV text of the whole table: all 40 columns, rows in the store's order. */
    juce::String getCsvText() const;

    /** The file an export made now writes. */
    juce::File getExportFile() const;

    /** Copies the CSV text to the clipboard: one too large for the framework's clipboard is
        handed to a clipboard tool in the background, and when that fails a notice points to
        Export. A copy replaces one still being handed over. */
    void copyToClipboard();

    /** True while a copy is being handed to the clipboard tool. */
    bool isCopyPending() const;

    /** Writes the CSV file and opens it; nothing is opened when the write fails. Returns
        whether the file was written. */
    bool exportToFile();

    void openResultsFile();
    void openLogFolder();
    void openApplicationLog();
    void clearResultsFile();
    void clearTable();
    void clearApplicationLog();

    /** Asks an OK / Cancel question; true for OK. The real one is a synchronous box; tests
        replace it to answer for the user. */
    std::function<bool (const juce::String& title, const juce::String& message)> confirm;

    //==============================================================================
    LogTableData& getLogTableData() noexcept                    { return logTableData; }
    TableComponent& getTable() noexcept                         { return *table; }
    juce::FileLogger* getResultsLogger() noexcept               { return resultsLogger.get(); }
    juce::TextButton& getCopyButton() noexcept                  { return *copyButton; }
    juce::TextButton& getExportButton() noexcept                { return *exportButton; }
    juce::TextButton& getOpenResultsFileButton() noexcept       { return *openResultsFileButton; }
    juce::TextButton& getOpenFolderButton() noexcept            { return *openFolderButton; }
    juce::TextButton& getClearResultsFileButton() noexcept      { return *clearResultsFileButton; }
    juce::TextButton& getClearTableButton() noexcept            { return *clearTableButton; }
    juce::TextButton& getOpenApplicationLogButton() noexcept    { return *openApplicationLogButton; }
    juce::TextButton& getClearApplicationLogButton() noexcept   { return *clearApplicationLogButton; }
    juce::TextButton& getDefaultsButton() noexcept              { return *defaultsButton; }

private:
    class BackgroundCopy;

    void open (const juce::File& fileOrFolder);
    void copyFailed (int copyNumber);

    LogTableData logTableData;
    juce::FileLogger* applicationLogger;
    std::unique_ptr<juce::FileLogger> resultsLogger;
    std::unique_ptr<TableComponent> table;

    std::unique_ptr<juce::GroupComponent> logTableGroup, logFolderGroup, applicationLogGroup, resultsFileGroup;

    std::unique_ptr<juce::TextButton> copyButton, exportButton, openResultsFileButton, openFolderButton,
        clearResultsFileButton, clearTableButton, openApplicationLogButton, clearApplicationLogButton,
        defaultsButton;

    DefaultApplicationOpener opener;

    // The copy being handed to the clipboard tool, and the number of the latest copy (a failure
    // of an earlier one, reported late, is not told).
    std::unique_ptr<BackgroundCopy> pendingCopy;
    int latestCopyNumber = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LogTab)
};
