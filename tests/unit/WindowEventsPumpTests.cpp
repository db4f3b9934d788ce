#include <gtest/gtest.h>

// The X declarations of the framework's window system are only visible with this set; they
// come after the test framework, whose names X's macros would otherwise replace.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "gui/WindowEventsPump.h"

namespace
{
struct CountingWindow final : juce::DocumentWindow
{
    CountingWindow() : juce::DocumentWindow ("pump test", juce::Colours::grey, juce::DocumentWindow::allButtons, false)
    {
        setUsingNativeTitleBar (true);
        centreWithSize (300, 200);
        addToDesktop (getDesktopWindowStyleFlags());
        setVisible (true);
    }

    void closeButtonPressed() override { ++closeRequests; }

    int closeRequests = 0;
};

/** A close request as a window manager sends it, from a connection of its own. */
void sendCloseRequest (::Window window)
{
    auto* x11 = juce::X11Symbols::getInstance();
    auto* other = x11->xOpenDisplay (nullptr);
    ASSERT_NE (other, nullptr);

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = x11->xInternAtom (other, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) x11->xInternAtom (other, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    x11->xSendEvent (other, window, False, NoEventMask, &event);
    x11->xSync (other, False);
    x11->xCloseDisplay (other);
}

int queuedEvents (::Display* display)
{
    juce::XWindowSystemUtilities::ScopedXLock xLock;
    return juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready);
}
} // namespace

TEST (WindowEventsPump, AnEventXlibAlreadyReadIsHandedOnWithoutAnotherWakeUp)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X server";

    CountingWindow window;
    auto* windowSystem = juce::XWindowSystem::getInstance();
    auto* display = windowSystem->getDisplay();
    ASSERT_NE (display, nullptr);
    ASSERT_NE (windowSystem->getAtoms().protocolList[juce::XWindowSystemUtilities::Atoms::DELETE_WINDOW], (Atom) None)
        << "the window protocol atoms did not exist when the framework started";

    // Whatever is already waiting goes first, so only the close request is left below.
    while (queuedEvents (display) > 0 || juce::MessageManager::getInstance()->runDispatchLoopUntil (50))
        if (! WindowEventsPump::pumpQueuedEvents())
            break;

    sendCloseRequest ((::Window) window.getPeer()->getNativeHandle());

    // A round trip, as painting makes: Xlib reads the request off the socket into its queue,
    // so the socket is quiet again and the event loop would not look.
    {
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        juce::X11Symbols::getInstance()->xSync (display, False);
    }
    ASSERT_GT (queuedEvents (display), 0);
    EXPECT_EQ (window.closeRequests, 0);

    EXPECT_TRUE (WindowEventsPump::pumpQueuedEvents());
    EXPECT_EQ (window.closeRequests, 1);
    EXPECT_EQ (queuedEvents (display), 0);
    EXPECT_FALSE (WindowEventsPump::pumpQueuedEvents());
}
