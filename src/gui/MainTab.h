#pragma once

#include "gui/MostRecentResultPanel.h"
#include "gui/SignalPresenceIndicator.h"
#include "measurement/VemloResult.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>
#include <memory>

class SweepTester;

/** The Main tab: device selection, the measurement controls, quick channel selection, the input
    activity lights and the last result.

    It starts tests and sets the engine's extended-mode and tone flags; the end of a test comes
    back through showResult, called by the main component.
*/
class MainTab final : public juce::Component,
                      public juce::Timer,
                      public juce::ChangeListener
{
public:
    MainTab (juce::AudioDeviceManager& deviceManager, SweepTester& sweepTester, juce::PropertiesFile* settings);
    ~MainTab() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Builds (or rebuilds) the device selector and leaves the querying state. */
    void refreshDeviceSelector();

    /** Shows the first result of a finished test and re-enables the controls. */
    void showResult (const VemloResult& result);

    /** Disables the controls under a wait-cursor overlay, or enables them again. */
    void setControlsEnabled (bool enabled);

    /** Quick channel selection: only the first channel, or all channels, of one direction. */
    void activateChannels (bool inputs, bool all);

    /** Opens the channel block dialog (or a warning when the device has too few channels). */
    void showChannelBlockSelector (bool inputs);

    /** Makes channels firstIndex .. firstIndex + count - 1 the only active ones of one direction. */
    void applyChannelBlock (bool inputs, int firstIndex, int count);

    /** True when a test can start now: a running device that the engine sees, with at least one
        active input and one active output, and no test already under way. */
    bool canStartTest() const;

    /** The light size for numInputs lights in an indicator of the given width: the first size at
        which one row no longer holds them all, else the largest. */
    static int chooseCellSize (int numInputs, int indicatorWidth, int minCellSize);

    /** Shows the "Channel Block Selection" warning; tests replace it to see what would be shown. */
    std::function<void (const juce::MessageBoxOptions&)> showWarningBox;

    //==============================================================================
    juce::TextButton& getMeasureButton() noexcept                       { return *measureButton; }
    juce::ToggleButton& getExtendedButton() noexcept                    { return *extendedButton; }
    juce::TextButton& getStoreCompareButton() noexcept                  { return *storeCompareButton; }
    juce::ToggleButton& getTestToneButton() noexcept                    { return *testToneButton; }
    juce::ShapeButton& getBurgerButton() noexcept                       { return *burgerButton; }
    juce::PopupMenu& getChannelMenu() noexcept                          { return *channelMenu; }
    juce::Label& getInputsLabel() noexcept                              { return *inputsLabel; }
    juce::AudioDeviceSelectorComponent* getDeviceSelector() noexcept    { return deviceSelector.get(); }
    juce::Component* getBusyOverlay() noexcept                          { return busyOverlay.get(); }
    MostRecentResultPanel& getLastMeasurementPanel() noexcept           { return *lastMeasurementPanel; }
    SignalPresenceIndicator& getSignalPresenceIndicator() noexcept      { return signalPresenceIndicator; }
    const VemloResult& getLastResult() const noexcept                   { return lastResult; }
    const VemloResult& getStoredResult() const noexcept                 { return storedResult; }
    bool isCompareEnabled() const noexcept                              { return compareEnabled; }
    bool isQueryingDevices() const noexcept                             { return queryingDevices; }
    int getCellSize() const noexcept                                    { return cellSize; }

private:
    void measureClicked();
    void extendedClicked();
    void storeCompareClicked();
    void testToneClicked();
    void showChannelMenu();

    juce::AudioDeviceManager& deviceManager;
    SweepTester& sweepTester;
    juce::PropertiesFile* settings;
    VemloResult lastResult;
    VemloResult storedResult;
    bool compareEnabled = false;
    std::unique_ptr<juce::Component> busyOverlay;
    std::unique_ptr<juce::AudioDeviceSelectorComponent> deviceSelector;
    std::unique_ptr<juce::TextButton> measureButton;
    std::unique_ptr<juce::ToggleButton> extendedButton;
    std::unique_ptr<MostRecentResultPanel> lastMeasurementPanel;
    std::unique_ptr<juce::TextButton> storeCompareButton;
    std::unique_ptr<juce::ToggleButton> testToneButton;
    std::unique_ptr<juce::ShapeButton> burgerButton;
    std::unique_ptr<juce::PopupMenu> channelMenu;
    std::unique_ptr<juce::Label> inputsLabel;
    int minCellSize = 14;
    int cellSize = 28;
    SignalPresenceIndicator signalPresenceIndicator { deviceManager, 28 };
    bool queryingDevices = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainTab)
};
