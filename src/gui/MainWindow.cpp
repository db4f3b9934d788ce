#include "gui/MainWindow.h"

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

    const auto width = juce::jmax (windowState->getIntAttribute ("WindowWidth", minWidth), minWidth);
    const auto height = juce::jmax (windowState->getIntAttribute ("WindowHeight", minHeight), minHeight);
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
    }

    setUsingNativeTitleBar (true);
    addToDesktop (getDesktopWindowStyleFlags());

    mainComponent = new MainComponent (applicationLogger, deviceManager, sweepTester, settings);
    setContentOwned (mainComponent, false);

    setResizable (true, false);
    setResizeLimits (minWidth, minHeight, 10000, 10000);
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
        settings->saveIfNeeded();
    }

    windowState.reset();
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
