/*
 * Checks what MostRecentResultPanel writes into its labels for a result, a stored result and a
 * compare flag. Seven labels show numbers or dashes, with tooltips for the comparison and the
 * parts of the latency, while two badges keep a fixed text and only change visibility. setResult
 * fills the labels from the records it is given, and clear resets them before a new measurement.
 * The tests read the labels directly, so no window is needed.
 */
#include "gui/MostRecentResultPanel.h"

#include <gtest/gtest.h>

namespace
{
using Field = MostRecentResultPanel::Field;

// The two badges are left out: their text is fixed, so checks for empty text or dashes do not fit
// them.
const Field valueFields[] = { Field::latencySamples, Field::latencyMs, Field::reportedLatency, Field::sampleRate,
                              Field::bufferSize, Field::returnLevel, Field::noiseFloor };

// The figures exercise sums and rounding: 300 + 200 gives a reported latency of 500, and the float
// nearest to -96.35 lies slightly closer to zero, so one decimal gives -96.3 and not -96.4.
VemloResult valid (int latency, double rate = 48000.0)
{
    VemloResult r;
    r.validMeasurement = true;
    r.latencySamples = latency;
    r.sampleRateHz = rate;
    r.bufferSizeSamples = 256;
    r.deviceInputLatencySamples = 300;
    r.deviceOutputLatencySamples = 200;
    r.returnLevelDb = -6.04f;
    r.noiseFloorDb = -96.35f;
    r.deviceTypeName = "JACK";
    return r;
}

// GoogleTest builds a new fixture for each test, so each TEST_F starts with a panel on which
// neither clear nor setResult has run.
struct PanelTest : ::testing::Test
{
    juce::String text (Field f)    { return panel.getLabel (f).getText(); }
    juce::String tooltip (Field f) { return panel.getLabel (f).getTooltip(); }
    bool visible (Field f)         { return panel.getLabel (f).isVisible(); }

    MostRecentResultPanel panel;
};

//==============================================================================
TEST_F (PanelTest, BuiltEmptyWithTheBadgesHidden)
{
    EXPECT_EQ (panel.getWidth(), 288);
    EXPECT_EQ (panel.getHeight(), 334);

    for (const auto f : valueFields)
    {
        EXPECT_TRUE (text (f).isEmpty());
        const auto& label = panel.getLabel (f);
        EXPECT_EQ (label.findColour (juce::Label::backgroundColourId), juce::Colour (0xffffffff));
        EXPECT_EQ (label.findColour (juce::Label::textColourId), juce::Colour (0xff000000));
        EXPECT_EQ (label.getJustificationType(), juce::Justification::centred);
        EXPECT_FALSE (label.isEditable());
        EXPECT_FALSE (label.getWantsKeyboardFocus());
    }

    EXPECT_EQ (panel.getLabel (Field::latencySamples).getBounds(), juce::Rectangle<int> (125, 62, 80, 32));
    EXPECT_FLOAT_EQ (panel.getLabel (Field::latencySamples).getFont().getHeight(), 20.0f);
    EXPECT_EQ (panel.getLabel (Field::noiseFloor).getBounds(), juce::Rectangle<int> (125, 288, 80, 24));
    EXPECT_FLOAT_EQ (panel.getLabel (Field::noiseFloor).getFont().getHeight(), 15.0f);

    EXPECT_FALSE (visible (Field::suspectResultBadge));
    EXPECT_FALSE (visible (Field::suspectNoiseFloorBadge));
    EXPECT_EQ (text (Field::suspectResultBadge), "Vemlo!");
    EXPECT_EQ (text (Field::suspectNoiseFloorBadge), "Noise!");
    EXPECT_EQ (panel.getLabel (Field::suspectResultBadge).findColour (juce::Label::textColourId), juce::Colour (0xffffa500));
    EXPECT_EQ (panel.getLabel (Field::suspectNoiseFloorBadge).getBounds(), juce::Rectangle<int> (160, 128, 46, 24));
    EXPECT_TRUE (tooltip (Field::suspectResultBadge).startsWith ("The measured latency is very different from what the driver reports.\n\n"));
    EXPECT_TRUE (tooltip (Field::suspectNoiseFloorBadge).endsWith ("may mask the test signal and affect the latency measurement."));
}

// The panel is filled first, with both badges and the comparison tooltips, so that clear has
// something to remove.
TEST_F (PanelTest, ClearShowsDashesEverywhere)
{
    auto r = valid (480);
    r.suspectResult = r.suspectNoiseFloor = true;
    panel.setResult (r, valid (470), true);
    panel.clear();

    for (const auto f : valueFields)
    {
        EXPECT_EQ (text (f), "--");
        EXPECT_TRUE (tooltip (f).isEmpty());
    }
    EXPECT_FALSE (visible (Field::suspectResultBadge));
    EXPECT_FALSE (visible (Field::suspectNoiseFloorBadge));
}

TEST_F (PanelTest, AValidResultWithoutComparing)
{
    panel.setResult (valid (480), {}, false);
    EXPECT_EQ (text (Field::latencySamples), "480");
    // 480 samples at 48000 Hz and, further down, 441 at 44100 Hz both last 10 ms, which shows that
    // the conversion uses the result's own rate.
    EXPECT_EQ (text (Field::latencyMs), "10.000");
    EXPECT_EQ (text (Field::reportedLatency), "500");
    EXPECT_EQ (text (Field::sampleRate), "48.0");
    EXPECT_EQ (text (Field::bufferSize), "256");
    EXPECT_EQ (text (Field::returnLevel), "-6.0");
    EXPECT_EQ (text (Field::noiseFloor), "-96.3");

    EXPECT_EQ (tooltip (Field::reportedLatency), "Latency components:\n\n- Input latency = 300\n- Output latency = 200\n");
    for (const auto f : { Field::latencySamples, Field::latencyMs, Field::sampleRate, Field::bufferSize, Field::returnLevel, Field::noiseFloor })
        EXPECT_TRUE (tooltip (f).isEmpty());

    auto r = valid (441, 44100.0);
    panel.setResult (r, {}, false);
    EXPECT_EQ (text (Field::sampleRate), "44.1");
    EXPECT_EQ (text (Field::latencyMs), "10.000");
}

struct CompareCase
{
    // The delta is current minus stored: 480 - 470 = +10 samples, 10 / 48 = 0.208 ms, and at a
    // speed of sound of about 343 m/s that is 71.5 mm. A gain has a plus sign on the samples and
    // milliseconds but not on the millimetres, and a zero delta has no sign.
    int current, stored;
    const char* samplesTooltip;
    const char* msTooltip;
};

class PanelComparison : public ::testing::TestWithParam<CompareCase> {};

TEST_P (PanelComparison, TooltipsHoldTheStoredValueAndTheDelta)
{
    const auto c = GetParam();
    MostRecentResultPanel panel;
    auto stored = valid (c.stored);
    // The stored record differs here so that the tooltip shows which record it used: the stored
    // sum is 100 + 200 = 300, while the components below it are the current 300 and 200.
    stored.deviceInputLatencySamples = 100;
    stored.bufferSizeSamples = 128;
    stored.returnLevelDb = -0.03f;
    stored.noiseFloorDb = -0.03f;

    panel.setResult (valid (c.current), stored, true);
    EXPECT_EQ (panel.getLabel (Field::latencySamples).getTooltip(), juce::String (c.samplesTooltip));
    EXPECT_EQ (panel.getLabel (Field::latencyMs).getTooltip(), juce::String (c.msTooltip));
    EXPECT_EQ (panel.getLabel (Field::reportedLatency).getTooltip(),
               "Stored: 300\n\nLatency components:\n\n- Input latency = 300\n- Output latency = 200\n");
    EXPECT_EQ (panel.getLabel (Field::sampleRate).getTooltip(), "Stored: 48000");
    EXPECT_EQ (panel.getLabel (Field::bufferSize).getTooltip(), "Stored: 128");
    // The same -0.03 dB reads 0.0 as a return level and -0.0 as a noise floor: only the return
    // level loses its minus sign when it rounds to zero.
    EXPECT_EQ (panel.getLabel (Field::returnLevel).getTooltip(), "Stored: 0.0");
    EXPECT_EQ (panel.getLabel (Field::noiseFloor).getTooltip(), "Stored: -0.0");
}

INSTANTIATE_TEST_SUITE_P (Deltas, PanelComparison, ::testing::Values (
    CompareCase { 480, 470, "Stored: 470\nDelta: +10", "Stored: 9.792\nDelta: +0.208 msec (71.5 mm)" },
    CompareCase { 470, 480, "Stored: 480\nDelta: -10", "Stored: 10.000\nDelta: -0.208 msec (-71.5 mm)" },
    CompareCase { 480, 480, "Stored: 480\nDelta: 0", "Stored: 10.000\nDelta: 0.000 msec (0.0 mm)" }));

// Each level has its own limit for the dashes: the return level is still shown at -199.9 but not
// at -199.95, the noise floor at -249.8 but not at -249.9. A value such as -247 dB is therefore
// dashes as a return level, though it would still be a number as a noise floor.
struct LevelCase
{
    float returnLevelDb, noiseFloorDb;
    const char* returnText;
    const char* noiseText;
};

class PanelLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P (PanelLevels, DashesWhereNothingWasMeasured)
{
    const auto c = GetParam();
    MostRecentResultPanel panel;
    auto r = valid (480);
    r.returnLevelDb = c.returnLevelDb;
    r.noiseFloorDb = c.noiseFloorDb;
    panel.setResult (r, {}, false);
    EXPECT_EQ (panel.getLabel (Field::returnLevel).getText(), juce::String (c.returnText)) << c.returnLevelDb;
    EXPECT_EQ (panel.getLabel (Field::noiseFloor).getText(), juce::String (c.noiseText)) << c.noiseFloorDb;
}

INSTANTIATE_TEST_SUITE_P (Levels, PanelLevels, ::testing::Values (
    LevelCase { -0.03f, -0.03f, "0.0", "-0.0" },
    LevelCase { -199.95f, -249.9f, "--", "--" },
    LevelCase { -199.9f, -249.8f, "-199.9", "-249.8" },
    LevelCase { -247.0f, -250.0f, "--", "--" },          // a digitally silent input
    LevelCase { -200.0f, -250.0f, "--", "--" },          // the record's defaults
    LevelCase { 0.04f, -12.0f, "0.0", "-12.0" }));

// The device's figures are known even when the test was broken off, so 512 + 512 = 1024, the rate
// and the buffer size are shown. The rest depends on validMeasurement, so the suspect flags and
// the compare flag set here have no effect.
TEST_F (PanelTest, ADeviceStopRowShowsTheDeviceButNoMeasurement)
{
    VemloResult r;
    r.deviceStopped = true;
    r.sampleRateHz = 48000.0;
    r.bufferSizeSamples = 512;
    r.deviceInputLatencySamples = 512;
    r.deviceOutputLatencySamples = 512;
    r.suspectResult = r.suspectNoiseFloor = true;

    panel.clear();
    panel.setResult (r, valid (470), true);
    EXPECT_EQ (text (Field::reportedLatency), "1024");
    EXPECT_EQ (text (Field::sampleRate), "48.0");
    EXPECT_EQ (text (Field::bufferSize), "512");
    EXPECT_EQ (text (Field::latencySamples), "--");
    EXPECT_EQ (text (Field::latencyMs), "--");
    EXPECT_EQ (text (Field::returnLevel), "--");
    EXPECT_EQ (text (Field::noiseFloor), "--");
    EXPECT_FALSE (visible (Field::suspectResultBadge));
    EXPECT_FALSE (visible (Field::suspectNoiseFloorBadge));

    // Comparing shows nothing for an invalid result: the start of the test cleared the tooltips.
    for (const auto f : valueFields)
        EXPECT_TRUE (tooltip (f).isEmpty());
}

// Without device figures, the rate, the buffer size and the reported latency turn into dashes too,
// unlike for the stopped device above.
TEST_F (PanelTest, AnEmptyRecordShowsOnlyDashes)
{
    panel.setResult ({}, {}, false);
    for (const auto f : valueFields)
        EXPECT_EQ (text (f), "--");
}

// One panel runs through the cases in order, so setResult has to hide a badge as well as show it:
// both are visible after the third case and must be gone after the fourth.
TEST_F (PanelTest, BadgesOnlyForValidResults)
{
    struct Case { bool valid, suspectResult, suspectNoise, resultBadge, noiseBadge; };
    const Case cases[] = {
        { true, true, false, true, false },
        { true, false, true, false, true },
        { true, true, true, true, true },
        { true, false, false, false, false },
        { false, true, true, false, false },
    };

    for (const auto& c : cases)
    {
        auto r = valid (480);
        r.validMeasurement = c.valid;
        r.suspectResult = c.suspectResult;
        r.suspectNoiseFloor = c.suspectNoise;
        panel.setResult (r, {}, false);
        EXPECT_EQ (visible (Field::suspectResultBadge), c.resultBadge);
        EXPECT_EQ (visible (Field::suspectNoiseFloorBadge), c.noiseBadge);
    }
}

// The eight figures are all different, so two swapped lines would show in the text.
TEST_F (PanelTest, CoreAudioInAnyCaseAddsItsEightFigures)
{
    for (const auto* type : { "CoreAudio", "coreaudio", "COREAUDIO" })
    {
        auto r = valid (480);
        r.deviceTypeName = type;
        r.coreAudioDeviceInputLatency = 1;
        r.coreAudioInputSafetyOffset = 2;
        r.coreAudioInputBufferFrameSize = 3;
        r.coreAudioInputStreamLatency = 4;
        r.coreAudioDeviceOutputLatency = 5;
        r.coreAudioOutputSafetyOffset = 6;
        r.coreAudioOutputBufferFrameSize = 7;
        r.coreAudioOutputStreamLatency = 8;
        panel.setResult (r, {}, false);
        EXPECT_EQ (tooltip (Field::reportedLatency),
                   "Latency components:\n\n- Input latency = 300\n- Output latency = 200\n"
                   "\n- Input device latency = 1\n- Input safety offset = 2\n- Input buffer frame size = 3\n- Input stream latency = 4\n"
                   "\n- Output device latency = 5\n- Output safety offset = 6\n- Output buffer frame size = 7\n- Output stream latency = 8\n")
            << type;
    }

    // The match ignores case but not spaces: this name gets only the two general lines.
    auto r = valid (480);
    r.deviceTypeName = "Core Audio";
    panel.setResult (r, {}, false);
    EXPECT_EQ (tooltip (Field::reportedLatency), "Latency components:\n\n- Input latency = 300\n- Output latency = 200\n");
}

// The image starts fully transparent, so an alpha of 0 means that paint left the pixel alone.
// Calling paint directly draws the panel without its child labels, so none of them can hide the
// box colour.
TEST_F (PanelTest, PaintsTheBoxAndLeavesTheMarginClear)
{
    juce::Image image (juce::Image::ARGB, 288, 334, true);
    {
        // The inner scope ends the Graphics object before a pixel is read, so its drawing is
        // complete by then.
        juce::Graphics g (image);
        panel.paint (g);
    }
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (3, 3).getAlpha(), 0);          // outside the rounded corner
    EXPECT_EQ (image.getPixelAt (144, 160), juce::Colour (0xff202020));
    EXPECT_EQ (image.getPixelAt (287, 200).getAlpha(), 0);      // right margin
}
} // namespace
