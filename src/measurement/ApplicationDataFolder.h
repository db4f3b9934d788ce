#pragma once

#include <juce_core/juce_core.h>

/** The per-user folder "Vemlo Utility" under the application-data location (~/.config on Linux).
    The results archive, the settings file and the logs all live here. The folder is not created. */
juce::File getApplicationDataFolder();
