#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Gui
{
/** The four typefaces the program carries, loaded from its own resources so that the window
    draws the same on a computer that has none of these fonts installed. */
class EmbeddedFonts
{
public:
    EmbeddedFonts();
    ~EmbeddedFonts();

    /** Russo One for that name; otherwise the Open Sans face of the font's style
        (any italic, also bold italic, gets the italic face). */
    juce::Typeface::Ptr getTypefaceFor (const juce::Font& font) const;

    // Declared in loading order; released in reverse.
    const juce::Typeface::Ptr openSansRegular;
    const juce::Typeface::Ptr openSansBold;
    const juce::Typeface::Ptr openSansItalic;
    const juce::Typeface::Ptr russoOneRegular;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmbeddedFonts)
};
} // namespace Gui
