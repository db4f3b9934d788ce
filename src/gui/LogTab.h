#pragma once

#include "measurement/VemloResult.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The Log tab: the results table, the results log and the application log. */
class LogTab final : public juce::Component
{
public:
    explicit LogTab (juce::FileLogger* applicationLogger);
    ~LogTab() override;

    /** Adds every result of a finished test to the store, the table and the results log. */
    void addResults (const std::vector<VemloResult>& results);

private:
    juce::FileLogger* applicationLogger;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LogTab)
};
