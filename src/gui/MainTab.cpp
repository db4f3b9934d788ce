#include "gui/MainTab.h"

#include "measurement/SweepTester.h"

MainTab::MainTab (juce::AudioDeviceManager& dm, SweepTester& tester, juce::PropertiesFile* s)
    : deviceManager (dm), sweepTester (tester), settings (s)
{
}

MainTab::~MainTab() = default;

void MainTab::timerCallback() {}

void MainTab::changeListenerCallback (juce::ChangeBroadcaster*) {}

void MainTab::resized()
{
    if (deviceSelector != nullptr)
        deviceSelector->setBounds (getLocalBounds().reduced (8));
}

void MainTab::refreshDeviceSelector()
{
    const juce::MessageManagerLock lock;
    deviceSelector = std::make_unique<juce::AudioDeviceSelectorComponent> (deviceManager, 1, 256, 1, 256,
                                                                           false, false, false, false);
    addAndMakeVisible (*deviceSelector);
    resized();
}

void MainTab::showResult (const VemloResult& result)
{
    lastResult = result;
}
