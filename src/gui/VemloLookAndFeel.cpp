#include "gui/VemloLookAndFeel.h"

namespace Gui
{
VemloLookAndFeel::VemloLookAndFeel()
    : juce::LookAndFeel_V4 (juce::LookAndFeel_V4::getDarkColourScheme())
{
}
} // namespace Gui
