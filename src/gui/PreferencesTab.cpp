#include "gui/PreferencesTab.h"

PreferencesTab::PreferencesTab (juce::PropertiesFile* s)
    : settings (s)
{
}

PreferencesTab::~PreferencesTab() = default;
