#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Hands on window-system events that would otherwise wait for the next one.

    On X11 the framework reads events only when the server's socket becomes readable. An event
    that Xlib has already pulled into its own queue while waiting for a reply (painting does such
    round trips) raises no such wake-up; in an idle window it waits there until something else
    arrives, so a close request sent right after the window appears could go unanswered. This
    timer looks at Xlib's queue and, when it holds events, runs the framework's own reader.
*/
class WindowEventsPump final : private juce::Timer
{
public:
    WindowEventsPump();

    /** Runs the reader if events wait in the queue; true if it did. */
    static bool pumpQueuedEvents();

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE (WindowEventsPump)
};
