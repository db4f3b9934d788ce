#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Puts a text on the X clipboard through a clipboard tool (xclip), for texts larger than the
    framework's own clipboard serves (1,000,000 bytes: it has no transfer in parts). The tool
    serves the text in parts as X clipboards do (INCR) from a background process of its own,
    which keeps the text on the clipboard after this program ends.

    The tool is started with its arguments as a list, never through a shell. It gets the text on
    its standard input and nothing else of this program: no other descriptor, no blocked or
    ignored signals, a session of its own (a Ctrl+C in the program's terminal leaves it alone). */
class ClipboardTool
{
public:
    /** command: the tool and its arguments; by default xclip, reading the clipboard selection
        from its input. The tool must take the text and end within timeoutMs. */
    explicit ClipboardTool (juce::StringArray command = { "xclip", "-selection", "clipboard", "-i" },
                            int timeoutMs = 10000);

    /** Hands the whole text to the tool. True only when the tool took all of it and ended with
        success; false when it is missing, fails, stops reading or does not end in time (it is
        then killed). Blocks until then, or until shouldStop (asked every few milliseconds while
        it waits) says to give up: the tool is then killed too. */
    bool copy (const juce::String& text, const std::function<bool()>& shouldStop = {}) const;

private:
    juce::StringArray command;
    int timeoutMs;
};
