#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** One round light per active input, coloured by the input's peak level.

    It knows nothing of the engine: the Main tab chooses the light size, rebuilds the lights when
    the device changes and writes every light's level from its timer.
*/
class SignalPresenceIndicator final : public juce::Component
{
public:
    /** One light; it paints itself from its owner's colours, thresholds and font. */
    class Channel final : public juce::Component,
                          public juce::SettableTooltipClient
    {
    public:
        Channel (SignalPresenceIndicator& owner, juce::String numberText, const juce::String& tooltip);
        ~Channel() override;

        void paint (juce::Graphics& g) override;
        void resized() override;

        void setLevel (float newLevelDb);
        float getLevel() const noexcept { return levelDb; }
        const juce::String& getNumberText() const noexcept { return numberText; }

    private:
        SignalPresenceIndicator& owner;
        juce::String numberText;
        float levelDb = -150.0f;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Channel)
    };

    SignalPresenceIndicator (juce::AudioDeviceManager& deviceManager, int cellSize);
    ~SignalPresenceIndicator() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void setCellSize (int newCellSize);
    int getCellSize() const noexcept { return cellSize; }

    void setBackgroundColour (juce::Colour colour);
    void setOutlineColour (juce::Colour colour);
    juce::Colour getBackgroundColour() const noexcept { return backgroundColour; }
    juce::Colour getOutlineColour() const noexcept { return outlineColour; }

    /** Replaces every light by numInputs new ones, numbered from 1, all dark. */
    void rebuildChannels (int numInputs);

    /** Sets one light's level; an index that has no light is ignored. */
    void setLevel (int index, float levelDb);
    void resetLevels();

    void updateFont();
    const juce::Font& getFont() const noexcept { return font; }

    juce::Colour getLevelColour (float levelDb) const;

    /** Colour of a light's number: white unless the light is too bright for it. */
    juce::Colour getNumberColour (float levelDb) const;

    int getNumChannels() const noexcept { return channels.size(); }
    Channel* getChannel (int index) const noexcept { return channels[index]; }

private:
    juce::AudioDeviceManager& deviceManager;
    juce::OwnedArray<Channel> channels;
    int cellSize;
    juce::Font font;
    float minimumDb = -60.0f;
    float lowThresholdDb = -40.0f;
    float highThresholdDb = -1.0f;
    float rangeDb = highThresholdDb - minimumDb;
    float brightnessPerDb = 1.0f / rangeDb;
    juce::Colour lowColour { juce::Colours::blue.withMultipliedSaturation (0.5f) };
    juce::Colour midColour { 0xff00ff00 };
    juce::Colour highColour { 0xffff0000 };
    juce::Colour outlineColour { 0xffffffff };
    juce::Colour backgroundColour { 0xff000000 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SignalPresenceIndicator)
};
