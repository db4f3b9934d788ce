/*
 * Checks the About page first as a bare component, then as a tab in a real window. The bare tests
 * read the child components through getters and call broughtToFront themselves, which is what
 * fills the credits. The window tests put components on the desktop and pump the message loop, so
 * they are skipped without a display. The default look-and-feel and the typeface cache are shared
 * by the whole process: a test that sets them must reset them before its own look-and-feel object
 * is destroyed.
 */
#include "gui/AboutComponent.h"
#include "gui/VemloLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
TEST (AboutComponent, ShowsTheVersionAndLinksTheHomePage)
{
    AboutComponent about ("https://www.quillmoor-audio.example");

    EXPECT_EQ (about.getVersionLabel().getText(), "Version 1.0.14");
    EXPECT_EQ (about.getVersionLabel().getFont().getTypefaceName(), "Open Sans");
    EXPECT_FLOAT_EQ (about.getVersionLabel().getFont().getHeight(), 16.0f);
    EXPECT_EQ (about.getCheckVersionButton().getButtonText(), "Check Version");
    // The link shows the address without its scheme, while the URL behind it keeps it.
    EXPECT_EQ (about.getHomepageLink().getButtonText(), "www.quillmoor-audio.example");
    EXPECT_EQ (about.getHomepageLink().getURL().toString (false), "https://www.quillmoor-audio.example");
    EXPECT_EQ (about.getHomepageLink().findColour (juce::HyperlinkButton::textColourId), juce::Colours::lightblue);

    const auto& editor = about.getCreditsEditor();
    EXPECT_EQ (editor.getName(), "txtEditor");
    EXPECT_TRUE (editor.isReadOnly());
    EXPECT_TRUE (editor.isMultiLine());
    EXPECT_FALSE (editor.isCaretVisible());
    EXPECT_FALSE (editor.isPopupMenuEnabled());
}

TEST (AboutComponent, LayoutScalesWithTheTab)
{
    // The label's width follows its text in the 16-pixel font, whichever face draws it.
    Gui::VemloLookAndFeel lookAndFeel;
    juce::Desktop::getInstance().setDefaultLookAndFeel (&lookAndFeel);
    // Typefaces already cached were found through the previous look-and-feel; clearing the cache
    // makes fonts resolve through the new one.
    juce::Typeface::clearTypefaceCache();
    {
        // The inner scope destroys the component before the look-and-feel it draws with is taken
        // away below.
        AboutComponent about;
        about.setSize (840, 528);

        const auto& label = about.getVersionLabel();
        const auto labelWidth = (int) std::ceil (label.getFont().getStringWidthFloat ("Version 1.0.14"))
                                + label.getBorderSize().getLeftAndRight();

        // At 840 wide the left margin is 0.05 x 840 = 42, and the label is as wide as its text,
        // rounded up, plus its border.
        EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (42, 7, labelWidth, 24));
        EXPECT_EQ (about.getCheckVersionButton().getBounds(), juce::Rectangle<int> (42 + labelWidth + 10, 7, 100, 24));
        // The editor is 840 - 2 x 42 = 756 wide. It starts at 57 and is 429 high, so it ends at
        // 486, 13 pixels above the link at 499.
        EXPECT_EQ (about.getCreditsEditor().getBounds(), juce::Rectangle<int> (42, 57, 756, 499 - 13 - 57));
        EXPECT_EQ (about.getHomepageLink().getBounds(), juce::Rectangle<int> (0, 499, 840, 21));

        // Half-way values go to the even neighbour: 0.05 x 850 = 42.5 gives 42, 0.05 x 870 = 43.5 gives 44.
        about.setSize (850, 528);
        EXPECT_EQ (about.getCreditsEditor().getX(), 42);
        about.setSize (870, 528);
        EXPECT_EQ (about.getCreditsEditor().getX(), 44);
    }
    juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
    juce::Typeface::clearTypefaceCache();
}

TEST (AboutComponent, CreditsAreWrittenOnceOnTheFirstVisit)
{
    AboutComponent about;
    EXPECT_FALSE (about.hasShownCredits());
    EXPECT_TRUE (about.getCreditsEditor().isEmpty());

    about.broughtToFront();
    ASSERT_TRUE (about.hasShownCredits());
    const auto text = about.getCreditsEditor().getText();
    // A second visit must leave the text as it is, neither adding to it nor writing it again in
    // another form.
    about.broughtToFront();
    EXPECT_EQ (about.getCreditsEditor().getText(), text);

    EXPECT_TRUE (text.startsWith ("Credits\n\n"));
    // The first and the last occurrence coincide only if the heading stands in the text exactly
    // once.
    EXPECT_EQ (text.indexOf ("Credits"), text.lastIndexOf ("Credits"));
    EXPECT_TRUE (text.contains ("\n\n\n\nDisclaimer\n\n"));
    EXPECT_EQ (about.getCreditsEditor().getCaretPosition(), 0);
    EXPECT_TRUE (about.getCreditsEditor().getHighlightedRegion().isEmpty());

    // What this build is made of, with its licences and the fonts' designers.
    for (const char* credit : { "JUCE 7", "GNU General Public License", "JACK", "Open Sans", "Steve Matteson",
                                "Apache License", "Russo One", "Jovanny Lemonad", "2011-2012", "SIL Open Font License",
                                "copyright (c) 2026 Quillmoor Audio", "Embedded fonts" })
        EXPECT_TRUE (text.contains (credit)) << credit;

    // Nothing this build does not use.
    for (const char* absent : { "ASIO", "Steinberg", "JUCE 9" })
        EXPECT_FALSE (text.contains (absent)) << absent;

    const auto bullet = juce::String::charToString ((juce::juce_wchar) 0x2022);
    int bullets = 0;
    for (const auto& line : juce::StringArray::fromLines (text))
        bullets += line.startsWith (bullet) ? 1 : 0;
    EXPECT_EQ (bullets, 4);

    // Takes all that follows the heading. It must be a single paragraph of 700 to 860 characters
    // with no line break, so nothing may be appended after the disclaimer.
    const auto disclaimer = text.fromFirstOccurrenceOf ("Disclaimer\n\n", false, false);
    EXPECT_NEAR (disclaimer.length(), 780, 80);
    EXPECT_FALSE (disclaimer.containsChar ('\n'));
}

TEST (AboutComponent, TheCreditsOpenScrolledToTheVeryTop)
{
    AboutComponent about;
    // The size is set before the credits are written, so the text is laid out at a real width and
    // its height can be compared with the view's.
    about.setSize (840, 528);
    about.broughtToFront();

    const juce::Viewport* view = nullptr;
    // The text editor keeps its scrolling viewport to itself, so it is found among the child
    // components by type.
    for (auto* child : about.getCreditsEditor().getChildren())
        if (auto* v = dynamic_cast<juce::Viewport*> (child))
            view = v;

    ASSERT_NE (view, nullptr);
    ASSERT_NE (view->getViewedComponent(), nullptr);
    // Long enough to scroll, so the view could have stopped anywhere.
    EXPECT_GT (view->getViewedComponent()->getHeight(), view->getViewHeight());
    EXPECT_EQ (view->getViewPosition(), juce::Point<int> (0, 0));
}

//==============================================================================
struct AboutTabInAWindow : ::testing::Test
{
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs an X server";

        juce::Desktop::getInstance().setDefaultLookAndFeel (&lookAndFeel);
        juce::Typeface::clearTypefaceCache();
    }

    // Runs before the fixture's members are destroyed, so the desktop no longer points at
    // lookAndFeel when that object goes.
    void TearDown() override
    {
        juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
    }

    // Handles queued messages for the given time; what JUCE does asynchronously becomes visible to
    // a test only after this.
    static void pump (int ms = 50) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    Gui::VemloLookAndFeel lookAndFeel;
};

TEST_F (AboutTabInAWindow, SelectingTheTabWritesTheCreditsOnce)
{
    // The tabs as the main component sets them up: pages it owns, About the fourth.
    juce::Component mainPage, logPage, preferencesPage;
    AboutComponent about;
    // Declared after the pages, so it is destroyed before them. The false passed to addTab leaves
    // the pages' ownership with this function.
    juce::TabbedComponent tabs (juce::TabbedButtonBar::TabsAtBottom);
    tabs.setSize (840, 528);
    tabs.setTabBarDepth (30);
    for (auto [name, page] : { std::pair<const char*, juce::Component*> { "Main", &mainPage }, { "Log", &logPage },
                               { "Preferences", &preferencesPage }, { "About", &about } })
        tabs.addTab (name, juce::Colour (0xff303030), page, false);
    tabs.setCurrentTabIndex (0);
    tabs.addToDesktop (0);
    tabs.setVisible (true);

    pump();
    // Being added as a tab is not a visit: the credits stay empty until the tab is selected.
    EXPECT_FALSE (about.hasShownCredits());

    tabs.setCurrentTabIndex (3);
    pump();
    ASSERT_TRUE (about.hasShownCredits());
    EXPECT_TRUE (about.isShowing());
    const auto text = about.getCreditsEditor().getText();

    tabs.setCurrentTabIndex (0);
    tabs.setCurrentTabIndex (3);
    pump();
    EXPECT_EQ (about.getCreditsEditor().getText(), text);
}

TEST_F (AboutTabInAWindow, CheckVersionShowsOneBoxWithOneButton)
{
    // Nobody listens on this port: the answer comes at once.
    juce::StreamingSocket probe;
    // Port 0 lets the system pick a free port. Once the socket is closed nothing listens there, so
    // the connection is refused without a wait for a timeout.
    ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
    const auto port = probe.getBoundPort();
    probe.close();

    AboutComponent about ("http://127.0.0.1:" + juce::String (port));
    about.setSize (840, 498);
    about.addToDesktop (0);
    about.setVisible (true);

    // triggerClick only posts the click, so the button's action runs inside the pump that follows.
    about.getCheckVersionButton().triggerClick();
    pump (200);

    juce::AlertWindow* box = nullptr;
    // An alert window sits on the desktop as a top-level component of its own, so it is looked for
    // there and not among the page's children.
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)))
            box = alert;

    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "Version check");
    EXPECT_EQ (box->getNumButtons(), 1);
    juce::StringArray buttonTexts;
    for (auto* child : box->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            buttonTexts.add (button->getButtonText());
    EXPECT_EQ (buttonTexts, juce::StringArray ({ "OK" }));

    // Ends the box's modal state in place of a user's click; the pump lets the asynchronous
    // dismissal finish while the About component still exists.
    box->exitModalState (0);
    pump (100);
}
} // namespace
