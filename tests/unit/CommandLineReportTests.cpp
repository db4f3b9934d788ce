/*
 * Checks how CommandLineReport turns measurement results into an outcome, with a message and a
 * code, and into output texts in a named format. The outcome cases each change a default result
 * and expect code 0 for a valid one, 4 for a disturbed device and 3 for an unusable signal. The
 * format tests compare the texts with what LogTableData gives for the same results, then parse the
 * JSON and XML to see that they are well formed and complete.
 */
#include "app/CommandLineReport.h"
#include "measurement/LogTableData.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
// Lets a test compare a whole StringArray at once, so the number and order of texts count as well
// as their content.
juce::StringArray strings (std::initializer_list<juce::String> texts)
{
    juce::StringArray result;
    for (const auto& t : texts)
        result.add (t);
    return result;
}

VemloResult validResult (int latency, const char* input)
{
    VemloResult r;
    r.validMeasurement = true;
    r.latencySamples = latency;
    r.returnLevelDb = -3.0f;
    r.noiseFloorDb = -90.0f;
    r.activeInput = input;
    r.deviceTypeName = "JACK";
    return r;
}

struct OutcomeCase
{
    const char* name;
    // Applied to a default VemloResult; it may set single fields or replace the whole result.
    std::function<void (VemloResult&)> change;
    const char* message;
    int code;
};

TEST (CommandLineReport, OutcomeFollowsTheFlagsInTheirOrder)
{
    // Several flags are set at once to pin their rank: xrun, restart, stop, then error. The first
    // of these wins even over a valid measurement. Levels are shown to one decimal, so -41.26
    // gives -41.3. A level left at its default is omitted, and so are -247 and -250, but those
    // still give "Unreliable signal ()" and not "No signal detected".
    const OutcomeCase cases[] = {
        { "valid", [] (VemloResult& r) { r = validResult (300, "In 1"); }, "", 0 },
        { "glitch before everything", [] (VemloResult& r) { r = validResult (300, "In 1"); r.xRunOccurred = r.deviceRestarted = r.deviceStopped = r.deviceError = true; },
          "Buffer under/overrun detected", 4 },
        { "restart before stop", [] (VemloResult& r) { r.deviceRestarted = r.deviceStopped = r.deviceError = true; },
          "Device was restarted during test", 4 },
        { "stop before error", [] (VemloResult& r) { r.deviceStopped = r.deviceError = true; }, "Device was stopped during test", 4 },
        { "error", [] (VemloResult& r) { r.deviceError = true; }, "Device error occurred during test", 4 },
        { "levels never computed", [] (VemloResult&) {}, "No signal detected", 3 },
        { "both levels", [] (VemloResult& r) { r.returnLevelDb = -41.26f; r.noiseFloorDb = -87.0f; },
          "Unreliable signal (return level = -41.3 dB noise floor: -87.0 dB )", 3 },
        { "return level only", [] (VemloResult& r) { r.returnLevelDb = -41.26f; },
          "Unreliable signal (return level = -41.3 dB )", 3 },
        { "noise floor only", [] (VemloResult& r) { r.noiseFloorDb = -60.04f; }, "Unreliable signal (noise floor: -60.0 dB )", 3 },
        { "silent analysed input", [] (VemloResult& r) { r.returnLevelDb = -247.0f; r.noiseFloorDb = -250.0f; },
          "Unreliable signal ()", 3 },
    };

    for (const auto& c : cases)
    {
        // A new result for each case, so no flag carries over from the one before.
        VemloResult r;
        c.change (r);
        const auto outcome = CommandLineReport::getOutcome (r);
        EXPECT_EQ (outcome.message, c.message) << c.name;
        EXPECT_EQ (outcome.code, c.code) << c.name;
    }
}

TEST (CommandLineReport, OneResultInEachFormat)
{
    const auto r = validResult (356, "out_1");
    // Keeps the levels and the input name of the good result; only validity and latency differ.
    auto failed = r;
    failed.validMeasurement = false;
    failed.latencySamples = -1;

    EXPECT_EQ (CommandLineReport::getOutputTexts ({ r }, "simple"), strings ({ "356 samples" }));
    // The simple format drops a failed result altogether, while the csv formats still give it a
    // line.
    EXPECT_TRUE (CommandLineReport::getOutputTexts ({ failed }, "simple").isEmpty());
    EXPECT_EQ (CommandLineReport::getOutputTexts ({ r }, "csv"), strings ({ LogTableData::resultToCsvLine (r) }));
    // For one result the header and the line are two separate texts.
    EXPECT_EQ (CommandLineReport::getOutputTexts ({ failed }, "csvwithheader"),
               strings ({ LogTableData::getCsvHeader(), LogTableData::resultToCsvLine (failed) }));
    EXPECT_EQ (CommandLineReport::getOutputTexts ({ r }, "json"), strings ({ LogTableData::resultToJson (r) }));

    const auto xml = CommandLineReport::getOutputTexts ({ r }, "xml");
    ASSERT_EQ (xml.size(), 1);
    EXPECT_TRUE (xml[0].startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<ROW ")) << xml[0];
    const auto parsed = juce::parseXML (xml[0]);
    ASSERT_NE (parsed, nullptr);
    EXPECT_EQ (parsed->getIntAttribute ("latencySamples"), 356);
}

TEST (CommandLineReport, SeveralResultsKeepTheEnginesOrder)
{
    // "In 3" comes before "In 1" on purpose, so sorting by input name would show. The two default
    // results in between are not valid.
    std::vector<VemloResult> results { validResult (120, "In 3"), VemloResult(), validResult (90, "In 1"), VemloResult() };
    results[1].activeInput = "In 2";
    results[3].activeInput = "In 4";

    // With several results each line names its input, and the invalid ones are left out.
    EXPECT_EQ (CommandLineReport::getOutputTexts (results, "simple"),
               strings ({ "Input = In 3, Vemlo = 120 samples", "Input = In 1, Vemlo = 90 samples" }));
    EXPECT_EQ (CommandLineReport::getOutputTexts (results, "csv"),
               strings ({ LogTableData::resultsToCsv (results, false) }));
    // Here header and rows arrive as one text, unlike the two texts for a single result.
    EXPECT_EQ (CommandLineReport::getOutputTexts (results, "csvwithheader"),
               strings ({ LogTableData::resultsToCsv (results, true) }));

    const auto json = CommandLineReport::getOutputTexts (results, "json");
    ASSERT_EQ (json.size(), 1);
    EXPECT_EQ (json[0], "[\n" + LogTableData::resultToJson (results[0]) + ",\n" + LogTableData::resultToJson (results[1])
                            + ",\n" + LogTableData::resultToJson (results[2]) + ",\n"
                            + LogTableData::resultToJson (results[3]) + "\n]");
    const auto parsedJson = juce::JSON::parse (json[0]);
    ASSERT_TRUE (parsedJson.isArray());
    // Invalid results count too: all four must be in the array.
    EXPECT_EQ (parsedJson.size(), 4);

    const auto xml = CommandLineReport::getOutputTexts (results, "xml");
    ASSERT_EQ (xml.size(), 1);
    const auto root = juce::parseXML (xml[0]);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "Vemlo_Results");
    EXPECT_EQ (root->getChildByName ("TABLE_HEADER"), nullptr);
    const auto* rows = root->getChildByName ("ROWS");
    // Stops the test here, since the checks below use the pointer.
    ASSERT_NE (rows, nullptr);
    ASSERT_EQ (rows->getNumChildElements(), 4);
    // First and last row together show that the order is kept and that the invalid results have
    // rows.
    EXPECT_EQ (rows->getChildElement (0)->getStringAttribute ("activeInput"), "In 3");
    EXPECT_EQ (rows->getChildElement (3)->getStringAttribute ("activeInput"), "In 4");
}
} // namespace
