#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The About tab: version, credits and the version check. */
class AboutComponent final : public juce::Component
{
public:
    AboutComponent();
    ~AboutComponent() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutComponent)
};
