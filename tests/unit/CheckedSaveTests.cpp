// The archive, the settings and the output file replace their old file only with a complete new one,
// and write through a symbolic link instead of replacing it.
#include "ResultsTestSupport.h"
#include "app/OutputFileWriter.h"
#include "measurement/CheckedFileReplacer.h"
#include "measurement/LogTableData.h"
#include "measurement/SettingsFileSaver.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
/** One of the files that the program replaces as a whole. */
struct SavedFile
{
    const char* name;
    const char* fileName;
    /** Writes content holding the marker; empty on success, else what the program reported. */
    std::function<juce::String (const juce::File&, const juce::String& marker)> save;
};

juce::String saveArchive (const juce::File& file, const juce::String& marker)
{
    results_test::CapturingLogger log;
    LogTableData store (file);
    store.tableHeaderState = marker;
    store.save();
    return log.messages.joinIntoString ("\n");
}

juce::String saveSettings (const juce::File& file, const juce::String& marker)
{
    // As the application opens them: the framework itself never writes the file.
    juce::PropertiesFile::Options options;
    options.applicationName = "Vemlo Utility";
    options.filenameSuffix = ".settings";
    options.doNotSave = true;
    options.storageFormat = juce::PropertiesFile::storeAsXML;

    juce::PropertiesFile settings (file, options);
    settings.setValue ("Marker", marker);
    return SettingsFileSaver::save (settings).getErrorMessage();
}

juce::String saveOutputFile (const juce::File& file, const juce::String& marker)
{
    return OutputFileWriter::write (file.getFullPathName(), marker, true) ? juce::String() : juce::String ("failed");
}

const SavedFile savedFiles[] = {
    { "Archive", "Log table data archive.xml", saveArchive },
    { "Settings", "Vemlo Utility.settings", saveSettings },
    { "OutputFile", "out.json", saveOutputFile },
};

// The output file's links have tests of their own.
const SavedFile linkedFiles[] = { savedFiles[0], savedFiles[1] };

juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());

    names.sort (false);
    return names;
}

struct CheckedSave : ::testing::TestWithParam<SavedFile>
{
};

TEST_P (CheckedSave, AShortWriteLeavesThePreviousFileAsItWas)
{
    results_test::TemporaryFolder folder;
    const auto file = folder.getChildFile (GetParam().fileName);
    ASSERT_EQ (GetParam().save (file, "earlier"), juce::String());

    juce::MemoryBlock before;
    ASSERT_TRUE (file.loadFileAsData (before));
    ASSERT_LT (before.getSize(), 1000u);

    juce::String failure;
    {
        results_test::ScopedFileSizeLimit limit (1000);
        failure = GetParam().save (file, juce::String::repeatedString ("0123456789", 500));
    }

    EXPECT_NE (failure, juce::String());
    juce::MemoryBlock after;
    ASSERT_TRUE (file.loadFileAsData (after));
    EXPECT_EQ (after, before);
    EXPECT_EQ (namesIn (folder.folder), juce::StringArray (GetParam().fileName));   // no temporary left

    // The next save, with room again, goes through.
    EXPECT_EQ (GetParam().save (file, "later"), juce::String());
    EXPECT_TRUE (file.loadFileAsString().contains ("later"));
}

INSTANTIATE_TEST_SUITE_P (Targets, CheckedSave, ::testing::ValuesIn (savedFiles),
                          [] (const auto& test) { return std::string (test.param.name); });

TEST (CheckedSave, AFailedArchiveSaveIsLoggedWithItsReason)
{
    results_test::TemporaryFolder folder;
    const auto file = folder.getChildFile ("Log table data archive.xml");
    ASSERT_EQ (saveArchive (file, "earlier"), juce::String());

    results_test::ScopedFileSizeLimit limit (1000);
    const auto logged = saveArchive (file, juce::String::repeatedString ("0123456789", 500));
    EXPECT_TRUE (logged.startsWith ("Could not write the results archive " + file.getFullPathName() + ": ")) << logged;
    EXPECT_TRUE (logged.endsWith ("File too large")) << logged;
}

/** A synced folder and the program's own folder, where a link into the synced one stands. */
struct LinkedFolders
{
    LinkedFolders()
    {
        EXPECT_TRUE (synced.createDirectory());
        EXPECT_TRUE (config.createDirectory());
    }

    results_test::TemporaryFolder folder;
    const juce::File synced = folder.getChildFile ("synced");
    const juce::File config = folder.getChildFile ("config");
};

struct SavedThroughALink : CheckedSave
{
};

/** A link into a synced folder stays a link, and the file it names gets the new content. */
TEST_P (SavedThroughALink, TheLinkStaysAndItsTargetIsReplaced)
{
    const LinkedFolders folders;
    const auto& synced = folders.synced;
    const auto& config = folders.config;

    const auto real = synced.getChildFile (GetParam().fileName);
    ASSERT_EQ (GetParam().save (real, "earlier"), juce::String());

    // A chain: the file's name links to a relative link beside the real file.
    const auto nearLink = synced.getChildFile ("link");
    ASSERT_EQ (::symlink (GetParam().fileName, nearLink.getFullPathName().toRawUTF8()), 0);
    const auto link = config.getChildFile (GetParam().fileName);
    ASSERT_EQ (::symlink (nearLink.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

    EXPECT_EQ (GetParam().save (link, "through the link"), juce::String());

    struct stat info;
    ASSERT_EQ (::lstat (link.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISLNK (info.st_mode));
    ASSERT_EQ (::lstat (nearLink.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISLNK (info.st_mode));
    EXPECT_TRUE (real.loadFileAsString().contains ("through the link"));
    EXPECT_EQ (namesIn (config), juce::StringArray (GetParam().fileName));
    juce::StringArray expected (GetParam().fileName, "link");
    expected.sort (false);
    EXPECT_EQ (namesIn (synced), expected);
}

INSTANTIATE_TEST_SUITE_P (Targets, SavedThroughALink, ::testing::ValuesIn (linkedFiles),
                          [] (const auto& test) { return std::string (test.param.name); });

/** An unreadable archive behind a link is kept aside where it lies; the link stays and the next
    save writes the new archive through it. Leftovers of saves are looked for there too. */
TEST (LinkedArchive, AnUnreadableOneIsKeptAsideBesideTheFileTheLinkNames)
{
    const LinkedFolders folders;
    const auto& synced = folders.synced;
    const auto& config = folders.config;

    const auto real = synced.getChildFile ("Log table data archive.xml");
    const juce::String damaged ("<Log_Table_Data_Archive><ROWS><ROW notes=\"cut sho");
    ASSERT_TRUE (real.replaceWithText (damaged));
    ASSERT_TRUE (synced.getChildFile ("Log table data archive_temp1a2b.xml").replaceWithText ("left by a killed save"));
    const auto link = config.getChildFile ("Log table data archive.xml");
    ASSERT_EQ (::symlink (real.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

    {
        results_test::CapturingLogger log;
        LogTableData store (link);
        ASSERT_TRUE (store.addResult (results_test::makeResult (1)).wasOk());
    }

    struct stat info;
    ASSERT_EQ (::lstat (link.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISLNK (info.st_mode));
    EXPECT_EQ (namesIn (config), juce::StringArray ("Log table data archive.xml"));
    EXPECT_EQ (LogTableData (link).getNumRows(), 1);

    const auto names = namesIn (synced);
    ASSERT_EQ (names.size(), 2) << names.joinIntoString (", ");
    const auto aside = synced.getChildFile (names[0] == real.getFileName() ? names[1] : names[0]);
    EXPECT_TRUE (aside.getFileName().startsWith ("Log table data archive (unreadable ")) << aside.getFileName();
    EXPECT_TRUE (aside.loadFileAsString() == damaged);
}

/** Following a link must not turn what it names into a plain file when that is no file at all. */
TEST (CheckedSave, ALinkToSomethingOtherThanAFileIsLeftAlone)
{
    results_test::TemporaryFolder folder;
    const auto fifo = folder.getChildFile ("a fifo");
    const auto link = folder.getChildFile ("Log table data archive.xml");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ (::symlink ("a fifo", link.getFullPathName().toRawUTF8()), 0);

    EXPECT_TRUE (CheckedFileReplacer::replace (link, "data", 4).failed());

    struct stat info;
    ASSERT_EQ (::lstat (fifo.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode));
    ASSERT_EQ (::lstat (link.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISLNK (info.st_mode));
    EXPECT_EQ (namesIn (folder.folder), juce::StringArray ("Log table data archive.xml", "a fifo"));
}

//==============================================================================
juce::String readSetting (const juce::File& file, const char* key)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Vemlo Utility";
    options.doNotSave = true;
    return juce::PropertiesFile (file, options).getValue (key);
}

/** The framework's own save delay and save at the end, kept though the framework writes nothing. */
TEST (SettingsFileSaver, WritesADelayedChangeAfterTheDelayAndAPendingOneAtTheEnd)
{
    results_test::TemporaryFolder folder;
    const auto file = folder.getChildFile ("Vemlo Utility.settings");

    juce::PropertiesFile::Options options;
    options.applicationName = "Vemlo Utility";
    options.doNotSave = true;
    options.millisecondsBeforeSaving = 3000;
    juce::PropertiesFile settings (file, options);

    {
        SettingsFileSaver saver (settings, 100);
        settings.setValue ("First", "1");
        EXPECT_FALSE (file.exists());

        for (int i = 0; i < 200 && ! file.exists(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

        EXPECT_EQ (readSetting (file, "First"), "1");
        EXPECT_FALSE (settings.needsToBeSaved());

        settings.setValue ("Second", "2");
    }

    EXPECT_EQ (readSetting (file, "Second"), "2");
    EXPECT_FALSE (settings.needsToBeSaved());
}
} // namespace
