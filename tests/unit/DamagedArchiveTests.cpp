/*
 * Feeds damaged, partly readable and sound XML archives to LogTableData, ResultsArchive and
 * XmlFileCheck and checks that no stored result is lost without a copy being kept. Most tests
 * write a file into a temporary folder, open a store on it, add a result and then look at the
 * files and the log. An unreadable archive is moved aside while the store is being constructed,
 * whereas one read in part stays in place until the first save. Other tests work in memory,
 * changing single bytes or comparing the strict reading with the tree of the framework's parser.
 * The table-driven tests take their input from damageCases and partCases.
 */
#include "measurement/LogTableData.h"
#include "measurement/ResultXml.h"
#include "measurement/ResultsArchive.h"
#include "measurement/XmlFileCheck.h"
#include "ResultsTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>

using namespace results_test;

namespace
{
// The pattern and the names expected for moved files below are built from this name, so they have
// to change together.
const char* const archiveName = "Log table data archive.xml";

/** The bytes of a sound archive with a header layout and a few rows. */
juce::MemoryBlock goodArchiveBytes (const TemporaryFolder& folder)
{
    // Written under another name and deleted after loading, because the tests count the files left
    // in the folder.
    const auto file = folder.getChildFile ("good.xml");
    {
        LogTableData store (file);
        store.tableHeaderState = "<TABLELAYOUT sortedCol=\"1\"/>";
        // The damage cases look for the texts "note 2" and "note 4", so the rows made from seeds 2
        // and 4 have to stay.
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
    // The byte count leaves out the terminating null, so the block holds the text alone.
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::String asText (const juce::MemoryBlock& bytes)
{
    // The size is passed along because a MemoryBlock has no terminating null of its own.
    return juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), static_cast<int> (bytes.getSize()));
}

/** The text with the first occurrence of what replaced. */
juce::MemoryBlock replaced (const juce::MemoryBlock& bytes, const char* what, const char* with)
{
    // If the searched text is not there the bytes come back unchanged. A damage case would then
    // store a sound archive, and its test would fail on finding rows where it expects none.
    return fromText (asText (bytes).replaceFirstOccurrenceOf (what, with));
}

struct DamageCase
{
    // Also becomes the last part of the test's name, so labels have to be unique and made of
    // letters, digits and underscores, as GoogleTest demands.
    const char* label;
    // Gets the sound bytes and returns the damaged ones. Cases that need no sound archive ignore
    // the argument.
    std::function<juce::MemoryBlock (const juce::MemoryBlock& good)> damage;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter. Without
// it a failure would show the raw bytes of the struct.
void PrintTo (const DamageCase& damageCase, std::ostream* os)
{
    *os << damageCase.label;
}

// Some entries differ in one detail. "note & 2; more" has a semicolon after the ampersand and so
// resembles an entity reference, while "note & 4" has none. The deeply nested text closes all of
// its 100000 elements, so its depth is what makes it unreadable here, not a missing tag.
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
          // Five characters replace five, so "<ROW " becomes "</OW " and everything after it keeps
          // its offset. The search for the second row starts one character past the first match,
          // or it would find the first row again.
          return fromText (text.replaceSection (second, 5, "</OW ")); } },
    { "ByteFFInTheFirstLines", [] (const juce::MemoryBlock& good)
        { auto bytes = good; static_cast<unsigned char*> (bytes.getData())[asText (good).indexOf ("<ROWS>")] = 0xff; return bytes; } },
    { "NulInTheFirstLines", [] (const juce::MemoryBlock& good)
        { auto bytes = good; static_cast<char*> (bytes.getData())[asText (good).indexOf ("<Log_Table") + 2] = 0; return bytes; } },
    { "SecondDocumentAppended", [] (const juce::MemoryBlock& good)
        { auto bytes = good; bytes.append (good.getData(), good.getSize()); return bytes; } },
    { "ClosingTagOfAnotherName", [] (const juce::MemoryBlock& good)
        { return replaced (good, "</ROWS>", "</ROWZ>"); } },
    { "AnInstructionBeforeTextThatTheParserLoopsOn", [] (const juce::MemoryBlock& good)
        { return replaced (good, "<ROWS>", "<ROWS><?x?>text"); } },
    { "NestedTooDeeplyForTheParser", [] (const juce::MemoryBlock&)
        { return fromText (juce::String::repeatedString ("<a>", 100000) + juce::String::repeatedString ("</a>", 100000)); } },
};

// Only the TEST_P below uses this fixture. The plain tests that share its name derive from
// GoogleTest's own base class and get no parameter.
class DamagedArchive : public ::testing::TestWithParam<DamageCase> {};

// Looks at the folder itself and not below it, and counts temporary files too, so a leftover from
// a save would make the counts fail.
juce::Array<juce::File> filesIn (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, false, "*");
}

// Runs once for each damage case and follows the file through loading, moving and the next save.
TEST_P (DamagedArchive, IsMovedAsideBeforeAnythingIsWritten)
{
    TemporaryFolder folder;
    const auto damaged = GetParam().damage (goodArchiveBytes (folder));
    const auto archive = folder.getChildFile (archiveName);
    ASSERT_TRUE (archive.replaceWithData (damaged.getData(), damaged.getSize()));

    // Has to exist before the store, because the store reads the archive, and logs the move, in
    // its constructor.
    CapturingLogger log;
    LogTableData store (archive);

    // Damage of this kind gives no partial result: rows before the damaged place are not taken
    // over either, and the header layout stays empty.
    EXPECT_EQ (store.getNumRows(), 0);
    EXPECT_EQ (store.tableHeaderState, juce::String());
    EXPECT_TRUE (log.messages.joinIntoString ("\n").contains ("Moved aside an unreadable results archive"))
        << log.messages.joinIntoString ("\n");

    // The next save writes a new archive and leaves the moved file as it was.
    store.addResult (makeResult (9));
    // A second store reads the file from disk, so this shows that addResult has saved without a
    // separate call to save.
    EXPECT_EQ (LogTableData (archive).getNumRows(), 1);

    juce::Array<juce::File> movedAside;
    for (const auto& file : filesIn (folder.folder))
        if (file != archive)
            movedAside.add (file);

    ASSERT_EQ (movedAside.size(), 1);
    // The time of the move is not known in advance, so only its form is checked. A number after
    // the bracket would not match, since a single move in a fresh folder needs none.
    const std::regex pattern (R"(Log table data archive \(unreadable \d{4}-\d\d-\d\d \d\d-\d\d-\d\d\)\.xml)");
    EXPECT_TRUE (std::regex_match (movedAside[0].getFileName().toStdString(), pattern)) << movedAside[0].getFileName();

    juce::MemoryBlock kept;
    movedAside[0].loadFileAsData (kept);
    // Compared as bytes and not as text, because some cases contain nulls or bytes that are not
    // valid UTF-8.
    EXPECT_EQ (kept, damaged);
}

INSTANTIATE_TEST_SUITE_P (Damages, DamagedArchive, ::testing::ValuesIn (damageCases),
                          [] (const ::testing::TestParamInfo<DamageCase>& caseInfo) { return std::string (caseInfo.param.label); });

TEST (DamagedArchive, AnEmptyFileIsTheNormalFirstState)
{
    TemporaryFolder folder;
    const auto archive = folder.getChildFile (archiveName);
    // Creates a file of zero bytes, which has to be told apart from the one-byte and
    // declaration-only cases that count as damage.
    ASSERT_TRUE (archive.create());

    CapturingLogger log;
    LogTableData store (archive);
    EXPECT_EQ (store.getNumRows(), 0);
    // An empty archive must neither be reported nor moved, or a fresh start would leave a
    // pointless file behind.
    EXPECT_TRUE (log.messages.isEmpty()) << log.messages.joinIntoString ("\n");
    EXPECT_EQ (filesIn (folder.folder).size(), 1);

    store.addResult (makeResult (1));
    EXPECT_EQ (LogTableData (archive).getNumRows(), 1);
}

// The counterpart to the damage cases: it fails if the check grows so strict that it refuses what
// the store itself has saved.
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
    // juce::Time counts months from zero, so 2 is March, as in the expected names. The last
    // argument makes it local time, which is also what the names show.
    const juce::Time now (2025, 2, 14, 9, 26, 53, 0, true);

    juce::StringArray names;
    for (auto content : { "first", "second", "third" })
    {
        // Each move takes the archive away, so it is written anew with another content. Reading
        // that content back from the moved file shows which archive went where.
        archive.replaceWithText (content);
        const auto moved = ResultsArchive::moveAside (archive, now);
        ASSERT_TRUE (moved.existsAsFile());
        EXPECT_EQ (moved.loadFileAsString(), content);
        names.add (moved.getFileName());
    }

    // The first name carries no number and the second gets 2, so a move within the same second
    // replaces no earlier file.
    EXPECT_EQ (names[0], "Log table data archive (unreadable 2025-03-14 09-26-53).xml");
    EXPECT_EQ (names[1], "Log table data archive (unreadable 2025-03-14 09-26-53) 2.xml");
    EXPECT_EQ (names[2], "Log table data archive (unreadable 2025-03-14 09-26-53) 3.xml");
}

TEST (DamagedArchive, IsNeverOverwrittenWhenItCannotBeMoved)
{
    // A name so long that the moved-aside name would exceed the file system's 255-byte limit (the
    // rename fails even for a privileged user) while the temporary file of a save still fits.
    TemporaryFolder folder;
    // The name has 234 bytes. The added text, such as " (unreadable 2025-03-14 09-26-53)", has 33
    // more, which makes 267 and exceeds the limit of 255.
    const auto archive = folder.getChildFile (juce::String::repeatedString ("x", 230) + ".xml");
    const juce::String damaged ("<Log_Table_Data_Archive><ROWS><ROW notes=\"cut short");
    ASSERT_TRUE (archive.replaceWithText (damaged));

    CapturingLogger log;
    LogTableData store (archive);
    EXPECT_EQ (store.getNumRows(), 0);
    EXPECT_TRUE (log.messages.joinIntoString ("\n").contains ("Could not move aside")) << log.messages.joinIntoString ("\n");

    // Both calls change the store and would normally save. With the damaged file still in place
    // neither may write, or the only copy of the old results would be gone.
    store.addResult (makeResult (1));
    store.clear();
    EXPECT_EQ (archive.loadFileAsString(), damaged);
    EXPECT_EQ (store.getNumRows(), 0);
}
//==============================================================================
/** The archive as a save writes it, with every byte in memory. */
juce::String savedText (const juce::String& headerState, const std::vector<VemloResult>& rows)
{
    // Builds the text through ResultXml without a file, which keeps the test of every offset fast
    // enough to run thousands of readings.
    juce::MemoryOutputStream out;
    ResultXml::createXml (rows, ResultsArchive::rootTag, headerState).writeTo (out, juce::XmlElement::TextFormat());
    return out.toUTF8();
}

/** Where each row's text lies in an archive's text. */
std::vector<juce::Range<int>> rowSpans (const juce::String& text)
{
    std::vector<juce::Range<int>> spans;

    // The space in "<ROW " keeps the enclosing "<ROWS>" tag from matching. A span ends just after
    // the first "/>", so this relies on rows being written as self-closing elements.
    for (int start = text.indexOf ("<ROW "); start >= 0; start = text.indexOf (start + 1, "<ROW "))
        spans.push_back ({ start, text.indexOf (start, "/>") + 2 });

    return spans;
}

/** The row of that index in an archive's text, parsed. */
std::unique_ptr<juce::XmlElement> nthRow (const juce::String& text, int index)
{
    auto root = juce::parseXML (text);
    auto* rows = root != nullptr ? root->getChildByName ("ROWS") : nullptr;
    auto* row = rows != nullptr ? rows->getChildElement (index) : nullptr;
    // Returns a copy, because the row belongs to root, which is destroyed on return. Text that
    // does not parse, a missing ROWS element or an index past the end gives null.
    return row != nullptr ? std::make_unique<juce::XmlElement> (*row) : nullptr;
}

/** The name of the attribute whose quoted value holds the offset, or empty text. */
juce::String attributeAround (const juce::String& text, juce::Range<int> span, int offset)
{
    // The variable quote is the index of the equals sign, so the value starts two characters
    // later. In <ROW notes="ab"/> the sign is at 10 and the closing quote at 14, so offsets 12 and
    // 13 give "notes", while offsets in the name or on the quotes give empty text.
    for (int quote = text.indexOf (span.getStart(), "=\""); quote >= 0 && quote < span.getEnd();)
    {
        const auto close = text.indexOf (quote + 2, "\"");

        if (offset > quote + 1 && offset < close)
        {
            const auto nameStart = text.substring (0, quote).trimEnd().lastIndexOfAnyOf (" \t\r\n") + 1;
            return text.substring (nameStart, quote).trim();
        }

        // Continues after the closing quote, so an equals sign inside a value is not taken for the
        // start of another attribute.
        quote = text.indexOf (close + 1, "=\"");
    }

    return {};
}

// Works on bytes in memory through ResultsArchive::read. What was read is then written out with
// savedText, as the next save would do, and compared with the original text.
TEST (DamagedArchive, NoSingleByteChangeLosesARowAtTheNextSave)
{
    // Every offset of a small archive with a dozen byte values: the store either keeps the file
    // aside whole (then nothing is lost) or reads it, and then the next save holds every row
    // the change did not touch byte for byte, and as many rows as there were.
    const std::vector<VemloResult> original { makeResult (1), makeResult (2) };
    const juce::String headerState ("<TABLELAYOUT sortedCol=\"1\"/>");
    const auto text = savedText (headerState, original);
    const auto spans = rowSpans (text);
    ASSERT_EQ (spans.size(), original.size());

    // Mixes bytes with a meaning in XML, bytes that are not allowed or not valid UTF-8 on their
    // own, and plain characters that turn one value into another.
    const unsigned char values[] = { 0x00, 0xff, 0x80, '<', '>', '/', '"', '&', ' ', 'A', '0', 0x01 };
    int numKept = 0, numRead = 0;

    for (int offset = 0; offset < text.length(); ++offset)
    {
        for (auto value : values)
        {
            // Character indexes serve as byte offsets from here on, in the spans as well, which
            // holds only while the text made from these rows is pure ASCII.
            juce::MemoryBlock bytes (text.toRawUTF8(), (size_t) text.length());
            auto* data = static_cast<unsigned char*> (bytes.getData());

            // Writing the byte that is already there would be no change and would count as a
            // successful reading.
            if (data[offset] == value)
                continue;

            data[offset] = value;

            ResultsArchive::Contents contents;
            const auto outcome = ResultsArchive::read (bytes, contents);

            if (outcome != ResultsArchive::LoadOutcome::loaded)
            {
                // Either outcome means the file itself is kept, so nothing more has to hold for
                // this change. Any other outcome would be a loss.
                EXPECT_TRUE (outcome == ResultsArchive::LoadOutcome::unreadable || outcome == ResultsArchive::LoadOutcome::loadedInPart);
                ++numKept;
                continue;
            }

            ++numRead;
            const auto saved = savedText (contents.tableHeaderState, contents.rows);
            // Has to come before the rows are compared, since a dropped row would otherwise show
            // up as a less telling mismatch.
            ASSERT_EQ (contents.rows.size(), original.size()) << "byte " << (int) value << " at " << offset;

            for (size_t rowIndex = 0; rowIndex < spans.size(); ++rowIndex)
            {
                const auto& span = spans[rowIndex];

                // A change in the header or between rows lies in no span, so then all rows have to
                // come back byte for byte.
                if (! span.contains (offset))
                {
                    ASSERT_TRUE (saved.contains (text.substring (span.getStart(), span.getEnd())))
                        << "byte " << (int) value << " at " << offset;
                    continue;
                }

                // A changed integer, flag or text that reads whole is written back as changed:
                // nothing was read as a default. (Reals are narrowed to float and the time is
                // written in this machine's zone, so those change their spelling.)
                const auto attribute = attributeAround (text, span, offset);

                // An empty name means that the change hit no value but, for example, a space
                // between attributes, so there is no value to compare.
                if (attribute.isEmpty() || attribute == "dateTime" || attribute == "sampleRateHz"
                    || attribute == "returnLevelDb" || attribute == "noiseFloorDb" || attribute == "correlationFactor")
                    continue;

                // The framework's parser reads the changed bytes independently of ResultsArchive,
                // which gives the value that the saved row has to repeat.
                const auto damagedRow = nthRow (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()),
                                                                        (int) bytes.getSize()), (int) rowIndex);
                const auto savedRow = nthRow (saved, (int) rowIndex);
                ASSERT_TRUE (damagedRow != nullptr && savedRow != nullptr);
                ASSERT_EQ (savedRow->getStringAttribute (attribute), damagedRow->getStringAttribute (attribute))
                    << "byte " << (int) value << " at " << offset << " in " << attribute;
            }
        }
    }

    // Changes inside values (digits, note texts) read as the changed values.
    EXPECT_GT (numRead, 0);
    // Both kinds of outcome have to occur, or one branch of the loop would have checked nothing.
    EXPECT_GT (numKept, 0);
}

//==============================================================================
struct PartCase
{
    const char* label;
    const char* text;
    // The number of rows the store shows after loading, before the test adds its own.
    int numRows;
};

void PrintTo (const PartCase& partCase, std::ostream* os)
{
    *os << partCase.label;
}

const PartCase partCases[] = {
    { "AnotherChildOfTheRoot", "<Log_Table_Data_Archive><ROWS><ROW notes=\"a\"/></ROWS><EXTRA/></Log_Table_Data_Archive>", 1 },
    { "ASecondRows", "<Log_Table_Data_Archive><ROWS><ROW notes=\"a\"/></ROWS><ROWS><ROW notes=\"b\"/></ROWS></Log_Table_Data_Archive>", 1 },
    { "AnAttributeOfNoField", "<Log_Table_Data_Archive><ROWS><ROW notes=\"a\" latencySampIes=\"480\"/></ROWS></Log_Table_Data_Archive>", 1 },
    { "AnElementInARow", "<Log_Table_Data_Archive><ROWS><ROW notes=\"a\"><ROW notes=\"b\"/></ROW></ROWS></Log_Table_Data_Archive>", 1 },
    { "AnAttributeOfTheRoot", "<Log_Table_Data_Archive version=\"2\"><ROWS/></Log_Table_Data_Archive>", 0 },
    // One changed byte inside a value, which the lenient reading would take for 3, 48.0, 0 or 1970.
    { "ALetterInAnInteger", "<Log_Table_Data_Archive><ROWS><ROW latencySamples=\"3x6\"/></ROWS></Log_Table_Data_Archive>", 1 },
    { "ALeadingZeroOfAnInteger", "<Log_Table_Data_Archive><ROWS><ROW latencySamples=\"024\"/></ROWS></Log_Table_Data_Archive>", 1 },
    { "ALetterInAReal", "<Log_Table_Data_Archive><ROWS><ROW sampleRateHz=\"48z00.0\"/></ROWS></Log_Table_Data_Archive>", 1 },
    { "ALetterForAFlag", "<Log_Table_Data_Archive><ROWS><ROW validMeasurement=\"x\"/></ROWS></Log_Table_Data_Archive>", 1 },
    { "AByteOfTheTime", "<Log_Table_Data_Archive><ROWS><ROW dateTime=\"2025-03-14T09:2&lt;:53.589+11:00\"/></ROWS></Log_Table_Data_Archive>", 1 },
    { "AMonthOfTheTime", "<Log_Table_Data_Archive><ROWS><ROW dateTime=\"2025-93-14T09:26:53.589Z\"/></ROWS></Log_Table_Data_Archive>", 1 },
    { "AnEmptyNumber", "<Log_Table_Data_Archive><ROWS><ROW bufferSizeSamples=\"\"/></ROWS></Log_Table_Data_Archive>", 1 },
    { "AFlagOfTheHeader", "<Log_Table_Data_Archive><TABLE_HEADER state=\"x\" escapedText=\"y\"/><ROWS/></Log_Table_Data_Archive>", 0 },
};

class PartlyReadArchive : public ::testing::TestWithParam<PartCase> {};

// Unlike an unreadable archive, such a file stays in place on loading, and its readable rows are
// shown. The first save would drop what was not understood, so the original is set aside at that
// point.
TEST_P (PartlyReadArchive, LoadsWhatItReadsAndIsKeptAsideAtTheFirstSave)
{
    TemporaryFolder folder;
    const auto archive = folder.getChildFile (archiveName);
    const juce::String text (GetParam().text);
    ASSERT_TRUE (archive.replaceWithText (text));

    CapturingLogger log;
    LogTableData store (archive);
    EXPECT_EQ (store.getNumRows(), GetParam().numRows);
    EXPECT_EQ (archive.loadFileAsString(), text); // loading alone changes nothing

    store.addResult (makeResult (9));
    // The new archive holds the rows that could be read plus the added one.
    EXPECT_EQ (LogTableData (archive).getNumRows(), GetParam().numRows + 1);

    const auto files = filesIn (folder.folder);
    ASSERT_EQ (files.size(), 2);
    // The order in which the folder lists its files is not relied on, so the kept file is
    // whichever is not the archive.
    const auto kept = files[0] == archive ? files[1] : files[0];
    EXPECT_TRUE (kept.getFileName().startsWith ("Log table data archive (unreadable ")) << kept.getFileName();
    EXPECT_EQ (kept.loadFileAsString(), text);
}

INSTANTIATE_TEST_SUITE_P (Parts, PartlyReadArchive, ::testing::ValuesIn (partCases),
                          [] (const ::testing::TestParamInfo<PartCase>& caseInfo) { return std::string (caseInfo.param.label); });

// Guards against a check that is too strict: text the program writes, or other accepted forms,
// must not be taken for damage. The outcome is compared throughout, and for the written stores the
// number of rows too, but not the texts inside the rows.
TEST (DamagedArchive, EveryFormTheProgramWritesIsReadWhole)
{
    VemloResult odd = makeResult (3);
    odd.notes = juce::String (juce::CharPointer_UTF8 ("quotes \" ' <tags> & caf\xc3\xa9 \x0c\x1b tab\t\r\nline"));
    odd.deviceName = juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94 \\u0041"));

    const std::pair<juce::String, std::vector<VemloResult>> stores[] = {
        { {}, {} },                                      // empty ROWS
        { "<TABLELAYOUT sortedCol=\"1\"/>", {} },        // the header layout and no rows
        { "layout\x01with\x0c control", { odd, makeResult (4) } },
    };

    for (const auto& [headerState, rows] : stores)
    {
        const auto text = savedText (headerState, rows);
        ResultsArchive::Contents contents;
        EXPECT_EQ (ResultsArchive::read (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()), contents),
                   ResultsArchive::LoadOutcome::loaded) << contents.parseError << "\n" << text;
        EXPECT_EQ (contents.rows.size(), rows.size());
    }

    // Earlier forms: character references for control characters, tags in other letter cases,
    // a root of another name, a header layout alone, and a byte-order mark.
    for (const char* text : { "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Log_Table_Data_Archive>\r\n"
                              "  <ROWS>\r\n    <ROW notes=\"page&#12;break &#27;[0m caf&#233;\"/>\r\n  </ROWS>\r\n</Log_Table_Data_Archive>\r\n",
                              "<?xml version=\"1.0\"?>\n<Some_Other_Root>\n  <table_header state=\"x\"/>\n  <rows>\n"
                              "    <Entry notes='two' latencySamples = \"480\" />\n  </rows>\n</Some_Other_Root>\n<!-- end -->\n",
                              "<Log_Table_Data_Archive><TABLE_HEADER state=\"x\"/></Log_Table_Data_Archive>",
                              "\xef\xbb\xbf<Log_Table_Data_Archive><ROWS/></Log_Table_Data_Archive>",
                              // Values of every form: offsets and "Z", the real's words and exponents,
                              // negative integers, and flags that read as false.
                              "<Log_Table_Data_Archive><ROWS><ROW dateTime=\"2025-03-14T09:26:53.589+11:00\" sampleRateHz=\"48000.0\""
                              " returnLevelDb=\"-47.29999923706055\" noiseFloorDb=\"-inf\" correlationFactor=\"nan\""
                              " latencySamples=\"-1\" numInputs=\"0\" validMeasurement=\"true\" deviceError=\"2\"/>"
                              "<ROW dateTime=\"1970-01-01T00:00:00.000Z\" sampleRateHz=\"1e-06\" returnLevelDb=\"1.5e+20\""
                              " noiseFloorDb=\"inf\" validMeasurement=\"false\" escapedText=\"1\" notes=\"\\u000c\"/>"
                              "<ROW dateTime=\"2025-10-26T02:30:00.000-09:30\" bitDepth=\"-2147483648\"/></ROWS></Log_Table_Data_Archive>" })
    {
        ResultsArchive::Contents contents;
        EXPECT_EQ (ResultsArchive::read (juce::MemoryBlock (text, std::strlen (text)), contents),
                   ResultsArchive::LoadOutcome::loaded) << contents.parseError << "\n" << text;
    }
}

// The strict reading accepts less than XML allows: the last two texts, a character reference and a
// CDATA section as element content, are well formed and still have to be refused. In the others,
// for example, &#x110000; lies just beyond the highest code point, 10FFFF, and a comment may not
// contain two hyphens in a row.
TEST (DamagedArchive, TheStrictReadingRefusesWhatIsNotXml)
{
    // Each once taken for a comment, an instruction or a declaration by a hand-written reader.
    for (const char* text : { "<!--><a/>", "<?xm*?><a/>", "<?xml 0\"?><a/>", "<a/><!-- a -- b -->",
                              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"maybe\"?><a/>",
                              "<a x=\"&#0;\"/>", "<a x=\"&#x110000;\"/>", "<a>&#65;</a>", "<a><![CDATA[ ]]></a>" })
        EXPECT_TRUE (XmlFileCheck::readStrictly (juce::MemoryBlock (text, std::strlen (text))).problem.isNotEmpty()) << text;
}

// The strict reading and the parser's tree come from the same bytes. The tree is then altered by
// hand to stand for a parser that silently lost or added something.
TEST (DamagedArchive, AParsedTreeMustHoldEveryElementAndAttributeOfTheStrictReading)
{
    TemporaryFolder folder;
    const auto bytes = goodArchiveBytes (folder);
    const auto reading = XmlFileCheck::readStrictly (bytes);
    ASSERT_TRUE (reading.problem.isEmpty()) << reading.problem;

    // Parses anew on each call, because every loss alters its tree and must not carry over into
    // the next case.
    const auto parse = [&bytes] { return juce::parseXML (asText (bytes)); };
    juce::String mismatch;
    EXPECT_TRUE (reading.isWholeIn (*parse(), mismatch)) << mismatch;

    // Covers a difference in elements, in attributes and in text. The first entry removes the
    // third of four rows, and the flag true deletes the element as well as detaching it.
    const std::pair<const char*, std::function<void (juce::XmlElement&)>> losses[] = {
        { "a row fewer", [] (juce::XmlElement& root) { auto* rows = root.getChildByName ("ROWS");
                                                       rows->removeChildElement (rows->getChildElement (2), true); } },
        { "an attribute fewer", [] (juce::XmlElement& root) { root.getChildByName ("ROWS")->getFirstChildElement()->removeAttribute ("notes"); } },
        { "a text more", [] (juce::XmlElement& root) { root.getChildByName ("ROWS")->addTextElement ("text"); } },
    };

    for (const auto& [label, lose] : losses)
    {
        auto tree = parse();
        lose (*tree);
        // Emptied so that the message checked below can only come from this comparison.
        mismatch.clear();
        EXPECT_FALSE (reading.isWholeIn (*tree, mismatch)) << label;
        EXPECT_TRUE (mismatch.startsWith ("the parser read ")) << label << ": " << mismatch;
    }
}
} // namespace
