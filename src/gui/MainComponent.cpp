#include "gui/MainComponent.h"

#include "measurement/SweepTester.h"

namespace
{
constexpr int headerHeight = 112;
}

MainComponent::MainComponent (juce::AudioDeviceManager& deviceManager, SweepTester& tester,
                              juce::PropertiesFile& settings, juce::FileLogger*)
    : sweepTester (tester), mainTab (deviceManager, tester, settings)
{
    const auto background = findColour (juce::ResizableWindow::backgroundColourId);
    tabs.addTab ("Main", background, &mainTab, false);
    tabs.addTab ("Log", background, new juce::Component(), true);
    tabs.addTab ("Preferences", background, new juce::Component(), true);
    tabs.addTab ("About", background, new juce::Component(), true);
    addAndMakeVisible (tabs);

    sweepTester.addChangeListener (this);
    setSize (840, 640);
}

MainComponent::~MainComponent()
{
    sweepTester.removeChangeListener (this);
}

void MainComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));
    g.setColour (juce::Colours::white);
    g.setFont (28.0f);
    g.drawText ("Vemlo Utility", getLocalBounds().removeFromTop (headerHeight).reduced (16, 0),
                juce::Justification::centredLeft);
}

void MainComponent::resized()
{
    auto area = getLocalBounds();
    area.removeFromTop (headerHeight);
    tabs.setBounds (area);
}
