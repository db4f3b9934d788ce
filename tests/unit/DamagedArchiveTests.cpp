#include "measurement/LogTableData.h"
#include "measurement/ResultsArchive.h"
#include "ResultsTestSupport.h"

#include <gtest/gtest.h>

#include <regex>

using namespace results_test;

namespace
{
const char* const archiveName = "Log table data archive.xml";

/** The bytes of a sound archive with a header layout and a few rows. */
juce::MemoryBlock goodArchiveBytes (const TemporaryFolder& folder)
{
    const auto file = folder.getChildFile ("good.xml");
    {
        LogTableData store (file);
        store.tableHeaderState = "<TABLELAYOUT sortedCol=\"1\"/>";
        for (int seed : { 1, 2, 3, 4 })
            store.rows.push_back (makeResult (seed));
        store.save();
    }

    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    file.deleteFile();
    return bytes;
}

juce::MemoryBlock fromText (const juce::String& text)
{
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::String asText (const juce::MemoryBlock& bytes)
{
    return juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), static_cast<int> (bytes.getSize()));
}

/** The text with the first occurrence of what replaced. */
juce::MemoryBlock replaced (const juce::MemoryBlock& bytes, const char* what, const char* with)
{
    return fromText (asText (bytes).replaceFirstOccurrenceOf (what, with));
}

struct DamageCase
{
    const char* label;
    std::function<juce::MemoryBlock (const juce::MemoryBlock& good)> damage;
};

void PrintTo (const DamageCase& damageCase, std::ostream* os)
{
    *os << damageCase.label;
}

const DamageCase damageCases[] = {
    { "CutInHalf", [] (const juce::MemoryBlock& good)
        { return juce::MemoryBlock (good.getData(), good.getSize() / 2); } },
    { "CutAfterARow", [] (const juce::MemoryBlock& good)
        { const auto text = asText (good); return fromText (text.substring (0, text.indexOf ("/>") + 2)); } },
    { "CutBeforeTheLastByte", [] (const juce::MemoryBlock& good)
        { return fromText (asText (good).upToLastOccurrenceOf ("</ROWS>", false, false)); } },
    { "StrayLessThanBetweenRows", [] (const juce::MemoryBlock& good)
        { return replaced (good, "<ROW ", "< <ROW "); } },
    { "StrayAmpersandInANote", [] (const juce::MemoryBlock& good)
        { return replaced (good, "notes=\"note 2\"", "notes=\"note & 2; more\""); } },
    { "StrayAmpersandWithNoSemicolon", [] (const juce::MemoryBlock& good)
        { return replaced (good, "notes=\"note 4\"", "notes=\"note & 4\""); } },
    { "StrayAmpersandBetweenRows", [] (const juce::MemoryBlock& good)
        { return replaced (good, "<ROW ", "& <ROW "); } },
    { "NulByteInARow", [] (const juce::MemoryBlock& good)
        { auto bytes = good; static_cast<char*> (bytes.getData())[bytes.getSize() / 2] = 0; return bytes; } },
    { "AllNulBytes", [] (const juce::MemoryBlock& good)
        { juce::MemoryBlock bytes (good.getSize(), true); return bytes; } },
    { "NotXmlAtAll", [] (const juce::MemoryBlock&) { return fromText ("results, but not as XML"); } },
    { "DeclarationOnly", [] (const juce::MemoryBlock&) { return fromText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"); } },
    { "OneByte", [] (const juce::MemoryBlock&) { return fromText ("<"); } },
    // Damage the framework's parser reads without an error, handing over fewer rows.
    { "RowsTagLosesALetter", [] (const juce::MemoryBlock& good)
        { return replaced (good, "<ROWS>", "<ROW>"); } },
    { "SecondRowStartTurnedIntoAClosingTag", [] (const juce::MemoryBlock& good)
        { const auto text = asText (good); const auto second = text.indexOf (text.indexOf ("<ROW ") + 1, "<ROW ");
          return fromText (text.replaceSection (second, 5, "</OW ")); } },
    { "ByteFFInTheFirstLines", [] (const juce::MemoryBlock& good)
        { auto bytes = good; static_cast<unsigned char*> (bytes.getData())[asText (good).indexOf ("<ROWS>")] = 0xff; return bytes; } },
    { "NulInTheFirstLines", [] (const juce::MemoryBlock& good)
        { auto bytes = good; static_cast<char*> (bytes.getData())[asText (good).indexOf ("<ROWS>") - 1] = 0; return bytes; } },
    { "SecondDocumentAppended", [] (const juce::MemoryBlock& good)
        { auto bytes = good; bytes.append (good.getData(), good.getSize()); return bytes; } },
    { "ClosingTagOfAnotherName", [] (const juce::MemoryBlock& good)
        { return replaced (good, "</ROWS>", "</ROWZ>"); } },
    { "NestedTooDeeplyForTheParser", [] (const juce::MemoryBlock&)
        { return fromText (juce::String::repeatedString ("<a>", 30000) + juce::String::repeatedString ("</a>", 30000)); } },
};

class DamagedArchive : public ::testing::TestWithParam<DamageCase> {};

juce::Array<juce::File> filesIn (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, false, "*");
}

TEST_P (DamagedArchive, IsMovedAsideBeforeAnythingIsWritten)
{
    TemporaryFolder folder;
    const auto damaged = GetParam().damage (goodArchiveBytes (folder));
    const auto archive = folder.getChildFile (archiveName);
    ASSERT_TRUE (archive.replaceWithData (damaged.getData(), damaged.getSize()));

    CapturingLogger log;
    LogTableData store (archive);

    EXPECT_EQ (store.getNumRows(), 0);
    EXPECT_EQ (store.tableHeaderState, juce::String());
    EXPECT_TRUE (log.messages.joinIntoString ("\n").contains ("Moved aside an unreadable results archive"))
        << log.messages.joinIntoString ("\n");

    // The next save writes a new archive and leaves the moved file as it was.
    store.addResult (makeResult (9));
    EXPECT_EQ (LogTableData (archive).getNumRows(), 1);

    juce::Array<juce::File> movedAside;
    for (const auto& file : filesIn (folder.folder))
        if (file != archive)
            movedAside.add (file);

    ASSERT_EQ (movedAside.size(), 1);
    const std::regex pattern (R"(Log table data archive \(unreadable \d{4}-\d\d-\d\d \d\d-\d\d-\d\d\)\.xml)");
    EXPECT_TRUE (std::regex_match (movedAside[0].getFileName().toStdString(), pattern)) << movedAside[0].getFileName();

    juce::MemoryBlock kept;
    movedAside[0].loadFileAsData (kept);
    EXPECT_EQ (kept, damaged);
}

INSTANTIATE_TEST_SUITE_P (Damages, DamagedArchive, ::testing::ValuesIn (damageCases),
                          [] (const ::testing::TestParamInfo<DamageCase>& caseInfo) { return std::string (caseInfo.param.label); });

TEST (DamagedArchive, AnEmptyFileIsTheNormalFirstState)
{
    TemporaryFolder folder;
    const auto archive = folder.getChildFile (archiveName);
    ASSERT_TRUE (archive.create());

    CapturingLogger log;
    LogTableData store (archive);
    EXPECT_EQ (store.getNumRows(), 0);
    EXPECT_TRUE (log.messages.isEmpty()) << log.messages.joinIntoString ("\n");
    EXPECT_EQ (filesIn (folder.folder).size(), 1);

    store.addResult (makeResult (1));
    EXPECT_EQ (LogTableData (archive).getNumRows(), 1);
}

TEST (DamagedArchive, ASoundArchiveIsNotMoved)
{
    TemporaryFolder folder;
    const auto good = goodArchiveBytes (folder);
    const auto archive = folder.getChildFile (archiveName);
    archive.replaceWithData (good.getData(), good.getSize());

    CapturingLogger log;
    LogTableData store (archive);
    EXPECT_EQ (store.getNumRows(), 4);
    EXPECT_TRUE (log.messages.isEmpty());
    EXPECT_EQ (filesIn (folder.folder).size(), 1);
}

TEST (DamagedArchive, MovesInTheSameSecondGetDistinctNames)
{
    TemporaryFolder folder;
    const auto archive = folder.getChildFile (archiveName);
    const juce::Time now (2025, 2, 14, 9, 26, 53, 0, true);

    juce::StringArray names;
    for (auto content : { "first", "second", "third" })
    {
        archive.replaceWithText (content);
        const auto moved = ResultsArchive::moveAside (archive, now);
        ASSERT_TRUE (moved.existsAsFile());
        EXPECT_EQ (moved.loadFileAsString(), content);
        names.add (moved.getFileName());
    }

    EXPECT_EQ (names[0], "Log table data archive (unreadable 2025-03-14 09-26-53).xml");
    EXPECT_EQ (names[1], "Log table data archive (unreadable 2025-03-14 09-26-53) 2.xml");
    EXPECT_EQ (names[2], "Log table data archive (unreadable 2025-03-14 09-26-53) 3.xml");
}

TEST (DamagedArchive, IsNeverOverwrittenWhenItCannotBeMoved)
{
    // A name so long that the moved-aside name would exceed the file system's 255-byte limit (the
    // rename fails even for a privileged user) while the temporary file of a save still fits.
    TemporaryFolder folder;
    const auto archive = folder.getChildFile (juce::String::repeatedString ("x", 230) + ".xml");
    const juce::String damaged ("<Log_Table_Data_Archive><ROWS><ROW notes=\"cut short");
    ASSERT_TRUE (archive.replaceWithText (damaged));

    CapturingLogger log;
    LogTableData store (archive);
    EXPECT_EQ (store.getNumRows(), 0);
    EXPECT_TRUE (log.messages.joinIntoString ("\n").contains ("Could not move aside")) << log.messages.joinIntoString ("\n");

    store.addResult (makeResult (1));
    store.clear();
    EXPECT_EQ (archive.loadFileAsString(), damaged);
    EXPECT_EQ (store.getNumRows(), 0);
}
} // namespace
