/*
 * Joins a fixed folder name to the platform's per-user data directory.
 */
#include "measurement/ApplicationDataFolder.h"

juce::File getApplicationDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Vemlo Utility");
}
