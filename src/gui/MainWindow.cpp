#include "gui/MainWindow.h"

#include "measurement/SettingsFileSaver.h"
#include "measurement/XmlFileCheck.h"

#include <cmath>

namespace
{
constexpr const char* windowStateKey = "Application";

/** A stored zoom the buttons could never have produced is not applied. */
float sanitiseScaleFactor (double stored)
{
    if (! std::isfinite (stored) || stored <= 0.0)
        return 1.0f;

    return juce::jlimit (0.7f, 2.0f, static_cast<float> (stored));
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
    const auto width = juce::jlimit (minWidth, maxWidth, windowState->getIntAttribute ("WindowWidth", minWidth));
    const auto height = juce::jlimit (minHeight, maxHeight, windowState->getIntAttribute ("WindowHeight", minHeight));
    const auto fullScreen = windowState->getIntAttribute ("WindowFullScreen", 0) == 1;
    const auto scale = windowState->getDoubleAttribute ("DesktopScaleFactor", 1.0);

    juce::Desktop::getInstance().setGlobalScaleFactor (sanitiseScaleFactor (scale));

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
        centreWithSize (width, height);
        setBounds (keptOnDisplay (*this, getBounds()));
    }

    setUsingNativeTitleBar (true);
    addToDesktop (getDesktopWindowStyleFlags());

    mainComponent = new MainComponent (applicationLogger, deviceManager, sweepTester, settings);
    setContentOwned (mainComponent, false);

    setResizable (true, false);
    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    setVisible (true);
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
    windowState->setAttribute ("DesktopScaleFactor", (double) juce::Desktop::getInstance().getGlobalScaleFactor());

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

    // The window manager's frame (the title bar) must stay in view too; it comes in the peer's
    // pixels, which the zoom divides into this window's coordinates.
    juce::BorderSize<int> frame;

    if (const auto* peer = window.getPeer(); peer != nullptr && peer->getFrameSizeIfPresent())
    {
        const auto f = *peer->getFrameSizeIfPresent();
        const auto logical = [scale] (int pixels) { return juce::roundToInt ((float) pixels / scale); };
        frame = { logical (f.getTop()), logical (f.getLeft()), logical (f.getBottom()), logical (f.getRight()) };
    }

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
    const auto area = display->userArea;
    const auto outer = frame.addedTo (bounds);
    const auto x = juce::jmax (area.getX(), juce::jmin (outer.getX(), lastStart (area.getRight(), outer.getWidth())));
    const auto y = juce::jmax (area.getY(), juce::jmin (outer.getY(), lastStart (area.getBottom(), outer.getHeight())));
    return bounds.translated (x - outer.getX(), y - outer.getY());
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
