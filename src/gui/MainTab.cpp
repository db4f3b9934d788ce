/*
 * Runs the measuring tab: device and channel choice, starting a test, and showing its result. The
 * constructor leaves the tab locked until refreshDeviceSelector adds the device selector and
 * unlocks it. Measuring locks it again through setControlsEnabled, and showResult, called with the
 * outcome, releases it. The channel menu and the block dialog both end in a new device set-up, and
 * a change message from the device manager makes the tab resize and rebuild its input lights.
 * Those lights are fed by a timer that polls the tester's peak meter.
 */
#include "gui/MainTab.h"

#include "measurement/SettingsFileSaver.h"
#include "measurement/SweepTester.h"

#include <cmath>

namespace
{
/** Content of the channel block dialog: first and last channel of the block, 1-based. */
class ChannelBlockSelectorComponent final : public juce::Component
{
public:
    explicit ChannelBlockSelectorComponent (int channelCount)
        : numChannels (channelCount)
    {
        firstLabel.setText ("First channel:", juce::dontSendNotification);
        firstLabel.setJustificationType (juce::Justification::centredRight);
        addAndMakeVisible (firstLabel);

        setUpSlider (firstSlider, 1.0);

        lastLabel.setText ("Last channel:", juce::dontSendNotification);
        lastLabel.setJustificationType (juce::Justification::centredRight);
        addAndMakeVisible (lastLabel);

        setUpSlider (lastSlider, (double) numChannels);

        // The last channel is never below the first: raising the first pulls the last along.
        const auto keepOrder = [this]
        {
            // With first at 5 and last at 3, last becomes 5; lowering last below first therefore
            // snaps it back. No notification is sent, as it would call this handler again.
            lastSlider.setValue (juce::jmax ((int) firstSlider.getValue(), (int) lastSlider.getValue()),
                                 juce::dontSendNotification);
        };
        firstSlider.onValueChange = keepOrder;
        lastSlider.onValueChange = keepOrder;

        // Set here because the alert window lays itself out around the size its custom component
        // already has.
        setSize (220, 124);
    }

    ~ChannelBlockSelectorComponent() override = default;

    void resized() override
    {
        constexpr int rowHeight = 26;
        constexpr int labelWidth = 104;

        auto area = getLocalBounds().reduced (8);

        auto firstRow = area.removeFromTop (rowHeight);
        firstLabel.setBounds (firstRow.removeFromLeft (labelWidth).reduced (0, 2));
        firstSlider.setBounds (firstRow);

        area.removeFromTop (4);

        auto lastRow = area.removeFromTop (rowHeight);
        lastLabel.setBounds (lastRow.removeFromLeft (labelWidth).reduced (0, 2));
        lastSlider.setBounds (lastRow);
    }

    // Converts the 1-based channels shown to the user: first 3 and last 6 give index 2 and a block
    // size of 4, both ends included.
    int getFirstChannelIndex() const { return (int) firstSlider.getValue() - 1; }
    int getBlockSize() const         { return (int) (lastSlider.getValue() - firstSlider.getValue() + 1.0); }

private:
    void setUpSlider (juce::Slider& slider, double initialValue)
    {
        slider.setSliderStyle (juce::Slider::IncDecButtons);
        slider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 48, 20);
        addAndMakeVisible (slider);
        // The range has to precede the value: a slider starts with a range of 0 to 10 and would
        // clamp an initial 16 to 10. The step of 1 keeps the values whole, so the casts to int
        // lose nothing.
        slider.setRange (1.0, (double) numChannels, 1.0);
        slider.setValue (initialValue, juce::dontSendNotification);
    }

    int numChannels;
    juce::Label firstLabel, lastLabel;
    juce::Slider firstSlider, lastSlider;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelBlockSelectorComponent)
};

/** The dialog and its content, kept alive together by the dialog's modal callback; the window
    goes first, while the content it refers to still exists. */
struct ChannelBlockDialog
{
    std::unique_ptr<ChannelBlockSelectorComponent> selector;
    std::unique_ptr<juce::AlertWindow> window;
};

/** Three horizontal bars with round ends, in a 32-unit square. */
juce::Path makeBurgerShape()
{
    constexpr float left = 2.0f, right = 30.0f, radius = 2.0f;
    // Control-point distance of a cubic that approximates a quarter circle.
    constexpr float k = 0.5522847498f * radius;

    juce::Path path;

    for (const auto top : { 6.0f, 14.0f, 22.0f })
    {
        // Each bar is twice the radius high, so the three cover 6 to 10, 14 to 18 and 22 to 26,
        // centred on 16 in the 32-unit square.
        const auto bottom = top + 2.0f * radius;
        const auto middle = top + radius;
        const auto x0 = left + radius, x1 = right - radius;

        path.startNewSubPath (x0, top);
        path.lineTo (x1, top);
        // Each round end is made of two quarter circles that meet at the bar's middle height;
        // these two form the right end, and the pair after the bottom edge forms the left one.
        path.cubicTo (x1 + k, top, right, middle - k, right, middle);
        path.cubicTo (right, middle + k, x1 + k, bottom, x1, bottom);
        path.lineTo (x0, bottom);
        path.cubicTo (x0 - k, bottom, left, middle + k, left, middle);
        path.cubicTo (left, middle - k, x0 - k, top, x0, top);
        path.closeSubPath();
    }

    path.setUsingNonZeroWinding (true);
    return path;
}

juce::BigInteger firstChannels (int count)
{
    // Sets the lowest bits, one per channel: a count of 3 gives binary 111. A count of zero or
    // less gives an empty mask.
    juce::BigInteger mask;
    if (count > 0)
        mask.setRange (0, count, true);
    return mask;
}

const juce::Colour white { 0xffffffff };
} // namespace

//==============================================================================
MainTab::MainTab (juce::AudioDeviceManager& dm, SweepTester& tester, juce::PropertiesFile* s)
    : deviceManager (dm), sweepTester (tester), settings (s)
{
    showWarningBox = [] (const juce::MessageBoxOptions& options) { juce::AlertWindow::showAsync (options, nullptr); };

    measureButton = std::make_unique<juce::TextButton>();
    addAndMakeVisible (*measureButton);
    measureButton->setTooltip ("Use this to make a measurement based on the current device selection and settings - results will be added to the log");
    measureButton->setButtonText ("Measure Vemlo");
    measureButton->onClick = [this] { measureClicked(); };

    extendedButton = std::make_unique<juce::ToggleButton>();
    addAndMakeVisible (*extendedButton);
    extendedButton->setTooltip ("Extended measurement length from ~0.5 second up to ~5 seconds");
    extendedButton->setButtonText ("Extended");
    extendedButton->setColour (juce::ToggleButton::textColourId, white);
    extendedButton->setColour (juce::ToggleButton::tickColourId, white);
    extendedButton->onClick = [this] { extendedClicked(); };

    lastMeasurementPanel = std::make_unique<MostRecentResultPanel>();
    addAndMakeVisible (*lastMeasurementPanel);

    storeCompareButton = std::make_unique<juce::TextButton>();
    addAndMakeVisible (*storeCompareButton);
    storeCompareButton->setTooltip ("Store the current measurement so comparison with future measurements can be shown in tooltips");
    storeCompareButton->setButtonText ("Store/Compare");
    storeCompareButton->onClick = [this] { storeCompareClicked(); };

    testToneButton = std::make_unique<juce::ToggleButton>();
    addAndMakeVisible (*testToneButton);
    testToneButton->setTooltip ("Plays a continuous -20dB tone on all active output channels to help confirm patching & gain settings. "
                                "Each active input channel has a signal presence indicator to the right. ");
    testToneButton->setButtonText ("Tone");
    testToneButton->setColour (juce::ToggleButton::textColourId, white);
    testToneButton->setColour (juce::ToggleButton::tickColourId, white);
    testToneButton->onClick = [this] { testToneClicked(); };

    // Only created here, like the inputs label below; refreshDeviceSelector adds both to the tab,
    // so neither shows while the devices are being queried.
    burgerButton = std::make_unique<juce::ShapeButton> ("burgerButton", juce::Colour (0xff808080), juce::Colour (0xffd3d3d3),
                                                        juce::Colour (0xff555555));
    burgerButton->setShape (makeBurgerShape(), true, true, false);
    burgerButton->setTooltip ("Quick channel select");
    burgerButton->onClick = [this] { showChannelMenu(); };

    channelMenu = std::make_unique<juce::PopupMenu>();
    // The first argument of activateChannels picks inputs or outputs, the second picks all
    // channels or just the first.
    channelMenu->addItem ("Activate first input only", [this] { activateChannels (true, false); });
    channelMenu->addItem ("Activate all input channels", [this] { activateChannels (true, true); });
    channelMenu->addItem ("Activate input channel block", [this] { showChannelBlockSelector (true); });
    channelMenu->addSeparator();
    channelMenu->addItem ("Activate first output only", [this] { activateChannels (false, false); });
    channelMenu->addItem ("Activate all output channels", [this] { activateChannels (false, true); });
    channelMenu->addItem ("Activate output channel block", [this] { showChannelBlockSelector (false); });

    inputsLabel = std::make_unique<juce::Label> ("inputsLabel", "Input activity:");
    inputsLabel->setJustificationType (juce::Justification::centredRight);

    addAndMakeVisible (signalPresenceIndicator);
    signalPresenceIndicator.setBackgroundColour (juce::Colour (0xff303030));
    signalPresenceIndicator.setOutlineColour (juce::Colour (0xff000000));
    // Its width decides the light size before the tab's first layout too.
    signalPresenceIndicator.setSize (16 * minCellSize, 16 * minCellSize);

    constexpr int levelTimerMs = 50;
    // The callback arrives on the message thread about 20 times a second, so it may touch the
    // lights directly.
    startTimer (levelTimerMs);

    if (settings != nullptr)
    {
        const auto extended = settings->getBoolValue ("ExtendedMode", false);
        // Sent without notification, because a click message would run extendedClicked and write
        // the value just read back to the settings. The tester is therefore told separately.
        extendedButton->setToggleState (extended, juce::dontSendNotification);
        sweepTester.setExtendedMode (extended);
    }

    // Comes last so that the overlay covers the children added above. The device selector does not
    // exist yet and is skipped.
    setControlsEnabled (false);
}

MainTab::~MainTab()
{
    // Stopped before anything is torn down, so no further level updates are asked for.
    stopTimer();

    busyOverlay.reset();
    deviceSelector.reset();
    measureButton.reset();
    extendedButton.reset();
    lastMeasurementPanel.reset();
    storeCompareButton.reset();
    testToneButton.reset();
    burgerButton.reset();
    channelMenu.reset();
}

//==============================================================================
bool MainTab::canStartTest() const
{
    // A device that stopped outside a test (its server went away) stays open but never calls
    // back: a test started on it would never end, and the tab would stay disabled for good.
    auto* device = deviceManager.getCurrentAudioDevice();
    // The null check has to come first, since the later conditions call the device.
    if (device == nullptr || ! device->isOpen() || ! device->isPlaying() || sweepTester.getCurrentDevice() == nullptr)
        return false;

    if (sweepTester.isTestActive())
        return false;

    // At least one active channel is needed in each direction; an empty mask on either side blocks
    // the test.
    const auto setup = deviceManager.getAudioDeviceSetup();
    return ! setup.inputChannels.isZero() && ! setup.outputChannels.isZero();
}

void MainTab::measureClicked()
{
    // The notification matters: it runs testToneClicked, which switches the tone off in the
    // tester. This happens even if the test then cannot start.
    testToneButton->setToggleState (false, juce::sendNotification);

    if (! canStartTest())
        return;

    // Locked before the test starts, so that no second click can start another. When canStartTest
    // refuses, this is not reached and the tab stays usable.
    setControlsEnabled (false);
    sweepTester.startTest();
    lastMeasurementPanel->clear();
}

void MainTab::extendedClicked()
{
    // A toggle button changes its state before it calls onClick, so this is already the new value.
    const auto extended = extendedButton->getToggleState();
    sweepTester.setExtendedMode (extended);

    if (settings != nullptr)
    {
        settings->setValue ("ExtendedMode", extended);
        SettingsFileSaver::saveIfNeeded (*settings);
    }
}

void MainTab::storeCompareClicked()
{
    // A valid last result is stored, replacing any earlier one, and turns comparison on; pressing
    // the button again stores again rather than switching off. Only an invalid last result turns
    // comparison off. The panel receives the change with the next showResult.
    if (lastResult.validMeasurement)
    {
        storedResult = lastResult;
        compareEnabled = true;
    }
    else
    {
        compareEnabled = false;
    }

    storeCompareButton->setToggleState (compareEnabled, juce::dontSendNotification);
}

void MainTab::testToneClicked()
{
    sweepTester.setTestToneEnabled (testToneButton->getToggleState());
}

void MainTab::setControlsEnabled (bool enabled)
{
    if (! enabled)
    {
        // A fresh overlay replaces any earlier one and goes on top of the other children. Covering
        // the whole tab, it takes the mouse clicks and shows the wait cursor everywhere.
        busyOverlay = std::make_unique<juce::Component>();
        busyOverlay->setMouseCursor (juce::MouseCursor::WaitCursor);
        addAndMakeVisible (*busyOverlay);
        busyOverlay->setBounds (getLocalBounds());
    }
    else if (busyOverlay != nullptr && busyOverlay->getParentComponent() == this)
    {
        // The overlay is detached but not deleted, so a non-null pointer does not mean the tab is
        // locked; the parent has to be checked as well. A second call to enable finds no parent
        // and changes nothing here.
        removeChildComponent (busyOverlay.get());
    }

    // The list holds null for the device selector until refreshDeviceSelector has run, hence the
    // check in the loop.
    for (auto* control : std::initializer_list<juce::Component*> { measureButton.get(), extendedButton.get(), storeCompareButton.get(),
                                                                  testToneButton.get(), burgerButton.get(), deviceSelector.get() })
        if (control != nullptr)
            control->setEnabled (enabled);
}

//==============================================================================
void MainTab::refreshDeviceSelector()
{
    // Allows a call from a thread other than the message thread, which must not be waiting for
    // that caller, or both would hang.
    const juce::MessageManagerLock lock;

    constexpr int maxChannels = 1024;
    // The four false arguments leave out MIDI inputs and MIDI output, list channels singly instead
    // of in stereo pairs, and show the advanced settings without an extra button.
    deviceSelector = std::make_unique<juce::AudioDeviceSelectorComponent> (deviceManager, 1, maxChannels, 1, maxChannels,
                                                                           false, false, false, false);
    deviceSelector->setItemHeight (20);

    addAndMakeVisible (*deviceSelector);
    // The burger button's place lies within the selector's bounds, so it is added after the
    // selector.
    addAndMakeVisible (*burgerButton);
    addAndMakeVisible (*inputsLabel);

    queryingDevices = false;
    // Done once the new selector exists, so that it is enabled with the rest. The layout follows
    // because the selector has no bounds yet.
    setControlsEnabled (true);
    resized();
    repaint();
}

void MainTab::showResult (const VemloResult& result)
{
    // Kept for a later Store/Compare click. The panel gets the stored result beside it, with the
    // flag that says whether to compare.
    lastResult = result;
    lastMeasurementPanel->setResult (lastResult, storedResult, compareEnabled);
    // Ends the lock that measureClicked set; until this call the tab stays covered.
    setControlsEnabled (true);
}

//==============================================================================
void MainTab::timerCallback()
{
    // The channel count is read afresh on each tick, so the loop follows the meter when the number
    // of channels changes.
    auto& meter = sweepTester.getPeakMeter();

    for (int i = 0; i < (int) meter.getNumChannels(); ++i)
        signalPresenceIndicator.setLevel (i, meter.getLevelDb (i));
}

int MainTab::chooseCellSize (int numInputs, int indicatorWidth, int smallest)
{
    // Rows needed at a given light size, rounded up: 20 inputs at 16 pixels in a width of 256 need
    // 20 / 16, so 2 rows. If not even one light fits across, the answer is the input count plus
    // one, which passes the two-row test for one input or more. The size divides, so it must not
    // be zero.
    const auto rows = [&] (int size) -> double
    {
        const auto perRow = indicatorWidth / size;
        if (perRow <= 0)
            return numInputs > 0 ? (double) numInputs + 1.0 : 0.0;
        return std::ceil ((double) numInputs / (double) perRow);
    };

    // Many inputs get the smallest size; fewer get the first larger size that still fills two
    // rows. For a width of 256 and a smallest size of 16, 15 inputs fit in one row at 16 but need
    // two at 18, where 14 fit across. With 14 inputs it takes 20, where 12 fit across.
    if (rows (smallest) >= 2.0)
        return smallest;

    for (const auto size : { 16, 18, 20 })
        if (rows (size) >= 2.0)
            return size;

    // Too few inputs for two rows at the sizes tried, so the largest is used.
    return 20;
}

void MainTab::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &deviceManager)
        return;

    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr)
        return;

    // Counts active channels only, so the lights match what is switched on and not what the device
    // offers.
    const auto numInputs = device->getActiveInputChannels().countNumberOfSetBits();

    // Set before resized, which uses the cell size to place the lights.
    cellSize = chooseCellSize (numInputs, signalPresenceIndicator.getWidth(), minCellSize);
    signalPresenceIndicator.setCellSize (cellSize);
    resized();
    signalPresenceIndicator.rebuildChannels (numInputs);
}

//==============================================================================
void MainTab::paint (juce::Graphics& g)
{
    if (! queryingDevices)
        return;

    g.setFont (juce::Font ("Open Sans", 15.0f, juce::Font::plain));
    g.setColour (juce::Colour (0xff808080));
    g.drawFittedText ("Querying devices...", juce::Rectangle<int> (360, 88, getWidth() - 360, 288),
                      juce::Justification::centredTop, 2, 1.0f);
}

void MainTab::resized()
{
    const auto w = getWidth();

    lastMeasurementPanel->setBounds (16, 8, 288, 334);
    measureButton->setBounds (16, 366, 288, 24);
    storeCompareButton->setBounds (16, 402, 138, 24);
    extendedButton->setBounds (166, 402, 82, 24);
    testToneButton->setBounds (248, 402, 56, 24);

    // The selector keeps 48 pixels free at the right, but is never narrower than 492.
    const auto selectorWidth = juce::jmax (w - 364, 492);
    if (deviceSelector != nullptr)
        deviceSelector->setBounds (316, 8, selectorWidth, 388);

    // The factor is negative and is subtracted, so the button moves right as the selector widens:
    // at 492 wide, 0.95 of it is 467 and x is 789, just inside the selector's right edge at 808.
    burgerButton->setBounds (322 - (int) ((float) selectorWidth * -0.95f), 26, 14, 14);

    const auto lightsX = 316 - (int) ((float) selectorWidth * -0.35f);
    inputsLabel->setBounds (lightsX - 75, 402, 75, 20);
    // Half a cell above 412 puts the middle of the first row at 412, level with the middle of the
    // label (402 + 10). With cells of 20 the top is at 402.
    signalPresenceIndicator.setBounds (lightsX, 412 - cellSize / 2, 16 * minCellSize, 16 * minCellSize);

    if (busyOverlay != nullptr && busyOverlay->getParentComponent() == this)
        busyOverlay->setBounds (getLocalBounds());
}

//==============================================================================
void MainTab::showChannelMenu()
{
    // Returns at once; the chosen item runs its own action later.
    channelMenu->showMenuAsync (juce::PopupMenu::Options().withTargetComponent (burgerButton.get()));
}

void MainTab::activateChannels (bool inputs, bool all)
{
    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr)
        return;

    // Starts from the current set-up and changes one direction only, so the device, sample rate,
    // buffer size and the other direction's channels carry over.
    auto setup = deviceManager.getAudioDeviceSetup();
    // The name list covers the device's channels whether active or not, so its size is the full
    // count.
    const auto numChannels = (inputs ? device->getInputChannelNames() : device->getOutputChannelNames()).size();

    auto& mask = inputs ? setup.inputChannels : setup.outputChannels;
    auto& useDefault = inputs ? setup.useDefaultInputChannels : setup.useDefaultOutputChannels;

    // The flag is cleared for "first only" too: with it set, the device manager reopens as many
    // channels as the last explicit set-up had, instead of the one asked for.
    mask = firstChannels (all ? numChannels : 1);
    useDefault = false;

    // The true argument marks the set-up as chosen by the user, so the device manager includes it
    // in the state it saves.
    deviceManager.setAudioDeviceSetup (setup, true);
}

void MainTab::applyChannelBlock (bool inputs, int firstIndex, int count)
{
    // Checked again here because the dialog is not blocking: the device can disappear before OK is
    // pressed.
    if (deviceManager.getCurrentAudioDevice() == nullptr)
        return;

    auto setup = deviceManager.getAudioDeviceSetup();

    juce::BigInteger mask;
    // Index 2 with a count of 4 sets bits 2 to 5. A negative index or a count below one leaves the
    // mask empty, which switches that direction off.
    if (firstIndex >= 0 && count > 0)
        mask.setRange (firstIndex, count, true);

    if (inputs)
    {
        setup.inputChannels = mask;
        setup.useDefaultInputChannels = false;
    }
    else
    {
        setup.outputChannels = mask;
        setup.useDefaultOutputChannels = false;
    }

    deviceManager.setAudioDeviceSetup (setup, true);
}

void MainTab::showChannelBlockSelector (bool inputs)
{
    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr)
        return;

    const auto numChannels = (inputs ? device->getInputChannelNames() : device->getOutputChannelNames()).size();

    // With a single channel or none there is no block to choose, so a notice takes the dialog's
    // place.
    if (numChannels <= 1)
    {
        showWarningBox (juce::MessageBoxOptions()
                            .withIconType (juce::MessageBoxIconType::WarningIcon)
                            .withTitle ("Channel Block Selection")
                            .withMessage ("This device doesn't have enough channels, so block selection is not applicable.")
                            .withButton ("OK"));
        return;
    }

    // Shared so that the callback's copy keeps the window and its content after this method
    // returns, which happens while the dialog is still open.
    auto dialog = std::make_shared<ChannelBlockDialog>();
    dialog->selector = std::make_unique<ChannelBlockSelectorComponent> (numChannels);
    dialog->window = std::make_unique<juce::AlertWindow> (inputs ? "Select Input Channel Block" : "Select Output Channel Block",
                                                          juce::String(), juce::MessageBoxIconType::NoIcon);

    auto& window = *dialog->window;
    window.setColour (juce::AlertWindow::backgroundColourId, juce::Colour (0xff303030));
    window.setColour (juce::AlertWindow::textColourId, white);
    // The alert window does not take ownership of a custom component, so the selector has to
    // outlive it.
    window.addCustomComponent (dialog->selector.get());
    // The numbers are the results passed to the callback: 1 applies the block, 0 leaves the
    // channels as they are.
    window.addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window.addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The callback holds the dialog: it lives until its modal state has ended.
    juce::Component::SafePointer<MainTab> tab (this);
    // The last argument, false, stops the window from deleting itself when dismissed, since the
    // dialog struct owns it.
    window.enterModalState (true, juce::ModalCallbackFunction::create ([tab, inputs, dialog] (int result)
    {
        // The tab can be destroyed while the dialog is open; the safe pointer is then null and the
        // choice is dropped.
        if (result == 1 && tab != nullptr)
            tab->applyChannelBlock (inputs, dialog->selector->getFirstChannelIndex(), dialog->selector->getBlockSize());
    }), false);
}
