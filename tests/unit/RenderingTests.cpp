/*
 * Checks how measurement results are rendered as CSV and JSON. Short cases compare exact text,
 * while the broader ones write the rendering to a file and let Python's own csv and json modules
 * read it back. For those, the expected values are built from the same column list and passed in
 * hex, so awkward characters cannot disturb the exchange format. The tables naming flag and text
 * columns are kept here by hand and have to follow the columns of LogTableData.
 */
#include "measurement/LogTableData.h"
#include "ResultsTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace results_test;

namespace
{
// Takes the rendering as first argument and the expected rows as second: one line per row, hex
// fields split by single spaces. An empty field is an empty string between separators, so it still
// counts. Opening with newline='' leaves line ends inside quoted fields untouched. The first
// difference is printed and ends the script with code 1.
const char* const csvChecker = R"PY(
import csv, sys
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    rows = list(csv.reader(f))
with open(sys.argv[2], encoding='ascii') as f:
    expected = [[bytes.fromhex(h).decode('utf-8') for h in line.split(' ')] for line in f.read().split('\n')]
if len(rows) != len(expected):
    print('rows: %d, expected %d' % (len(rows), len(expected))); sys.exit(1)
for i, (row, want) in enumerate(zip(rows, expected)):
    if row != want:
        print('row %d differs:\n%r\n%r' % (i, row, want)); sys.exit(1)
print('ok')
)PY";

// Expects one line per member: object index, key in hex, kind and text in hex. The pairs hook
// keeps members as an ordered list, so a repeated or misplaced key is noticed, where a dict would
// hide it. Numbers are compared by value, and nan or inf must arrive as null. Booleans are ruled
// out explicitly as numbers, because Python's bool is a kind of int.
const char* const jsonChecker = R"PY(
import json, sys
with open(sys.argv[1], encoding='utf-8') as f:
    doc = json.loads(f.read(), object_pairs_hook=lambda pairs: pairs)
with open(sys.argv[2], encoding='ascii') as f:
    expected = [line.split(' ') for line in f.read().split('\n') if line]
members = [(i, k, v) for i, obj in enumerate(doc) for k, v in obj]
if len(members) != len(expected):
    print('members: %d, expected %d' % (len(members), len(expected))); sys.exit(1)
for (i, key, value), (index, keyHex, kind, textHex) in zip(members, expected):
    text = bytes.fromhex(textHex).decode('utf-8')
    where = 'object %d, %r = %r' % (i, key, value)
    if i != int(index) or key != bytes.fromhex(keyHex).decode('utf-8'):
        print('unexpected member at ' + where); sys.exit(1)
    if kind == 'b':
        ok = isinstance(value, bool) and value == (text == 'True')
    elif kind == 's':
        ok = isinstance(value, str) and value == text
    elif text.lstrip('-') in ('nan', 'inf'):
        ok = value is None
    else:
        ok = isinstance(value, (int, float)) and not isinstance(value, bool) and float(value) == float(text)
    if not ok:
        print('wrong value at %s, expected %s %r' % (where, kind, text)); sys.exit(1)
print('ok')
)PY";

/** Results that carry the awkward texts in every text field. */
std::vector<VemloResult> makeAwkwardResults()
{
    // Seven fields take seven neighbouring texts, wrapping at the end. As i runs over the whole
    // list, each text visits each of these fields once.
    const auto texts = awkwardTexts();
    std::vector<VemloResult> results;

    for (int i = 0; i < texts.size(); ++i)
    {
        auto r = makeResult (i);
        r.deviceTypeName = texts[i];
        r.deviceName = texts[(i + 1) % texts.size()];
        r.activeInput = texts[(i + 2) % texts.size()];
        r.firstActiveOutput = texts[(i + 3) % texts.size()];
        r.inputChannelMask = texts[(i + 4) % texts.size()];
        r.outputChannelMask = texts[(i + 5) % texts.size()];
        r.notes = texts[(i + 6) % texts.size()];
        results.push_back (r);
    }

    return results;
}

/** The values a CSV reader must give back: the names, then each row's display texts. */
juce::String csvExpectations (const std::vector<VemloResult>& results)
{
    juce::StringArray lines, fields;

    // Hex leaves only digits and letters, so spaces and line feeds are free to serve as
    // separators.
    for (const auto& column : LogTableData::getColumns())
        fields.add (toHex (column.name));

    lines.add (fields.joinIntoString (" "));

    for (const auto& r : results)
    {
        // Empties the shared list, or each line would repeat the fields of those before it.
        fields.clearQuick();

        for (const auto& column : LogTableData::getColumns())
            fields.add (toHex (column.getText (&r, false)));

        lines.add (fields.joinIntoString (" "));
    }

    return lines.joinIntoString ("\n");
}

bool isFlagColumn (const ColumnInfo& column)
{
    // Spelled out instead of asked from LogTableData, so a column rendered with the wrong JSON
    // type is caught. A flag column missing here would be expected as a number.
    static const juce::StringArray flags { "Valid", "Device Restarted", "Device Stopped", "Device Error",
                                           "Suspect Latency Result", "Audio Glitch", "Extended Mode",
                                           "Suspect Noise Floor" };
    return flags.contains (column.name);
}

bool isStringColumn (const ColumnInfo& column, const VemloResult& r)
{
    static const juce::StringArray texts { "Date/Time", "Type", "Device", "Measurement Type", "Input Channel",
                                           "First Output Channel", "Notes", "Input Channel Mask",
                                           "Output Channel Mask" };
    // The prefix matches both the sample count and the "(ms)" column. They hold the text "N/A"
    // while the measurement is invalid and numbers once it is valid, so the kind depends on the
    // result.
    if (column.name.startsWith ("Measured Vemlo"))
        return ! r.validMeasurement;

    return texts.contains (column.name);
}

/** What a JSON reader must give back for each member: key, kind (b, s or n) and text. */
juce::String jsonExpectations (const std::vector<VemloResult>& results)
{
    juce::StringArray lines;

    for (size_t i = 0; i < results.size(); ++i)
        for (const auto& column : LogTableData::getColumns())
        {
            // Whatever is neither flag nor text falls through to number, so a new text column has
            // to be added to the list above.
            const auto kind = isFlagColumn (column) ? "b" : isStringColumn (column, results[i]) ? "s" : "n";
            lines.add (juce::String (static_cast<int> (i)) + " " + toHex (column.name) + " " + kind + " "
                       + toHex (column.getText (&results[i], false)));
        }

    return lines.joinIntoString ("\n");
}

void expectPythonAccepts (const TemporaryFolder& folder, const char* checker,
                          const juce::String& rendering, const juce::String& expectations)
{
    const auto renderingFile = folder.getChildFile ("rendering.txt");
    const auto expectationsFile = folder.getChildFile ("expected.txt");
    // Written as UTF-8 without a byte order mark, with line ends left as they are, so Python reads
    // exactly what was rendered. A fatal failure here leaves only this helper, not the calling
    // test.
    ASSERT_TRUE (renderingFile.replaceWithText (rendering, false, false, nullptr));
    ASSERT_TRUE (expectationsFile.replaceWithText (expectations, false, false, nullptr));

    // The order of the two paths matches sys.argv[1] and sys.argv[2] in the checkers.
    const auto run = runPython (folder, checker, { renderingFile.getFullPathName(), expectationsFile.getFullPathName() });
    EXPECT_EQ (run.exitCode, 0) << run.output;
}

//==============================================================================
TEST (CsvRendering, HeaderHoldsTheFortyQuotedNames)
{
    const auto header = LogTableData::getCsvHeader();

    EXPECT_TRUE (header.startsWith ("\"Date/Time\",\"Type\",\"Device\","));
    EXPECT_TRUE (header.endsWith (",\"Suspect Noise Floor\""));
    // 39 commas separate 40 names, and 80 quotes are 40 pairs, so no name contains a comma or a
    // quote itself.
    EXPECT_EQ (header.length() - header.removeCharacters (",").length(), 39);
    EXPECT_EQ (header.length() - header.removeCharacters ("\"").length(), 80);
    EXPECT_FALSE (header.containsChar ('\n'));
}

TEST (CsvRendering, DefaultResultLine)
{
    // The default date is rendered in local time, so the zone is pinned to keep the expected text
    // the same on every machine.
    ScopedEnvironment tz ("TZ", "UTC");

    // Texts are quoted even when empty, while numbers and flags are bare. Flags are capitalised
    // here but lower case in JSON.
    const juce::String expected = "\"1 Jan 1970 0:00:00\",\"\",\"\",\"None\",\"N/A\",\"N/A\",0,0,0,0,0,"
                                  "0,0,0,0,0,0,0,0,0,\"N/A\",\"N/A\",-200.0,-250.0,0.0,0,"
                                  "False,False,False,False,False,False,0,0,0,\"\",False,\"N/A\",\"N/A\",False";
    EXPECT_EQ (LogTableData::resultToCsvLine (VemloResult()), expected);
}

TEST (CsvRendering, QuotesAreDoubledAndBackslashesKept)
{
    VemloResult r;
    r.notes = "say \"hi\" \\ there";
    EXPECT_TRUE (LogTableData::resultToCsvLine (r).contains (",\"say \"\"hi\"\" \\ there\","));
}

TEST (CsvRendering, SeveralResults)
{
    const std::vector<VemloResult> none;
    // Line feeds go between lines, never after the last, so no results give an empty string and a
    // header alone has no line end.
    EXPECT_EQ (LogTableData::resultsToCsv (none, false), juce::String());
    EXPECT_EQ (LogTableData::resultsToCsv (none, true), LogTableData::getCsvHeader());

    const std::vector<VemloResult> two { makeResult (1), makeResult (2) };
    const auto withHeader = LogTableData::resultsToCsv (two, true);
    EXPECT_EQ (withHeader, LogTableData::getCsvHeader() + "\n" + LogTableData::resultToCsvLine (two[0])
                               + "\n" + LogTableData::resultToCsvLine (two[1]));
    EXPECT_EQ (LogTableData::resultsToCsv (two, false),
               LogTableData::resultToCsvLine (two[0]) + "\n" + LogTableData::resultToCsvLine (two[1]));
}

TEST (CsvRendering, ReadsBackFieldForFieldWithPythonsCsvModule)
{
    TemporaryFolder folder;
    const auto results = makeAwkwardResults();
    expectPythonAccepts (folder, csvChecker, LogTableData::resultsToCsv (results, true), csvExpectations (results));
}

//==============================================================================
TEST (JsonRendering, ObjectLayout)
{
    ScopedEnvironment tz ("TZ", "UTC");
    VemloResult r;
    const auto json = LogTableData::resultToJson (r);

    // There is one space inside each brace and after each colon, but none after the commas.
    EXPECT_TRUE (json.startsWith ("{ \"Date/Time\": \"1 Jan 1970 0:00:00\",\"Type\": \"\",\"Device\": \"\","));
    EXPECT_TRUE (json.endsWith (",\"Suspect Noise Floor\": false }"));
    EXPECT_TRUE (json.contains (",\"Sample Rate\": 0,"));
    EXPECT_TRUE (json.contains (",\"Measured Vemlo\": \"N/A\","));
    EXPECT_TRUE (json.contains (",\"Return Level\": -200.0,"));
    EXPECT_TRUE (json.contains (",\"Valid\": false,"));
    EXPECT_FALSE (json.containsChar ('\n'));

    r.validMeasurement = true;
    // 480 samples at 48000 Hz are 10 ms, shown with three decimals. Marking the result valid turns
    // both columns from "N/A" into numbers.
    r.latencySamples = 480;
    r.sampleRateHz = 48000.0;
    const auto valid = LogTableData::resultToJson (r);
    EXPECT_TRUE (valid.contains (",\"Measured Vemlo\": 480,"));
    EXPECT_TRUE (valid.contains (",\"Measured Vemlo (ms)\": 10.000,"));
    EXPECT_TRUE (valid.contains (",\"Valid\": true,"));
}

TEST (JsonRendering, Arrays)
{
    // An empty list still gets the line feed after the opening bracket and the one before the
    // closing bracket.
    EXPECT_EQ (LogTableData::resultsToJson ({}), "[\n\n]");

    const std::vector<VemloResult> one { makeResult (1) };
    EXPECT_EQ (LogTableData::resultsToJson (one), "[\n" + LogTableData::resultToJson (one[0]) + "\n]");

    const std::vector<VemloResult> two { makeResult (1), makeResult (2) };
    EXPECT_EQ (LogTableData::resultsToJson (two),
               "[\n" + LogTableData::resultToJson (two[0]) + ",\n" + LogTableData::resultToJson (two[1]) + "\n]");
}

// The json member includes the surrounding quotes.
struct JsonStringCase
{
    juce::String text;
    juce::String json;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter of a case
// readably.
void PrintTo (const JsonStringCase& jsonCase, std::ostream* os)
{
    *os << jsonCase.json;
}

class JsonString : public ::testing::TestWithParam<JsonStringCase> {};

TEST_P (JsonString, EscapesOnlyWhatJsonRequires)
{
    VemloResult r;
    r.notes = GetParam().text;
    // Notes is not the last column, so the trailing comma pins the end of the value as well.
    EXPECT_TRUE (LogTableData::resultToJson (r).contains ("\"Notes\": " + GetParam().json + ","))
        << LogTableData::resultToJson (r);
}

INSTANTIATE_TEST_SUITE_P (Texts, JsonString, ::testing::Values (
    JsonStringCase { "say \"hi\"", "\"say \\\"hi\\\"\"" },
    JsonStringCase { "back\\slash", "\"back\\\\slash\"" },
    JsonStringCase { "a\nb\rc\td\be\ff", "\"a\\nb\\rc\\td\\be\\ff\"" },
    JsonStringCase { "bell\a esc\x1b us\x1f", "\"bell\\u0007 esc\\u001b us\\u001f\"" },
    JsonStringCase { utf8 ("caf\xc3\xa9 \xf0\x9f\x98\x80 \x7f"), utf8 ("\"caf\xc3\xa9 \xf0\x9f\x98\x80 \x7f\"") },
    JsonStringCase { "True", "\"True\"" }));

TEST (JsonRendering, NonFiniteNumbersAreNull)
{
    auto r = makeResult (3);
    // Needed so that the "(ms)" column is a number at all. An invalid result would show "N/A"
    // there and never reach the division.
    r.validMeasurement = true;
    r.returnLevelDb = std::numeric_limits<float>::quiet_NaN();
    r.noiseFloorDb = -std::numeric_limits<float>::infinity();
    r.correlationFactor = std::numeric_limits<float>::infinity();
    r.sampleRateHz = 0.0; // Measured Vemlo (ms) divides by it

    const auto json = LogTableData::resultToJson (r);
    EXPECT_TRUE (json.contains ("\"Return Level\": null,"));
    EXPECT_TRUE (json.contains ("\"Noise Floor\": null,"));
    EXPECT_TRUE (json.contains ("\"Correlation Factor\": null,"));
    EXPECT_TRUE (json.contains ("\"Measured Vemlo (ms)\": null,"));
    // Zero is a finite rate and stays a number, even though the value divided by it becomes null.
    EXPECT_TRUE (json.contains ("\"Sample Rate\": 0,"));

    auto nanRate = makeResult (4);
    nanRate.sampleRateHz = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE (LogTableData::resultToJson (nanRate).contains ("\"Sample Rate\": null,"));

    TemporaryFolder folder;
    const std::vector<VemloResult> results { r, nanRate };
    // Python's json module would accept a bare NaN, but the checker insists on null for these
    // members.
    expectPythonAccepts (folder, jsonChecker, LogTableData::resultsToJson (results), jsonExpectations (results));
}

TEST (JsonRendering, ParsesWithPythonsJsonModuleForAnyText)
{
    TemporaryFolder folder;
    auto results = makeAwkwardResults();
    // Forces one valid and one invalid result, so the measured columns appear both as numbers and
    // as text.
    results[0].validMeasurement = true;
    results[1].validMeasurement = false;
    results[2].sampleRateHz = 2.0e6;
    expectPythonAccepts (folder, jsonChecker, LogTableData::resultsToJson (results), jsonExpectations (results));
}

TEST (Renderings, IdealNoiseFloor)
{
    VemloResult r;
    r.bitDepth = 24;
    // Compared exactly, so the method must do the same float arithmetic: 24 * 6.02 + 1.76 =
    // 146.24, negated. With 16 bits it is 96.32 + 1.76 = 98.08, and with 0 bits only the constant
    // is left.
    EXPECT_EQ (r.getIdealNoiseFloorDb(), -(24.0f * 6.02f + 1.76f));
    EXPECT_NEAR (r.getIdealNoiseFloorDb(), -146.24f, 1.0e-4f);
    r.bitDepth = 16;
    EXPECT_FLOAT_EQ (r.getIdealNoiseFloorDb(), -98.08f);
    r.bitDepth = 0;
    EXPECT_FLOAT_EQ (r.getIdealNoiseFloorDb(), -1.76f);
}
} // namespace
