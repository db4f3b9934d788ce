/*
 * Styles the program's widgets by changing two things in the framework's V4 look: the colours,
 * copied from a table once at construction, and the paint and font methods that the framework
 * calls back whenever a component needs them. Fonts chosen here carry only a height, and when such
 * a font is drawn the typeface hook swaps in an embedded face. Paint methods read colours at draw
 * time, from the component where one may override them and otherwise from this object. Tooltips
 * are the one place where two callbacks must agree, so measuring and drawing share one layout
 * routine.
 */
#include "gui/VemloLookAndFeel.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

namespace Gui
{
namespace
{
// Pairs a framework colour id with its value, so that the whole palette is plain constant data and
// the constructor needs only one loop.
struct ColourEntry
{
    int id;
    // The top byte is opacity: 0x80ffffff is white at about half strength, and 0x00000000 is fully
    // transparent, which makes an outline or background vanish.
    juce::uint32 argb;
};

// Laid over the dark scheme, in this order; ids not named here keep the scheme's colour.
const ColourEntry colourTable[] = {
    { juce::TextButton::buttonColourId, 0xffbbbbcc },
    { juce::TextButton::buttonOnColourId, 0xff4444ff },
    { juce::TextButton::textColourOnId, 0xff000000 },
    { juce::TextButton::textColourOffId, 0xff000000 },
    { juce::ToggleButton::tickColourId, 0xff000000 },
    { juce::ToggleButton::tickDisabledColourId, 0xffbbbbcc },
    { juce::ComboBox::buttonColourId, 0xffbbbbff },
    { juce::ComboBox::outlineColourId, 0x80ffffff },
    { juce::ComboBox::textColourId, 0xffffffff },
    { juce::ComboBox::backgroundColourId, 0xff000000 },
    { juce::ComboBox::arrowColourId, 0xc0ffffff },
    { juce::ToggleButton::textColourId, 0xff000000 },
    { juce::TextEditor::backgroundColourId, 0xff000000 },
    { juce::TextEditor::textColourId, 0xffffffff },
    { juce::TextEditor::highlightColourId, 0xffffffff },
    { juce::TextEditor::highlightedTextColourId, 0xff000000 },
    { juce::TextEditor::outlineColourId, 0x00000000 },
    { juce::TextEditor::focusedOutlineColourId, 0xffbbbbcc },
    { juce::TextEditor::shadowColourId, 0x38000000 },
    { juce::CaretComponent::caretColourId, 0xffffffff },
    { juce::Label::backgroundColourId, 0x00000000 },
    { juce::Label::textColourId, 0xffffffff },
    { juce::Label::outlineColourId, 0x00000000 },
    { juce::Label::backgroundWhenEditingColourId, 0xffffffff },
    { juce::Label::textWhenEditingColourId, 0xff000000 },
    { juce::Label::outlineWhenEditingColourId, 0x00000000 },
    { juce::ScrollBar::thumbColourId, 0xff303030 },
    { juce::TreeView::linesColourId, 0x4c000000 },
    { juce::TreeView::backgroundColourId, 0x00000000 },
    { juce::TreeView::dragAndDropIndicatorColourId, 0x80ff0000 },
    { juce::PopupMenu::backgroundColourId, 0xffffffff },
    { juce::PopupMenu::textColourId, 0xff000000 },
    { juce::PopupMenu::headerTextColourId, 0xff000000 },
    { juce::PopupMenu::highlightedTextColourId, 0xffffffff },
    { juce::PopupMenu::highlightedBackgroundColourId, 0x991111aa },
    { juce::ListBox::backgroundColourId, 0xffffffff },
    { juce::ListBox::outlineColourId, 0x80ffffff },
    { juce::ListBox::textColourId, 0xff000000 },
    { juce::Slider::backgroundColourId, 0x00000000 },
    { juce::Slider::thumbColourId, 0xffbbbbcc },
    { juce::Slider::trackColourId, 0xff555555 },
    { juce::Slider::rotarySliderFillColourId, 0xff9535a5 },
    { juce::Slider::rotarySliderOutlineColourId, 0xffffd040 },
    { juce::Slider::textBoxTextColourId, 0xffffffff },
    { juce::Slider::textBoxBackgroundColourId, 0xff000000 },
    { juce::Slider::textBoxHighlightColourId, 0xffffffff },
    { juce::Slider::textBoxOutlineColourId, 0x80ffffff },
    { juce::ResizableWindow::backgroundColourId, 0xff777777 },
    { juce::AlertWindow::backgroundColourId, 0xffededed },
    { juce::AlertWindow::textColourId, 0xff000000 },
    { juce::AlertWindow::outlineColourId, 0xff666666 },
    { juce::ProgressBar::backgroundColourId, 0xffeeeeee },
    { juce::ProgressBar::foregroundColourId, 0xffaaaaee },
    { juce::TooltipWindow::backgroundColourId, 0xffeeeebb },
    { juce::TooltipWindow::textColourId, 0xff000000 },
    { juce::TooltipWindow::outlineColourId, 0x4c000000 },
    { juce::TabbedComponent::backgroundColourId, 0x00000000 },
    { juce::TabbedComponent::outlineColourId, 0xff777777 },
    { juce::TabbedButtonBar::tabOutlineColourId, 0x80ffffff },
    { juce::TabbedButtonBar::frontOutlineColourId, 0x90ffffff },
    { juce::TabbedButtonBar::tabTextColourId, 0xd9ffffff },
    { juce::TabbedButtonBar::frontTextColourId, 0xffffffff },
    { juce::Toolbar::backgroundColourId, 0xfff6f8f9 },
    { juce::Toolbar::separatorColourId, 0x4c000000 },
    { juce::Toolbar::buttonMouseOverBackgroundColourId, 0x4c0000ff },
    { juce::Toolbar::buttonMouseDownBackgroundColourId, 0x800000ff },
    { juce::Toolbar::labelTextColourId, 0xff000000 },
    { juce::Toolbar::editingModeOutlineColourId, 0xffff0000 },
    { juce::HyperlinkButton::textColourId, 0xcc1111ee },
    { juce::GroupComponent::outlineColourId, 0x66000000 },
    { juce::GroupComponent::textColourId, 0xff000000 },
    { juce::DirectoryContentsDisplayComponent::highlightColourId, 0xffffffff },
    { juce::DirectoryContentsDisplayComponent::textColourId, 0xff000000 },
    { juce::LassoComponent<int>::lassoFillColourId, 0x66dddddd },
    { juce::LassoComponent<int>::lassoOutlineColourId, 0x99111111 },
    { juce::CodeEditorComponent::backgroundColourId, 0xffffffff },
    { juce::CodeEditorComponent::highlightColourId, 0xffffffff },
    { juce::CodeEditorComponent::defaultTextColourId, 0xff000000 },
    { juce::ColourSelector::backgroundColourId, 0xffe5e5e5 },
    { juce::ColourSelector::labelTextColourId, 0xff000000 },
    // These two ids have other numbers in other framework versions: always use the names.
    { juce::KeyboardComponentBase::upDownButtonBackgroundColourId, 0x00000000 },
    { juce::KeyboardComponentBase::upDownButtonArrowColourId, 0xff000000 },
    { juce::FileSearchPathListComponent::backgroundColourId, 0xffffffff },
    { juce::FileChooserDialogBox::titleTextColourId, 0xff000000 },
    { juce::KeyMappingEditorComponent::textColourId, 0xff000000 },
};

// A font made from a height alone has the framework's default sans-serif name. isEmbeddedFont()
// accepts that name, so text in this font is drawn with an embedded typeface and not with one
// installed on the system.
juce::Font sansFont (float height)
{
    return juce::Font (height);
}
} // namespace

VemloLookAndFeel::VemloLookAndFeel()
{
    // The base constructor has already filled in the scheme's colours, and setColour() replaces an
    // entry that exists, so this must run after it. A later call to setColourScheme() would write
    // the scheme's colours over these again.
    for (const auto& entry : colourTable)
        setColour (entry.id, juce::Colour (entry.argb));
}

VemloLookAndFeel::~VemloLookAndFeel() = default;

//==============================================================================
bool VemloLookAndFeel::isEmbeddedFont (const juce::Font& font)
{
    const auto name = font.getTypefaceName();
    // The flags combine bold, italic and underline. The tests below compare for equality, not for
    // single bits, so Open Sans that is both bold and italic, or underlined, matches none of them
    // and is left to the framework.
    const auto flags = font.getStyleFlags();

    // This name is a placeholder for "the default font", not a real family, so it is accepted
    // before any style is looked at.
    if (name == juce::Font::getDefaultSansSerifFontName())
        return true;

    if (name == "Open Sans")
        return flags == juce::Font::plain || flags == juce::Font::bold || flags == juce::Font::italic;

    if (name == "Russo One")
        return flags == juce::Font::plain;

    return false;
}

// The framework asks the default look-and-feel for typefaces, whichever component is being
// painted, so this takes effect for text only while this object is set as that default.
juce::Typeface::Ptr VemloLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    if (isEmbeddedFont (font))
        return embeddedFonts.getTypefaceFor (font);

    // Any other family or style goes through the framework's normal lookup, which searches the
    // installed fonts.
    return juce::LookAndFeel::getTypefaceForFont (font);
}

//==============================================================================
juce::Font VemloLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Text takes 60% of the button's height up to a limit of 15: a button 20 high gets 12, and
    // from 25 upwards the size no longer grows.
    return sansFont (juce::jmin (15.0f, (float) buttonHeight * 0.6f));
}

// The box looks the same when disabled, hovered or pressed, since those flags are ignored; only
// the tick changes. Colours are asked of the component, so a single button can override them.
void VemloLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w, float h,
                                    bool ticked, bool, bool, bool)
{
    g.setColour (component.findColour (juce::ToggleButton::tickDisabledColourId));
    g.drawRoundedRectangle (x, y, w, h, 4.0f, 1.0f);

    if (ticked)
    {
        const auto tick = getTickShape (0.75f);
        g.setColour (component.findColour (juce::ToggleButton::tickColourId));
        // The tick is stretched to the inset area without keeping its proportions, so the height
        // passed to getTickShape() does not set its final size. In a 20 by 20 box at the origin it
        // fills 12 by 10, starting at (4, 5).
        g.fillPath (tick, tick.getTransformToScaleToFit (x + 4.0f, y + 5.0f, w - 8.0f, h - 10.0f, false));
    }
}

juce::Font VemloLookAndFeel::getAlertWindowMessageFont() { return sansFont (18.0f); }
juce::Font VemloLookAndFeel::getAlertWindowFont() { return sansFont (12.0f); }

void VemloLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
    // withAlpha() replaces the opacity instead of scaling it, so the border is at 60% whatever
    // alpha the text colour has.
    g.setColour (findColour (juce::PopupMenu::textColourId).withAlpha (0.6f));
    g.drawRect (0, 0, width, height, 1);
}

juce::Font VemloLookAndFeel::getPopupMenuFont() { return sansFont (13.0f); }

juce::Font VemloLookAndFeel::getMenuBarFont (juce::MenuBarComponent& menuBar, int, const juce::String&)
{
    // Follows the bar's height, so a bar 20 high gets 14-pixel text; the item's index and text
    // play no part.
    return sansFont ((float) menuBar.getHeight() * 0.7f);
}

void VemloLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    // Inside a property panel's choice row the box gets square corners; anywhere else they are
    // rounded by 3 pixels.
    const auto cornerSize = box.findParentComponentOfClass<juce::ChoicePropertyComponent>() != nullptr ? 0.0f : 3.0f;

    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, cornerSize);
    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    // The half-pixel offset centres the one-pixel line on whole pixels, which keeps it sharp. The
    // size is clamped because a box of zero width or height would otherwise give a negative
    // rectangle.
    g.drawRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (width - 1, 0), (float) juce::jmax (height - 1, 0), cornerSize, 1.0f);

    // Integer division keeps the arrow on a whole pixel: heights 24 and 25 both give 12. For a box
    // 100 wide the stroke then runs from (83, 10) down to (87, 15) and up to (92, 10). It is
    // placed from the right edge, not from the button rectangle passed in.
    const auto middle = (float) (height / 2);
    juce::Path arrow;
    arrow.startNewSubPath ((float) width - 17.0f, middle - 2.0f);
    arrow.lineTo ((float) width - 13.0f, middle + 3.0f);
    arrow.lineTo ((float) width - 8.0f, middle - 2.0f);

    // Replaces the arrow colour's own alpha, so the value in the table has no effect here; only
    // its red, green and blue count.
    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withAlpha (box.isEnabled() ? 0.9f : 0.2f));
    g.strokePath (arrow, juce::PathStrokeType (2.0f));
}

juce::Font VemloLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    return sansFont ((float) box.getHeight() * 0.75f);
}

void VemloLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    // While a label is being edited, its text editor sits on top and shows the text, so drawing it
    // here as well would put the two over each other.
    if (! label.isBeingEdited())
    {
        const auto alpha = label.isEnabled() ? 1.0f : 0.5f;
        // The label's font supplies the typeface and style, but its size is replaced by 70% of the
        // label's height, so setting a font size on a label does not change how it is drawn here.
        const auto font = getLabelFont (label).withHeight ((float) label.getHeight() * 0.7f);
        const auto textArea = label.getBorderSize().subtractedFrom (label.getLocalBounds());

        g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
        g.setFont (font);
        // With the font at 70% of the height, the division gives about 1.4 and is cut to 1, so the
        // text stays on one line. Text that is too long is squeezed down to the label's minimum
        // horizontal scale before it is shortened.
        g.drawFittedText (label.getText(), textArea, label.getJustificationType(),
                          juce::jmax (1, (int) ((float) label.getHeight() / font.getHeight())),
                          label.getMinimumHorizontalScale());

        // Set after the text because the border drawn at the end uses whatever colour is current.
        g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha));
    }
    else if (label.isEnabled())
    {
        g.setColour (label.findColour (juce::Label::outlineColourId));
    }

    g.drawRect (label.getLocalBounds());
}

juce::Font VemloLookAndFeel::getLabelFont (juce::Label& label)
{
    return label.getFont();
}

//==============================================================================
juce::TextLayout VemloLookAndFeel::layoutTooltipText (const juce::String& text, juce::Colour colour)
{
    constexpr float tooltipFontHeight = 14.0f;
    constexpr float maxTooltipWidth = 400.0f;

    juce::AttributedString attributed;
    attributed.setWordWrap (juce::AttributedString::byWord);
    attributed.append (text, sansFont (tooltipFontHeight), colour);

    juce::TextLayout layout;
    // Balancing picks a width at which the lines come out similar in length, so a text just over
    // the limit does not leave one word alone on its last line. The resulting width can be well
    // under the maximum.
    layout.createLayoutWithBalancedLineLengths (attributed, maxTooltipWidth);
    return layout;
}

juce::Rectangle<int> VemloLookAndFeel::getTooltipBounds (const juce::String& text, juce::Point<int> screenPos,
                                                        juce::Rectangle<int> parentArea)
{
    // The colour does not affect the size, so any would do for measuring.
    const auto layout = layoutTooltipText (text, juce::Colours::black);
    // The extra 14 and 6 pixels are the margins around the text. drawTooltip() starts the text at
    // (6, 2) and relies on them, so change both places together.
    const auto w = (int) (layout.getWidth() + 14.0f);
    const auto h = (int) (layout.getHeight() + 6.0f);

    // The tip opens towards the middle of the area. In an area 1920 by 1080 with a tip 200 by 20,
    // the position (100, 50) gives (124, 56), while (1900, 1000) gives (1688, 974), to the left
    // and above.
    const auto x = screenPos.x <= parentArea.getCentreX() ? screenPos.x + 24 : screenPos.x - (w + 12);
    const auto y = screenPos.y <= parentArea.getCentreY() ? screenPos.y + 6 : screenPos.y - (h + 6);

    // Moves the tip inside if it still sticks out, and shrinks it if it is larger than the area.
    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

void VemloLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.fillAll (findColour (juce::TooltipWindow::backgroundColourId));
    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    g.drawRect (0, 0, width, height, 1);

    layoutTooltipText (text, findColour (juce::TooltipWindow::textColourId))
        .draw (g, juce::Rectangle<float> (6.0f, 2.0f, (float) width, (float) height));
}

//==============================================================================
void VemloLookAndFeel::drawTabButtonText (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown)
{
    const auto area = button.getTextArea().toFloat();
    // Length runs along the line of text and depth across it, so a vertical bar swaps the two and
    // the drawing below needs no separate case.
    auto length = area.getWidth();
    auto depth = area.getHeight();

    auto& bar = button.getTabbedButtonBar();
    if (bar.isVertical())
        std::swap (length, depth);

    auto font = sansFont (depth * 0.6f);
    font.setUnderline (button.hasKeyboardFocus (false));

    // The program's tab bars are horizontal; vertical ones are turned the framework's way.
    juce::AffineTransform transform;
    switch (bar.getOrientation())
    {
        // Rotates a quarter turn anticlockwise about the origin, then moves the start of the text
        // to the bottom left, so it reads upwards. The rotation must come first, or it would swing
        // the offset round too.
        case juce::TabbedButtonBar::TabsAtLeft:
            transform = transform.rotated (juce::MathConstants<float>::pi * -0.5f).translated (area.getX(), area.getBottom());
            break;
        // The mirror case: a clockwise turn, starting at the top right, so the text reads
        // downwards.
        case juce::TabbedButtonBar::TabsAtRight:
            transform = transform.rotated (juce::MathConstants<float>::pi * 0.5f).translated (area.getRight(), area.getY());
            break;
        case juce::TabbedButtonBar::TabsAtTop:
        case juce::TabbedButtonBar::TabsAtBottom:
            transform = transform.translated (area.getX(), area.getY());
            break;
    }

    juce::Colour colour;
    if (button.isFrontTab() && (button.isColourSpecified (juce::TabbedButtonBar::frontTextColourId)
                                || isColourSpecified (juce::TabbedButtonBar::frontTextColourId)))
        colour = findColour (juce::TabbedButtonBar::frontTextColourId);
    else if (button.isColourSpecified (juce::TabbedButtonBar::tabTextColourId)
             || isColourSpecified (juce::TabbedButtonBar::tabTextColourId))
        colour = findColour (juce::TabbedButtonBar::tabTextColourId);
    else
        colour = button.getTabBackgroundColour().contrasting();

    // This scales the alpha that the colour already has. Tab text at 0xd9, about 0.85, comes out
    // near 0.68 when idle and keeps 0.85 under the mouse.
    const auto alpha = button.isEnabled() ? ((isMouseOver || isMouseDown) ? 1.0f : 0.8f) : 0.3f;

    g.setColour (colour.withMultipliedAlpha (alpha));
    g.setFont (font);
    // The text is laid out at the origin, so the transform has to be in place before it is drawn.
    g.addTransform (transform);
    // One line is allowed for each full 12 pixels of depth, and at least one: a depth of 30 allows
    // two.
    g.drawFittedText (button.getButtonText().trim(), 0, 0, (int) length, (int) depth,
                      juce::Justification::centred, juce::jmax (1, (int) depth / 12));
}

void VemloLookAndFeel::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent&, const juce::String& columnName,
                                              int, int width, int height, bool isMouseOver, bool isMouseDown, int columnFlags)
{
    if (isMouseDown)
        g.fillAll (juce::Colour (0x8899aadd));
    else if (isMouseOver)
        g.fillAll (juce::Colour (0x5599aadd));

    // Right limit for the title; the sort arrow, if there is one, moves it further left so that
    // the two do not overlap.
    auto rightOfText = width - 4;

    if ((columnFlags & (juce::TableHeaderComponent::sortedForwards | juce::TableHeaderComponent::sortedBackwards)) != 0)
    {
        const auto w = (float) height * 0.5f;
        const auto x = (float) rightOfText - w * 1.25f;
        // Forwards puts the tip at 35% of the height and the base at 65%, so the arrow points up;
        // backwards swaps them and it points down.
        const auto top = (float) height * ((columnFlags & juce::TableHeaderComponent::sortedForwards) != 0 ? 0.35f : 0.65f);
        const auto bottom = (float) height - top;

        juce::Path arrow;
        arrow.addTriangle (x, bottom, x + w * 0.5f, top, x + w, bottom);
        g.setColour (juce::Colour (0x99000000));
        g.fillPath (arrow);

        // For a column 100 wide and 20 high, the arrow is 10 wide and starts at 83.5, so the limit
        // drops from 96 to 83 and the title gets 79 pixels.
        rightOfText = (int) x;
    }

    g.setColour (juce::Colours::black);
    g.setFont (sansFont (13.0f));
    g.drawText (columnName, 4, 0, rightOfText - 4, height, juce::Justification::centredLeft, false);
}

void VemloLookAndFeel::drawLevelMeter (juce::Graphics& g, int width, int height, float level)
{
    constexpr int numBlocks = 7;

    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 3.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xb2));
    g.drawRoundedRectangle (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f, 2.5f, 1.0f);

    // Rounds to the nearest block: 0.6 gives 4.2 and lights four. No clamp is needed, because the
    // loop compares with this count: a negative level lights nothing and one above 1 lights all
    // seven.
    const auto lit = juce::roundToInt (level * (float) numBlocks);
    // Three pixels on each side are kept free for the frame. A meter 76 wide gives each block a
    // slot of 10, of which the middle 8 are painted.
    const auto blockWidth = (float) (width - 6) / (float) numBlocks;

    for (int i = 0; i < numBlocks; ++i)
    {
        if (i >= lit)
            g.setColour (juce::Colour (0x99705090));
        else if (i < numBlocks - 1)
            g.setColour (juce::Colour (0xff9882af));
        else
            g.setColour (juce::Colour (0xffff0000));

        g.fillRoundedRectangle (3.0f + (float) i * blockWidth + 0.1f * blockWidth, 3.0f,
                                0.8f * blockWidth, (float) height - 6.0f, 0.4f * blockWidth);
    }
}
} // namespace Gui
