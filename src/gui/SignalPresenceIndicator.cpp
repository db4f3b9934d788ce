/*
 * Shows input levels as a grid of numbered round lights. The parent owns the lights and holds what
 * they share: cell size, font, colours and the level thresholds. A light stores just its number
 * and level and asks the parent for the rest while painting, so a changed font or colour needs no
 * copying into the lights. Rebuilding creates the lights from the current device, and after that
 * levels are pushed in by index, each one causing a repaint of its light.
 */
#include "gui/SignalPresenceIndicator.h"

#include <cmath>

namespace
{
/** Name of the device's index-th active input (0 is the first set bit of the mask). */
juce::String getActiveInputName (juce::AudioIODevice& device, int index)
{
    const auto mask = device.getActiveInputChannels();
    const auto names = device.getInputChannelNames();

    // Walks from one set bit to the next. With bits 0, 2 and 3 set, index 1 starts at bit 0, steps
    // once to bit 2 and returns names[2]. The bit becomes -1 when the mask runs out, which ends
    // the loop and gives an empty name.
    auto bit = mask.findNextSetBit (0);
    for (int i = 0; i < index && bit >= 0; ++i)
        bit = mask.findNextSetBit (bit + 1);

    return bit >= 0 ? names[bit] : juce::String();
}
} // namespace

//==============================================================================
SignalPresenceIndicator::Channel::Channel (SignalPresenceIndicator& o, juce::String number, const juce::String& tooltip)
    : owner (o), numberText (std::move (number))
{
    setOpaque (owner.getBackgroundColour().isOpaque());
    // A light repaints 20 times a second and only ever draws inside its own square.
    setPaintingIsUnclipped (true);
    setTooltip (tooltip);
}

SignalPresenceIndicator::Channel::~Channel() = default;

void SignalPresenceIndicator::Channel::setLevel (float newLevelDb)
{
    levelDb = newLevelDb;
    repaint();
}

void SignalPresenceIndicator::Channel::resized() {}

void SignalPresenceIndicator::Channel::paint (juce::Graphics& g)
{
    g.setColour (owner.getBackgroundColour());
    // Not fillAll(): painting is unclipped here, so that would fill the parent's whole clip region
    // and cover the neighbouring lights.
    g.fillRect (0, 0, getWidth(), getHeight());

    const auto colour = owner.getLevelColour (levelDb);
    const auto textColour = owner.getNumberColour (levelDb);

    // A tenth of the cell, rounded down: a cell of 24 gives an inset of 2 and a circle 20 wide.
    // The limits at 0 keep the size from going negative on a light that has no bounds yet.
    const auto inset = owner.getCellSize() / 10;
    const juce::Rectangle<int> inner (inset, inset, juce::jmax (getWidth() - 2 * inset, 0), juce::jmax (getHeight() - 2 * inset, 0));
    const auto circle = inner.toFloat();

    g.setColour (colour);
    g.fillEllipse (circle);
    g.setColour (owner.getOutlineColour());
    g.drawEllipse (circle, 0.5f);

    g.setFont (owner.getFont());
    g.setColour (textColour);
    g.drawFittedText (numberText, inner, juce::Justification::centred, 1);
}

//==============================================================================
SignalPresenceIndicator::SignalPresenceIndicator (juce::AudioDeviceManager& dm, int initialCellSize)
    : deviceManager (dm), cellSize (initialCellSize)
{
    setOpaque (true);
    updateFont();
}

SignalPresenceIndicator::~SignalPresenceIndicator() = default;

void SignalPresenceIndicator::setCellSize (int newCellSize)
{
    cellSize = newCellSize;
    updateFont();
    resized();
}

void SignalPresenceIndicator::setBackgroundColour (juce::Colour colour)
{
    backgroundColour = colour;
    setOpaque (colour.isOpaque());
}

void SignalPresenceIndicator::setOutlineColour (juce::Colour colour)
{
    outlineColour = colour;
}

void SignalPresenceIndicator::updateFont()
{
    font = juce::Font ("Open Sans", (float) cellSize * 0.6f, juce::Font::plain);
}

void SignalPresenceIndicator::rebuildChannels (int numInputs)
{
    for (auto* channel : channels)
        removeChildComponent (channel);
    channels.clear();

    auto* device = deviceManager.getCurrentAudioDevice();

    for (int i = 0; i < numInputs; ++i)
    {
        juce::String numberText (i + 1);
        const auto tooltip = device != nullptr ? "Input " + numberText + ": " + getActiveInputName (*device, i)
                                               : juce::String();
        auto* channel = channels.add (new Channel (*this, numberText, tooltip));
        addAndMakeVisible (channel);
    }

    resetLevels();
    // Called by hand because the parent's own size has not changed, so JUCE would not call it;
    // until then the new lights have zero size.
    resized();
}

void SignalPresenceIndicator::setLevel (int index, float levelDb)
{
    if (auto* channel = channels[index])
        channel->setLevel (levelDb);
}

void SignalPresenceIndicator::resetLevels()
{
    // Far below minimumDb, so getLevelColour() gives black.
    for (auto* channel : channels)
        channel->setLevel (-150.0f);
}

juce::Colour SignalPresenceIndicator::getLevelColour (float levelDb) const
{
    // NaN fails the first comparison, so the finite test is what turns it black; it also keeps an
    // infinite level from showing as full scale.
    if (levelDb < minimumDb || ! std::isfinite (levelDb))
        return juce::Colour (0xff000000);

    // The span from -60 to -1 dB is 59 dB, so -50 dB gives 10/59, about 0.17, in the low colour,
    // and -20 dB gives 40/59, about 0.68, in the middle one. From -1 dB up the high colour is used
    // as it is.
    const auto brightness = juce::jmax (levelDb - minimumDb, 0.0f) * brightnessPerDb;

    if (levelDb < lowThresholdDb)
        return lowColour.withBrightness (brightness);

    if (levelDb < highThresholdDb)
        return midColour.withBrightness (brightness);

    return highColour;
}

juce::Colour SignalPresenceIndicator::getNumberColour (float levelDb) const
{
    return getLevelColour (levelDb).contrasting (juce::Colours::white, 0.5f);
}

void SignalPresenceIndicator::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
}

void SignalPresenceIndicator::resized()
{
    // Also guards the divisions below against a cell size of 0.
    if (getWidth() < cellSize || getHeight() < cellSize || channels.isEmpty() || cellSize <= 0)
        return;

    const auto columns = getWidth() / cellSize;
    const auto rows = getHeight() / cellSize;
    // A component of 100 by 50 with cells of 24 has 4 columns and 2 rows, so 8 lights fit and
    // light 5 lies at (24, 24). Lights beyond that are not placed.
    const auto shown = juce::jmin (rows * columns, channels.size());

    for (int i = 0; i < shown; ++i)
        channels.getUnchecked (i)->setBounds ((i % columns) * cellSize, (i / columns) * cellSize, cellSize, cellSize);
}
