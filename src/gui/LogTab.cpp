#include "gui/LogTab.h"

LogTab::LogTab (juce::FileLogger* logger)
    : applicationLogger (logger)
{
}

LogTab::~LogTab() = default;

void LogTab::addResults (const std::vector<VemloResult>&)
{
}
