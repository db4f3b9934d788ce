#pragma once

#include "gui/MainComponent.h"
#include "gui/WindowEventsPump.h"

/** The program's one window: restores its size, full-screen state and zoom, and stores them at exit. */
class MainWindow final : public juce::DocumentWindow,
                         private juce::Timer
{
public:
    MainWindow (juce::PropertiesFile* settings, juce::FileLogger* applicationLogger,
                juce::AudioDeviceManager& deviceManager, SweepTester& sweepTester);
    ~MainWindow() override;

    void closeButtonPressed() override;

    MainComponent& getMainComponent() noexcept { return *mainComponent; }
    void refreshDeviceSelector();

    /** New bounds for a top-level window, moved onto the display they lie on: wholly inside its
        usable area, or, when larger than that, with the top-left corner at the area's. */
    static juce::Rectangle<int> keptOnDisplay (const juce::Component& window, juce::Rectangle<int> bounds);

    /** As keptOnDisplay, with a size larger than the usable area (frame included) first cut to
        it, though never below the window's smallest size. */
    static juce::Rectangle<int> fittedToDisplay (const juce::Component& window, juce::Rectangle<int> bounds);

    /** The part of a display that windows may cover, in pixels of the window system: the display
        less the desktop's panels where the desktop publishes a work area, else all of it. */
    static juce::Rectangle<int> getUsablePixels (const juce::Displays::Display& display);

    /** The whole of a display in pixels of the window system. */
    static juce::Rectangle<int> getWholePixels (const juce::Displays::Display& display);

    /** The largest zoom at which the window at its smallest size, with its frame, fits the usable
        area of the display it is on (of the main display before it is on the desktop). */
    static float getLargestZoomThatFits (const juce::Component* window);

    /** The largest zoom at which a window of the smallest size, plus a frame, fits into an area:
        all three in pixels, with pixelsPerCoordinate pixels per window coordinate at zoom 1. */
    static float largestZoomFitting (juce::Rectangle<int> areaPixels, juce::BorderSize<int> framePixels,
                                     double pixelsPerCoordinate);

    static constexpr int minWidth = 840;
    static constexpr int minHeight = 640;
    static constexpr int maxWidth = 10000;
    static constexpr int maxHeight = 10000;

private:
    void timerCallback() override;

    MainComponent* mainComponent = nullptr;
    std::unique_ptr<juce::XmlElement> windowState;
    juce::PropertiesFile* settings;
    WindowEventsPump eventsPump;

    // A stored zoom too large for the display is lowered at start; the file keeps the stored one
    // unless the zoom is changed from there.
    float chosenZoom = 1.0f;
    float zoomLoweredTo = 0.0f;

    // The window manager's frame is known only once it has framed the window: until then the
    // timer looks for it, to fit the framed window to the display.
    int frameChecksLeft = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
