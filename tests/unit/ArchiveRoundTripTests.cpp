/*
 * Checks that measurement results keep their values when they are turned into XML and read back,
 * first in memory and then through archive files on disk. The in-memory tests go from result to
 * row element to text and back, while the file tests save one LogTableData and load the file into
 * a new one. Tests of time text set TZ before they write a time, because the text carries the
 * local UTC offset. The archive tests with awkward characters also hand the saved file to other
 * XML readers, so that agreement between the program's own writer and reader is not the only
 * evidence. Random inputs come from generators with fixed seeds.
 */
#include "measurement/LogTableData.h"
#include "measurement/ResultXml.h"
#include "ResultsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace results_test;

namespace
{
// Compared position by position with the attributes of a written row, so both the names and their
// sequence are part of the expectation. A new attribute needs its entry here at the right place,
// and the count of 37 has to change in the tests that use it.
const char* const attributeOrder[] = {
    "dateTime", "deviceTypeName", "deviceName", "measurementType", "sampleRateHz", "bufferSizeSamples",
    "deviceInputLatencySamples", "deviceOutputLatencySamples", "coreAudioDeviceInputLatency",
    "coreAudioDeviceOutputLatency", "coreAudioInputSafetyOffset", "coreAudioOutputSafetyOffset",
    "coreAudioInputBufferFrameSize", "coreAudioOutputBufferFrameSize", "coreAudioInputStreamLatency",
    "coreAudioOutputStreamLatency", "latencySamples", "returnLevelDb", "noiseFloorDb", "correlationFactor",
    "numCorrelationPeaks", "validMeasurement", "deviceRestarted", "deviceStopped", "deviceError", "numInputs",
    "numOutputs", "activeInput", "firstActiveOutput", "inputChannelMask", "outputChannelMask", "bitDepth",
    "xRunOccurred", "suspectResult", "suspectNoiseFloor", "extendedMode", "notes"
};

/** Through the XML text and the framework's parser, as the archive goes. */
VemloResult throughXmlText (const VemloResult& r)
{
    const auto text = LogTableData::resultToXml (r)->toString();
    const auto parsed = juce::parseXML (text);

    // ASSERT macros return without a value and cannot be used in a function that returns a result.
    // The failure is therefore recorded with the text, and a default result goes back to the
    // caller, whose own comparison still runs.
    if (parsed == nullptr)
    {
        ADD_FAILURE() << "unparsable: " << text;
        return {};
    }

    return LogTableData::resultFromXml (*parsed);
}

TEST (ArchiveRoundTrip, EveryFieldSurvives)
{
    for (int seed = 0; seed < 25; ++seed)
    {
        // Adds the seed to the message of a failure inside the shared comparison, which could not
        // otherwise tell which result was at fault.
        SCOPED_TRACE (seed);
        const auto r = makeResult (seed);
        expectSameResult (throughXmlText (r), r);
    }
}

TEST (ArchiveRoundTrip, ExtremeValuesSurvive)
{
    const auto intMax = std::numeric_limits<int>::max();
    const auto intMin = std::numeric_limits<int>::min();

    // Two rounds share this record. The first holds integer limits and finite extremes, the second
    // puts NaN and the infinities into the real fields and leaves the integers as they were.
    auto r = makeResult (1);
    r.measurementType = 7;
    r.bufferSizeSamples = intMax;
    r.deviceInputLatencySamples = intMin;
    r.latencySamples = -1;
    r.numCorrelationPeaks = intMin;
    r.sampleRateHz = 44100.5;
    r.returnLevelDb = std::numeric_limits<float>::denorm_min();
    r.noiseFloorDb = -std::numeric_limits<float>::max();
    // Negative zero equals positive zero under ==, so a lost sign shows only in a comparison that
    // looks beyond ordinary equality.
    r.correlationFactor = -0.0f;
    // One millisecond more than a day before the epoch, 1969-12-30T23:59:59.999Z. A negative time
    // with a fraction shows whether seconds and milliseconds are split by rounding down rather
    // than towards zero.
    r.dateTime = juce::Time (-86400001LL);
    expectSameResult (throughXmlText (r), r);

    r.returnLevelDb = std::numeric_limits<float>::quiet_NaN();
    r.noiseFloorDb = std::numeric_limits<float>::infinity();
    r.correlationFactor = -std::numeric_limits<float>::infinity();
    r.sampleRateHz = std::numeric_limits<double>::quiet_NaN();
    r.dateTime = juce::Time (253402300799999LL); // 9999-12-31T23:59:59.999Z
    expectSameResult (throughXmlText (r), r);
}

TEST (ArchiveRoundTrip, FloatFieldsSurviveExactly)
{
    // The fixed seed repeats the same patterns in each run, so a failing value can be reproduced.
    std::mt19937 random (42);
    std::uniform_int_distribution<std::uint32_t> bits;

    for (int i = 0; i < 5000; ++i)
    {
        float values[3];

        for (auto& v : values)
        {
            const auto pattern = bits (random);
            // Copying raw bits reaches every kind of float: denormals, both zeros, infinities and
            // NaNs. About one pattern in 256 has all exponent bits set, which makes some 59 of the
            // 15000 values infinite or NaN. These are why the checks below use sameFloat, as a NaN
            // is unequal to itself under ==.
            std::memcpy (&v, &pattern, sizeof (v));
        }

        VemloResult r;
        r.returnLevelDb = values[0];
        r.noiseFloorDb = values[1];
        r.correlationFactor = values[2];

        const auto back = throughXmlText (r);
        ASSERT_TRUE (sameFloat (back.returnLevelDb, r.returnLevelDb)) << r.returnLevelDb;
        ASSERT_TRUE (sameFloat (back.noiseFloorDb, r.noiseFloorDb)) << r.noiseFloorDb;
        ASSERT_TRUE (sameFloat (back.correlationFactor, r.correlationFactor)) << r.correlationFactor;
    }
}

TEST (ArchiveRoundTrip, RowHasTheThirtySevenAttributesInOrder)
{
    const auto row = LogTableData::resultToXml (makeResult (3));

    EXPECT_EQ (row->getTagName(), "ROW");
    // Fatal on a wrong count, so that the loop below does not ask for attributes by an index the
    // row does not have.
    ASSERT_EQ (row->getNumAttributes(), 37);

    for (int i = 0; i < 37; ++i)
        EXPECT_EQ (row->getAttributeName (i), attributeOrder[i]);

    EXPECT_EQ (row->getNumChildElements(), 0);
}

TEST (ArchiveRoundTrip, TextForms)
{
    // Fixes the local zone before the time below is built from local clock fields. On another zone
    // the same fields would name another instant and the expected texts would not match.
    ScopedEnvironment tz ("TZ", "Australia/Sydney");

    VemloResult r;
    // The framework counts months from 0, so 2 is March, and the last argument says that the
    // fields are local time. Sydney still has daylight saving in mid-March, hence +11:00 in the
    // text.
    r.dateTime = juce::Time (2025, 2, 14, 9, 26, 53, 589, true);
    r.sampleRateHz = 48000.0;
    r.returnLevelDb = -47.3f;
    r.validMeasurement = true;
    r.deviceError = false;

    const auto row = LogTableData::resultToXml (r);
    EXPECT_EQ (row->getStringAttribute ("dateTime"), "2025-03-14T09:26:53.589+11:00");
    EXPECT_EQ (row->getStringAttribute ("sampleRateHz"), "48000.0");
    // The float nearest to -47.3 widened to a double. Writing the double's digits, not the shorter
    // "-47.3", shows the value that is really stored.
    EXPECT_EQ (row->getStringAttribute ("returnLevelDb"), "-47.29999923706055");
    // This field, latencySamples and activeInput are not set above, so their texts show the
    // defaults of a new record.
    EXPECT_EQ (row->getStringAttribute ("noiseFloorDb"), "-250.0");
    EXPECT_EQ (row->getStringAttribute ("latencySamples"), "-1");
    EXPECT_EQ (row->getStringAttribute ("validMeasurement"), "1");
    EXPECT_EQ (row->getStringAttribute ("deviceError"), "0");
    EXPECT_EQ (row->getStringAttribute ("activeInput"), "N/A");

    // The record holds an instant, not clock fields, so changing the zone changes only its text:
    // 09:26 on the 14th at +11:00 is 22:26 on the 13th in UTC.
    ScopedEnvironment utc ("TZ", "UTC");
    EXPECT_EQ (LogTableData::resultToXml (r)->getStringAttribute ("dateTime"), "2025-03-13T22:26:53.589Z");
}

TEST (ArchiveRoundTrip, RealsAreWrittenAsTheFrameworkWritesDoubles)
{
    // Any magnitude, whole or not, near the thresholds where the framework changes its form.
    std::vector<double> values { 0.0, -0.0, 1.0, -1.0, 48000.0, 44100.5, 1.0e6, 999999.9999, 1.0e-5, 1.00001e-5,
                                 0.1, 0.01, 0.001, 1.0e-4, 9.99999e-5, 10.0, 100.0, 1000.0, 1.0e4, 1.0e5,
                                 123456.789, 2147483647.0, -2147483649.0, 1.0e300, -4.9e-324, 0.30000000000000004,
                                 2.0000000000000004, static_cast<double> (-47.3f), static_cast<double> (-0.04f) };
    std::mt19937 random (7);
    std::uniform_int_distribution<std::uint64_t> bits;
    std::uniform_real_distribution<double> exponent (-8.0, 8.0);

    for (int i = 0; i < 20000; ++i)
    {
        // The random exponent spreads the magnitudes evenly from 1e-8 to 1e8 on a logarithmic
        // scale, across the points where fixed and exponent notation meet. Even turns give
        // positive values and odd turns negative ones.
        values.push_back (std::pow (10.0, exponent (random)) * (i % 2 == 0 ? 1.0 : -1.0));
        // The same value rounded to float and widened again, as the float fields of a record are.
        // It usually has a long tail of decimal digits, as -47.3f does.
        values.push_back (static_cast<double> (static_cast<float> (values.back())));

        double any;
        const auto pattern = bits (random);
        std::memcpy (&any, &pattern, sizeof (any));

        // Random 64-bit patterns cover the whole range of exponents. About one in 2048 is infinite
        // or NaN and is left out, since this test compares only finite numbers.
        if (std::isfinite (any))
            values.push_back (any);
    }

    for (const auto value : values)
    {
        VemloResult r;
        r.sampleRateHz = value;
        juce::XmlElement framework ("X");
        // The framework's own text for the double is the reference, so the test holds no expected
        // strings. A difference in digits or in notation fails even if both texts would read back
        // as the same number.
        framework.setAttribute ("x", value);

        ASSERT_EQ (LogTableData::resultToXml (r)->getStringAttribute ("sampleRateHz"), framework.getStringAttribute ("x"))
            << value;
    }
}

// Values for absent attributes belong to the reader and differ in places from those of a new
// record. Reusing the record's defaults in the reader would turn an absent latency from 0 into -1.
TEST (ArchiveRoundTrip, MissingAttributesGiveTheArchiveDefaults)
{
    const auto row = juce::parseXML ("<ROW/>");
    const auto r = LogTableData::resultFromXml (*row);

    EXPECT_EQ (r.dateTime.toMilliseconds(), 0);
    EXPECT_EQ (r.latencySamples, 0) << "not the record default -1";
    EXPECT_EQ (r.noiseFloorDb, 0.0f) << "not the record default -250";
    EXPECT_EQ (r.returnLevelDb, -200.0f);
    EXPECT_EQ (r.correlationFactor, 0.0f);
    EXPECT_EQ (r.sampleRateHz, 0.0);
    EXPECT_EQ (r.activeInput, juce::String()) << "not the record default N/A";
    EXPECT_EQ (r.firstActiveOutput, juce::String());
    EXPECT_EQ (r.inputChannelMask, juce::String());
    EXPECT_EQ (r.outputChannelMask, juce::String());
    EXPECT_EQ (r.notes, juce::String());
    EXPECT_EQ (r.deviceName, juce::String());
    EXPECT_EQ (r.measurementType, 0);
    EXPECT_EQ (r.bufferSizeSamples, 0);
    EXPECT_EQ (r.bitDepth, 0);
    EXPECT_FALSE (r.validMeasurement);
    EXPECT_FALSE (r.extendedMode);
}

// An attribute that is present but unreadable is a different case from an absent one: "loud" gives
// a return level of 0, whereas a row without the attribute gives -200. One bad value does not stop
// its neighbours from being read, as bitDepth shows.
TEST (ArchiveRoundTrip, UnreadableValuesGiveDefaultsAndTheTagIsNotChecked)
{
    const auto row = juce::parseXML ("<SOMETHING dateTime=\"yesterday\" latencySamples=\"abc\" bitDepth=\"24\""
                                     " returnLevelDb=\"loud\" activeInput=\"In 3\"/>");
    const auto r = LogTableData::resultFromXml (*row);

    EXPECT_EQ (r.dateTime.toMilliseconds(), 0);
    EXPECT_EQ (r.latencySamples, 0);
    EXPECT_EQ (r.bitDepth, 24);
    EXPECT_EQ (r.returnLevelDb, 0.0f);
    EXPECT_EQ (r.activeInput, "In 3");
}

TEST (ArchiveRoundTrip, FlagsAreTrueOnlyForOne)
{
    // A reader that took any non-zero number as true would fail on "2" and "-1", and one that
    // accepted words would fail on "true".
    const std::pair<const char*, bool> cases[] = {
        { "1", true }, { "0", false }, { "2", false }, { "true", false }, { "True", false }, { "-1", false }, { "", false }
    };

    for (const auto& [text, expected] : cases)
    {
        juce::XmlElement row ("ROW");
        row.setAttribute ("validMeasurement", text);
        EXPECT_EQ (LogTableData::resultFromXml (row).validMeasurement, expected) << text;
    }

    // An absent attribute is checked apart from the empty text in the table above.
    EXPECT_FALSE (LogTableData::resultFromXml (juce::XmlElement ("ROW")).validMeasurement);
}

TEST (ArchiveRoundTrip, DocumentLayouts)
{
    const std::vector<VemloResult> two { makeResult (1), makeResult (2) };

    // With no header state the document holds ROWS alone, and ROWS is there even without results.
    const auto plain = LogTableData::createXml ({}, "Log_Table_Data_Archive", {});
    EXPECT_EQ (plain.getTagName(), "Log_Table_Data_Archive");
    ASSERT_EQ (plain.getNumChildElements(), 1);
    EXPECT_EQ (plain.getChildElement (0)->getTagName(), "ROWS");
    EXPECT_EQ (plain.getChildElement (0)->getNumChildElements(), 0);

    // The table layout is itself XML but is kept as the text of one attribute, not as child
    // elements. TABLE_HEADER comes before ROWS, so the position of ROWS depends on whether a state
    // was given.
    const auto withHeader = LogTableData::createXml (two, "Log_Table_Data_Archive", "<TABLELAYOUT sortedCol=\"1\"/>");
    ASSERT_EQ (withHeader.getNumChildElements(), 2);
    EXPECT_EQ (withHeader.getChildElement (0)->getTagName(), "TABLE_HEADER");
    EXPECT_EQ (withHeader.getChildElement (0)->getStringAttribute ("state"), "<TABLELAYOUT sortedCol=\"1\"/>");
    EXPECT_EQ (withHeader.getChildElement (1)->getTagName(), "ROWS");
    ASSERT_EQ (withHeader.getChildElement (1)->getNumChildElements(), 2);
    expectSameResult (LogTableData::resultFromXml (*withHeader.getChildElement (1)->getChildElement (0)), two[0]);
    expectSameResult (LogTableData::resultFromXml (*withHeader.getChildElement (1)->getChildElement (1)), two[1]);

    const auto commandLine = LogTableData::createXml (two, "Vemlo_Results", {});
    EXPECT_EQ (commandLine.getTagName(), "Vemlo_Results");
    ASSERT_EQ (commandLine.getNumChildElements(), 1);
    EXPECT_EQ (commandLine.getChildElement (0)->getTagName(), "ROWS");
    EXPECT_EQ (commandLine.getChildElement (0)->getNumChildElements(), 2);

    const auto single = LogTableData::resultToXml (two[0]);
    EXPECT_EQ (single->getTagName(), "ROW");
}

//==============================================================================
// Zones with daylight saving on either hemisphere, with half-hour offsets, and one without DST.
struct ZoneCase
{
    const char* zone;
    // In milliseconds since the epoch, earlier change first. For the zone without daylight saving
    // these are just two ordinary instants, the same as Berlin's.
    juce::int64 changeUtcMs[2]; // instants of the 2025 changes
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ZoneCase. Without it a failing parameter would be printed as raw bytes.
void PrintTo (const ZoneCase& zoneCase, std::ostream* os)
{
    *os << zoneCase.zone;
}

constexpr juce::int64 hourMs = 3600000;

const ZoneCase zoneCases[] = {
    { "Europe/Berlin",    { 1743296400000LL, 1761440400000LL } }, // 30 Mar 01:00Z, 26 Oct 01:00Z
    { "America/New_York", { 1741503600000LL, 1762063200000LL } }, // 9 Mar 07:00Z, 2 Nov 06:00Z
    { "Australia/Sydney", { 1743868800000LL, 1759593600000LL } }, // 5 Apr 16:00Z, 4 Oct 16:00Z
    { "America/St_Johns", { 1741498200000LL, 1762057800000LL } }, // 9 Mar 05:30Z, 2 Nov 04:30Z
    { "Asia/Kathmandu",   { 1743296400000LL, 1761440400000LL } }, // no DST: +05:45 all year
};

class DaylightSaving : public ::testing::TestWithParam<ZoneCase> {};

/** The offset the C library gives for this instant, as ISO 8601 writes it. */
juce::String expectedOffset (juce::int64 ms)
{
    // Rounds down for times before the epoch, where plain division would round towards zero. For
    // -1 ms, (-1 - 999) / 1000 gives second -1, which contains that instant, while -1 / 1000 would
    // give 0.
    auto seconds = static_cast<std::time_t> (ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    std::tm local {};
    localtime_r (&seconds, &local);
    // tm_gmtoff holds seconds east of UTC with daylight saving already included, so zones to the
    // west are negative.
    const auto offsetMinutes = local.tm_gmtoff / 60;

    if (offsetMinutes == 0)
        return "Z";

    // The sign is written on its own and both parts use the absolute value. For -210 minutes this
    // gives '-', 3 and 30, thus "-03:30"; signed division would put a second minus sign before the
    // minutes.
    return juce::String::formatted ("%c%02d:%02d", offsetMinutes < 0 ? '-' : '+',
                                    static_cast<int> (std::abs (offsetMinutes) / 60),
                                    static_cast<int> (std::abs (offsetMinutes) % 60));
}

TEST_P (DaylightSaving, TimesAroundTheChangesRoundTripExactly)
{
    ScopedEnvironment tz ("TZ", GetParam().zone);

    // A C library that lacks the zone's data falls back to UTC. None of the listed zones has a
    // zero offset at its first instant, so "Z" here means the data is absent and the test would
    // not exercise the zone.
    if (expectedOffset (GetParam().changeUtcMs[0]) == "Z" && std::strcmp (GetParam().zone, "UTC") != 0)
        GTEST_SKIP() << "no time zone data for " << GetParam().zone;

    for (const auto change : GetParam().changeUtcMs)
        for (auto ms = change - 26 * hourMs; ms <= change + 26 * hourMs; ms += 7 * 60 * 1000 + 1)
        {
            const auto text = ResultXml::timeToIso8601 (juce::Time (ms));
            ASSERT_EQ (juce::Time::fromISO8601 (text).toMilliseconds(), ms) << text;
            // In the repeated autumn hour only the offset tells two instants apart. In Berlin on
            // 26 October, 00:30Z is 02:30+02:00 and 01:30Z is 02:30+01:00.
            ASSERT_TRUE (text.endsWith (expectedOffset (ms))) << text << " should end with " << expectedOffset (ms);
        }
}

TEST_P (DaylightSaving, StoredRowsKeepTheirTimeAcrossSaves)
{
    ScopedEnvironment tz ("TZ", GetParam().zone);
    TemporaryFolder folder;
    const auto archive = folder.getChildFile ("archive.xml");

    std::vector<juce::int64> times;
    for (const auto change : GetParam().changeUtcMs)
        for (auto offset : { -hourMs - 1, -hourMs / 2, -1LL, 0LL, 1LL, hourMs / 2, hourMs, 2 * hourMs - 1 })
            times.push_back (change + offset);

    {
        LogTableData store (archive);
        for (auto ms : times)
        {
            VemloResult r;
            r.dateTime = juce::Time (ms);
            store.rows.push_back (r);
        }
        store.save();
    }

    // Each load and save must give the same instants back, not drift by an hour per save.
    for (int generation = 0; generation < 3; ++generation)
    {
        // A new object each time, so the rows come from the file and not from memory. Round 0
        // reads the first save, and rounds 1 and 2 read files rewritten from loaded rows, where a
        // small error in each pass would add up.
        LogTableData store (archive);
        ASSERT_EQ (store.getNumRows(), static_cast<int> (times.size()));

        for (size_t i = 0; i < times.size(); ++i)
            ASSERT_EQ (store.rows[i].dateTime.toMilliseconds(), times[i]) << "generation " << generation;

        store.save();
    }
}

INSTANTIATE_TEST_SUITE_P (Zones, DaylightSaving, ::testing::ValuesIn (zoneCases),
                          [] (const ::testing::TestParamInfo<ZoneCase>& zoneInfo)
                          {
                              // GoogleTest allows only letters, digits and underscores in a
                              // parameter name, so "Europe/Berlin" becomes "Europe_Berlin".
                              return juce::String (zoneInfo.param.zone).replaceCharacter ('/', '_').toStdString();
                          });

TEST (ArchiveTime, WholeYearRoundTripsInADaylightSavingZone)
{
    ScopedEnvironment tz ("TZ", "Europe/London");

    // Runs from the start of 2025 to the start of 2026 in UTC. The step of 11 minutes and 7 ms
    // gives about 47,800 instants, whose clock times and fractions do not line up with whole
    // minutes.
    for (auto ms = 1735689600000LL; ms < 1767225600000LL; ms += 11 * 60 * 1000 + 7)
    {
        const auto text = ResultXml::timeToIso8601 (juce::Time (ms));
        ASSERT_EQ (juce::Time::fromISO8601 (text).toMilliseconds(), ms) << text;
    }
}

TEST (ArchiveTime, TheFirstAndLastInstantsOfTheReadableYearsRoundTripInZonesEastAndWest)
{
    // Zones as POSIX rules, so that no time zone data is needed: east and west of UTC by half hours.
    const char* const zones[] = { "<+0530>-5:30", "<-0330>3:30", "UTC0" };
    // At +05:30 the last instant falls on 1 January 10000 at 05:29:59.999 local time, and at
    // -03:30 the first falls on 31 December of year 0 at 20:30. Neither local year fits the range
    // 0001 to 9999, so the test asks only for the same instant back and not for a particular text.
    const juce::int64 instants[] = { 253402300799999LL,   // 9999-12-31T23:59:59.999Z: the year 10000 east of UTC
                                     -62135596800000LL }; // 0001-01-01T00:00:00.000Z: the year 0 west of UTC

    for (auto* zone : zones)
    {
        ScopedEnvironment tz ("TZ", zone);

        for (auto ms : instants)
        {
            const auto text = ResultXml::timeToIso8601 (juce::Time (ms));
            EXPECT_EQ (juce::Time::fromISO8601 (text).toMilliseconds(), ms) << zone << ": " << text;
        }
    }
}

//==============================================================================
const char* const xmlChecker = R"PY(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
with open(sys.argv[2], encoding='ascii') as f:
    expected = [line.split(' ') for line in f.read().split('\n') if line]
rows = root.find('ROWS').findall('ROW')
if len(rows) != len(expected):
    print('rows: %d, expected %d' % (len(rows), len(expected))); sys.exit(1)
for i, (row, want) in enumerate(zip(rows, expected)):
    if want[0] == 'escaped':
        if row.get('escapedText') != '1':
            print('row %d lacks the escape marker' % i); sys.exit(1)
        continue
    for name, textHex in zip(['deviceTypeName', 'deviceName', 'activeInput', 'firstActiveOutput',
                              'inputChannelMask', 'outputChannelMask', 'notes'], want[1:]):
        if row.get(name) != bytes.fromhex(textHex).decode('utf-8'):
            print('row %d: %s is %r' % (i, name, row.get(name))); sys.exit(1)
print('ok')
)PY";

bool holdsCharacterXmlForbids (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xfffe || c == 0xffff || (c >= 0xd800 && c <= 0xdfff))
            return true;
    }

    return false;
}

TEST (ArchiveXml, StandardParsersReadEveryArchiveAndTheProgramReadsItBackExactly)
{
    TemporaryFolder folder;
    const auto archive = folder.getChildFile ("Log table data archive.xml");
    auto texts = awkwardTexts();
    texts.add ("lone " + juce::String::charToString (0xd800) + " surrogate"); // not valid UTF-8 for CSV or JSON readers

    juce::StringArray expectations;
    std::vector<VemloResult> written;

    {
        LogTableData store (archive);
        store.tableHeaderState = "<TABLELAYOUT sortedCol=\"1\" sortForwards=\"0\"><COLUMN id=\"1\"/></TABLELAYOUT>";

        for (int i = 0; i < texts.size(); ++i)
        {
            auto r = makeResult (i);
            // The order has to match the list of names in the Python script, which pairs names and
            // texts by position.
            juce::String* fields[] = { &r.deviceTypeName, &r.deviceName, &r.activeInput, &r.firstActiveOutput,
                                       &r.inputChannelMask, &r.outputChannelMask, &r.notes };
            bool escaped = false;
            juce::String line;

            // Shifts the texts by one field from row to row, so that over all rows each text
            // stands in each of the seven fields. Row 0 gives text 3 to field 3, and in the last
            // row field 1 wraps round to text 0.
            for (int f = 0; f < 7; ++f)
            {
                *fields[f] = texts[(i + f) % texts.size()];
                escaped = escaped || holdsCharacterXmlForbids (*fields[f]);
                // Hex keeps spaces, line breaks and non-ASCII characters out of the expectations
                // file, where a space separates fields and a line break ends a row.
                line << " " << toHex (*fields[f]);
            }

            // One forbidden character in any of the seven fields marks the whole row. For such a
            // row the script checks just the marker, since the stored text differs from the
            // original; the exact text is compared after the reload below.
            expectations.add ((escaped ? "escaped" : "plain") + line);
            store.rows.push_back (r);
        }

        store.save();
        // Copied before the store goes out of scope, for the comparison with the reloaded rows.
        written = store.rows;
    }

    const auto expectationsFile = folder.getChildFile ("expected.txt");
    expectationsFile.replaceWithText (expectations.joinIntoString ("\n"));

    const auto python = runPython (folder, xmlChecker, { archive.getFullPathName(), expectationsFile.getFullPathName() });
    EXPECT_EQ (python.exitCode, 0) << python.output;

    // A second, independent parser; --noout suppresses the document, so its output is only what it
    // complains about.
    const auto xmllint = runProcess ({ "xmllint", "--noout", archive.getFullPathName() });
    EXPECT_EQ (xmllint.exitCode, 0) << xmllint.output;

    LogTableData reloaded (archive);
    ASSERT_EQ (reloaded.getNumRows(), static_cast<int> (written.size()));
    EXPECT_EQ (reloaded.tableHeaderState, "<TABLELAYOUT sortedCol=\"1\" sortForwards=\"0\"><COLUMN id=\"1\"/></TABLELAYOUT>");

    for (size_t i = 0; i < written.size(); ++i)
    {
        SCOPED_TRACE (static_cast<int> (i));
        expectSameResult (reloaded.rows[i], written[i]);
    }
}

TEST (ArchiveXml, OnlyRowsThatNeedItAreEscaped)
{
    auto plain = makeResult (1);
    plain.notes = "C:\\path\\u000c with\ttab and\nnewline";
    const auto plainRow = LogTableData::resultToXml (plain);
    EXPECT_EQ (plainRow->getNumAttributes(), 37);
    EXPECT_EQ (plainRow->getStringAttribute ("notes"), plain.notes) << "backslashes stay as typed";

    auto special = plain;
    // The literal is split because \x takes all hex digits that follow, and the "fee" of "feed"
    // would become part of the number.
    special.notes = "form\x0c" "feed \\u000c";
    const auto specialRow = LogTableData::resultToXml (special);
    EXPECT_EQ (specialRow->getStringAttribute ("escapedText"), "1");
    EXPECT_EQ (specialRow->getStringAttribute ("notes"), "form\\u000cfeed \\\\u000c");
    EXPECT_EQ (specialRow->getStringAttribute ("deviceName"), plain.deviceName);

    expectSameResult (throughXmlText (plain), plain);
    expectSameResult (throughXmlText (special), special);
}

TEST (ArchiveXml, HeaderStateWithForbiddenCharactersRoundTrips)
{
    TemporaryFolder folder;
    const auto archive = folder.getChildFile ("archive.xml");
    // Holds a backslash as well as two control characters, so the header state has to undo its
    // escaping without altering text that only looks like an escape.
    const juce::String state ("odd\x01state \\ with \x1b escape");

    {
        LogTableData store (archive);
        store.tableHeaderState = state;
        store.save();
    }

    EXPECT_EQ (runProcess ({ "xmllint", "--noout", archive.getFullPathName() }).exitCode, 0);
    EXPECT_EQ (LogTableData (archive).tableHeaderState, state);
}

TEST (ArchiveXml, ArchivesWrittenWithCharacterReferencesStillLoad)
{
    // What earlier versions wrote for a form feed and an ESC in a note.
    TemporaryFolder folder;
    const auto archive = folder.getChildFile ("archive.xml");
    archive.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Log_Table_Data_Archive>\r\n"
                             "  <ROWS>\r\n    <ROW notes=\"page&#12;break &#27;[0m back\\slash \\u000c caf&#233;\"/>\r\n"
                             "  </ROWS>\r\n</Log_Table_Data_Archive>\r\n");

    LogTableData store (archive);
    ASSERT_EQ (store.getNumRows(), 1);
    EXPECT_EQ (store.rows[0].notes, utf8 ("page\x0c" "break \x1b[0m back\\slash \\u000c caf\xc3\xa9"));
}
} // namespace
