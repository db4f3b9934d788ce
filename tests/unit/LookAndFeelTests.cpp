/*
 * Checks the application's look-and-feel in three ways: which typeface a font request ends up
 * with, which colours it returns, and what its drawing methods put into an off-screen image. Font
 * tests make it the default look-and-feel and clear the typeface cache, because components get
 * their typefaces through both. Drawing tests sample pixels whose positions follow from the
 * geometry. Two tests need a computer without the embedded fonts installed, so another test starts
 * this executable again with its own font folder and runs them there.
 */
#include "MainComponentTestSupport.h"
#include "gui/VemloLookAndFeel.h"

#include <gtest/gtest.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

namespace
{
// The value system means any typeface that is not one of the four embedded ones. It names no
// particular font.
enum class Face { regular, bold, italic, russo, system };

juce::Typeface::Ptr embeddedFace (const Gui::EmbeddedFonts& fonts, Face face)
{
    switch (face)
    {
        case Face::regular: return fonts.openSansRegular;
        case Face::bold:    return fonts.openSansBold;
        case Face::italic:  return fonts.openSansItalic;
        case Face::russo:   return fonts.russoOneRegular;
        case Face::system:  break;
    }
    // A null pointer for system, so callers must check for that value before comparing faces.
    return {};
}

bool isOneOfTheEmbeddedFaces (const Gui::EmbeddedFonts& fonts, const juce::Typeface::Ptr& typeface)
{
    // Compares pointers, so an installed font with the same family name does not count as
    // embedded.
    for (auto face : { Face::regular, Face::bold, Face::italic, Face::russo })
        if (typeface == embeddedFace (fonts, face))
            return true;
    return false;
}

/** The look-and-feel as the application uses it: the default one, from a clean typeface cache. */
struct DefaultLookAndFeel : ::testing::Test
{
    void SetUp() override
    {
        // The order matters: the cache is emptied after the new default is in place, so that faces
        // found under an earlier default are looked up again through this one.
        juce::Desktop::getInstance().setDefaultLookAndFeel (&lookAndFeel);
        juce::Typeface::clearTypefaceCache();
    }

    void TearDown() override
    {
        // Runs before the fixture's members are destroyed, so the desktop is not left pointing to
        // a dead look-and-feel and the cache lets go of its faces.
        juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
    }

    const Gui::EmbeddedFonts& fonts() const { return lookAndFeel.getEmbeddedFonts(); }

    Gui::VemloLookAndFeel lookAndFeel;
};

//==============================================================================
TEST_F (DefaultLookAndFeel, TheEmbeddedFacesAreTheFourFonts)
{
    struct Case { Face face; const char* family; const char* style; };
    const Case cases[] = {
        { Face::regular, "Open Sans", "Regular" },
        { Face::bold, "Open Sans", "Bold" },
        { Face::italic, "Open Sans", "Italic" },
        { Face::russo, "Russo One", "Regular" },
    };

    for (const auto& c : cases)
    {
        const auto typeface = embeddedFace (fonts(), c.face);
        ASSERT_NE (typeface, nullptr);
        EXPECT_EQ (typeface->getName(), c.family);
        EXPECT_EQ (typeface->getStyle(), c.style);

        // The names alone would not show that the font data can be drawn. The letter must map to
        // exactly one glyph, and that glyph must have an outline.
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        typeface->getGlyphPositions ("V", glyphs, offsets);
        ASSERT_EQ (glyphs.size(), 1);

        juce::Path outline;
        EXPECT_TRUE (typeface->getOutlineForGlyph (glyphs[0], outline)) << c.family;
        EXPECT_FALSE (outline.isEmpty()) << c.family;
    }
}

TEST_F (DefaultLookAndFeel, FontsMapToTheEmbeddedFaces)
{
    const auto sans = juce::Font::getDefaultSansSerifFontName();
    constexpr int plain = juce::Font::plain, bold = juce::Font::bold, italic = juce::Font::italic,
                  underlined = juce::Font::underlined;

    struct Case { juce::String name; int flags; Face expected; };
    // The default sans-serif name is mapped generously: underlining is ignored, and bold italic
    // falls back to italic because there is no face for both. A family asked for by its own name
    // must match a face exactly, so Open Sans with bold and italic, or underlined, is left to the
    // system. Russo One has its plain face alone.
    const Case cases[] = {
        { sans, plain, Face::regular },
        { sans, bold, Face::bold },
        { sans, italic, Face::italic },
        { sans, bold | italic, Face::italic },
        { sans, underlined, Face::regular },
        { sans, bold | underlined, Face::bold },
        { "Open Sans", plain, Face::regular },
        { "Open Sans", bold, Face::bold },
        { "Open Sans", italic, Face::italic },
        { "Open Sans", bold | italic, Face::system },
        { "Open Sans", underlined, Face::system },
        { "Russo One", plain, Face::russo },
        { "Russo One", bold, Face::system },
        { "Russo One", italic, Face::system },
        { "Russo One", underlined, Face::system },
        { "DejaVu Sans", plain, Face::system },
        { juce::Font::getDefaultSerifFontName(), plain, Face::system },
    };

    for (const auto& c : cases)
    {
        const juce::Font font (c.name, 15.0f, c.flags);
        const auto embedded = c.expected != Face::system;
        const auto label = c.name + " flags " + juce::String (c.flags);

        // isEmbeddedFont and getTypefaceForFont must agree: the first says whether the second
        // returns one of the four faces.
        EXPECT_EQ (Gui::VemloLookAndFeel::isEmbeddedFont (font), embedded) << label;

        // Asks the look-and-feel directly, past the cache. A font that is not embedded must still
        // get some typeface, hence the null check for every case.
        const auto typeface = lookAndFeel.getTypefaceForFont (font);
        ASSERT_NE (typeface, nullptr) << label;

        if (embedded)
            EXPECT_EQ (typeface, embeddedFace (fonts(), c.expected)) << label;
        else
            EXPECT_FALSE (isOneOfTheEmbeddedFaces (fonts(), typeface)) << label;

        // What a component really draws with goes through the framework's typeface cache, which
        // does not tell underlined from plain; the rest must agree with the mapping.
        if ((c.flags & underlined) == 0)
        {
            if (embedded)
                EXPECT_EQ (font.getTypefacePtr(), typeface) << label;
            else
                EXPECT_FALSE (isOneOfTheEmbeddedFaces (fonts(), font.getTypefacePtr())) << label;
        }
    }
}

TEST_F (DefaultLookAndFeel, ComponentFontsAreTheDefaultSansSerif)
{
    juce::TextButton button;
    button.setSize (80, 30);
    juce::ComboBox box;
    box.setSize (100, 20);

    // The 20-pixel button gets 12, which is 0.6 of its height. The same share of 30 would be 18,
    // so the expected 15 shows that the height is capped.
    const auto textButtonFont = lookAndFeel.getTextButtonFont (button, 30);
    EXPECT_FLOAT_EQ (textButtonFont.getHeight(), 15.0f);
    EXPECT_FLOAT_EQ (lookAndFeel.getTextButtonFont (button, 20).getHeight(), 12.0f);
    EXPECT_FLOAT_EQ (lookAndFeel.getAlertWindowMessageFont().getHeight(), 18.0f);
    EXPECT_FLOAT_EQ (lookAndFeel.getAlertWindowFont().getHeight(), 12.0f);
    EXPECT_FLOAT_EQ (lookAndFeel.getPopupMenuFont().getHeight(), 13.0f);
    EXPECT_FLOAT_EQ (lookAndFeel.getComboBoxFont (box).getHeight(), 15.0f);

    // getTypefacePtr resolves each font through the default look-and-feel and the cache, which is
    // why this test needs the fixture and not just a local object.
    for (const auto& font : { textButtonFont, lookAndFeel.getAlertWindowMessageFont(), lookAndFeel.getPopupMenuFont(),
                              lookAndFeel.getComboBoxFont (box) })
        EXPECT_EQ (font.getTypefacePtr(), fonts().openSansRegular);
}

//==============================================================================
TEST (LookAndFeelColours, TheTableLiesOverTheDarkScheme)
{
    const Gui::VemloLookAndFeel lookAndFeel;
    // A plain LookAndFeel_V4 starts with the dark scheme, so it serves as the reference for the
    // ids that are not overridden.
    const juce::LookAndFeel_V4 darkScheme;

    struct Case { int id; juce::uint32 argb; };
    // Values are in ARGB order with alpha first. For example 0xd9ffffff is white at about 85
    // percent, and 0x00000000 is fully transparent, which hides that part.
    const Case cases[] = {
        { juce::TextButton::buttonColourId, 0xffbbbbcc },
        { juce::ToggleButton::textColourId, 0xff000000 },
        { juce::TextEditor::outlineColourId, 0x00000000 },
        { juce::PopupMenu::highlightedBackgroundColourId, 0x991111aa },
        { juce::TabbedComponent::backgroundColourId, 0x00000000 },
        { juce::TabbedButtonBar::tabTextColourId, 0xd9ffffff },
        { juce::HyperlinkButton::textColourId, 0xcc1111ee },
        { juce::KeyboardComponentBase::upDownButtonBackgroundColourId, 0x00000000 },
        { juce::KeyboardComponentBase::upDownButtonArrowColourId, 0xff000000 },
        { juce::KeyMappingEditorComponent::textColourId, 0xff000000 },
        { juce::FileChooserDialogBox::titleTextColourId, 0xff000000 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (lookAndFeel.findColour (c.id).getARGB(), c.argb) << juce::String::toHexString (c.id);

    // Ids the table does not name keep the dark scheme's colour.
    for (int id : { (int) juce::TableHeaderComponent::textColourId, (int) juce::TableHeaderComponent::backgroundColourId,
                    (int) juce::ScrollBar::backgroundColourId, (int) juce::ScrollBar::trackColourId })
        EXPECT_EQ (lookAndFeel.findColour (id), darkScheme.findColour (id)) << juce::String::toHexString (id);
}

//==============================================================================
juce::Image render (int width, int height, const std::function<void (juce::Graphics&)>& draw)
{
    // The image is cleared to transparent, so a pixel that nothing was drawn on keeps alpha 0.
    // Tests below rely on this to tell ink from background.
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    draw (g);
    return image;
}

TEST (LookAndFeelDrawing, LevelMeterLightsRoundedBlocks)
{
    Gui::VemloLookAndFeel lookAndFeel;
    const juce::Colour lit (0xff9882af), red (0xffff0000);

    struct Case { float level; int litBlocks; };
    // The level times seven is rounded to the nearest block: 0.07 gives 0.49 and lights none, 0.08
    // gives 0.56 and lights one, 0.5 gives 3.5 and lights four. At 6.4 blocks the seventh stays
    // dark, so the red one needs at least 6.5.
    const Case cases[] = { { 1.0f, 7 }, { 0.5f, 4 }, { 0.0f, 0 }, { 0.07f, 0 }, { 0.08f, 1 }, { 6.4f / 7.0f, 6 } };

    // Seven blocks of 10 pixels: block i is centred at x = 8 + 10 i.
    for (const auto& c : cases)
    {
        const auto image = render (76, 20, [&] (juce::Graphics& g) { lookAndFeel.drawLevelMeter (g, 76, 20, c.level); });

        for (int i = 0; i < 7; ++i)
        {
            // Taken from the middle of the block, away from its rounded corners and from the gaps
            // between blocks, so that the colour can be compared exactly.
            const auto pixel = image.getPixelAt (8 + 10 * i, 10);
            // Unlit blocks are translucent over a black background, so the expected pixel is the
            // blend of the two. The last block is red when lit, the other lit ones share one
            // colour.
            const auto expected = i >= c.litBlocks ? juce::Colours::black.overlaidWith (juce::Colour (0x99705090))
                                                   : (i == 6 ? red : lit);
            EXPECT_EQ (pixel.getARGB(), expected.getARGB()) << "level " << c.level << " block " << i;
        }
    }
}

TEST (LookAndFeelDrawing, SortedColumnsShowATrianglePointingTheSortWay)
{
    Gui::VemloLookAndFeel lookAndFeel;
    juce::TableHeaderComponent header;

    // Height 40: the triangle spans x 71..91 and y 14..26, its tip at x 81.
    const auto draw = [&] (int flags)
    {
        return render (100, 40, [&] (juce::Graphics& g)
        {
            lookAndFeel.drawTableHeaderColumn (g, header, {}, 1, 100, 40, false, false, flags);
        });
    };

    // The alpha threshold ignores the faint pixels along slanted edges, so the sample points need
    // not be exact to the pixel.
    const auto isInk = [] (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getAlpha() > 0x60; };

    // Ascending order points up. The points at x 73 lie near the left corner of the triangle's
    // box, where there is ink at the wide end but none beside the tip, so the pair at y 15 and y
    // 25 gives the direction.
    const auto forwards = draw (juce::TableHeaderComponent::sortedForwards);
    EXPECT_TRUE (isInk (forwards, 81, 16));     // near the tip, at the top
    EXPECT_FALSE (isInk (forwards, 73, 15));
    EXPECT_TRUE (isInk (forwards, 73, 25));     // wide at the bottom

    const auto backwards = draw (juce::TableHeaderComponent::sortedBackwards);
    EXPECT_TRUE (isInk (backwards, 73, 15));
    EXPECT_FALSE (isInk (backwards, 73, 25));
    EXPECT_TRUE (isInk (backwards, 81, 24));

    const auto unsorted = draw (0);
    // This point lies inside the triangle whichever way it points, so one sample is enough to show
    // that nothing is drawn.
    EXPECT_FALSE (isInk (unsorted, 81, 20));
}

TEST (LookAndFeelDrawing, TickBoxShowsTheTickOnlyWhenTicked)
{
    Gui::VemloLookAndFeel lookAndFeel;
    juce::ToggleButton toggle;
    // White makes the tick the brightest thing in the box, so that it can be counted by
    // brightness.
    toggle.setColour (juce::ToggleButton::tickColourId, juce::Colours::white);

    const auto countTickPixels = [&] (bool ticked)
    {
        const auto image = render (24, 24, [&] (juce::Graphics& g)
        {
            lookAndFeel.drawTickBox (g, toggle, 2.0f, 2.0f, 20.0f, 20.0f, ticked, true, false, false);
        });

        int count = 0;
        // The box covers 2 to 22 both ways and the loops cover 6 to 17, which leaves a margin of
        // four pixels or more for the frame.
        for (int y = 6; y < 18; ++y)          // inside the frame
            for (int x = 6; x < 18; ++x)
                count += image.getPixelAt (x, y).getBrightness() > 0.9f && image.getPixelAt (x, y).getAlpha() > 0xc0;
        return count;
    };

    // The exact number depends on the shape and smoothing of the tick, so a lower bound out of 144
    // pixels is enough. The unticked box must have none at all.
    EXPECT_GT (countTickPixels (true), 10);
    EXPECT_EQ (countTickPixels (false), 0);
}

TEST (LookAndFeelTooltips, OpenAwayFromTheNearestEdgesAndStayInside)
{
    Gui::VemloLookAndFeel lookAndFeel;
    const juce::Rectangle<int> parent (0, 0, 1000, 800);
    const juce::String text ("Default setting is disabled, where only one result is written for the channel with the clearest signal.");

    // Measured with the class's own layout function, because the size depends on the font. The tip
    // is 14 wider and 6 higher than its text.
    const auto layout = Gui::VemloLookAndFeel::layoutTooltipText (text, juce::Colours::black);
    const auto w = (int) (layout.getWidth() + 14.0f);
    const auto h = (int) (layout.getHeight() + 6.0f);
    // Together these two show that the text is wrapped at the limit and not simply short.
    EXPECT_LE (layout.getWidth(), 400.0f);
    EXPECT_GT (layout.getNumLines(), 1);

    // Near the top left the tip opens to the right and below: 100 + 24 gives 124 and 100 + 6 gives
    // 106. Near the bottom right it opens the other way, with its right edge 12 left of the mouse
    // and its bottom edge 6 above it.
    EXPECT_EQ (lookAndFeel.getTooltipBounds (text, { 100, 100 }, parent), juce::Rectangle<int> (124, 106, w, h));
    EXPECT_EQ (lookAndFeel.getTooltipBounds (text, { 900, 700 }, parent), juce::Rectangle<int> (900 - (w + 12), 700 - (h + 6), w, h));

    // Right at the corner: to the left and above, and inside the area.
    const auto corner = lookAndFeel.getTooltipBounds (text, { 999, 799 }, parent);
    // With the offsets above, the tip's right edge is at 999 - 12 = 987 and its bottom edge at 799
    // - 6 = 793.
    EXPECT_LT (corner.getRight(), 999);
    EXPECT_LT (corner.getBottom(), 799);
    EXPECT_TRUE (parent.contains (corner));

    // A short tip near the top edge but far right: left of the mouse, below it.
    const auto nearTop = lookAndFeel.getTooltipBounds ("Zoom in", { 990, 2 }, parent);
    // The two directions are chosen separately: x 990 sends the tip to the left, while y 2 keeps
    // it below the mouse, at 2 + 6 = 8.
    EXPECT_LT (nearTop.getRight(), 990);
    EXPECT_EQ (nearTop.getY(), 8);
    EXPECT_TRUE (parent.contains (nearTop));
}

//==============================================================================
/** A child run of the test executable in which the font folders hold no Open Sans and no Russo One. */
juce::File makeFontFolderWithoutTheEmbeddedFonts()
{
    // createTempFile gives an unused name but creates nothing, so the folder has to be made in a
    // separate step.
    auto folder = juce::File::createTempFile ("vemlo-fonts");
    folder.createDirectory();

    // Some font, so that the framework's own lookups have something to find.
    const juce::File dejaVu ("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    // Where this font is not installed the folder stays empty, and the child has to manage with
    // the embedded faces alone.
    if (dejaVu.existsAsFile())
        dejaVu.copyFileTo (folder.getChildFile (dejaVu.getFileName()));

    return folder;
}

TEST (EmbeddedFonts, DrawTheSameOnAComputerWithoutTheFonts)
{
    const auto fontFolder = makeFontFolderWithoutTheEmbeddedFonts();
    const auto home = juce::File::createTempFile ("vemlo-home");
    home.createDirectory();

    // A new process is needed because the framework's list of installed fonts is shared by the
    // whole process and may already have been built by earlier tests. The env command sets the
    // variables for the child alone, and its own HOME keeps fonts and settings of the user out.
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray {
        "env", "JUCE_FONT_PATH=" + fontFolder.getFullPathName(), "HOME=" + home.getFullPathName(),
        "VEMLO_FONT_CHILD=1",
        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
        "--gtest_also_run_disabled_tests", "--gtest_filter=EmbeddedFontsWithoutSystemFonts.*" }));

    // Reading comes before waiting: it drains the pipe until the child closes it. A child with
    // much output could otherwise block on a full pipe while the parent waits for it to end.
    const auto output = child.readAllProcessOutput();
    EXPECT_TRUE (child.waitForProcessToFinish (60000));
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    // The exit code is also 0 when the filter matches nothing, so the number of passed tests is
    // checked as well. It has to be raised when a test is added to the child's suite.
    EXPECT_TRUE (output.contains ("[  PASSED  ] 2 tests")) << output;

    fontFolder.deleteRecursively();
    home.deleteRecursively();
}

/** Runs only in the child above: the font folders are the ones it was given. */
TEST (EmbeddedFontsWithoutSystemFonts, DISABLED_TextIsDrawnWithTheEmbeddedFaces)
{
    // The DISABLED_ prefix keeps this out of normal runs. If someone runs disabled tests directly,
    // the missing variable makes it fail here instead of giving a result that depends on the
    // installed fonts.
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("VEMLO_FONT_CHILD", {}).isNotEmpty());

    // The precondition of the whole test: with either family installed, a lookup by name could
    // succeed through the system and prove nothing about the embedded faces. The comparison
    // ignores case.
    const auto installed = juce::Font::findAllTypefaceNames();
    ASSERT_FALSE (installed.contains ("Open Sans", true)) << installed.joinIntoString (", ");
    ASSERT_FALSE (installed.contains ("Russo One", true));

    Gui::VemloLookAndFeel lookAndFeel;
    juce::Desktop::getInstance().setDefaultLookAndFeel (&lookAndFeel);
    juce::Typeface::clearTypefaceCache();
    const auto& fonts = lookAndFeel.getEmbeddedFonts();

    struct Case { juce::Font font; juce::Typeface::Ptr expected; };
    const Case cases[] = {
        { juce::Font (15.0f), fonts.openSansRegular },                         // labels, buttons, tables
        { juce::Font (20.0f, juce::Font::bold), fonts.openSansBold },          // the credits' headings
        { juce::Font (15.0f, juce::Font::italic), fonts.openSansItalic },
        { juce::Font ("Open Sans", 14.0f, juce::Font::plain), fonts.openSansRegular },
        { juce::Font ("Russo One", "plain", 40.0f), fonts.russoOneRegular },   // the header's title
    };

    const juce::String text ("Vemlo Utility 1.0.14");

    for (const auto& c : cases)
    {
        // Pointer equality shows that the lookup by name returned the embedded object itself.
        EXPECT_EQ (c.font.getTypefacePtr(), c.expected) << c.font.getTypefaceName();

        // Drawing by name gives exactly the pixels of drawing with the embedded face itself.
        const auto draw = [&] (const juce::Font& font)
        {
            juce::Image image (juce::Image::ARGB, 500, 60, true);
            juce::Graphics g (image);
            g.setColour (juce::Colours::white);
            g.setFont (font);
            g.drawSingleLineText (text, 5, 45);
            return image;
        };

        const auto byName = draw (c.font);
        // A font made from a typeface starts with a default height, so the height has to be copied
        // from the named font. Otherwise the images would differ in size, not in face.
        const auto byFace = draw (juce::Font (c.expected).withHeight (c.font.getHeight()));

        // Two empty images would also be equal, so the inked pixels are counted along with the
        // different ones.
        int inked = 0, different = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 500; ++x)
            {
                inked += byName.getPixelAt (x, y).getAlpha() > 0;
                different += byName.getPixelAt (x, y) != byFace.getPixelAt (x, y);
            }

        EXPECT_GT (inked, 200) << c.font.getTypefaceName();
        EXPECT_EQ (different, 0) << c.font.getTypefaceName();
    }

    // Must come before lookAndFeel goes out of scope, since the desktop does not own the default
    // object.
    juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
    juce::Typeface::clearTypefaceCache();
}

//==============================================================================
/** Draws as the software renderer does, noting the face and height of every glyph. */
struct GlyphRecordingRenderer final : juce::LowLevelGraphicsSoftwareRenderer
{
    using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

    // Groups neighbouring glyphs into runs. A run is started with a count of 0 when the face or
    // height differs from the last run, and the increment below then counts the current glyph.
    // Going back to an earlier font starts another run, so the list also shows the drawing order.
    void drawGlyph (int glyphNumber, const juce::AffineTransform& transform) override
    {
        const auto& font = getFont();

        // The test for an empty list has to come first, because back() must not be called on an
        // empty vector.
        if (runs.empty() || runs.back().face != font.getTypefacePtr() || runs.back().height != font.getHeight())
            runs.push_back ({ font.getTypefacePtr(), font.getHeight(), 0 });

        ++runs.back().glyphs;
        // Passes the glyph on, so the header is really drawn and recording does not change the
        // picture.
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, transform);
    }

    struct Run
    {
        // Holds a reference to the typeface, so the comparison after drawing is valid even if the
        // font that used it is gone.
        juce::Typeface::Ptr face;
        float height;
        int glyphs;
    };

    std::vector<Run> runs;
};

/** Runs only in the child above: the program's own header, drawn where the fonts are not installed. */
TEST (EmbeddedFontsWithoutSystemFonts, DISABLED_TheHeaderIsDrawnWithTheEmbeddedFaces)
{
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("VEMLO_FONT_CHILD", {}).isNotEmpty());

    Gui::VemloLookAndFeel lookAndFeel;
    juce::Desktop::getInstance().setDefaultLookAndFeel (&lookAndFeel);
    juce::Typeface::clearTypefaceCache();
    // The reference points into lookAndFeel, which has to outlive the checks below.
    const auto& fonts = lookAndFeel.getEmbeddedFonts();
    {
        // The inner block ends the component and the renderer before the default look-and-feel is
        // taken away below.
        maincomponent_test::StandaloneMainComponent main (840, 640);
        juce::Image image (juce::Image::ARGB, 840, main.headerHeight, true);
        GlyphRecordingRenderer renderer (image);
        main.paintHeader (renderer);

        // "Vemlo Utility" in Russo One 40, then "QUILLMOOR AUDIO" in Open Sans Regular 20 (spaces draw no glyph).
        const auto describe = [&]
        {
            juce::StringArray lines;
            for (const auto& run : renderer.runs)
                lines.add ((run.face != nullptr ? run.face->getName() + " " + run.face->getStyle() : juce::String ("none"))
                           + " " + juce::String (run.height) + ": " + juce::String (run.glyphs));
            return lines.joinIntoString ("; ");
        };

        // An assertion rather than an expectation, because the lines below index runs 0 and 1.
        // More than two runs would mean that some glyphs were drawn with a fallback font.
        ASSERT_EQ (renderer.runs.size(), 2u) << describe();
        EXPECT_EQ (renderer.runs[0].face, fonts.russoOneRegular) << describe();
        EXPECT_FLOAT_EQ (renderer.runs[0].height, 40.0f);
        // Five letters and seven letters, without the space between them. The second line gives
        // nine and five, so 14.
        EXPECT_EQ (renderer.runs[0].glyphs, 12);
        EXPECT_EQ (renderer.runs[1].face, fonts.openSansRegular) << describe();
        EXPECT_FLOAT_EQ (renderer.runs[1].height, 20.0f);
        EXPECT_EQ (renderer.runs[1].glyphs, 14);
    }
    juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
    juce::Typeface::clearTypefaceCache();
}
} // namespace
