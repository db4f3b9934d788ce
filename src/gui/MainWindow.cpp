#include "gui/MainWindow.h"

#include "gui/DesktopWorkArea.h"
#include "measurement/SettingsFileSaver.h"
#include "measurement/XmlFileCheck.h"

#include <cmath>

namespace
{
constexpr const char* windowStateKey = "Application";

// How often, and for how long, the start looks for the window manager's frame.
constexpr int frameCheckIntervalMs = 50;
constexpr int frameChecksAtStart = 100;

/** A stored zoom the buttons could never have produced is not applied. */
float sanitiseScaleFactor (double stored)
{
    if (! std::isfinite (stored) || stored <= 0.0)
        return 1.0f;

    return juce::jlimit (0.7f, 2.0f, static_cast<float> (stored));
}

/** The display a window lies on; the main display for one not yet on the desktop. */
const juce::Displays::Display* displayOf (const juce::Component* window)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();

    if (window != nullptr && window->isOnDesktop())
        return displays.getDisplayForRect (window->getScreenBounds());

    return displays.getPrimaryDisplay();
}

/** The window manager's frame around a window (its title bar and borders), in the peer's pixels;
    none before the window manager has framed it, and none on bare X. */
juce::BorderSize<int> framePixelsOf (const juce::Component* window)
{
    if (const auto* peer = window != nullptr ? window->getPeer() : nullptr; peer != nullptr)
        if (const auto frame = peer->getFrameSizeIfPresent())
            return *frame;

    return {};
}

/** The display's usable area (its usable pixels, as getUsablePixels gives them) in window
    coordinates at the current zoom, rounded inwards. */
juce::Rectangle<int> usableAreaOf (const juce::Displays::Display& display, juce::Rectangle<int> pixels)
{
    const auto scale = display.scale;
    const auto origin = display.topLeftPhysical;
    const auto inwards = [scale] (int pixel, int originPixel, int originCoordinate, bool roundUp)
    {
        const auto coordinate = (double) (pixel - originPixel) / scale;
        return originCoordinate + (int) (roundUp ? std::ceil (coordinate - 1.0e-9) : std::floor (coordinate + 1.0e-9));
    };

    const auto left = inwards (pixels.getX(), origin.x, display.totalArea.getX(), true);
    const auto top = inwards (pixels.getY(), origin.y, display.totalArea.getY(), true);
    const auto right = inwards (pixels.getRight(), origin.x, display.totalArea.getX(), false);
    const auto bottom = inwards (pixels.getBottom(), origin.y, display.totalArea.getY(), false);
    return { left, top, juce::jmax (0, right - left), juce::jmax (0, bottom - top) };
}

/** The largest window size, in window coordinates at the current zoom, that fits the display's
    usable area with the frame; never below the window's smallest size. */
juce::Point<int> largestSizeOn (const juce::Displays::Display& display, juce::BorderSize<int> frame)
{
    const auto pixels = MainWindow::getUsablePixels (display);
    const auto scale = display.scale;
    const auto largest = [scale] (int roomPixels, int smallest)
    {
        auto size = (int) std::floor ((double) roomPixels / scale);

        while (size > smallest && juce::roundToInt ((double) size * scale) > roomPixels)
            --size;

        return juce::jmax (smallest, size);
    };

    return { largest (pixels.getWidth() - frame.getLeftAndRight(), MainWindow::minWidth),
             largest (pixels.getHeight() - frame.getTopAndBottom(), MainWindow::minHeight) };
}
} // namespace

MainWindow::MainWindow (juce::PropertiesFile* s, juce::FileLogger* applicationLogger,
                        juce::AudioDeviceManager& deviceManager, SweepTester& sweepTester)
    : juce::DocumentWindow (juce::JUCEApplication::getInstance() != nullptr ? juce::JUCEApplication::getInstance()->getApplicationName()
                                                                            : juce::String ("Vemlo Utility"),
                            juce::Colours::lightgrey, juce::DocumentWindow::allButtons, false),
      settings (s)
{
    // The value is text that anyone may have edited: one nested too deeply, or that the parser
    // would loop on, falls back to the defaults like any other damaged state.
    const auto stateText = settings != nullptr ? settings->getValue (windowStateKey) : juce::String();

    if (XmlFileCheck::isSafeToParse (juce::MemoryBlock (stateText.toRawUTF8(), stateText.getNumBytesAsUTF8())))
        windowState = juce::parseXML (stateText);

    if (windowState == nullptr)
        windowState = std::make_unique<juce::XmlElement> (windowStateKey);

    // Cut to the resize limits before anything is sized: the content would be laid out at the
    // stored size first (the results table makes a row component per row of its height).
    auto width = juce::jlimit (minWidth, maxWidth, windowState->getIntAttribute ("WindowWidth", minWidth));
    auto height = juce::jlimit (minHeight, maxHeight, windowState->getIntAttribute ("WindowHeight", minHeight));
    const auto fullScreen = windowState->getIntAttribute ("WindowFullScreen", 0) == 1;
    const auto scale = windowState->getDoubleAttribute ("DesktopScaleFactor", 1.0);

    // A zoom at which even the smallest window would not fit the display would put the tabs and
    // the zoom buttons out of reach.
    auto zoom = sanitiseScaleFactor (scale);
    chosenZoom = zoom;

    if (const auto fitting = juce::jlimit (0.7f, 2.0f, getLargestZoomThatFits (nullptr)); zoom > fitting)
        zoom = zoomLoweredTo = fitting;

    juce::Desktop::getInstance().setGlobalScaleFactor (zoom);

    // A stored size larger than the display is cut to it: the window would take memory for
    // every pixel of it.
    const auto* display = displayOf (nullptr);
    const auto largest = display != nullptr ? largestSizeOn (*display, {}) : juce::Point<int> (maxWidth, maxHeight);
    width = juce::jmin (width, largest.x);
    height = juce::jmin (height, largest.y);

    if (fullScreen)
    {
        setSize (width, height);
        juce::Timer::callAfterDelay (20, [safeThis = juce::Component::SafePointer<MainWindow> (this)]
        {
            if (safeThis != nullptr)
                safeThis->setFullScreen (true);
        });
    }
    else
    {
        // Centred in the part of the display that the desktop's panels leave free.
        const auto area = display != nullptr ? usableAreaOf (*display, getUsablePixels (*display)) : juce::Rectangle<int>();

        if (area.isEmpty())
            centreWithSize (width, height);
        else
            setBounds (area.getCentreX() - width / 2, area.getCentreY() - height / 2, width, height);

        setBounds (keptOnDisplay (*this, getBounds()));
    }

    setUsingNativeTitleBar (true);
    addToDesktop (getDesktopWindowStyleFlags());

    mainComponent = new MainComponent (applicationLogger, deviceManager, sweepTester, settings);
    setContentOwned (mainComponent, false);

    setResizable (true, false);
    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    setVisible (true);

    frameChecksLeft = frameChecksAtStart;
    startTimer (frameCheckIntervalMs);
}

void MainWindow::timerCallback()
{
    const auto* peer = getPeer();
    const auto frame = peer != nullptr ? peer->getFrameSizeIfPresent() : juce::ComponentPeer::OptionalBorderSize();

    if (--frameChecksLeft <= 0 || (frame && ! frame->isEmpty()))
        stopTimer();

    if (! frame || frame->isEmpty() || isFullScreen() || isMinimised() || mainComponent == nullptr)
        return;

    // With its title bar the window may no longer fit at the zoom the start chose.
    const auto zoom = juce::Desktop::getInstance().getGlobalScaleFactor();
    const auto fitting = juce::jlimit (0.7f, 2.0f, getLargestZoomThatFits (this));

    if (zoom > fitting)
    {
        mainComponent->setZoom (fitting);
        zoomLoweredTo = fitting;
    }

    setBounds (fittedToDisplay (*this, getBounds()));
}

MainWindow::~MainWindow()
{
    if (windowState == nullptr)
        windowState = std::make_unique<juce::XmlElement> (windowStateKey);

    if (! isFullScreen())
    {
        windowState->setAttribute ("WindowWidth", getWidth());
        windowState->setAttribute ("WindowHeight", getHeight());
    }

    windowState->setAttribute ("WindowFullScreen", isFullScreen() ? 1 : 0);
    // Lowered to fit at start and not zoomed since: the file keeps the zoom that was chosen, for a
    // larger display.
    const auto zoom = juce::Desktop::getInstance().getGlobalScaleFactor();
    const auto keptLowered = zoomLoweredTo > 0.0f && juce::approximatelyEqual (zoom, zoomLoweredTo);
    windowState->setAttribute ("DesktopScaleFactor", (double) (keptLowered ? chosenZoom : zoom));

    if (settings != nullptr)
    {
        settings->setValue (windowStateKey, windowState.get());
        SettingsFileSaver::saveIfNeeded (*settings);
    }

    windowState.reset();
}

juce::Rectangle<int> MainWindow::keptOnDisplay (const juce::Component& window, juce::Rectangle<int> bounds)
{
    auto& desktop = juce::Desktop::getInstance();
    const auto* display = desktop.getDisplays().getDisplayForRect (bounds);

    if (display == nullptr)
        return bounds;

    const auto scale = desktop.getGlobalScaleFactor();
    const auto usable = getUsablePixels (*display);

    // The window manager's frame (the title bar) must stay in view too; it comes in the peer's
    // pixels, which the zoom divides into this window's coordinates.
    const auto f = framePixelsOf (&window);
    const auto logical = [scale] (int pixels) { return juce::roundToInt ((float) pixels / scale); };
    const juce::BorderSize<int> frame { logical (f.getTop()), logical (f.getLeft()), logical (f.getBottom()), logical (f.getRight()) };

    // Zoomed, the window's pixels are its coordinates times the factor, rounded, and the user area
    // is known only to the nearest whole coordinate: fit it to the nearest edge the area can have.
    const auto lastStart = [scale] (int areaEnd, int size)
    {
        if (juce::approximatelyEqual (scale, 1.0f))
            return areaEnd - size;

        const auto pixels = [scale] (int coordinate) { return juce::roundToInt ((float) coordinate * scale); };
        const auto lastPixel = (int) std::ceil (((float) areaEnd - 0.5f) * scale) - pixels (size);
        auto start = (int) std::floor ((float) lastPixel / scale);

        while (pixels (start) > lastPixel)
            --start;

        while (pixels (start + 1) <= lastPixel)
            ++start;

        return start;
    };

    // Up and left just far enough to fit; a window larger than the area keeps its top-left
    // corner at the area's.
    const auto area = usable == getWholePixels (*display) ? display->userArea : usableAreaOf (*display, usable);
    const auto outer = frame.addedTo (bounds);
    const auto x = juce::jmax (area.getX(), juce::jmin (outer.getX(), lastStart (area.getRight(), outer.getWidth())));
    const auto y = juce::jmax (area.getY(), juce::jmin (outer.getY(), lastStart (area.getBottom(), outer.getHeight())));
    return bounds.translated (x - outer.getX(), y - outer.getY());
}

juce::Rectangle<int> MainWindow::fittedToDisplay (const juce::Component& window, juce::Rectangle<int> bounds)
{
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (bounds))
    {
        const auto largest = largestSizeOn (*display, framePixelsOf (&window));
        bounds.setSize (juce::jmin (bounds.getWidth(), largest.x), juce::jmin (bounds.getHeight(), largest.y));
    }

    return keptOnDisplay (window, bounds);
}

juce::Rectangle<int> MainWindow::getWholePixels (const juce::Displays::Display& display)
{
    return { display.topLeftPhysical.x, display.topLeftPhysical.y,
             juce::roundToInt ((double) display.userArea.getWidth() * display.scale),
             juce::roundToInt ((double) display.userArea.getHeight() * display.scale) };
}

juce::Rectangle<int> MainWindow::getUsablePixels (const juce::Displays::Display& display)
{
    const auto whole = getWholePixels (display);
    const auto usable = whole.getIntersection (getDesktopWorkArea());
    return usable.isEmpty() ? whole : usable;
}

float MainWindow::getLargestZoomThatFits (const juce::Component* window)
{
    const auto* display = displayOf (window);

    if (display == nullptr)
        return 2.0f;

    const auto pixelsPerCoordinate = display->scale / (double) juce::Desktop::getInstance().getGlobalScaleFactor();
    return largestZoomFitting (getUsablePixels (*display), framePixelsOf (window), pixelsPerCoordinate);
}

float MainWindow::largestZoomFitting (juce::Rectangle<int> areaPixels, juce::BorderSize<int> framePixels,
                                      double pixelsPerCoordinate)
{
    const auto room = [pixelsPerCoordinate] (int areaSize, int frameSize, int windowSize)
    {
        return (double) (areaSize - frameSize) / ((double) windowSize * pixelsPerCoordinate);
    };

    auto zoom = (float) juce::jmin (room (areaPixels.getWidth(), framePixels.getLeftAndRight(), minWidth),
                                    room (areaPixels.getHeight(), framePixels.getTopAndBottom(), minHeight));

    // The window's pixels are its coordinates times the zoom, rounded: the float nearest the
    // exact factor must not round them past the area.
    const auto pixels = [&] (int size, float z) { return juce::roundToInt ((double) size * pixelsPerCoordinate * (double) z); };

    while (zoom > 0.0f && (pixels (minWidth, zoom) + framePixels.getLeftAndRight() > areaPixels.getWidth()
                           || pixels (minHeight, zoom) + framePixels.getTopAndBottom() > areaPixels.getHeight()))
        zoom = std::nextafter (zoom, 0.0f);

    return juce::jmax (0.0f, zoom);
}

void MainWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}

void MainWindow::refreshDeviceSelector()
{
    if (mainComponent != nullptr)
        mainComponent->refreshDeviceSelector();
}
