/*
 * Stateless helpers that turn a stored measurement type into a display name or sort rank, and a
 * bit depth into a theoretical noise floor.
 */
#include "measurement/VemloResult.h"

juce::String getMeasurementTypeName (int type)
{
    switch (type)
    {
        case static_cast<int> (MeasurementType::none):        return "None";
        case static_cast<int> (MeasurementType::electric):    return "Electric";
        case static_cast<int> (MeasurementType::acoustic):    return "Acoustic";
        case static_cast<int> (MeasurementType::correlation): return "Correlation";
        default:                                              return {};
    }
}

int getMeasurementTypeSortKey (int type)
{
    switch (type)
    {
        // Ranks differ from the enum values, which would put None (0) first when ascending.
        case static_cast<int> (MeasurementType::none):        return 3;
        case static_cast<int> (MeasurementType::electric):    return 1;
        case static_cast<int> (MeasurementType::acoustic):    return 2;
        case static_cast<int> (MeasurementType::correlation): return 0;
        // An unknown value ties with Correlation, ahead of None.
        default:                                              return 0;
    }
}

float VemloResult::getIdealNoiseFloorDb (int bits) noexcept
{
    // 16 bits give -(96.32 + 1.76) = -98.08 dB; a record's default depth of 0 gives -1.76 dB.
    return -(static_cast<float> (bits) * 6.02f + 1.76f);
}
