/*
 * Checks that building a store on an archive path clears away the temporary files of interrupted
 * saves beside it and leaves similar entries alone. The test fills a folder with one real archive,
 * leftovers, near-miss names, a directory and a symbolic link, builds a second store there, then
 * looks at what remains. The planting has to come between the two stores, because the constructor
 * does the removing.
 */
#include "measurement/LogTableData.h"
#include "ResultsTestSupport.h"

#include <gtest/gtest.h>

using namespace results_test;

namespace
{
TEST (ArchiveLeftovers, TemporaryFilesOfUnfinishedSavesGoWhenTheArchiveIsLoaded)
{
    TemporaryFolder folder;
    const auto archive = folder.getChildFile ("Log table data archive.xml");
    // The row count checked after the reload depends on this result having reached the file.
    LogTableData (archive).addResult (makeResult (1));

    // What a save killed before its rename leaves: juce::TemporaryFile's names for the archive.
    const juce::StringArray leftovers { "Log table data archive_temp1a2b3c4d.xml",
                                        "Log table data archive_tempf.xml",
                                        "Log table data archive_temp9b2_2.xml",
                                        "Log table data archive_tempc0ffee2.xml" };

    // Everything else stays, however close its name.
    const juce::StringArray others { "Log table data archive_temp.xml",
                                     "Log table data archive_tempXYZ.xml",
                                     "Log table data archive_temp1A2B.xml",
                                     "Log table data archive_temp1a2b.xml.bak",
                                     "Log table data archive_temp1a2b_.xml",
                                     "Log table data archive_temp1a2b.txt",
                                     "Log table data archive 2_temp1a2b.xml",
                                     "Other_temp1a2b.xml",
                                     "Log table data archive (unreadable 2025-03-14 09-26-53).xml",
                                     "Vemlo Utility.settings_temp1a2b.xml" };

    // Asserted because a leftover that was never created would later count as removed. The text
    // breaks off inside a ROW tag, as a half-written archive would.
    for (const auto& name : leftovers)
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("<Log_Table_Data_Archive><ROWS><ROW"));

    for (const auto& name : others)
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("kept"));

    // A folder and a link of a leftover's name are not files a save wrote.
    const auto folderOfThatName = folder.getChildFile ("Log table data archive_temp5e.xml");
    ASSERT_TRUE (folderOfThatName.createDirectory());
    const auto linkTarget = folder.getChildFile ("target.xml");
    ASSERT_TRUE (linkTarget.replaceWithText ("kept"));
    const auto link = folder.getChildFile ("Log table data archive_temp6f.xml");
    ASSERT_TRUE (linkTarget.createSymbolicLink (link, false));

    // Created before the store, since the messages counted at the end come from its constructor.
    CapturingLogger log;
    LogTableData store (archive);
    EXPECT_EQ (store.getNumRows(), 1);

    for (const auto& name : leftovers)
        EXPECT_FALSE (folder.getChildFile (name).exists()) << name;

    for (const auto& name : others)
        EXPECT_EQ (folder.getChildFile (name).loadFileAsString(), "kept") << name;

    EXPECT_TRUE (folderOfThatName.isDirectory());
    EXPECT_TRUE (link.isSymbolicLink());
    // Checked apart from the link, as a delete that followed the link would hit this file instead.
    EXPECT_EQ (linkTarget.loadFileAsString(), "kept");
    // One message per removed leftover, four here, so the entries left alone must pass without a
    // message.
    EXPECT_EQ (log.messages.size(), leftovers.size()) << log.messages.joinIntoString ("\n");
}
} // namespace
