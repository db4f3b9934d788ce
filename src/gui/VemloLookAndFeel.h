#pragma once

#include "gui/EmbeddedFonts.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Gui
{
/** The program's look: the dark scheme with the program's colours on top, its own fonts (carried
    in its resources) and a few drawing rules of its own. */
class VemloLookAndFeel : public juce::LookAndFeel_V4
{
public:
    VemloLookAndFeel();
    ~VemloLookAndFeel() override;

    /** True for the fonts that are drawn with the embedded typefaces: the default sans-serif name in
        any style, "Open Sans" plain, bold or italic alone, and "Russo One" plain. */
    static bool isEmbeddedFont (const juce::Font& font);

    /** The tooltip text as it is drawn and measured: 14-pixel text, at most 400 pixels wide. */
    static juce::TextLayout layoutTooltipText (const juce::String& text, juce::Colour colour);

    const EmbeddedFonts& getEmbeddedFonts() const noexcept { return embeddedFonts; }

    //==============================================================================
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    void drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w, float h,
                      bool ticked, bool isEnabled, bool isHighlighted, bool isDown) override;

    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;
    juce::Font getPopupMenuFont() override;
    juce::Font getMenuBarFont (juce::MenuBarComponent& menuBar, int itemIndex, const juce::String& itemText) override;

    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;

    void drawLabel (juce::Graphics& g, juce::Label& label) override;
    juce::Font getLabelFont (juce::Label& label) override;

    juce::Rectangle<int> getTooltipBounds (const juce::String& text, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height) override;

    void drawTabButtonText (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown) override;

    void drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header, const juce::String& columnName,
                                int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                                int columnFlags) override;

    void drawLevelMeter (juce::Graphics& g, int width, int height, float level) override;

private:
    EmbeddedFonts embeddedFonts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VemloLookAndFeel)
};
} // namespace Gui
