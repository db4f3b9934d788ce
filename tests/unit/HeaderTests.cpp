#include "MainComponentTestSupport.h"

#include <gtest/gtest.h>

namespace
{
bool isColoured (juce::Colour c)
{
    // The header is grey, black and white; the logo's frame is orange.
    return c.getAlpha() > 0 && c.getSaturation() > 0.25f;
}

TEST (Header, TheMakersNameLiesBesideTheLogosFrameNotOverIt)
{
    for (const int width : { 840, 1280 })
    {
        maincomponent_test::StandaloneMainComponent main (width, 640);
        const auto image = main.paintHeader();

        // The logo at (w - 229, 12, 80, 80); the name from x = w - 155, 6 pixels inside it.
        const juce::Font makerFont (juce::Font::getDefaultSansSerifFontName(), 20.0f, juce::Font::plain);
        const juce::Rectangle<int> name (width - 155, 44, (int) std::ceil (makerFont.getStringWidthFloat ("QUILLMOOR AUDIO")),
                                         juce::roundToInt (makerFont.getHeight()));

        int colouredUnderName = 0, colouredInLogo = 0;
        for (int y = 12; y < 92; ++y)
            for (int x = width - 229; x < width - 149; ++x)
                if (isColoured (image.getPixelAt (x, y)))
                    ++(name.contains (x, y) ? colouredUnderName : colouredInLogo);

        EXPECT_GT (colouredInLogo, 100) << "the logo is drawn";
        EXPECT_EQ (colouredUnderName, 0) << width;
    }
}
} // namespace
