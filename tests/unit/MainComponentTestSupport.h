#pragma once

// A main component as the window holds it, for the tests that paint its header.

#include "ResultsTestSupport.h"
#include "gui/MainComponent.h"
#include "measurement/SweepTester.h"

namespace maincomponent_test
{
/** The main component over a temporary home folder (its Log tab keeps files there), with no
    settings file and no device. */
struct StandaloneMainComponent
{
    StandaloneMainComponent (int width, int height) { component.setSize (width, height); }

    /** The header as MainComponent::paint draws it, through the given context. */
    void paintHeader (juce::LowLevelGraphicsContext& context)
    {
        juce::Graphics g (context);
        component.paint (g);
    }

    juce::Image paintHeader()
    {
        juce::Image image (juce::Image::ARGB, component.getWidth(), headerHeight, true);
        juce::LowLevelGraphicsSoftwareRenderer context (image);
        paintHeader (context);
        return image;
    }

    static constexpr int headerHeight = 112;

    results_test::TemporaryFolder home;
    results_test::ScopedEnvironment homeVariable { "HOME", home.folder.getFullPathName() };
    juce::AudioDeviceManager deviceManager;
    juce::ApplicationProperties properties;
    SweepTester engine { properties };
    MainComponent component { nullptr, deviceManager, engine, nullptr };
};
} // namespace maincomponent_test
