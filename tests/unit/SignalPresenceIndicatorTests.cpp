/*
 * Pins down how a SignalPresenceIndicator turns input levels into coloured lights, and how it lays
 * those lights out in a grid. The layout tests set the component's size and cell size, call
 * rebuildChannels() to make the lights, and then read their bounds back; the colour tests need no
 * lights at all. The fixture's device manager never opens a device, so the test of the input names
 * builds a rig with active inputs instead. The last test paints one light into an image and
 * samples its pixels.
 */
#include "MainTabTestSupport.h"
#include "gui/SignalPresenceIndicator.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using namespace MainTabTest;

struct IndicatorFixture : ::testing::Test
{
    // Declared before the indicator, which is constructed with it and so is also destroyed first.
    juce::AudioDeviceManager manager;
    SignalPresenceIndicator indicator { manager, 28 };
};

//==============================================================================
TEST_F (IndicatorFixture, SilenceAndBadLevelsAreBlack)
{
    // NaN compares false with every number, so a simple check for a level below the lowest band
    // would let it through.
    const float levels[] = { -150.0f, -100.0f, -60.5f, std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() };
    for (const auto level : levels)
        EXPECT_EQ (indicator.getLevelColour (level), juce::Colour (0xff000000)) << level;
}

struct ColourCase
{
    float levelDb;
    float hue, saturation, brightness;
};

class LevelColour : public IndicatorFixture, public ::testing::WithParamInterface<ColourCase> {};

TEST_P (LevelColour, HueFromTheBandBrightnessFromTheLevel)
{
    const auto c = GetParam();
    const auto colour = indicator.getLevelColour (c.levelDb);
    EXPECT_EQ (colour.getAlpha(), 0xff);
    EXPECT_NEAR (colour.getBrightness(), c.brightness, 1.0f / 255.0f) << c.levelDb;

    // Close to black, 8-bit colour channels are too coarse to give hue and saturation back, and
    // pure black has neither.
    if (c.brightness > 0.05f)
    {
        EXPECT_NEAR (colour.getHue(), c.hue, 0.01f) << c.levelDb;
        EXPECT_NEAR (colour.getSaturation(), c.saturation, 0.02f) << c.levelDb;
    }
}

constexpr float blue = 2.0f / 3.0f, green = 1.0f / 3.0f, red = 0.0f;

// Brightness is (level + 60) / 59, from 0 at -60 dB to 1 at -1 dB, and stays at 1 above that. At
// -40 dB it is 20 / 59, about 0.34. The rows just below -40 and -1 show that each limit belongs to
// the upper band.
INSTANTIATE_TEST_SUITE_P (Levels, LevelColour, ::testing::Values (
    ColourCase { -60.0f, blue, 0.5f, 0.0f },
    ColourCase { -50.0f, blue, 0.5f, 10.0f / 59.0f },
    ColourCase { -40.01f, blue, 0.5f, 19.99f / 59.0f },
    ColourCase { -40.0f, green, 1.0f, 20.0f / 59.0f },
    ColourCase { -20.0f, green, 1.0f, 40.0f / 59.0f },
    ColourCase { -1.0001f, green, 1.0f, 1.0f },
    ColourCase { -1.0f, red, 1.0f, 1.0f },
    ColourCase { 0.0f, red, 1.0f, 1.0f },
    ColourCase { 6.0f, red, 1.0f, 1.0f }));

TEST_F (IndicatorFixture, FullScaleIsPlainRed)
{
    EXPECT_EQ (indicator.getLevelColour (-1.0f), juce::Colour (0xffff0000));
    EXPECT_EQ (indicator.getLevelColour (0.0f), juce::Colour (0xffff0000));
}

TEST_F (IndicatorFixture, NumbersAreWhiteUnlessTheGreenIsTooBright)
{
    for (const auto level : { -150.0f, -55.0f, -45.0f, -30.0f, -10.0f, 0.0f })
        EXPECT_EQ (indicator.getNumberColour (level), juce::Colours::white) << level;

    // At -10 dB the green has brightness 50 / 59, about 0.85, and white still goes on it; at -9 dB
    // it is 51 / 59 and the number must turn dark.
    for (const auto level : { -9.0f, -5.0f, -1.5f })
    {
        const auto text = indicator.getNumberColour (level);
        EXPECT_NE (text, juce::Colours::white) << level;
        EXPECT_LT (text.getPerceivedBrightness(), 0.5f) << level;
    }
}

//==============================================================================
TEST_F (IndicatorFixture, FontIsOpenSansAtSixTenthsOfTheCell)
{
    EXPECT_EQ (indicator.getFont().getTypefaceName(), "Open Sans");
    EXPECT_FLOAT_EQ (indicator.getFont().getHeight(), 16.8f);
    indicator.setCellSize (14);
    EXPECT_FLOAT_EQ (indicator.getFont().getHeight(), 8.4f);
    indicator.setCellSize (20);
    EXPECT_FLOAT_EQ (indicator.getFont().getHeight(), 12.0f);
}

TEST_F (IndicatorFixture, LightsFillRowsLeftToRight)
{
    indicator.setSize (224, 224);
    indicator.setCellSize (20);
    indicator.rebuildChannels (3);
    ASSERT_EQ (indicator.getNumChannels(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (indicator.getChannel (i)->getBounds(), juce::Rectangle<int> (20 * i, 0, 20, 20));
        EXPECT_EQ (indicator.getChannel (i)->getNumberText(), juce::String (i + 1));
        EXPECT_FLOAT_EQ (indicator.getChannel (i)->getLevel(), -150.0f);
        EXPECT_TRUE (indicator.getChannel (i)->getTooltip().isEmpty());   // no device
    }

    indicator.setCellSize (14);
    indicator.rebuildChannels (17);
    // A width of 224 holds 224 / 14 = 16 lights, so index 15 ends the first row at x = 15 * 14 =
    // 210 and index 16 starts the second at y = 14.
    EXPECT_EQ (indicator.getChannel (15)->getBounds(), juce::Rectangle<int> (210, 0, 14, 14));
    EXPECT_EQ (indicator.getChannel (16)->getBounds(), juce::Rectangle<int> (0, 14, 14, 14));

    // 16 rows of 16 at most: the rest is never placed.
    indicator.rebuildChannels (260);
    EXPECT_EQ (indicator.getChannel (255)->getBounds(), juce::Rectangle<int> (210, 210, 14, 14));
    EXPECT_TRUE (indicator.getChannel (256)->getBounds().isEmpty());

    indicator.rebuildChannels (0);
    EXPECT_EQ (indicator.getNumChannels(), 0);
    EXPECT_EQ (indicator.getNumChildComponents(), 0);
}

TEST_F (IndicatorFixture, TooSmallAnAreaPlacesNothing)
{
    indicator.setSize (10, 224);
    indicator.setCellSize (14);
    indicator.rebuildChannels (2);
    EXPECT_TRUE (indicator.getChannel (0)->getBounds().isEmpty());
}

TEST_F (IndicatorFixture, LevelsOutsideTheLightsAreIgnored)
{
    indicator.setSize (224, 224);
    indicator.rebuildChannels (3);
    // Three lights exist, so 5 and -1 must be dropped without touching a neighbour.
    indicator.setLevel (5, -20.0f);
    indicator.setLevel (-1, -20.0f);
    indicator.setLevel (1, -20.0f);
    EXPECT_FLOAT_EQ (indicator.getChannel (0)->getLevel(), -150.0f);
    EXPECT_FLOAT_EQ (indicator.getChannel (1)->getLevel(), -20.0f);
    EXPECT_FLOAT_EQ (indicator.getChannel (2)->getLevel(), -150.0f);

    indicator.resetLevels();
    EXPECT_FLOAT_EQ (indicator.getChannel (1)->getLevel(), -150.0f);
}

TEST_F (IndicatorFixture, OpaqueExactlyWhenTheBackgroundIs)
{
    EXPECT_TRUE (indicator.isOpaque());
    // Alpha 80 lets whatever lies behind show through. An opaque component promises JUCE to fill
    // its whole area, so keeping the flag here would leave the parent unpainted beneath it.
    indicator.setBackgroundColour (juce::Colour (0x80303030));
    EXPECT_FALSE (indicator.isOpaque());
    indicator.rebuildChannels (1);
    EXPECT_FALSE (indicator.getChannel (0)->isOpaque());

    indicator.setBackgroundColour (juce::Colour (0xff303030));
    EXPECT_TRUE (indicator.isOpaque());
    indicator.rebuildChannels (1);
    EXPECT_TRUE (indicator.getChannel (0)->isOpaque());
    // JUCE then no longer clips the drawing to the light, so its painting has to stay inside its
    // own bounds.
    EXPECT_TRUE (indicator.getChannel (0)->isPaintingUnclipped());
}

TEST (SignalPresenceIndicatorTooltips, NameTheActiveInputsInOrder)
{
    TabRig rig (TabRig::defaultDeviceSettings (8, 2), mask ({ 1, 4, 6 }), firstBits (1));
    SignalPresenceIndicator indicator (rig.manager, 20);
    indicator.rebuildChannels (3);
    // Channel bits count from 0, so bit 1 is In 2. The number before the colon counts the active
    // inputs, not the device's channels.
    EXPECT_EQ (indicator.getChannel (0)->getTooltip(), "Input 1: In 2");
    EXPECT_EQ (indicator.getChannel (1)->getTooltip(), "Input 2: In 5");
    EXPECT_EQ (indicator.getChannel (2)->getTooltip(), "Input 3: In 7");

    // More lights than active inputs: the extra ones name nothing.
    indicator.rebuildChannels (4);
    EXPECT_EQ (indicator.getChannel (3)->getTooltip(), "Input 4: ");
}

TEST_F (IndicatorFixture, ALightPaintsItsLevelColourInsideItsSquare)
{
    indicator.setSize (224, 224);
    indicator.setBackgroundColour (juce::Colour (0xff303030));
    indicator.setOutlineColour (juce::Colour (0xff000000));
    indicator.setCellSize (20);
    indicator.rebuildChannels (1);
    auto& light = *indicator.getChannel (0);
    light.setLevel (-0.5f);

    // Starts fully transparent, so a pixel the light fails to paint cannot pass for background.
    juce::Image image (juce::Image::ARGB, 20, 20, true);
    {
        juce::Graphics g (image);
        light.paintEntireComponent (g, false);
    }

    EXPECT_EQ (image.getPixelAt (0, 0), juce::Colour (0xff303030));    // corner: background
    EXPECT_EQ (image.getPixelAt (0, 10), juce::Colour (0xff303030));   // the inset of 2 around the circle
    EXPECT_EQ (image.getPixelAt (10, 0), juce::Colour (0xff303030));
    EXPECT_EQ (image.getPixelAt (4, 10), juce::Colour (0xffff0000));   // the red circle, left of the number
}
} // namespace
