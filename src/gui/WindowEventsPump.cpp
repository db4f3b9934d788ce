// The X declarations of the framework's window system are only visible with this set.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "gui/WindowEventsPump.h"

#if JUCE_LINUX || JUCE_BSD
 #include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

namespace
{
constexpr int checkIntervalMs = 50;
}

WindowEventsPump::WindowEventsPump()
{
    startTimer (checkIntervalMs);
}

bool WindowEventsPump::pumpQueuedEvents()
{
   #if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (windowSystem == nullptr)
        return false;

    auto* display = windowSystem->getDisplay();
    if (display == nullptr)
        return false;

    auto* x11 = juce::X11Symbols::getInstance();
    int queued = 0;
    int connection = -1;
    {
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        queued = x11->xEventsQueued (display, QueuedAlready);
        connection = x11->xConnectionNumber (display);
    }

    if (queued <= 0)
        return false;

    // The same reader the event loop runs when the socket is readable: it drains the queue.
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);
    return true;
   #else
    return false;
   #endif
}

void WindowEventsPump::timerCallback()
{
    pumpQueuedEvents();
}
