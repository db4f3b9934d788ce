/*
 * Frames the tabs with a painted header, hosts the zoom buttons, and passes finished test results
 * on. When the tester signals a change, changeListenerCallback shows the first result on the main
 * tab, hands all of them to the log tab, and then shows up to two warnings: one about the
 * measurement, picked by chooseWarning, and one when the results archive could not be written.
 * Buttons, wheel and double click all zoom through setZoom, which changes the scale of the whole
 * desktop object and then corrects the window's bounds. The tester must outlive this component,
 * which unregisters from it in the destructor.
 */
#include "gui/MainComponent.h"

#include "gui/MainWindow.h"

#include "BinaryData.h"
#include "measurement/SweepTester.h"

#include <cmath>

namespace
{
// Shared by paint, where the corner shade reaches down to it, and resized, where the tabs begin at
// it.
constexpr int headerHeight = 112;
const juce::Colour background { 0xff303030 };
const juce::Colour tabColour { 0xff303030 };
} // namespace

MainComponent::MainComponent (juce::FileLogger* applicationLogger, juce::AudioDeviceManager& deviceManager,
                              SweepTester& tester, juce::PropertiesFile* s)
    : sweepTester (tester),
      settings (s),
      mainTab (deviceManager, tester, s),
      logTab (applicationLogger),
      preferencesTab (s)
{
    // The box is asynchronous: the caller goes on at once, so two warnings of one test do not wait
    // for each other.
    showWarning = [this] (const juce::String& title, const juce::String& message)
    {
        // A test may end while a note is typed: once the box is closed the typing goes on there.
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message, "OK", nullptr,
                                                juce::ModalCallbackFunction::create ([safeThis = juce::Component::SafePointer<MainComponent> (this)] (int)
                                                {
                                                    // The box can still be open when this component is
                                                    // destroyed, so its closing must not rely on the
                                                    // component.
                                                    if (safeThis != nullptr)
                                                        safeThis->logTab.getTable().giveFocusBackToNoteEditor();
                                                }));
    };

    setTooltip ("Use Ctrl + Mouse Wheel to zoom, double click to reset to 100%");

    addAndMakeVisible (tabs);
    tabs.setTabBarDepth (30);
    // The last argument tells the tabs not to delete the page: all four pages are members of this
    // class.
    tabs.addTab (TRANS ("Main"), tabColour, &mainTab, false);
    tabs.addTab (TRANS ("Log"), tabColour, &logTab, false);
    tabs.addTab (TRANS ("Preferences"), tabColour, &preferencesTab, false);
    tabs.addTab (TRANS ("About"), tabColour, &aboutTab, false);
    tabs.setCurrentTabIndex (0);
    tabs.setColour (juce::TabbedComponent::outlineColourId, juce::Colour (0x00000000));

    sweepTester.addChangeListener (this);

    struct ButtonSetup
    {
        // A reference, so the loop below sets up the member buttons themselves.
        juce::TextButton& button;
        juce::String tooltip, text;
        std::function<void()> action;
    };

    const ButtonSetup buttons[] = {
        { zoomInButton, TRANS ("Zoom in"), TRANS ("+"), [this] { stepZoom (true); } },
        { zoomResetButton, TRANS ("Reset zoom"), TRANS ("1:1"), [this] { setZoom (1.0f); } },
        { zoomOutButton, TRANS ("Zoom out"), juce::String::charToString ((juce::juce_wchar) 0x2013), [this] { stepZoom (false); } },
    };

    for (const auto& b : buttons)
    {
        addAndMakeVisible (b.button);
        b.button.setTooltip (b.tooltip);
        b.button.setButtonText (b.text);
        b.button.onClick = b.action;
        b.button.setColour (juce::TextButton::buttonColourId, juce::Colour (0x20ffffff));
        b.button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0x20ffffff));

        // A click elsewhere that finds nothing to focus would hand the focus on to a zoom
        // button, and a later Return would zoom: they take none.
        b.button.setWantsKeyboardFocus (false);
        // This covers a click on the button itself: the focus stays where it was, for example in a
        // note being typed.
        b.button.setMouseClickGrabsKeyboardFocus (false);
    }

    for (auto* b : { &zoomInButton, &zoomResetButton, &zoomOutButton })
    {
        // JUCE's V4 look draws the outline of a text button in the combo box outline colour; an
        // alpha of zero hides it.
        b->setColour (juce::ComboBox::outlineColourId, juce::Colour (0x00000000));
        b->setColour (juce::TextButton::textColourOnId, juce::Colour (0xffffffff));
        b->setColour (juce::TextButton::textColourOffId, juce::Colour (0xffffffff));
    }
}

MainComponent::~MainComponent()
{
    // Otherwise the tester would keep a pointer to a destroyed listener and call it at its next
    // change.
    sweepTester.removeChangeListener (this);
}

void MainComponent::refreshDeviceSelector()
{
    mainTab.refreshDeviceSelector();
}

//==============================================================================
void MainComponent::setZoom (float factor)
{
    // On this platform a new factor keeps the window's physical size and shrinks its logical
    // one (below the minimum, and that would be saved): keep the logical size instead. Positions
    // are logical too, so the on-screen corner is carried over by hand, then the grown window
    // is kept on its display.
    auto& desktop = juce::Desktop::getInstance();
    // Null when this component is not inside a resizable window; then only the factor changes.
    auto* window = dynamic_cast<juce::ResizableWindow*> (getTopLevelComponent());
    // A full-screen or minimised window is left alone, since its present bounds are not the ones
    // to carry over.
    const auto keepBounds = window != nullptr && ! window->isFullScreen() && ! window->isMinimised();
    const auto bounds = keepBounds ? window->getBounds() : juce::Rectangle<int>();
    // Read before the factor is changed, like the bounds above: both are needed in the old scale.
    const auto oldFactor = desktop.getGlobalScaleFactor();

    desktop.setGlobalScaleFactor (factor);

    if (keepBounds)
    {
        // Logical position times factor gives the place on screen. Going from 1.0 to 1.5 with the
        // window at x = 300, the ratio is 2/3 and x becomes 200, which is again 300 on screen. The
        // size is not scaled, so a width of 900 grows to 1350 on screen.
        const auto ratio = oldFactor / desktop.getGlobalScaleFactor();
        const auto newBounds = bounds.withPosition (juce::roundToInt ((float) bounds.getX() * ratio),
                                                    juce::roundToInt ((float) bounds.getY() * ratio));

        window->setBounds (MainWindow::fittedToDisplay (*window, newBounds));
    }
}

void MainComponent::stepZoom (bool zoomIn)
{
    const auto current = juce::Desktop::getInstance().getGlobalScaleFactor();

    if (! zoomIn)
    {
        // Zooming out only makes the window smaller on screen, so the limits are enough and the
        // display is not consulted.
        setZoom (juce::jlimit (minZoom, maxZoom, current - 0.1f));
        return;
    }

    // No further than the window at its smallest still fits the display: beyond that the tabs
    // and these buttons would lie off screen. A step in never lowers the zoom.
    const auto fitting = MainWindow::getLargestZoomThatFits (getTopLevelComponent());
    // The inner maximum keeps the zoom from dropping when the display is already too small. At 1.2
    // with 1.25 fitting, the step ends at 1.25 instead of 1.3; with only 1.0 fitting, it stays at
    // 1.2. The limits apply last.
    setZoom (juce::jlimit (minZoom, maxZoom, juce::jmin (current + 0.1f, juce::jmax (current, fitting))));
}

void MainComponent::mouseDoubleClick (const juce::MouseEvent&)
{
    setZoom (1.0f);
}

void MainComponent::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    // One event is one step, however far the wheel turned. Inertial events are skipped, as they
    // keep coming after the fingers have left a trackpad and would zoom on by themselves.
    if (event.mods.isCtrlDown() && ! wheel.isInertial)
        stepZoom (wheel.deltaY >= 0.0f);
}

//==============================================================================
void MainComponent::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    g.fillAll (background);

    juce::Path shade;
    shade.startNewSubPath (0.0f, 0.0f);
    shade.lineTo (0.0f, (float) headerHeight);
    // The control points make the curve leave the left edge vertically and meet the top edge
    // horizontally, so the corner shade has no kink at either end.
    shade.cubicTo (0.0f, 56.0f, 112.0f, 0.0f, 224.0f, 0.0f);
    shade.closeSubPath();
    g.setColour (juce::Colour (0x80000000));
    g.fillPath (shade);

    juce::Path band;
    band.startNewSubPath (0.0f, 18.0f);
    band.lineTo (350.0f, 18.0f);
    band.lineTo (350.0f, 68.0f);
    band.lineTo (0.0f, 68.0f);
    // Rounded while the path is still open, so only the two corners on the right are affected.
    // Closing it first would round those at the window's left edge too.
    band = band.createPathWithRoundedCorners (10.0f);
    band.closeSubPath();
    g.setColour (juce::Colour (0xff202020));
    g.fillPath (band);

    g.setColour (juce::Colour (0xff000000));
    g.fillRect (0, h - 100, w, 100);

    const juce::String productName ("Vemlo Utility");
    const juce::Font titleFont ("Russo One", "plain", 40.0f);
    // Rounded up, as 251.3 to 252, so that the whole-number rectangle is not narrower than the
    // text.
    const auto titleWidth = (int) std::ceil (titleFont.getStringWidthFloat (productName));
    const auto titleHeight = titleFont.getHeight();
    const auto white = juce::Colours::white;
    g.setGradientFill (juce::ColourGradient (white.darker (0.5f).withMultipliedSaturation (1.2f), 0.2f * (float) titleWidth, 0.0f,
                                             white.withMultipliedBrightness (5.0f), 0.5f * (float) titleWidth, titleHeight, false));
    g.setFont (titleFont);
    g.drawText (productName, juce::Rectangle<int> (10, 22, titleWidth, juce::roundToInt (titleHeight)),
                juce::Justification::bottom, false);

    // The cache holds on to the decoded image for a while, so that not every repaint decodes the
    // PNG again.
    const auto logo = juce::ImageCache::getFromMemory (BinaryData::logo_png, BinaryData::logo_pngSize);
    if (logo.isValid())
        g.drawImage (logo, juce::Rectangle<float> ((float) (w - 229), 12.0f, 80.0f, 80.0f), juce::RectanglePlacement::fillDestination);

    const juce::String makerName ("QUILLMOOR AUDIO");
    const juce::Font makerFont (juce::Font::getDefaultSansSerifFontName(), 20.0f, juce::Font::plain);
    g.setColour (juce::Colour (0xffffffff));
    g.setFont (makerFont);
    g.drawText (makerName, juce::Rectangle<int> (w - 155, 44, (int) std::ceil (makerFont.getStringWidthFloat (makerName)),
                                                 juce::roundToInt (makerFont.getHeight())),
                juce::Justification::bottomLeft, false);
}

void MainComponent::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    tabs.setBounds (0, headerHeight, w, h - headerHeight);
    // The zoom buttons lie within the area of the tabs and stay visible because the constructor
    // adds them later, which puts them in front. The gaps between them are 2 pixels wide.
    zoomOutButton.setBounds (w - 103, h - 25, 21, 21);
    zoomResetButton.setBounds (w - 80, h - 25, 31, 21);
    zoomInButton.setBounds (w - 47, h - 25, 21, 21);
}

//==============================================================================
MainComponent::Warning MainComponent::chooseWarning (const VemloResult& f)
{
    const juce::String waitLonger ("If you just changed device settings (e.g. sample rate) then try waiting longer until you start a measurement");

    // The order of the checks is the order of precedence, and one warning at most is returned.
    // Trouble with the device comes before the look at validMeasurement, so a valid result is
    // still warned about if the audio glitched. A result with both a glitch and a restart reports
    // the glitch. Each warning carries its own key for being suppressed.
    if (f.xRunOccurred)
        return { "Buffer under/overrun detected", "Audio is glitching, try changing the buffer size", "SuppressBufferUnderrunWarning" };
    if (f.deviceRestarted)
        return { "Device was restarted during test", waitLonger, "SuppressDeviceRestartedWarning" };
    if (f.deviceStopped)
        return { "Device was stopped during test", waitLonger, "SuppressDeviceStoppedWarning" };
    if (f.deviceError)
        return { "Device error occurred during test",
                 "Some sort of device error occurred. Check that power is OK and device drivers are up to date",
                 "SuppressDeviceErrorWarning" };
    // An empty title is how the caller recognises that there is nothing to warn about.
    if (f.validMeasurement)
        return {};
    if (juce::approximatelyEqual (f.returnLevelDb, -200.0f) && juce::approximatelyEqual (f.noiseFloorDb, -250.0f))
        return { "No signal detected", "Check connections and channel gains", "SuppressNoSignalWarning" };

    juce::String message ("Check connections and channel gains\n\n");

    // Reached also when just one of the two levels is at its lower value; that one is then left
    // out. A return level of -200 with a noise floor of -90 gives only "Noise floor: -90.0 dB".
    if (f.returnLevelDb > -200.0f)
    {
        message << "Return level: " << juce::String (f.returnLevelDb, 1) << " dB";
        // The break is added only when the noise floor line follows.
        if (f.noiseFloorDb > -250.0f)
            message << "\n";
    }

    if (f.noiseFloorDb > -250.0f)
        message << "Noise floor: " << juce::String (f.noiseFloorDb, 1) << " dB";

    if (f.suspectNoiseFloor)
        message << "\n\nThe noise floor is lower than the ideal SINR for this bit depth ("
                << juce::String (f.getIdealNoiseFloorDb(), 1)
                << " dB). This may be because noise suppression or voice isolation technology is active.";

    return { "Couldn't reliably detect test signal", message, "SuppressInvalidSignalWarning" };
}

void MainComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &sweepTester)
        return;

    const auto& results = sweepTester.getResults();
    // A change can be signalled without results, and front() on an empty vector is undefined.
    if (results.empty())
        return;

    // A copy, so the warning below is chosen from this result whatever the calls in between do to
    // the tester's list.
    const auto first = results.front();
    mainTab.showResult (first);
    const auto saved = logTab.addResults (results);

    const auto warning = chooseWarning (first);
    // Without settings, or without an entry for the key, the warning is shown. Only the first
    // result of a test is judged; the others just go to the log tab.
    if (warning.title.isNotEmpty() && ! (settings != nullptr && settings->getBoolValue (warning.suppressionKey, false)))
        showWarning (warning.title, warning.message);

    // Comes last and has no key to suppress it, so it can follow a measurement warning from the
    // same test.
    warnIfResultsNotKept (saved);
}

void MainComponent::warnIfResultsNotKept (const juce::Result& saved)
{
    if (saved.wasOk())
    {
        // A successful write arms the warning again: after failure, failure, success, failure, the
        // box has appeared at the first and the last.
        unsavedResultsWarningShown = false;
        return;
    }

    // Once, not after every test: while the archive stays unwritable each test would repeat it.
    if (unsavedResultsWarningShown)
        return;

    unsavedResultsWarningShown = true;
    showWarning ("Results cannot be saved",
                 "The results archive could not be written:\n\n"
                     + logTab.getLogTableData().getArchiveFile().getFullPathName() + "\n" + saved.getErrorMessage()
                     + "\n\nThe results stay in the table and are saved with the next change to the table once the "
                       "file can be written; they are lost if the program is closed before that.");
}
