// The X declarations of the framework's window system are only visible with this set.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "gui/DesktopWorkArea.h"

#include <algorithm>
#include <limits>

juce::Rectangle<int> getDesktopWorkArea()
{
   #if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr)
        return {};

    using juce::XWindowSystemUtilities::Atoms;
    using juce::XWindowSystemUtilities::GetXProperty;

    juce::XWindowSystemUtilities::ScopedXLock xLock;
    auto* x11 = juce::X11Symbols::getInstance();
    const auto root = x11->xRootWindow (display, x11->xDefaultScreen (display));

    // One rectangle per virtual desktop; the first when the current one is not published.
    long desktop = 0;

    if (const auto current = Atoms::getIfExists (display, "_NET_CURRENT_DESKTOP"); current != None)
    {
        GetXProperty property (display, root, current, 0, 1, false, XA_CARDINAL);

        if (property.success && property.actualFormat == 32 && property.numItems == 1)
            desktop = juce::jmax (0L, *reinterpret_cast<const long*> (property.data));
    }

    const auto workArea = Atoms::getIfExists (display, "_NET_WORKAREA");

    if (workArea == None)
        return {};

    for (const auto index : { desktop, 0L })
    {
        // Format 32 properties come as longs, whatever the size of a long.
        GetXProperty property (display, root, workArea, index * 4, 4, false, XA_CARDINAL);

        if (property.success && property.actualFormat == 32 && property.numItems == 4)
        {
            const auto* values = reinterpret_cast<const long*> (property.data);
            const auto fits = [] (long value) { return value >= 0 && value <= std::numeric_limits<short>::max(); };

            // X coordinates are 16-bit: anything else is no work area.
            if (std::all_of (values, values + 4, fits) && values[2] > 0 && values[3] > 0)
                return { (int) values[0], (int) values[1], (int) values[2], (int) values[3] };
        }
    }
   #endif

    return {};
}
