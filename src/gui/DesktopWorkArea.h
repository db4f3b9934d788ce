#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The part of the screen that the desktop leaves to windows, clear of its panels, as the window
    manager publishes it (the current desktop's entry of _NET_WORKAREA on the root window), in the
    window system's pixels. Empty where the desktop publishes none (bare X, no window manager).

    The framework's user area on this platform is the whole monitor: it does not read this. */
juce::Rectangle<int> getDesktopWorkArea();
