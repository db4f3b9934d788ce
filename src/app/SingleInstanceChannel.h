#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/** Hands a second start's command line to the instance that is already running.

    The framework has no way on this platform to tell the running instance about a second start,
    so the running instance listens on a local socket in the user's data folder, beside the
    single-instance lock, and a second start writes its message there. The place depends on
    nothing but that folder: a start from cron or through su meets the same socket.
*/
class SingleInstanceChannel final
{
public:
    /** Called on the message thread with each message a later start sent. */
    using MessageHandler = std::function<void (const juce::String&)>;

    SingleInstanceChannel (const juce::String& applicationName, juce::File folder);
    ~SingleInstanceChannel();

    /** Starts listening; returns false when the socket could not be made. */
    bool startListening (MessageHandler handler);

    /** Sends a message to the running instance; returns true when it was delivered. */
    bool sendToRunningInstance (const juce::String& message) const;

    /** The socket's path: "<application name>.socket" in the folder. */
    juce::File getSocketFile() const;

private:
    class Listener;

    juce::String name;
    juce::File folder;
    std::unique_ptr<Listener> listener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SingleInstanceChannel)
};
