/*
 * Turns a measurement record into text for nine labels and draws the captions around them on a
 * fixed 288 by 334 layout. The constructor styles and places the labels once; after that, clear
 * blanks them and setResult fills them, while paint draws only the background and the unchanging
 * words. The panel keeps no record of its own, so what it shows is simply the text, tooltips and
 * visibility last given to the labels. Label positions and caption positions are separate tables
 * in the same coordinates and have to be changed together.
 */
#include "gui/MostRecentResultPanel.h"

namespace
{
// Shared by clear and setResult, so a blanked figure and an unavailable one look the same.
const juce::String noValue ("--");

juce::String withOneDecimal (double value)   { return juce::String (value, 1); }
juce::String withThreeDecimals (double value) { return juce::String (value, 3); }

/** A level that rounds to zero reads 0.0, not -0.0. */
juce::String levelText (float levelDb)
{
    // The check is on the formatted text, so it follows the rounding exactly: -0.04 formats as
    // "-0.0" and becomes "0.0", while -0.06 gives "-0.1" and is kept.
    const auto text = withOneDecimal ((double) levelDb);
    return text == "-0.0" ? juce::String ("0.0") : text;
}

juce::String latencyComponentsText (const VemloResult& r)
{
    juce::StringArray lines;
    // Each entry carries its own line breaks, which is why the parts are joined with an empty
    // separator below.
    lines.add ("Latency components:\n\n");
    lines.add ("- Input latency = " + juce::String (r.deviceInputLatencySamples) + "\n");
    lines.add ("- Output latency = " + juce::String (r.deviceOutputLatencySamples) + "\n");

    // These eight figures are listed just for records of this device type, matched without regard
    // to case; for other types the text ends after the two general latencies.
    if (r.deviceTypeName.equalsIgnoreCase ("CoreAudio"))
    {
        lines.add ("\n- Input device latency = " + juce::String (r.coreAudioDeviceInputLatency) + "\n");
        lines.add ("- Input safety offset = " + juce::String (r.coreAudioInputSafetyOffset) + "\n");
        lines.add ("- Input buffer frame size = " + juce::String (r.coreAudioInputBufferFrameSize) + "\n");
        lines.add ("- Input stream latency = " + juce::String (r.coreAudioInputStreamLatency) + "\n");
        lines.add ("\n- Output device latency = " + juce::String (r.coreAudioDeviceOutputLatency) + "\n");
        lines.add ("- Output safety offset = " + juce::String (r.coreAudioOutputSafetyOffset) + "\n");
        lines.add ("- Output buffer frame size = " + juce::String (r.coreAudioOutputBufferFrameSize) + "\n");
        lines.add ("- Output stream latency = " + juce::String (r.coreAudioOutputStreamLatency) + "\n");
    }

    return lines.joinIntoString ({});
}

/** Milliseconds of a latency; a record without a rate has none. */
double latencyMs (const VemloResult& r)
{
    // The factor 1000.0 keeps the arithmetic in floating point, so fractions survive: 480 samples
    // at 48000 Hz give 10.0, and 500 give 10.4167. The rate test also prevents a division by zero.
    return r.sampleRateHz > 0.0 ? r.latencySamples * 1000.0 / r.sampleRateHz : 0.0;
}

const juce::Colour valueBackground { 0xffffffff };
const juce::Colour valueText { 0xff000000 };
const juce::Colour badgeText { 0xffffa500 };
const juce::Colour panelColour { 0xff202020 };
const juce::Colour captionColour { 0xffffffff };
} // namespace

MostRecentResultPanel::MostRecentResultPanel()
{
    // Holds a reference, so the loop below configures the member labels themselves and not copies.
    struct LabelSetup
    {
        juce::Label& label;
        juce::Rectangle<int> bounds;
        float fontHeight;
        bool isBadge;
    };

    // Bounds are in panel coordinates and line up with the captions in paint: the sample rate
    // label covers y 192 to 216, and its "Sample rate:" and "kHz" captions start at y 197. The two
    // badges share the strip from y 128 to 152, between the milliseconds and the reported latency.
    const LabelSetup labels[] = {
        { sampleRateLabel,        { 125, 192, 80, 24 }, 15.0f, false },
        { bufferSizeLabel,        { 125, 224, 80, 24 }, 15.0f, false },
        { latencySamplesLabel,    { 125, 62, 80, 32 },  20.0f, false },
        { returnLevelLabel,       { 125, 256, 80, 24 }, 15.0f, false },
        { noiseFloorLabel,        { 125, 288, 80, 24 }, 15.0f, false },
        { latencyMsLabel,         { 125, 102, 80, 24 }, 20.0f, false },
        { reportedLatencyLabel,   { 125, 160, 80, 24 }, 15.0f, false },
        { suspectResultBadge,     { 122, 128, 34, 24 }, 14.0f, true },
        { suspectNoiseFloorBadge, { 160, 128, 46, 24 }, 14.0f, true },
    };

    for (const auto& l : labels)
    {
        addAndMakeVisible (l.label);
        l.label.setFont (juce::Font (l.fontHeight, juce::Font::plain));
        l.label.setJustificationType (juce::Justification::centred);
        l.label.setEditable (false, false, false);
        l.label.setWantsKeyboardFocus (false);

        // Badges get a text colour but no white box, unlike the value labels.
        if (l.isBadge)
        {
            l.label.setColour (juce::Label::textColourId, badgeText);
            // The badges are barely wider than their words: no side margins, or "Vemlo!" is cut.
            l.label.setBorderSize ({ 1, 0, 1, 0 });
        }
        else
        {
            l.label.setColour (juce::Label::backgroundColourId, valueBackground);
            l.label.setColour (juce::Label::textColourId, valueText);
            l.label.setColour (juce::TextEditor::textColourId, valueText);
            l.label.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
        }

        l.label.setBounds (l.bounds);
    }

    // Badge words and tooltips are set once here; clear and setResult afterwards change just their
    // visibility.
    suspectResultBadge.setText ("Vemlo!", juce::dontSendNotification);
    suspectResultBadge.setTooltip (TRANS ("The measured latency is very different from what the driver reports.\n\n"
                                          "This may be a legitimate result due to the driver incorrectly reporting latency. "
                                          "On the other hand, it might be due to a noisy environment, additional DSP effects "
                                          "(e.g. spatial audio), or an issue with the driver. If you consistently measure the same "
                                          "Vemlo, then it may well be a legitimate result.\n\n"
                                          "If you are on a PC then please note that the latencies for Windows Audio can be far greater "
                                          "than what is reported and this will flag the result as suspicious.\n\n"
                                          "If your are on a Mac and using the internal microphone with ambient noise reduction enabled, "
                                          "this may introduce additional latency."));
    suspectNoiseFloorBadge.setText ("Noise!", juce::dontSendNotification);
    suspectNoiseFloorBadge.setTooltip (TRANS ("The measured noise floor is lower than the ideal noise floor for this bit depth.\n\n"
                                              "If noise suppression or voice isolation technology is active, then this may mask the "
                                              "test signal and affect the latency measurement."));
    // addAndMakeVisible in the loop has shown both badges, so they are hidden again until a result
    // calls for them.
    suspectResultBadge.setVisible (false);
    suspectNoiseFloorBadge.setVisible (false);

    // Matches the background in paint, which leaves a 2 pixel margin on each side: 2 + 284 + 2 =
    // 288 and 2 + 330 + 2 = 334.
    setSize (288, 334);
}

MostRecentResultPanel::~MostRecentResultPanel() = default;

juce::Label& MostRecentResultPanel::getLabel (Field field) noexcept
{
    // There is no default case, so a compiler with that warning enabled can point out a newly
    // added field. The last enumerator breaks out to the final return, which gives every path a
    // label to return.
    switch (field)
    {
        case Field::sampleRate:             return sampleRateLabel;
        case Field::bufferSize:             return bufferSizeLabel;
        case Field::latencySamples:         return latencySamplesLabel;
        case Field::returnLevel:            return returnLevelLabel;
        case Field::noiseFloor:             return noiseFloorLabel;
        case Field::latencyMs:              return latencyMsLabel;
        case Field::reportedLatency:        return reportedLatencyLabel;
        case Field::suspectResultBadge:     return suspectResultBadge;
        case Field::suspectNoiseFloorBadge: break;
    }

    return suspectNoiseFloorBadge;
}

//==============================================================================
void MostRecentResultPanel::clear()
{
    // The badges are left out because this would erase their fixed words and tooltips; they are
    // hidden below instead.
    for (auto* label : { &latencySamplesLabel, &latencyMsLabel, &reportedLatencyLabel, &sampleRateLabel,
                         &bufferSizeLabel, &returnLevelLabel, &noiseFloorLabel })
    {
        label->setText (noValue, juce::dontSendNotification);
        label->setTooltip ({});
    }

    suspectResultBadge.setVisible (false);
    suspectNoiseFloorBadge.setVisible (false);
}

// The reported latency, sample rate, buffer size, return level and noise floor are shown even for
// an invalid measurement; the measured latency and the badges need validMeasurement. Here r is the
// new record and s the stored one, which is read only when comparing.
void MostRecentResultPanel::setResult (VemloResult r, VemloResult s, bool compareEnabled)
{
    // Zero or a negative total counts as not reported and reads "--".
    const auto reported = r.getReportedRoundTripLatency();
    reportedLatencyLabel.setText (reported >= 1 ? juce::String (reported) : noValue, juce::dontSendNotification);

    // Shown in kHz with one decimal: 44100 Hz reads "44.1".
    sampleRateLabel.setText (r.sampleRateHz > 0.0 ? withOneDecimal (r.sampleRateHz / 1000.0) : noValue, juce::dontSendNotification);
    bufferSizeLabel.setText (r.bufferSizeSamples >= 1 ? juce::String (r.bufferSizeSamples) : noValue, juce::dontSendNotification);

    // Below these the record still holds its defaults (-200 and -250): nothing was measured.
    returnLevelLabel.setText (r.returnLevelDb < -199.9f ? noValue : levelText (r.returnLevelDb), juce::dontSendNotification);
    // The limit lies slightly above the default, so no exact floating-point comparison is needed.
    noiseFloorLabel.setText (r.noiseFloorDb > -249.9f ? withOneDecimal ((double) r.noiseFloorDb) : noValue, juce::dontSendNotification);

    if (r.validMeasurement)
    {
        latencySamplesLabel.setText (juce::String (r.latencySamples), juce::dontSendNotification);

        const auto m = latencyMs (r);
        // latencyMs returns 0.0 for a record without a rate; testing the rate again here shows
        // "--" instead of a misleading "0.000".
        latencyMsLabel.setText (r.sampleRateHz > 0.0 ? withThreeDecimals (m) : noValue, juce::dontSendNotification);

        // Built once from the new record, because both branches below put it in the reported
        // latency tooltip.
        const auto components = latencyComponentsText (r);

        if (compareEnabled)
        {
            // Positive when the new latency is longer. Only then is a sign added by hand, since a
            // negative number brings its own: 500 against a stored 480 reads "+20", the reverse
            // "-20", and equal values "0".
            const auto deltaSamples = r.latencySamples - s.latencySamples;
            latencySamplesLabel.setTooltip ("Stored: " + juce::String (s.latencySamples)
                                            + "\nDelta: " + (deltaSamples > 0 ? "+" : "") + juce::String (deltaSamples));

            // Each record is converted with its own rate, so results taken at different rates
            // still compare in time: 882 samples at 44100 Hz against 480 at 48000 Hz is 20 ms
            // against 10 ms.
            const auto storedMs = latencyMs (s);
            const auto deltaMs = m - storedMs;
            // The factor 343 converts milliseconds to millimetres. At 48000 Hz, 500 samples
            // against 480 give a delta of "+0.417 msec (142.9 mm)". The plus sign depends on the
            // unrounded values, so a tiny increase can read "+0.000".
            latencyMsLabel.setTooltip ("Stored: " + withThreeDecimals (storedMs)
                                       + "\nDelta: " + (m > storedMs ? "+" : "") + withThreeDecimals (deltaMs)
                                       + " msec (" + withOneDecimal (deltaMs * 343.0) + " mm)");

            // Only the first line describes the stored result; the components after it belong to
            // the new one.
            reportedLatencyLabel.setTooltip ("Stored: " + juce::String (s.getReportedRoundTripLatency()) + "\n\n" + components);
            // Given in Hz, although the label itself shows kHz.
            sampleRateLabel.setTooltip ("Stored: " + juce::String (s.sampleRateHz, 0));
            bufferSizeLabel.setTooltip ("Stored: " + juce::String (s.bufferSizeSamples));
            returnLevelLabel.setTooltip ("Stored: " + levelText (s.returnLevelDb));
            noiseFloorLabel.setTooltip ("Stored: " + withOneDecimal ((double) s.noiseFloorDb));
        }
        else
        {
            // Removes the texts of an earlier comparison once comparing is off. The reported
            // latency label is not in the list because it gets the components next.
            for (auto* label : { &latencySamplesLabel, &latencyMsLabel, &sampleRateLabel, &bufferSizeLabel,
                                 &returnLevelLabel, &noiseFloorLabel })
                label->setTooltip ({});

            reportedLatencyLabel.setTooltip (components);
        }
    }
    else
    {
        // Without this, the latency of a previous valid result would remain beside the other
        // figures of this record.
        latencySamplesLabel.setText (noValue, juce::dontSendNotification);
        latencySamplesLabel.setTooltip ({});
        latencyMsLabel.setText (noValue, juce::dontSendNotification);
        latencyMsLabel.setTooltip ({});
    }

    // Set on each call, so a badge raised by an earlier result disappears when the new one is
    // invalid or not flagged.
    suspectResultBadge.setVisible (r.validMeasurement && r.suspectResult);
    suspectNoiseFloorBadge.setVisible (r.validMeasurement && r.suspectNoiseFloor);
}

//==============================================================================
void MostRecentResultPanel::paint (juce::Graphics& g)
{
    g.setColour (panelColour);
    // The child labels are drawn after this method, so their boxes appear on top of the panel.
    g.fillRoundedRectangle (2.0f, 2.0f, 284.0f, 330.0f, 10.0f);

    g.setColour (captionColour);
    g.setFont (juce::Font (32.0f, juce::Font::plain));
    g.drawText ("Last Measurement", juce::Rectangle<int> (0, 12, 288, 40), juce::Justification::centred, true);

    // The caption stands between the two large figures it describes, the samples (y 62 to 94) and
    // the milliseconds (y 102 to 126).
    g.setFont (juce::Font (20.0f, juce::Font::plain));
    g.drawText ("Vemlo:", juce::Rectangle<int> (16, 88, 95, 24), juce::Justification::topRight, true);

    struct Caption
    {
        const char* text;
        juce::Rectangle<int> area;
        juce::Justification justification;
    };

    // Left captions are right-aligned to end at x 111, before the value labels at x 125 to 205;
    // the units start at x 211 or 213, just after them.
    const Caption captions[] = {
        { "samples",       { 211, 70, 68, 20 },  juce::Justification::topLeft },
        { "Noise floor:",  { 16, 293, 95, 20 },  juce::Justification::topRight },
        { "Buffer size:",  { 16, 229, 95, 20 },  juce::Justification::topRight },
        { "Return level:", { 16, 261, 95, 20 },  juce::Justification::topRight },
        { "msec",          { 211, 106, 68, 20 }, juce::Justification::topLeft },
        { "kHz",           { 211, 197, 68, 20 }, juce::Justification::topLeft },
        { "Sample rate:",  { 16, 197, 95, 20 },  juce::Justification::topRight },
        { "samples",       { 211, 229, 68, 20 }, juce::Justification::topLeft },
        { "dB",            { 211, 261, 68, 20 }, juce::Justification::topLeft },
        { "dB",            { 211, 293, 69, 20 }, juce::Justification::topLeft },
        { "Reported:",     { 16, 165, 95, 20 },  juce::Justification::topRight },
        { "samples",       { 213, 165, 68, 20 }, juce::Justification::topLeft },
    };

    g.setFont (juce::Font (15.0f, juce::Font::plain));
    for (const auto& c : captions)
        g.drawText (c.text, c.area, c.justification, true);
}

// Nothing to do: the constructor has given the labels fixed bounds, and a different panel size
// would not move them.
void MostRecentResultPanel::resized() {}
