#include "app/VemloUtilityApplication.h"

START_JUCE_APPLICATION (VemloUtilityApplication)
