#include "gui/DefaultApplicationOpener.h"

#include <algorithm>

bool DefaultApplicationOpener::open (const juce::File& fileOrFolder)
{
    collectFinished();

    if (! fileOrFolder.exists())
        return false;

    auto opener = std::make_unique<juce::ChildProcess>();

    // No output is read: without pipes a talkative opener can never block on a full one.
    if (! opener->start (juce::StringArray { "xdg-open", fileOrFolder.getFullPathName() }, 0))
        return false;

    openers.push_back (std::move (opener));
    return true;
}

int DefaultApplicationOpener::getNumRunning()
{
    collectFinished();
    return static_cast<int> (openers.size());
}

void DefaultApplicationOpener::collectFinished()
{
    // isRunning() reaps a finished child (waitpid), which is what frees its process slot.
    openers.erase (std::remove_if (openers.begin(), openers.end(),
                                   [] (const auto& opener) { return ! opener->isRunning(); }),
                   openers.end());
}
