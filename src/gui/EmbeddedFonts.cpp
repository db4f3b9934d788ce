/*
 * Turns font files compiled into the program into typefaces once, at construction, and then picks
 * one for a requested font, by name first and by style second.
 */
#include "gui/EmbeddedFonts.h"

#include "BinaryData.h"

namespace Gui
{
namespace
{
juce::Typeface::Ptr load (const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
}
} // namespace

EmbeddedFonts::EmbeddedFonts()
    : openSansRegular (load (BinaryData::OpenSansRegular_ttf, BinaryData::OpenSansRegular_ttfSize)),
      openSansBold (load (BinaryData::OpenSansBold_ttf, BinaryData::OpenSansBold_ttfSize)),
      openSansItalic (load (BinaryData::OpenSansItalic_ttf, BinaryData::OpenSansItalic_ttfSize)),
      russoOneRegular (load (BinaryData::RussoOneRegular_ttf, BinaryData::RussoOneRegular_ttfSize))
{
}

EmbeddedFonts::~EmbeddedFonts() = default;

juce::Typeface::Ptr EmbeddedFonts::getTypefaceFor (const juce::Font& font) const
{
    // Tested before the style, so a bold or italic request for this name still gets its one face;
    // other family names fall through to Open Sans.
    if (font.getTypefaceName() == "Russo One")
        return russoOneRegular;

    if (font.isItalic())
        return openSansItalic;

    if (font.getTypefaceStyle().contains ("Bold"))
        return openSansBold;

    return openSansRegular;
}
} // namespace Gui
