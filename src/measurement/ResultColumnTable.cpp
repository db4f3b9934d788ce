/*
 * Defines the result table as data: buildColumns makes one ColumnInfo per column, holding labels,
 * width, a plain function that turns a VemloResult into text and another that compares two
 * results. The list is built once behind getColumns, and the look-ups by index, id and name scan
 * that same vector. Text functions take a quote flag that text-like columns honour and numeric and
 * flag columns ignore; the JSON writer tells strings from numbers by that difference. Comparison
 * functions work on the stored values rather than on the displayed text, so rounding and "N/A" do
 * not affect the sort order.
 */
#include "measurement/ResultColumnTable.h"

#include <cmath>
#include <limits>

#include <string>

namespace
{
// Shown for a result without a valid measurement. It still passes through quoteText, so CSV and
// JSON carry it as a string while a valid value in the same column is a bare number.
const juce::String notAvailableText ("N/A");

// The JSON writer compares column text with exactly these two spellings to emit true and false.
// With other words the text would be neither a quoted string nor a number, and flags would come
// out as null.
juce::String flagText (bool flag)
{
    return flag ? "True" : "False";
}

// The member pointer is a template argument, so each field gets its own stateless function whose
// address fits TextFunction. The same pattern serves the integer, flag and decimal columns and the
// comparisons below.
template <auto field>
juce::String textColumn (const VemloResult* r, bool quote)
{
    return ResultColumnTable::quoteText (r->*field, quote);
}

// The unnamed quote parameter is ignored on purpose: the text is the same either way, which marks
// the column as a bare value for the JSON writer.
template <auto field>
juce::String integerColumn (const VemloResult* r, bool)
{
    return juce::String (r->*field);
}

// Flags are never quoted, so a flag's True differs from a note that reads True, whose quoted form
// includes the quote characters.
template <auto field>
juce::String flagColumn (const VemloResult* r, bool)
{
    return flagText (r->*field);
}

// The cast lets float fields go through the double constructor of juce::String; 1 is the number of
// decimals, so -60.25 is shown with a single digit after the point. Sorting uses the full stored
// value instead.
template <auto field>
juce::String oneDecimalColumn (const VemloResult* r, bool)
{
    return juce::String (static_cast<double> (r->*field), 1);
}

juce::String sampleRateColumn (const VemloResult* r, bool)
{
    return juce::String (r->sampleRateHz, 0);
}

// The four true arguments ask juce::Time for date, time, seconds and the 24-hour clock.
// Milliseconds are not shown, though timeLess does compare them.
juce::String dateTimeColumn (const VemloResult* r, bool quote)
{
    return ResultColumnTable::quoteText (r->dateTime.toString (true, true, true, true), quote);
}

juce::String measurementTypeColumn (const VemloResult* r, bool quote)
{
    return ResultColumnTable::quoteText (getMeasurementTypeName (r->measurementType), quote);
}

// The text depends on validity, but the sort for this column compares latencySamples directly, so
// rows showing "N/A" are still ordered by the number stored in them.
juce::String measuredColumn (const VemloResult* r, bool quote)
{
    if (! r->validMeasurement)
        return ResultColumnTable::quoteText (notAvailableText, quote);

    return juce::String (r->latencySamples);
}

// a / b as IEEE division gives it, without dividing by zero: archive rows may hold a rate of 0.
double divideLikeIeee (double a, double b)
{
    // NaN is not equal to 0.0, so a NaN divisor takes this path too and the quotient is NaN.
    if (b != 0.0)
        return a / b;

    // 0 / 0 has no value in IEEE arithmetic, and a NaN operand carries through; both give NaN
    // here.
    if (a == 0.0 || std::isnan (a) || std::isnan (b))
        return std::numeric_limits<double>::quiet_NaN();

    // signbit also sees the sign of negative zero, as IEEE division does: 5 / 0.0 gives +infinity,
    // while 5 / -0.0 and -5 / 0.0 give -infinity.
    return (std::signbit (a) != std::signbit (b)) ? -std::numeric_limits<double>::infinity()
                                                  : std::numeric_limits<double>::infinity();
}

// Samples times 1000 over the rate gives milliseconds: 480 samples at 48000 Hz is 480000 / 48000 =
// 10, shown as 10.000. A valid row with a rate of 0 yields an infinity or NaN text, which the JSON
// writer turns into null.
juce::String measuredMsColumn (const VemloResult* r, bool quote)
{
    if (! r->validMeasurement)
        return ResultColumnTable::quoteText (notAvailableText, quote);

    return juce::String (divideLikeIeee (static_cast<double> (r->latencySamples) * 1000.0, r->sampleRateHz), 3);
}

// Sums are taken in 64 bits: archive rows may hold any int, and an overflowing int sum would be
// undefined and break the ordering.
juce::int64 reportedSum (const VemloResult* r)
{
    // Casting the first operand is enough, because the addition then promotes the second one:
    // 2147483647 + 1 gives 2147483648 instead of overflowing. Casting the finished sum would come
    // too late.
    return static_cast<juce::int64> (r->deviceInputLatencySamples) + r->deviceOutputLatencySamples;
}

// Shared by the column's text and its comparison, so that the shown number and the sort order
// cannot drift apart; reportedSum plays the same part for the reported column.
juce::int64 inputsAndOutputsSum (const VemloResult* r)
{
    return static_cast<juce::int64> (r->numInputs) + r->numOutputs;
}

juce::String reportedVemloColumn (const VemloResult* r, bool)
{
    return juce::String (reportedSum (r));
}

juce::String numInputsAndOutputsColumn (const VemloResult* r, bool)
{
    return juce::String (inputsAndOutputsSum (r));
}

//==============================================================================
// Every comparison must be a strict weak order for std::sort. A NaN compares unordered with
// everything, so NaNs are placed before every number (ascending) instead.
template <typename Number>
bool numberIsLess (Number a, Number b)
{
    // Integer fields have no NaN, so for them the checks are not compiled in and only the plain
    // comparison remains.
    if constexpr (std::is_floating_point_v<Number>)
    {
        // With a NaN on the left, the result is true only if the right side is a number. Two NaNs
        // give false both ways, so they count as equivalent, which std::sort requires.
        if (std::isnan (a))
            return ! std::isnan (b);

        // Here a is known to be a number, and no number sorts before a NaN.
        if (std::isnan (b))
            return false;
    }

    return a < b;
}

// Works for int, float and double fields alike; the NaN handling is chosen inside numberIsLess
// from the field's type.
template <auto field>
bool numberLess (const VemloResult* a, const VemloResult* b)
{
    return numberIsLess (a->*field, b->*field);
}

template <auto field>
bool naturalLess (const VemloResult* a, const VemloResult* b)
{
    const auto& textA = a->*field;
    const auto& textB = b->*field;

    // Rows of a store share one text per device or channel name (see LogTableData): the same
    // text is equal to itself, without the character-by-character comparison.
    if (textA.getCharPointer() == textB.getCharPointer())
        return false;

    // Natural order compares runs of digits by their value, so "Input 2" comes before "Input 10",
    // where a plain character comparison would put them the other way round.
    return textA.compareNatural (textB) < 0;
}

template <auto field>
bool flagLess (const VemloResult* a, const VemloResult* b)
{
    // True only for false before true, so ascending order puts unset flags first; equal flags give
    // false in both directions.
    return ! (a->*field) && (b->*field);
}

// Compares whole milliseconds since the epoch, so two results whose displayed times share the same
// second still sort in the order they were taken.
bool timeLess (const VemloResult* a, const VemloResult* b)
{
    return a->dateTime.toMilliseconds() < b->dateTime.toMilliseconds();
}

bool reportedSumLess (const VemloResult* a, const VemloResult* b)
{
    return reportedSum (a) < reportedSum (b);
}

bool inputsAndOutputsSumLess (const VemloResult* a, const VemloResult* b)
{
    return inputsAndOutputsSum (a) < inputsAndOutputsSum (b);
}

// Validity is not looked at; 0 / 0 gives NaN, which numberIsLess places first.
bool measuredMsLess (const VemloResult* a, const VemloResult* b)
{
    // The factor of 1000 used for display is left out, since scaling both sides by the same
    // positive number does not change their order. A row with samples but a rate of 0 compares as
    // an infinity and lands at one end of the numbers.
    return numberIsLess (divideLikeIeee (static_cast<double> (a->latencySamples), a->sampleRateHz),
                         divideLikeIeee (static_cast<double> (b->latencySamples), b->sampleRateHz));
}

// Orders by the key that belongs to the type, not by the stored type number or by the name shown
// in the cell.
bool measurementTypeLess (const VemloResult* a, const VemloResult* b)
{
    return getMeasurementTypeSortKey (a->measurementType) < getMeasurementTypeSortKey (b->measurementType);
}

// Installed as the setText of the Notes column, through which an edited cell is written back into
// its result. It replaces the whole text; escaping and quoting happen later, when the result is
// exported or saved.
void setNotes (VemloResult* r, const juce::String& text)
{
    r->notes = text;
}

//==============================================================================
using TextFunction = juce::String (*) (const VemloResult*, bool);
using LessFunction = bool (*) (const VemloResult*, const VemloResult*);

// Takes the parts in a fixed order, with two adjacent bools that the compiler would let you swap
// unnoticed; buildColumns passes named constants for them. setText is not a parameter, so a column
// that can be edited has to be given one after it is added.
ColumnInfo makeColumn (int id, const char* name, const char* shortName, int width, bool shown, bool sortable,
                       TextFunction text, LessFunction less, const char* tooltip)
{
    ColumnInfo c;
    c.columnId = id;
    c.name = name;
    c.shortName = shortName;
    c.tooltip = tooltip;
    c.defaultWidth = width;
    c.visibleByDefault = shown;
    c.sortable = sortable;
    c.getText = text;
    c.isLess = less;
    return c;
}

// The push order is the column index, and with it the order of CSV fields and JSON members. The id
// is a separate number that stays with its column when the order changes, so a new column needs an
// unused id wherever it is inserted. The full name doubles as CSV heading, JSON key and look-up
// key, so renaming a column changes exported data as well as the label.
std::vector<ColumnInfo> buildColumns()
{
    // Names for the two bool arguments of makeColumn, so each row below can be read without
    // counting parameters.
    constexpr bool shown = true, hidden = false, sortable = true, unsortable = false;
    using R = VemloResult;

    std::vector<ColumnInfo> c;
    // Matches the number of rows pushed below, so the vector is allocated once; a different count
    // would only cost a reallocation.
    c.reserve (40);

    c.push_back (makeColumn (1, "Date/Time", "Date/Time", 121, shown, sortable, dateTimeColumn, timeLess, "Date/Time"));
    c.push_back (makeColumn (2, "Type", "Type", 101, shown, sortable, textColumn<&R::deviceTypeName>, naturalLess<&R::deviceTypeName>, "Audio device type"));
    c.push_back (makeColumn (3, "Device", "Device", 135, shown, sortable, textColumn<&R::deviceName>, naturalLess<&R::deviceName>, "Audio device name"));
    c.push_back (makeColumn (4, "Measurement Type", "Meas Type", 58, hidden, sortable, measurementTypeColumn, measurementTypeLess, "Type of measurement"));
    c.push_back (makeColumn (5, "Input Channel", "Inp Ch", 35, hidden, sortable, textColumn<&R::activeInput>, naturalLess<&R::activeInput>, "Active input channel"));
    // Index and id part ways here: this column has id 40 but sits at index 5, directly after the
    // input channel. Code that holds an id must go through getColumnIndexForId.
    c.push_back (makeColumn (40, "First Output Channel", "1st Out Ch", 46, hidden, sortable, textColumn<&R::firstActiveOutput>, naturalLess<&R::firstActiveOutput>, "First active output channel"));
    c.push_back (makeColumn (6, "Sample Rate", "SR", 50, shown, sortable, sampleRateColumn, numberLess<&R::sampleRateHz>, "Sample rate (Hz)"));
    c.push_back (makeColumn (7, "Bit Depth", "Bits", 20, hidden, sortable, integerColumn<&R::bitDepth>, numberLess<&R::bitDepth>, "Bit depth"));
    c.push_back (makeColumn (8, "Buffer Size", "Buffer", 50, shown, sortable, integerColumn<&R::bufferSizeSamples>, numberLess<&R::bufferSizeSamples>, "Buffer size (in samples)"));
    c.push_back (makeColumn (9, "Reported Input Latency", "Rep In Lat", 53, hidden, sortable, integerColumn<&R::deviceInputLatencySamples>, numberLess<&R::deviceInputLatencySamples>, "Reported input latency (in samples)"));
    c.push_back (makeColumn (10, "Reported Output Latency", "Rep Out Lat", 63, hidden, sortable, integerColumn<&R::deviceOutputLatencySamples>, numberLess<&R::deviceOutputLatencySamples>, "Reported output latency (in samples)"));
    // The CoreAudio columns come in input and output pairs and each shows one stored component.
    // They are not added into the Reported Vemlo column, whose sum takes just the two device
    // latency fields.
    c.push_back (makeColumn (29, "CoreAudio Input Device Latency", "OSX In Dev Lat", 71, hidden, sortable, integerColumn<&R::coreAudioDeviceInputLatency>, numberLess<&R::coreAudioDeviceInputLatency>,
                             "Device latency reported by CoreAudio for the input excluding the buffer size (in samples) - this is just one sub-component of the overall input latency"));
    c.push_back (makeColumn (30, "CoreAudio Output Device Latency", "OSX Out Dev Lat", 81, hidden, sortable, integerColumn<&R::coreAudioDeviceOutputLatency>, numberLess<&R::coreAudioDeviceOutputLatency>,
                             "Device latency reported by CoreAudio for the output excluding the buffer size (in samples) - this is just one sub-component of the overall output latency"));
    c.push_back (makeColumn (13, "CoreAudio Input Safety Offset", "OSX In Safety", 81, hidden, sortable, integerColumn<&R::coreAudioInputSafetyOffset>, numberLess<&R::coreAudioInputSafetyOffset>,
                             "Safety offset reported by CoreAudio for the input (in samples) - this is just one sub-component of the overall input latency"));
    c.push_back (makeColumn (14, "CoreAudio Output Safety Offset", "OSX Out Safety", 81, hidden, sortable, integerColumn<&R::coreAudioOutputSafetyOffset>, numberLess<&R::coreAudioOutputSafetyOffset>,
                             "Safety offset reported by CoreAudio for the output (in samples) - this is just one sub-component of the overall output latency"));
    c.push_back (makeColumn (35, "CoreAudio Input Buffer Frame Size", "OSX In Buf", 81, hidden, sortable, integerColumn<&R::coreAudioInputBufferFrameSize>, numberLess<&R::coreAudioInputBufferFrameSize>,
                             "Buffer frame size reported by CoreAudio for the input (in samples) - this is just one sub-component of the overall input latency"));
    c.push_back (makeColumn (36, "CoreAudio Output Buffer Frame Size", "OSX Out Buf", 91, hidden, sortable, integerColumn<&R::coreAudioOutputBufferFrameSize>, numberLess<&R::coreAudioOutputBufferFrameSize>,
                             "Buffer frame size reported by CoreAudio for the output (in samples) - this is just one sub-component of the overall output latency"));
    c.push_back (makeColumn (15, "CoreAudio Input Stream Latency", "OSX In StrmLat", 81, hidden, sortable, integerColumn<&R::coreAudioInputStreamLatency>, numberLess<&R::coreAudioInputStreamLatency>,
                             "Stream latency reported by CoreAudio for the input (in samples) - this is just one sub-component of the overall input latency"));
    c.push_back (makeColumn (16, "CoreAudio Output Stream Latency", "OSX Out StrmLat", 91, hidden, sortable, integerColumn<&R::coreAudioOutputStreamLatency>, numberLess<&R::coreAudioOutputStreamLatency>,
                             "Stream latency reported by CoreAudio for the output (in samples) - this is just one sub-component of the overall output latency"));
    c.push_back (makeColumn (17, "Reported Vemlo", "Rep Vemlo", 50, shown, sortable, reportedVemloColumn, reportedSumLess, "Reported Vemlo (in samples)"));
    // Text and order use different rules here: the text checks validMeasurement, the comparison
    // does not.
    c.push_back (makeColumn (18, "Measured Vemlo", "Meas Vemlo", 57, shown, sortable, measuredColumn, numberLess<&R::latencySamples>, "Measured Vemlo (in samples)"));
    c.push_back (makeColumn (19, "Measured Vemlo (ms)", "Meas Vemlo (ms)", 81, shown, sortable, measuredMsColumn, measuredMsLess, "Measured Vemlo (in milliseconds)"));
    c.push_back (makeColumn (20, "Return Level", "Return", 50, shown, sortable, oneDecimalColumn<&R::returnLevelDb>, numberLess<&R::returnLevelDb>, "Return level (dB)"));
    c.push_back (makeColumn (21, "Noise Floor", "Noise", 50, shown, sortable, oneDecimalColumn<&R::noiseFloorDb>, numberLess<&R::noiseFloorDb>, "Noise floor (dB)"));
    c.push_back (makeColumn (22, "Correlation Factor", "Correlation", 65, shown, sortable, oneDecimalColumn<&R::correlationFactor>, numberLess<&R::correlationFactor>,
                             "This factor indicates how well the returned signal matches the test signal at the measured Vemlo offset"));
    c.push_back (makeColumn (42, "Num Correlation Peaks", "Num Corr Peaks", 65, shown, sortable, integerColumn<&R::numCorrelationPeaks>, numberLess<&R::numCorrelationPeaks>,
                             "This factor indicates the number of high correlation factor detected near the measured Vemlo offset"));
    c.push_back (makeColumn (23, "Valid", "Valid", 50, shown, sortable, flagColumn<&R::validMeasurement>, flagLess<&R::validMeasurement>, "Valid measurement"));
    c.push_back (makeColumn (32, "Device Restarted", "Device Restarted", 50, shown, sortable, flagColumn<&R::deviceRestarted>, flagLess<&R::deviceRestarted>,
                             "Device restarted during measurement (perhaps due to a change in device settings)"));
    c.push_back (makeColumn (33, "Device Stopped", "Device Stopped", 50, shown, sortable, flagColumn<&R::deviceStopped>, flagLess<&R::deviceStopped>,
                             "Device stopped during measurement (perhaps due to a change in device settings)"));
    c.push_back (makeColumn (34, "Device Error", "Device Error", 50, shown, sortable, flagColumn<&R::deviceError>, flagLess<&R::deviceError>, "Device error occurred during measurement"));
    c.push_back (makeColumn (24, "Suspect Latency Result", "Sus Latency", 60, shown, sortable, flagColumn<&R::suspectResult>, flagLess<&R::suspectResult>,
                             "Suspect latency result (too different from reported latency)"));
    c.push_back (makeColumn (25, "Audio Glitch", "Glitch", 50, shown, sortable, flagColumn<&R::xRunOccurred>, flagLess<&R::xRunOccurred>, "Buffer under/overrun detected"));
    c.push_back (makeColumn (26, "Num Inputs", "Num Ins", 46, hidden, sortable, integerColumn<&R::numInputs>, numberLess<&R::numInputs>, "Number of active inputs"));
    c.push_back (makeColumn (27, "Num Outputs", "Num Outs", 56, hidden, sortable, integerColumn<&R::numOutputs>, numberLess<&R::numOutputs>, "Number of active outputs"));
    // Text and comparison both go through inputsAndOutputsSum, as no single field holds this
    // total.
    c.push_back (makeColumn (28, "Num I/O", "Num I/O", 46, hidden, sortable, numInputsAndOutputsColumn, inputsAndOutputsSumLess, "Number of active inputs & outputs"));
    // Notes is the one column marked unsortable, yet it still gets a comparison, so isLess is
    // filled in for the whole table.
    c.push_back (makeColumn (31, "Notes", "Notes", 200, shown, unsortable, textColumn<&R::notes>, naturalLess<&R::notes>, "User notes/comments (double-click to edit)"));
    // back() refers to the column pushed last, so this line must stay directly after the Notes
    // entry; with another push in between, the setter would land on the wrong column.
    c.back().setText = setNotes;
    c.push_back (makeColumn (37, "Extended Mode", "Ext", 50, shown, sortable, flagColumn<&R::extendedMode>, flagLess<&R::extendedMode>, "Extended mode measurement"));
    c.push_back (makeColumn (38, "Input Channel Mask", "In Mask", 46, hidden, sortable, textColumn<&R::inputChannelMask>, naturalLess<&R::inputChannelMask>, "Bitmask of active input channels"));
    c.push_back (makeColumn (39, "Output Channel Mask", "Out Mask", 46, hidden, sortable, textColumn<&R::outputChannelMask>, naturalLess<&R::outputChannelMask>, "Bitmask of active output channels"));
    c.push_back (makeColumn (41, "Suspect Noise Floor", "Sus Noise", 60, shown, sortable, flagColumn<&R::suspectNoiseFloor>, flagLess<&R::suspectNoiseFloor>,
                             "Suspect noise floor result (lower than ideal noise floor for this bit depth)"));

    return c;
}
} // namespace

const std::vector<ColumnInfo>& ResultColumnTable::getColumns()
{
    // A function-local static is initialised once even when several threads make the first call
    // together. As the vector is const afterwards, references handed out by getColumn stay valid
    // for the rest of the program.
    static const std::vector<ColumnInfo> columns = buildColumns();
    return columns;
}

int ResultColumnTable::getNumColumns()
{
    return static_cast<int> (getColumns().size());
}

const ColumnInfo& ResultColumnTable::getColumn (int index)
{
    // No range check is made: an index of -1 from a failed look-up would become a huge size_t.
    // Callers must test the look-up's result first, as getColumnIdForName does.
    return getColumns()[static_cast<size_t> (index)];
}

// A linear scan is enough for a table this small, and it needs no second index that would have to
// be kept in step with the list.
int ResultColumnTable::getColumnIndexForId (int columnId)
{
    const auto& columns = getColumns();

    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].columnId == columnId)
            return static_cast<int> (i);

    return -1;
}

// Compares the full name, not the short heading: "Sample Rate" is found, while "SR" gives -1.
int ResultColumnTable::getColumnIndexForName (const juce::String& name)
{
    const auto& columns = getColumns();

    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].name == name)
            return static_cast<int> (i);

    return -1;
}

int ResultColumnTable::getColumnIdForName (const juce::String& name)
{
    const auto index = getColumnIndexForName (name);
    // The -1 has to be caught before getColumn is called, since that call indexes the vector
    // directly.
    return index < 0 ? -1 : getColumn (index).columnId;
}

// With quote set, the result is at least two characters longer than the input, even for an empty
// text, which becomes a pair of quotes. The JSON writer relies on this difference to recognise
// string columns. Only double quotes are changed; commas and line breaks stay as they are inside
// the enclosing quotes.
juce::String ResultColumnTable::quoteText (const juce::String& text, bool quote)
{
    if (! quote)
        return text;

    // Byte-wise on the UTF-8 form (a double quote never occurs inside a multi-byte sequence), so
    // the cost stays linear however many quotes the text holds.
    const auto* utf8 = text.toRawUTF8();
    const auto numBytes = text.getNumBytesAsUTF8();

    std::string quoted;
    // Room for the text and its two enclosing quotes; inner quotes that need doubling may make the
    // buffer grow.
    quoted.reserve (numBytes + 2);
    quoted += '"';

    for (size_t i = 0; i < numBytes; ++i)
    {
        // The extra quote goes in before the original one is copied: say "hi" has 8 bytes and
        // becomes "say ""hi""" with 12, two for the enclosing quotes and two for the doubled ones.
        if (utf8[i] == '"')
            quoted += '"';

        quoted += utf8[i];
    }

    quoted += '"';
    return juce::String::fromUTF8 (quoted.data(), static_cast<int> (quoted.size()));
}
