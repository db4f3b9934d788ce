/*
 * Checks the static column table of LogTableData from three sides: the properties and look-ups of
 * the columns, the text each cell yields, and the order that sorting uses. Columns are addressed
 * both by index, which is the position in the table, and by id, which is a separate number, so the
 * tests for text and order first turn an id into an index. The text and order functions are called
 * directly on VemloResult objects, without a store or a file. The order tests check single pairs
 * first and then the general rules that std::sort needs, over awkward numbers and random texts.
 */
#include "measurement/LogTableData.h"
#include "ResultsTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

using results_test::makeResult;

namespace
{
// The expected properties of one column. Its index isn't stored: it is the position of the entry
// in expectedColumns, so moving an entry changes what the test demands of the table's order.
struct ExpectedColumn
{
    // Independent of the position: id 40 stands at index 5, and ids 11 and 12 belong to no column.
    int id;
    const char* name;
    const char* shortName;
    int width;
    bool shown;
    bool sortable;
    const char* tooltip;
};

// Short names that keep the two flags of each row, shown and then sortable, readable in the table
// below.
constexpr bool Y = true, N = false;

// The whole table, in table order.
const ExpectedColumn expectedColumns[] = {
    { 1, "Date/Time", "Date/Time", 121, Y, Y, "Date/Time" },
    { 2, "Type", "Type", 101, Y, Y, "Audio device type" },
    { 3, "Device", "Device", 135, Y, Y, "Audio device name" },
    { 4, "Measurement Type", "Meas Type", 58, N, Y, "Type of measurement" },
    { 5, "Input Channel", "Inp Ch", 35, N, Y, "Active input channel" },
    { 40, "First Output Channel", "1st Out Ch", 46, N, Y, "First active output channel" },
    { 6, "Sample Rate", "SR", 50, Y, Y, "Sample rate (Hz)" },
    { 7, "Bit Depth", "Bits", 20, N, Y, "Bit depth" },
    { 8, "Buffer Size", "Buffer", 50, Y, Y, "Buffer size (in samples)" },
    { 9, "Reported Input Latency", "Rep In Lat", 53, N, Y, "Reported input latency (in samples)" },
    { 10, "Reported Output Latency", "Rep Out Lat", 63, N, Y, "Reported output latency (in samples)" },
    { 29, "CoreAudio Input Device Latency", "OSX In Dev Lat", 71, N, Y, "Device latency reported by CoreAudio for the input excluding the buffer size (in samples) - this is just one sub-component of the overall input latency" },
    { 30, "CoreAudio Output Device Latency", "OSX Out Dev Lat", 81, N, Y, "Device latency reported by CoreAudio for the output excluding the buffer size (in samples) - this is just one sub-component of the overall output latency" },
    { 13, "CoreAudio Input Safety Offset", "OSX In Safety", 81, N, Y, "Safety offset reported by CoreAudio for the input (in samples) - this is just one sub-component of the overall input latency" },
    { 14, "CoreAudio Output Safety Offset", "OSX Out Safety", 81, N, Y, "Safety offset reported by CoreAudio for the output (in samples) - this is just one sub-component of the overall output latency" },
    { 35, "CoreAudio Input Buffer Frame Size", "OSX In Buf", 81, N, Y, "Buffer frame size reported by CoreAudio for the input (in samples) - this is just one sub-component of the overall input latency" },
    { 36, "CoreAudio Output Buffer Frame Size", "OSX Out Buf", 91, N, Y, "Buffer frame size reported by CoreAudio for the output (in samples) - this is just one sub-component of the overall output latency" },
    { 15, "CoreAudio Input Stream Latency", "OSX In StrmLat", 81, N, Y, "Stream latency reported by CoreAudio for the input (in samples) - this is just one sub-component of the overall input latency" },
    { 16, "CoreAudio Output Stream Latency", "OSX Out StrmLat", 91, N, Y, "Stream latency reported by CoreAudio for the output (in samples) - this is just one sub-component of the overall output latency" },
    { 17, "Reported Vemlo", "Rep Vemlo", 50, Y, Y, "Reported Vemlo (in samples)" },
    { 18, "Measured Vemlo", "Meas Vemlo", 57, Y, Y, "Measured Vemlo (in samples)" },
    { 19, "Measured Vemlo (ms)", "Meas Vemlo (ms)", 81, Y, Y, "Measured Vemlo (in milliseconds)" },
    { 20, "Return Level", "Return", 50, Y, Y, "Return level (dB)" },
    { 21, "Noise Floor", "Noise", 50, Y, Y, "Noise floor (dB)" },
    { 22, "Correlation Factor", "Correlation", 65, Y, Y, "This factor indicates how well the returned signal matches the test signal at the measured Vemlo offset" },
    { 42, "Num Correlation Peaks", "Num Corr Peaks", 65, Y, Y, "This factor indicates the number of high correlation factor detected near the measured Vemlo offset" },
    { 23, "Valid", "Valid", 50, Y, Y, "Valid measurement" },
    { 32, "Device Restarted", "Device Restarted", 50, Y, Y, "Device restarted during measurement (perhaps due to a change in device settings)" },
    { 33, "Device Stopped", "Device Stopped", 50, Y, Y, "Device stopped during measurement (perhaps due to a change in device settings)" },
    { 34, "Device Error", "Device Error", 50, Y, Y, "Device error occurred during measurement" },
    { 24, "Suspect Latency Result", "Sus Latency", 60, Y, Y, "Suspect latency result (too different from reported latency)" },
    { 25, "Audio Glitch", "Glitch", 50, Y, Y, "Buffer under/overrun detected" },
    { 26, "Num Inputs", "Num Ins", 46, N, Y, "Number of active inputs" },
    { 27, "Num Outputs", "Num Outs", 56, N, Y, "Number of active outputs" },
    { 28, "Num I/O", "Num I/O", 46, N, Y, "Number of active inputs & outputs" },
    { 31, "Notes", "Notes", 200, Y, N, "User notes/comments (double-click to edit)" },
    { 37, "Extended Mode", "Ext", 50, Y, Y, "Extended mode measurement" },
    { 38, "Input Channel Mask", "In Mask", 46, N, Y, "Bitmask of active input channels" },
    { 39, "Output Channel Mask", "Out Mask", 46, N, Y, "Bitmask of active output channels" },
    { 41, "Suspect Noise Floor", "Sus Noise", 60, Y, Y, "Suspect noise floor result (lower than ideal noise floor for this bit depth)" },
};

// The parameter is a column index, used both for expectedColumns and for the real table.
class ColumnEntry : public ::testing::TestWithParam<int> {};

TEST_P (ColumnEntry, MatchesTheTable)
{
    const auto index = GetParam();
    const auto& expected = expectedColumns[index];
    const auto& column = LogTableData::getColumn (index);

    EXPECT_EQ (column.columnId, expected.id);
    EXPECT_EQ (column.name, expected.name);
    EXPECT_EQ (column.shortName, expected.shortName);
    EXPECT_EQ (column.tooltip, expected.tooltip);
    EXPECT_EQ (column.defaultWidth, expected.width);
    EXPECT_EQ (column.visibleByDefault, expected.shown);
    EXPECT_EQ (column.sortable, expected.sortable);
    EXPECT_TRUE (column.getText != nullptr);
    EXPECT_TRUE (column.isLess != nullptr);
    // An empty setText is how a column says that it can't be edited, so the comparison demands the
    // function for id 31 and its absence for the other columns.
    EXPECT_EQ (column.setText != nullptr, expected.id == 31) << "only Notes is editable";

    // The static accessors must give the same answers as the column entry itself. Going from id to
    // index and from name to index also shows that no earlier column has the same id or name,
    // since a search from the front would then find the wrong index.
    EXPECT_EQ (LogTableData::getColumnIdForIndex (index), expected.id);
    EXPECT_EQ (LogTableData::isColumnSortable (index), expected.sortable);
    EXPECT_EQ (LogTableData::isColumnVisibleByDefault (index), expected.shown);
    EXPECT_EQ (LogTableData::getColumnDefaultWidth (index), expected.width);
    EXPECT_EQ (LogTableData::getColumnTooltip (index), expected.tooltip);
    EXPECT_EQ (LogTableData::getColumnShortName (index), expected.shortName);
    EXPECT_EQ (LogTableData::getColumnIndexForId (expected.id), index);
    EXPECT_EQ (LogTableData::getColumnIndexForName (expected.name), index);
    EXPECT_EQ (LogTableData::getColumnIdForName (expected.name), expected.id);
}

// The range excludes its end, so this runs indexes 0 to 39. It has to grow together with
// expectedColumns when a column is added; until then the count in the next test fails.
INSTANTIATE_TEST_SUITE_P (AllColumns, ColumnEntry, ::testing::Range (0, 40));

TEST (ColumnTable, HasFortyColumnsWithTheDocumentedCounts)
{
    // Fatal, because the totals below mean nothing for a table of another size.
    ASSERT_EQ (LogTableData::getNumColumns(), 40);
    ASSERT_EQ (LogTableData::getColumns().size(), 40u);
    // Compares addresses, not contents: both calls must return a reference to the same object.
    EXPECT_EQ (&LogTableData::getColumns(), &LogTableData::getColumns()) << "built once";

    int shown = 0, sortable = 0;

    for (const auto& column : LogTableData::getColumns())
    {
        shown += column.visibleByDefault ? 1 : 0;
        sortable += column.sortable ? 1 : 0;
        EXPECT_GT (column.defaultWidth, 0);
    }

    // Of the 40 columns 19 start hidden, and Notes is the only one that can't be sorted, which
    // leaves 39.
    EXPECT_EQ (shown, 21);
    EXPECT_EQ (sortable, 39);
}

TEST (ColumnTable, LookUps)
{
    // An id without a column gives -1, which callers must check before they use it as an index.
    EXPECT_EQ (LogTableData::getColumnIndexForId (11), -1);
    EXPECT_EQ (LogTableData::getColumnIndexForId (12), -1);
    EXPECT_EQ (LogTableData::getColumnIndexForId (0), -1);
    // These ids differ from their indexes. For ids 6 to 10 the two happen to be equal, so a mix-up
    // of id and index would go unnoticed there.
    EXPECT_EQ (LogTableData::getColumnIndexForId (42), 25);
    EXPECT_EQ (LogTableData::getColumnIndexForId (31), 35);
    EXPECT_EQ (LogTableData::getColumnIdForIndex (5), 40);
    EXPECT_EQ (LogTableData::getColumnIndexForName ("Valid"), 26);
    // Names are matched with their case, so the lower-case form finds nothing.
    EXPECT_EQ (LogTableData::getColumnIndexForName ("valid"), -1);
    EXPECT_EQ (LogTableData::getColumnIdForName ("Notes"), 31);
    EXPECT_EQ (LogTableData::getColumnIdForName ("No such column"), -1);
}

//==============================================================================
struct TextCase
{
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* label;
    int columnId;
    // Left empty, the case tests a default-constructed result.
    std::function<void (VemloResult&)> change;
    const char* display;
    // The form with quotes: texts, including N/A, stand in double quotes with inner quotes
    // doubled, while numbers and True or False stay bare.
    const char* quoted;
};

// GoogleTest finds this overload by the type of its argument and so prints the label instead of
// the raw bytes of the struct. It must stay in the namespace of TextCase to be found.
void PrintTo (const TextCase& textCase, std::ostream* os)
{
    *os << textCase.label;
}

class ColumnText : public ::testing::TestWithParam<TextCase> {};

TEST_P (ColumnText, DisplayAndQuotedForms)
{
    // The change is applied only if there is one, since calling an empty std::function throws.
    const auto& c = GetParam();
    VemloResult r;
    if (c.change)
        c.change (r);

    const auto& column = LogTableData::getColumn (LogTableData::getColumnIndexForId (c.columnId));
    EXPECT_EQ (column.getText (&r, false), juce::String (c.display));
    EXPECT_EQ (column.getText (&r, true), juce::String (c.quoted));
    EXPECT_EQ (column.getText (&r, false), juce::String (c.display)) << "asking twice gives the same text";
}

// Gives 480 / 48000 * 1000 = 10.000 ms. The 44.1 kHz case calls this first and then replaces the
// rate: 480 / 44100 * 1000 = 10.884 ms.
void makeValid480 (VemloResult& r)  { r.validMeasurement = true; r.latencySamples = 480; r.sampleRateHz = 48000.0; }

const TextCase textCases[] = {
    { "MeasuredInvalid", 18, nullptr, "N/A", "\"N/A\"" },
    { "MeasuredMsInvalid", 19, nullptr, "N/A", "\"N/A\"" },
    { "InputChannelDefault", 5, nullptr, "N/A", "\"N/A\"" },
    { "MaskDefault", 38, nullptr, "N/A", "\"N/A\"" },
    { "DeviceEmpty", 3, nullptr, "", "\"\"" },
    { "MeasuredValid", 18, makeValid480, "480", "480" },
    { "MeasuredMs48k", 19, makeValid480, "10.000", "10.000" },
    { "MeasuredMs44k1", 19, [] (VemloResult& r) { makeValid480 (r); r.sampleRateHz = 44100.0; }, "10.884", "10.884" },
    { "MeasuredInvalidKeepsNA", 18, [] (VemloResult& r) { r.latencySamples = 480; }, "N/A", "\"N/A\"" },
    { "SampleRate48000", 6, [] (VemloResult& r) { r.sampleRateHz = 48000.0; }, "48000", "48000" },
    { "SampleRateFraction", 6, [] (VemloResult& r) { r.sampleRateHz = 44100.5; }, "44100.5", "44100.5" },
    { "SampleRateZero", 6, nullptr, "0", "0" },
    { "SampleRateMillion", 6, [] (VemloResult& r) { r.sampleRateHz = 1.0e6; }, "1e+06", "1e+06" },
    { "ReturnLevelNegativeZero", 20, [] (VemloResult& r) { r.returnLevelDb = -0.04f; }, "-0.0", "-0.0" },
    { "ReturnLevelDefault", 20, nullptr, "-200.0", "-200.0" },
    { "NoiseFloorDefault", 21, nullptr, "-250.0", "-250.0" },
    { "CorrelationDefault", 22, nullptr, "0.0", "0.0" },
    { "FlagFalse", 23, nullptr, "False", "False" },
    { "FlagTrue", 23, [] (VemloResult& r) { r.validMeasurement = true; }, "True", "True" },
    { "GlitchTrue", 25, [] (VemloResult& r) { r.xRunOccurred = true; }, "True", "True" },
    { "BitDepth", 7, [] (VemloResult& r) { r.bitDepth = 24; }, "24", "24" },
    { "NegativeInteger", 9, [] (VemloResult& r) { r.deviceInputLatencySamples = -12; }, "-12", "-12" },
    { "ReportedSum", 17, [] (VemloResult& r) { r.deviceInputLatencySamples = 100; r.deviceOutputLatencySamples = 28; }, "128", "128" },
    { "ReportedSumDoesNotOverflow", 17, [] (VemloResult& r) { r.deviceInputLatencySamples = r.deviceOutputLatencySamples = std::numeric_limits<int>::max(); }, "4294967294", "4294967294" },
    { "NumInputsAndOutputs", 28, [] (VemloResult& r) { r.numInputs = 2; r.numOutputs = 6; }, "8", "8" },
    { "TypeNone", 4, nullptr, "None", "\"None\"" },
    { "TypeCorrelation", 4, [] (VemloResult& r) { r.measurementType = 3; }, "Correlation", "\"Correlation\"" },
    { "TypeOutOfRange", 4, [] (VemloResult& r) { r.measurementType = 7; }, "", "\"\"" },
    { "NotesWithQuote", 31, [] (VemloResult& r) { r.notes = "a \"b\" c"; }, "a \"b\" c", "\"a \"\"b\"\" c\"" },
    { "NotesOneQuote", 31, [] (VemloResult& r) { r.notes = "\""; }, "\"", "\"\"\"\"" },
    { "NotesTrueStaysText", 31, [] (VemloResult& r) { r.notes = "True"; }, "True", "\"True\"" },
    { "OutputChannel", 40, [] (VemloResult& r) { r.firstActiveOutput = "Out 1"; }, "Out 1", "\"Out 1\"" },
};

INSTANTIATE_TEST_SUITE_P (Columns, ColumnText, ::testing::ValuesIn (textCases),
                          [] (const ::testing::TestParamInfo<TextCase>& testInfo) { return std::string (testInfo.param.label); });

TEST (ColumnText, DateAndTimeInLocalTime)
{
    // The expected texts depend on the time zone, so it is fixed here rather than taken from the
    // machine.
    results_test::ScopedEnvironment tz ("TZ", "UTC");
    const auto& column = LogTableData::getColumn (0);

    VemloResult r;
    // Months count from 0 in juce::Time, so 2 is March, and the final false means that the fields
    // are UTC. The 250 milliseconds don't appear in the text.
    r.dateTime = juce::Time (2025, 2, 5, 9, 7, 3, 250, false);
    EXPECT_EQ (column.getText (&r, false), "5 Mar 2025 9:07:03");
    EXPECT_EQ (column.getText (&r, true), "\"5 Mar 2025 9:07:03\"");

    // The same moment is formatted again: Berlin is one hour ahead of UTC in early March, so
    // 9:07:03 becomes 10:07:03. The text must therefore follow the zone in force at the call.
    results_test::ScopedEnvironment berlin ("TZ", "Europe/Berlin");
    EXPECT_EQ (column.getText (&r, false), "5 Mar 2025 10:07:03");
}

TEST (ColumnText, OnlyNotesCanBeEdited)
{
    VemloResult r;
    const auto& notes = LogTableData::getColumn (LogTableData::getColumnIndexForId (31));
    // The spaces and the newline at the ends must survive: setText stores the text without
    // trimming it.
    notes.setText (&r, "  kept as typed \n");
    EXPECT_EQ (r.notes, "  kept as typed \n");
}

//==============================================================================
bool lessBy (int columnId, const VemloResult& a, const VemloResult& b)
{
    // The id must belong to a column, since the look-up gives -1 otherwise.
    return LogTableData::getColumn (LogTableData::getColumnIndexForId (columnId)).isLess (&a, &b);
}

TEST (ColumnOrder, DocumentedOrderings)
{
    VemloResult invalid, valid;
    valid.validMeasurement = true;
    valid.latencySamples = 480;
    valid.sampleRateHz = 48000.0;
    // Both results get the same rate, so it can't be what decides the order in the millisecond
    // column.
    invalid.sampleRateHz = 48000.0;

    EXPECT_TRUE (lessBy (19, invalid, valid));
    EXPECT_FALSE (lessBy (19, valid, invalid));
    EXPECT_TRUE (lessBy (23, invalid, valid));
    EXPECT_FALSE (lessBy (23, valid, valid));

    // The type sorts by its text, not by its number: type 3, Correlation, comes before type 1,
    // though 3 is greater than 1.
    VemloResult correlation, none, electric;
    correlation.measurementType = 3;
    electric.measurementType = 1;
    EXPECT_TRUE (lessBy (4, correlation, electric));
    EXPECT_TRUE (lessBy (4, electric, none));
    EXPECT_FALSE (lessBy (4, none, correlation));

    // Numbers within a text compare by value, so 2 comes before 10, where a plain comparison of
    // characters would put the 1 of 10 first. Texts that differ only in case count as equal:
    // neither is less than the other.
    VemloResult two, ten, upper, lower;
    two.deviceName = "Interface 2";
    ten.deviceName = "Interface 10";
    upper.deviceName = "INTERFACE";
    lower.deviceName = "interface";
    EXPECT_TRUE (lessBy (3, two, ten));
    EXPECT_FALSE (lessBy (3, ten, two));
    EXPECT_FALSE (lessBy (3, upper, lower));
    EXPECT_FALSE (lessBy (3, lower, upper));

    VemloResult early, late;
    early.dateTime = juce::Time (1000);
    late.dateTime = juce::Time (1001);
    EXPECT_TRUE (lessBy (1, early, late));
    EXPECT_FALSE (lessBy (1, late, early));

    // The sums decide, 20 against 21. The input latencies alone, 10 against 1, would give the
    // opposite order.
    VemloResult small, big;
    small.deviceInputLatencySamples = 10;
    small.deviceOutputLatencySamples = 10;
    big.deviceInputLatencySamples = 1;
    big.deviceOutputLatencySamples = 20;
    EXPECT_TRUE (lessBy (17, small, big));
}

/** Checks that isLess is a strict weak ordering over the given results: irreflexive, transitive,
    and with incomparability transitive too (what std::sort relies on). */
void expectStrictWeakOrder (const ColumnInfo& column, const std::vector<VemloResult>& results)
{
    const auto n = results.size();
    auto less = [&] (size_t i, size_t j) { return column.isLess (&results[i], &results[j]); };
    // Two rows are equivalent if neither comes before the other; they needn't hold the same
    // values.
    auto equivalent = [&] (size_t i, size_t j) { return ! less (i, j) && ! less (j, i); };

    // Tries each triple of rows, so the work grows with the cube of their number: 9 rows give 729
    // triples, 90 rows give 729000. A failed ASSERT leaves only this function, and the caller goes
    // on with its next column or seed.
    for (size_t a = 0; a < n; ++a)
    {
        ASSERT_FALSE (less (a, a)) << column.name << ": irreflexive at " << a;

        for (size_t b = 0; b < n; ++b)
            for (size_t c = 0; c < n; ++c)
            {
                if (less (a, b) && less (b, c))
                {
                    ASSERT_TRUE (less (a, c)) << column.name << ": transitive " << a << " " << b << " " << c;
                }

                if (equivalent (a, b) && equivalent (b, c))
                {
                    ASSERT_TRUE (equivalent (a, c)) << column.name << ": equivalence " << a << " " << b << " " << c;
                }
            }
    }
}

TEST (ColumnOrder, EveryComparisonIsAStrictWeakOrderWithNaNsAndInfinities)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A plain < fails on such a list: NaN would be equivalent to both 1.5 and 3.0, although 1.5 is
    // less than 3.0. NaN stands here twice, and zero with both signs, so that equivalent rows
    // occur as well.
    const float values[] = { nan, -inf, -250.0f, -0.0f, 0.0f, 1.5f, inf, nan, 3.0f };
    const double rates[] = { 0.0, 48000.0, std::numeric_limits<double>::quiet_NaN(), 44100.0, -1.0 };
    const int latencies[] = { -1, 0, 480, 0, 7 };

    std::vector<VemloResult> results;

    for (size_t i = 0; i < std::size (values); ++i)
    {
        auto r = makeResult (static_cast<int> (i));
        r.returnLevelDb = values[i];
        // The shifts by 3 and 5 wrap around, so each of the three fields gets all nine values but
        // in a different order. The first row, for example, has NaN, -0.0 and 1.5.
        r.noiseFloorDb = values[(i + 3) % std::size (values)];
        r.correlationFactor = values[(i + 5) % std::size (values)];
        // Rates and latencies both repeat after five rows, so rows 0 and 5 agree in both. A rate
        // of zero, NaN or below zero also tests the columns that calculate with it.
        r.sampleRateHz = rates[i % std::size (rates)];
        r.latencySamples = latencies[i % std::size (latencies)];
        results.push_back (r);
    }

    for (const auto& column : LogTableData::getColumns())
        expectStrictWeakOrder (column, results);
}

TEST (ColumnOrder, NaNsSortBeforeEveryNumberAscending)
{
    std::vector<VemloResult> rows;
    // Negative infinity is among the levels to show that NaN comes even before the lowest number.
    for (float level : { 3.0f, std::numeric_limits<float>::quiet_NaN(), -1.0f, -std::numeric_limits<float>::infinity() })
    {
        VemloResult r;
        r.returnLevelDb = level;
        rows.push_back (r);
    }

    const auto& column = LogTableData::getColumn (LogTableData::getColumnIndexForId (20));
    // The comparator's true selects ascending order, as the expected rows below show.
    std::sort (rows.begin(), rows.end(), LogTableData::RowComparator { true, column.isLess });

    // NaN isn't equal even to itself, so an equality check could never pass here.
    EXPECT_TRUE (std::isnan (rows[0].returnLevelDb));
    EXPECT_EQ (rows[1].returnLevelDb, -std::numeric_limits<float>::infinity());
    EXPECT_EQ (rows[2].returnLevelDb, -1.0f);
    EXPECT_EQ (rows[3].returnLevelDb, 3.0f);
}

TEST (ColumnOrder, NaturalTextOrderIsAStrictWeakOrder)
{
    // Random short texts from an alphabet that exercises numbers, leading zeros, case,
    // whitespace, punctuation and non-ASCII letters in the natural comparison.
    const auto alphabet = results_test::utf8 ("aAb0129 -_.\t\xc3\xa9\xc3\x89");

    // The seeds are fixed and std::mt19937 yields the same sequence on each platform, so a failure
    // can be repeated. The remainder is taken by hand because the standard distributions may
    // differ between libraries.
    for (unsigned seed : { 20250314u, 1u, 2u, 3u })
    {
        std::mt19937 random (seed);
        std::vector<VemloResult> results;

        for (int i = 0; i < 90; ++i)
        {
            VemloResult r;
            // Lengths run from 0 to 4, so empty texts and duplicates are likely among the 90 rows.
            const auto length = static_cast<int> (random() % 5);

            for (int k = 0; k < length; ++k)
                r.deviceName << juce::String::charToString (alphabet[static_cast<int> (random() % static_cast<unsigned> (alphabet.length()))]);

            results.push_back (r);
        }

        // This is an index, not an id: index 2 is the Device column, whose id is 3, and it
        // compares the deviceName filled in above.
        expectStrictWeakOrder (LogTableData::getColumn (2), results);
    }
}
} // namespace
