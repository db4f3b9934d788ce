/*
 * Turns the results of an ended test into console texts: an outcome drawn from flags and levels,
 * and output in the chosen format. Nothing is written or remembered here; getOutcome hands its
 * last case to getUnreliableSignalText, and getOutputTexts leaves the csv, xml and json forms to
 * LogTableData. The two are independent, so a result with an error outcome still yields output in
 * those three formats.
 */
#include "app/CommandLineReport.h"

#include "measurement/LogTableData.h"

namespace
{
// These levels double as markers for "not measured": getOutcome takes the pair as no signal, and
// getUnreliableSignalText omits a level that is not above its marker.
constexpr float defaultReturnLevelDb = -200.0f;
constexpr float defaultNoiseFloorDb = -250.0f;
constexpr int signalErrorCode = 3;
constexpr int invalidMeasurementCode = 4;

juce::String getSamplesText (const VemloResult& result)
{
    return juce::String (result.latencySamples) + " samples";
}
} // namespace

CommandLineReport::Outcome CommandLineReport::getOutcome (const VemloResult& r)
{
    // The run's flags are tested before validMeasurement, so a result marked valid still ends with
    // code 4 after an xrun.
    if (r.xRunOccurred)     return { "Buffer under/overrun detected", invalidMeasurementCode };
    if (r.deviceRestarted)  return { "Device was restarted during test", invalidMeasurementCode };
    if (r.deviceStopped)    return { "Device was stopped during test", invalidMeasurementCode };
    if (r.deviceError)      return { "Device error occurred during test", invalidMeasurementCode };
    if (r.validMeasurement) return {};

    // Both levels must match: -200 with a noise floor of -90 goes on to "Unreliable signal (noise
    // floor: -90.0 dB )".
    if (juce::approximatelyEqual (r.returnLevelDb, defaultReturnLevelDb)
        && juce::approximatelyEqual (r.noiseFloorDb, defaultNoiseFloorDb))
        return { "No signal detected", signalErrorCode };

    return { getUnreliableSignalText (r), signalErrorCode };
}

juce::String CommandLineReport::getUnreliableSignalText (const VemloResult& r)
{
    juce::String text ("Unreliable signal (");

    if (r.returnLevelDb > defaultReturnLevelDb)
        text << "return level = " << juce::String (r.returnLevelDb, 1) << " dB ";

    if (r.noiseFloorDb > defaultNoiseFloorDb)
        text << "noise floor: " << juce::String (r.noiseFloorDb, 1) << " dB ";

    return text + ")";
}

juce::StringArray CommandLineReport::getOutputTexts (const std::vector<VemloResult>& results, const juce::String& format)
{
    juce::StringArray texts;

    // Only exactly one result takes the bare forms; an empty vector falls through to the list
    // forms. An unknown format matches no branch in either part and gives no texts.
    if (results.size() == 1)
    {
        const auto& r = results.front();

        if (format == "simple")
        {
            if (r.validMeasurement)
                texts.add (getSamplesText (r));
        }
        else if (format == "csv")
        {
            texts.add (LogTableData::resultToCsvLine (r));
        }
        else if (format == "csvwithheader")
        {
            texts.add (LogTableData::getCsvHeader());
            texts.add (LogTableData::resultToCsvLine (r));
        }
        else if (format == "xml")
        {
            texts.add (LogTableData::resultToXml (r)->toString());
        }
        else if (format == "json")
        {
            texts.add (LogTableData::resultToJson (r));
        }

        return texts;
    }

    if (format == "simple")
    {
        for (const auto& r : results)
            if (r.validMeasurement)
                texts.add ("Input = " + r.activeInput + ", Vemlo = " + getSamplesText (r));
    }
    else if (format == "csv" || format == "csvwithheader")
    {
        texts.add (LogTableData::resultsToCsv (results, format == "csvwithheader"));
    }
    else if (format == "xml")
    {
        texts.add (LogTableData::createXml (results, "Vemlo_Results", {}).toString());
    }
    else if (format == "json")
    {
        juce::StringArray objects;
        for (const auto& r : results)
            objects.add (LogTableData::resultToJson (r));

        // Two results give "[\nA,\nB\n]"; none give "[\n\n]", still a valid empty array.
        texts.add ("[\n" + objects.joinIntoString (",\n") + "\n]");
    }

    return texts;
}
