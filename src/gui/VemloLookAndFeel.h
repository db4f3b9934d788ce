#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Gui
{
/** The program's look-and-feel. */
class VemloLookAndFeel : public juce::LookAndFeel_V4
{
public:
    VemloLookAndFeel();
    ~VemloLookAndFeel() override = default;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VemloLookAndFeel)
};
} // namespace Gui
