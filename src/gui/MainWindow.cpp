#include "gui/MainWindow.h"

MainWindow::MainWindow (const juce::String& title, juce::AudioDeviceManager& deviceManager, SweepTester& sweepTester,
                        juce::PropertiesFile& settings, juce::FileLogger* applicationLog)
    : juce::DocumentWindow (title,
                            juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);
    mainComponent = new MainComponent (deviceManager, sweepTester, settings, applicationLog);
    setContentOwned (mainComponent, true);
    setResizable (true, true);
    setResizeLimits (840, 640, 10000, 10000);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

MainWindow::~MainWindow() = default;

void MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

void MainWindow::refreshDeviceSelector()
{
    mainComponent->getMainTab().refreshDeviceSelector();
}
