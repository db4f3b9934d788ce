#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

/** Opens a file or folder with the desktop's default application (xdg-open).

    The path goes to xdg-open as one argument of its own, never through a shell, so no character
    of a file name is interpreted and a file with its execute bit is opened, not run. Finished
    openers are collected at the next open, so that none is left behind as a zombie. */
class DefaultApplicationOpener
{
public:
    DefaultApplicationOpener() = default;

    /** False when the file or folder does not exist or the opener could not be started. */
    bool open (const juce::File& fileOrFolder);

    /** The openers started and not yet seen finished. */
    int getNumRunning();

private:
    void collectFinished();

    std::vector<std::unique_ptr<juce::ChildProcess>> openers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DefaultApplicationOpener)
};
