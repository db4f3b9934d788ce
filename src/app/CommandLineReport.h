#pragma once

#include "measurement/VemloResult.h"

#include <vector>

/** What the command line reports when a test has ended: the outcome of the first result as an
    error text with its return code, and the output texts of the chosen format. */
class CommandLineReport
{
public:
    struct Outcome
    {
        juce::String message;   // empty for a valid measurement
        int code = 0;
    };

    /** The first of glitch, restart, stop, error, valid, no signal, unreliable signal that applies. */
    static Outcome getOutcome (const VemloResult& result);

    /** "Unreliable signal (" with the levels that were measured, then ")". */
    static juce::String getUnreliableSignalText (const VemloResult& result);

    /** The texts to write, one write each, in the engine's order of the results. */
    static juce::StringArray getOutputTexts (const std::vector<VemloResult>& results, const juce::String& format);

private:
    CommandLineReport() = delete;
};
