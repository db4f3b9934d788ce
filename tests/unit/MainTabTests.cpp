/*
 * Checks MainTab against a simulated audio device: what start-up disables, where the controls sit,
 * how the input lights follow the device, and what the buttons do to the engine, the panel and the
 * settings. Most tests build a TabRig, which holds the tab with its engine and device manager, and
 * press buttons through TabRig::click. Results and levels reach the tab through the message loop,
 * so a test has to wait with finishTest or pumpUntil before it reads them.
 */
#include "MainTabTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace MainTabTest;
using Field = MostRecentResultPanel::Field;

/** The six controls that a test or the start-up query disables. */
std::vector<juce::Component*> controlsOf (MainTab& tab)
{
    // The selector is null until the first refreshDeviceSelector(), so callers test each pointer
    // before using it.
    return { &tab.getMeasureButton(), &tab.getExtendedButton(), &tab.getStoreCompareButton(),
             &tab.getTestToneButton(), &tab.getBurgerButton(), tab.getDeviceSelector() };
}

// A null selector is skipped, so five controls are checked before the first refresh. A mixture of
// enabled and disabled controls gives false for both values of enabled, so pass the state you
// expect instead of negating the result.
bool allEnabled (MainTab& tab, bool enabled)
{
    for (auto* c : controlsOf (tab))
        if (c != nullptr && c->isEnabled() != enabled)
            return false;
    return true;
}

// Covered means that the overlay can catch a click anywhere on the tab: it is a visible direct
// child, at least as large as the tab, and last in the child list, which JUCE treats as the front.
// isVisible() reads only the component's own flag, so no window on screen is needed.
bool isCovered (MainTab& tab)
{
    auto* overlay = tab.getBusyOverlay();
    return overlay != nullptr && overlay->getParentComponent() == &tab && overlay->isVisible()
           && overlay->getBounds().contains (tab.getLocalBounds())
           && tab.getIndexOfChildComponent (overlay) == tab.getNumChildComponents() - 1;
}

int overlaysOn (MainTab& tab)
{
    int n = 0;
    for (auto* child : tab.getChildren())
        n += (child == tab.getBusyOverlay()) ? 1 : 0;
    return n;
}

VemloResult validResult (int latency, double rate = 48000.0)
{
    VemloResult r;
    r.validMeasurement = true;
    r.latencySamples = latency;
    r.sampleRateHz = rate;
    r.bufferSizeSamples = 256;
    r.returnLevelDb = -3.0f;
    r.noiseFloorDb = -120.0f;
    return r;
}

//==============================================================================
TEST (MainTabStartUp, QueryingUntilTheSelectorIsBuilt)
{
    // Built by hand because a TabRig's controls are already usable. The message loop is not pumped
    // here, so the tab stays in its querying state until the test calls refreshDeviceSelector()
    // itself.
    juce::AudioDeviceManager manager;
    manager.addAudioDeviceType (std::make_unique<SimulatedAudioDeviceType> ("Simulated"));
    juce::ApplicationProperties properties;
    SweepTester engine { properties };
    MainTab tab (manager, engine, nullptr);
    tab.setSize (840, 498);

    EXPECT_TRUE (tab.isQueryingDevices());
    EXPECT_TRUE (isCovered (tab));
    EXPECT_EQ (tab.getBusyOverlay()->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::WaitCursor));
    EXPECT_TRUE (allEnabled (tab, false));
    EXPECT_EQ (tab.getDeviceSelector(), nullptr);
    // A null parent shows that the burger button and the label exist but are not yet on the tab;
    // the refresh adds them with the selector.
    EXPECT_EQ (tab.getBurgerButton().getParentComponent(), nullptr);
    EXPECT_EQ (tab.getInputsLabel().getParentComponent(), nullptr);
    EXPECT_EQ (tab.getSignalPresenceIndicator().getNumChannels(), 0);
    EXPECT_TRUE (tab.isTimerRunning());
    EXPECT_EQ (tab.getTimerInterval(), 50);

    tab.refreshDeviceSelector();
    EXPECT_FALSE (tab.isQueryingDevices());
    EXPECT_FALSE (isCovered (tab));
    ASSERT_NE (tab.getDeviceSelector(), nullptr);
    EXPECT_TRUE (tab.getDeviceSelector()->isVisible());
    EXPECT_EQ (tab.getBurgerButton().getParentComponent(), &tab);
    EXPECT_EQ (tab.getInputsLabel().getParentComponent(), &tab);
    EXPECT_EQ (tab.getInputsLabel().getName(), "inputsLabel");
    EXPECT_EQ (tab.getInputsLabel().getText(), "Input activity:");
    EXPECT_EQ (tab.getBurgerButton().getName(), "burgerButton");
    EXPECT_TRUE (allEnabled (tab, true));

    // Called again, it replaces the selector: still one selector, one burger button.
    tab.refreshDeviceSelector();
    // getDeviceSelector() returns only the current one, so a replaced selector left on the tab
    // would go unnoticed there; counting the children by type finds it.
    int selectors = 0;
    for (auto* child : tab.getChildren())
        selectors += dynamic_cast<juce::AudioDeviceSelectorComponent*> (child) != nullptr ? 1 : 0;
    EXPECT_EQ (selectors, 1);
}

TEST (MainTabStartUp, ControlTextsAndColours)
{
    TabRig rig;
    auto& tab = *rig.tab;

    EXPECT_EQ (tab.getMeasureButton().getButtonText(), "Measure Vemlo");
    EXPECT_EQ (tab.getExtendedButton().getButtonText(), "Extended");
    EXPECT_EQ (tab.getStoreCompareButton().getButtonText(), "Store/Compare");
    EXPECT_EQ (tab.getTestToneButton().getButtonText(), "Tone");
    EXPECT_EQ (tab.getMeasureButton().getTooltip(),
               "Use this to make a measurement based on the current device selection and settings - results will be added to the log");
    EXPECT_EQ (tab.getExtendedButton().getTooltip(), "Extended measurement length from ~0.5 second up to ~5 seconds");
    EXPECT_EQ (tab.getStoreCompareButton().getTooltip(),
               "Store the current measurement so comparison with future measurements can be shown in tooltips");
    EXPECT_TRUE (tab.getTestToneButton().getTooltip().endsWith ("signal presence indicator to the right. "));
    EXPECT_EQ (tab.getBurgerButton().getTooltip(), "Quick channel select");

    for (auto* toggle : { &tab.getExtendedButton(), &tab.getTestToneButton() })
    {
        EXPECT_EQ (toggle->findColour (juce::ToggleButton::textColourId), juce::Colour (0xffffffff));
        EXPECT_EQ (toggle->findColour (juce::ToggleButton::tickColourId), juce::Colour (0xffffffff));
    }

    EXPECT_EQ (tab.getSignalPresenceIndicator().getBackgroundColour(), juce::Colour (0xff303030));
    EXPECT_EQ (tab.getSignalPresenceIndicator().getOutlineColour(), juce::Colour (0xff000000));
    EXPECT_TRUE (tab.getSignalPresenceIndicator().isOpaque());
    // JUCE then leaves the toggle state alone on a click, so the state shown is the one the tab
    // sets from its last result. That is how two stores in a row can leave the button on.
    EXPECT_FALSE (tab.getStoreCompareButton().getClickingTogglesState());
}

//==============================================================================
struct LayoutCase
{
    // The expected selector is as wide as the tab minus 364, but at least 492. Width 1000 gives
    // 636, 856 gives exactly 492, and 840 and 600 stay at the minimum, so on a 600-pixel tab the
    // selector runs past the right edge.
    int width;
    juce::Rectangle<int> selector;
    juce::Point<int> burger;
    // Both follow the selector's width: the lights start 35 % across it, 316 + 0.35 * 492 = 488 or
    // 316 + 0.35 * 636 = 538, and the 75-pixel label ends where they begin, 488 - 75 = 413.
    int labelX, lightsX;
};

class MainTabLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P (MainTabLayout, FixedPositionsAndTheSelectorsWidth)
{
    const auto c = GetParam();
    TabRig rig (TabRig::defaultDeviceSettings(), firstBits (8), firstBits (2), true, c.width);
    auto& tab = *rig.tab;

    EXPECT_EQ (tab.getLastMeasurementPanel().getBounds(), juce::Rectangle<int> (16, 8, 288, 334));
    EXPECT_EQ (tab.getMeasureButton().getBounds(), juce::Rectangle<int> (16, 366, 288, 24));
    EXPECT_EQ (tab.getStoreCompareButton().getBounds(), juce::Rectangle<int> (16, 402, 138, 24));
    EXPECT_EQ (tab.getExtendedButton().getBounds(), juce::Rectangle<int> (166, 402, 82, 24));
    EXPECT_EQ (tab.getTestToneButton().getBounds(), juce::Rectangle<int> (248, 402, 56, 24));
    // The selector then fits its own height to its content.
    EXPECT_EQ (tab.getDeviceSelector()->getBounds().withHeight (388), c.selector);
    EXPECT_EQ (tab.getBurgerButton().getBounds(), juce::Rectangle<int> (c.burger.x, c.burger.y, 14, 14));
    EXPECT_EQ (tab.getInputsLabel().getBounds(), juce::Rectangle<int> (c.labelX, 402, 75, 20));

    // Eight inputs: 20-pixel lights, the first row centred on y = 412.
    EXPECT_EQ (tab.getCellSize(), 20);
    EXPECT_EQ (tab.getSignalPresenceIndicator().getBounds(), juce::Rectangle<int> (c.lightsX, 402, 224, 224));
}

INSTANTIATE_TEST_SUITE_P (Widths, MainTabLayout, ::testing::Values (
    LayoutCase { 840,  { 316, 8, 492, 388 }, { 789, 26 }, 413, 488 },
    LayoutCase { 600,  { 316, 8, 492, 388 }, { 789, 26 }, 413, 488 },
    LayoutCase { 856,  { 316, 8, 492, 388 }, { 789, 26 }, 413, 488 },
    LayoutCase { 1000, { 316, 8, 636, 388 }, { 926, 26 }, 463, 538 }));

//==============================================================================
struct CellSizeCase
{
    // firstRow is what fits into one row of 224 pixels, or all the lights if there are fewer: 13
    // inputs get size 18, 224 / 18 = 12, and one light wraps. It is not read for the case without
    // inputs.
    int numInputs, cellSize, firstRow;
};

class LightSize : public ::testing::TestWithParam<CellSizeCase> {};

// The expected sizes follow from growing the light from 14 in steps of 2 until a row is too short,
// with 20 as the limit. For 13 inputs, size 14 holds 16 and size 16 holds 14, but size 18 holds
// only 12, so 18 is the answer; 12 inputs still fit at 18 and go on to 20.
TEST_P (LightSize, FirstSizeAtWhichOneRowNoLongerHoldsThemAll)
{
    const auto c = GetParam();
    EXPECT_EQ (MainTab::chooseCellSize (c.numInputs, 224, 14), c.cellSize);

    if (c.numInputs == 0)
        return;

    // The same through a device with that many active inputs.
    TabRig rig (TabRig::defaultDeviceSettings (c.numInputs, 2), firstBits (c.numInputs), firstBits (1));
    auto& lights = rig.tab->getSignalPresenceIndicator();
    EXPECT_EQ (rig.tab->getCellSize(), c.cellSize);
    EXPECT_EQ (lights.getCellSize(), c.cellSize);
    ASSERT_EQ (lights.getNumChannels(), c.numInputs);
    // The first row stays centred on y = 412 while the size changes: 20 pixels start at 402, 18 at
    // 403 and 14 at 405.
    EXPECT_EQ (lights.getY(), 412 - c.cellSize / 2);

    int inFirstRow = 0;
    for (int i = 0; i < lights.getNumChannels(); ++i)
        inFirstRow += lights.getChannel (i)->getY() == 0 ? 1 : 0;
    EXPECT_EQ (inFirstRow, c.firstRow);
}

INSTANTIATE_TEST_SUITE_P (Inputs, LightSize, ::testing::Values (
    CellSizeCase { 0, 20, 0 }, CellSizeCase { 1, 20, 1 }, CellSizeCase { 8, 20, 8 }, CellSizeCase { 11, 20, 11 },
    CellSizeCase { 12, 20, 11 }, CellSizeCase { 13, 18, 12 }, CellSizeCase { 14, 18, 12 }, CellSizeCase { 15, 16, 14 },
    CellSizeCase { 16, 16, 14 }, CellSizeCase { 17, 14, 16 }, CellSizeCase { 64, 14, 16 }));

// With no width, no light fits in a row. Five inputs overflow the smallest size at once, so 14
// comes back; zero inputs overflow nothing and end at 20. The suite name may repeat the fixture's
// because GoogleTest lists the parameterised suite as Inputs/LightSize.
TEST (LightSize, AnIndicatorWithoutWidthNeverDividesByZero)
{
    EXPECT_EQ (MainTab::chooseCellSize (5, 0, 14), 14);
    EXPECT_EQ (MainTab::chooseCellSize (0, 0, 14), 20);
}

// The number in a tooltip counts the active inputs, and the name after it is the device's own:
// bits 1, 4 and 6 are the second, fifth and seventh inputs, so the third light reads "Input 3: In
// 7".
TEST (MainTabDeviceChange, LightsFollowTheDeviceAndStayWhenItCloses)
{
    TabRig rig (TabRig::defaultDeviceSettings(), mask ({ 1, 4, 6 }), firstBits (1));
    auto& lights = rig.tab->getSignalPresenceIndicator();
    ASSERT_EQ (lights.getNumChannels(), 3);
    EXPECT_EQ (lights.getChannel (0)->getTooltip(), "Input 1: In 2");
    EXPECT_EQ (lights.getChannel (2)->getTooltip(), "Input 3: In 7");

    rig.open (firstBits (5), firstBits (1));
    EXPECT_EQ (lights.getNumChannels(), 5);

    // The pump gives a queued change message time to arrive, so lights removed late would be
    // noticed too.
    rig.manager.closeAudioDevice();
    pumpFor (20);
    EXPECT_EQ (lights.getNumChannels(), 5);
}

TEST (MainTabDeviceChange, TheTimerWritesTheMetersLevelsIntoTheLights)
{
    auto settings = TabRig::defaultDeviceSettings();
    settings.inputMode = SimulatedAudioDevice::InputMode::generator;
    settings.generator = [] (float* const* inputs, int numInputs, int numSamples, juce::int64)
    {
        for (int c = 0; c < numInputs; ++c)
            for (int i = 0; i < numSamples; ++i)
                inputs[c][i] = c == 0 ? 0.1f : 0.0f;   // -20 dB on the first input, silence on the second
    };
    TabRig rig (settings, firstBits (2), firstBits (2));
    auto& lights = rig.tab->getSignalPresenceIndicator();
    ASSERT_EQ (lights.getNumChannels(), 2);
    EXPECT_LE (lights.getChannel (0)->getLevel(), -100.0f);

    rig.device().processBlocks (4);
    // The lights change only when the tab's timer fires, which needs the message loop. They start
    // at -100 dB or less, and the limit of -21 lies just under the expected 20 * log10 (0.1) = -20
    // dB, so passing it proves that the new level has arrived.
    ASSERT_TRUE (pumpUntil ([&] { return lights.getChannel (0)->getLevel() > -21.0f; }, 1000));
    EXPECT_NEAR (lights.getChannel (0)->getLevel(), -20.0f, 0.1f);
    EXPECT_FLOAT_EQ (lights.getChannel (1)->getLevel(), -100.0f);
}

//==============================================================================
TEST (MeasureClick, AnAcceptedClickDisablesEverythingUntilTheResultComesBack)
{
    TabRig rig;
    auto& tab = *rig.tab;
    // An earlier result puts 480 on the panel, so the dashes after the click prove that starting a
    // test clears it.
    tab.showResult (validResult (480));
    EXPECT_EQ (tab.getLastMeasurementPanel().getLabel (Field::latencySamples).getText(), "480");

    TabRig::click (tab.getMeasureButton());
    EXPECT_TRUE (rig.engine.isTestActive());
    EXPECT_TRUE (isCovered (tab));
    EXPECT_TRUE (allEnabled (tab, false));
    EXPECT_EQ (tab.getLastMeasurementPanel().getLabel (Field::latencySamples).getText(), "--");
    EXPECT_EQ (tab.getLastMeasurementPanel().getLabel (Field::sampleRate).getText(), "--");

    // A second click reaches nothing: the button is disabled and the overlay covers it.
    TabRig::click (tab.getMeasureButton());
    EXPECT_EQ (overlaysOn (tab), 1);

    ASSERT_TRUE (rig.finishTest());
    EXPECT_FALSE (isCovered (tab));
    EXPECT_TRUE (allEnabled (tab, true));

    // The loop of the simulated device returns the outputs 300 samples late.
    EXPECT_TRUE (tab.getLastResult().validMeasurement);
    EXPECT_EQ (tab.getLastResult().latencySamples, 300);
    EXPECT_EQ (tab.getLastMeasurementPanel().getLabel (Field::latencySamples).getText(), "300");
    // 300 samples at 48000 Hz last 300 / 48 = 6.25 ms.
    EXPECT_EQ (tab.getLastMeasurementPanel().getLabel (Field::latencyMs).getText(), "6.250");
    EXPECT_EQ (tab.getLastMeasurementPanel().getLabel (Field::bufferSize).getText(), "256");
    EXPECT_EQ (tab.getLastMeasurementPanel().getLabel (Field::sampleRate).getText(), "48.0");
}

// arrange brings the device into a state in which no test may start, after the tone has been
// switched on. name becomes part of the test's name, so it must be unique and hold only characters
// that GoogleTest accepts there, such as letters and digits.
struct RefusedCase
{
    const char* name;
    std::function<void (TabRig&)> arrange;
};

class RefusedMeasureClick : public ::testing::TestWithParam<RefusedCase> {};

// A refused click still switches the tone off but leaves the rest as it was. The earlier 480 stays
// on the panel, because only a test that really starts clears it.
TEST_P (RefusedMeasureClick, OnlySwitchesTheToneOff)
{
    TabRig rig;
    auto& tab = *rig.tab;
    tab.showResult (validResult (480));

    TabRig::click (tab.getTestToneButton());
    ASSERT_TRUE (tab.getTestToneButton().getToggleState());
    ASSERT_TRUE (rig.engine.isTestToneEnabled());

    GetParam().arrange (rig);
    TabRig::click (tab.getMeasureButton());

    EXPECT_FALSE (tab.getTestToneButton().getToggleState());
    EXPECT_FALSE (rig.engine.isTestToneEnabled());
    EXPECT_FALSE (rig.engine.isTestActive());
    EXPECT_FALSE (isCovered (tab));
    EXPECT_TRUE (allEnabled (tab, true));
    EXPECT_EQ (tab.getLastMeasurementPanel().getLabel (Field::latencySamples).getText(), "480");
}

INSTANTIATE_TEST_SUITE_P (Cases, RefusedMeasureClick, ::testing::Values (
    RefusedCase { "NoDevice", [] (TabRig& rig) { rig.manager.closeAudioDevice(); } },
    RefusedCase { "NoOutputs", [] (TabRig& rig) { rig.open (firstBits (2), {}); } },
    RefusedCase { "NoInputs", [] (TabRig& rig) { rig.open ({}, firstBits (2)); } },
    // Open but no longer running, as a JACK device is after its server went away: a test
    // started on it would never end.
    RefusedCase { "StoppedDevice", [] (TabRig& rig) { rig.device().stopWithNotification(); pumpFor (20); } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// A stopped device is still the manager's current device and still reports itself open, so
// canStartTest() has to look at more than these two facts.
TEST (MeasureClick, AStoppedDeviceIsRefusedButARestartedOneMeasuresAgain)
{
    TabRig rig;
    rig.device().stopWithNotification();
    pumpFor (20);
    ASSERT_NE (rig.manager.getCurrentAudioDevice(), nullptr);
    ASSERT_TRUE (rig.manager.getCurrentAudioDevice()->isOpen());
    EXPECT_FALSE (rig.tab->canStartTest());

    rig.manager.closeAudioDevice();
    rig.open (firstBits (2), firstBits (2));
    EXPECT_TRUE (rig.tab->canStartTest());
    TabRig::click (rig.tab->getMeasureButton());
    EXPECT_TRUE (rig.engine.isTestActive());
    ASSERT_TRUE (rig.finishTest());
    EXPECT_TRUE (allEnabled (*rig.tab, true));
}

// The result of a broken-off test has to reach the tab as well, marked deviceStopped, because its
// arrival is what enables the controls again. The panel keeps its dashes, as there is no valid
// latency to show.
TEST (MeasureClick, ADeviceThatStopsDuringTheTestStillGivesTheControlsBack)
{
    TabRig rig;
    TabRig::click (rig.tab->getMeasureButton());
    ASSERT_TRUE (rig.engine.isTestActive());
    rig.device().processBlocks (2);
    rig.device().stopWithNotification();

    ASSERT_TRUE (pumpUntil ([&] { return rig.forwarder->count == 1; }));
    EXPECT_TRUE (rig.tab->getLastResult().deviceStopped);
    EXPECT_TRUE (allEnabled (*rig.tab, true));
    EXPECT_EQ (rig.tab->getLastMeasurementPanel().getLabel (Field::latencySamples).getText(), "--");
}

//==============================================================================
TEST (ToneClick, SetsTheEnginesToneFlag)
{
    TabRig rig;
    TabRig::click (rig.tab->getTestToneButton());
    EXPECT_TRUE (rig.engine.isTestToneEnabled());
    TabRig::click (rig.tab->getTestToneButton());
    EXPECT_FALSE (rig.engine.isTestToneEnabled());

    // On, then Measure: off, and the test starts.
    TabRig::click (rig.tab->getTestToneButton());
    TabRig::click (rig.tab->getMeasureButton());
    EXPECT_FALSE (rig.engine.isTestToneEnabled());
    EXPECT_TRUE (rig.engine.isTestActive());
    ASSERT_TRUE (rig.finishTest());
}

// The button acts on the tab's last result, not on its own state: a valid one is stored and
// comparing goes on, while an invalid or missing one switches comparing off. Switching off keeps
// the stored result, so 480 is still there at the end.
TEST (StoreCompareClick, StoresOnlyAValidResult)
{
    TabRig rig;
    auto& tab = *rig.tab;
    auto& button = tab.getStoreCompareButton();

    TabRig::click (button);
    EXPECT_FALSE (button.getToggleState());
    EXPECT_FALSE (tab.isCompareEnabled());

    tab.showResult (validResult (470));
    TabRig::click (button);
    EXPECT_TRUE (button.getToggleState());
    EXPECT_TRUE (tab.isCompareEnabled());
    EXPECT_EQ (tab.getStoredResult().latencySamples, 470);

    // The click does not refresh the panel; the next result shows the comparison.
    auto& samples = tab.getLastMeasurementPanel().getLabel (Field::latencySamples);
    EXPECT_TRUE (samples.getTooltip().isEmpty());
    tab.showResult (validResult (480));
    EXPECT_EQ (samples.getTooltip(), "Stored: 470\nDelta: +10");

    // A click after a valid result stores that one, and comparing stays on.
    TabRig::click (button);
    EXPECT_EQ (tab.getStoredResult().latencySamples, 480);
    EXPECT_TRUE (button.getToggleState());

    tab.showResult (VemloResult());
    TabRig::click (button);
    EXPECT_FALSE (button.getToggleState());
    EXPECT_FALSE (tab.isCompareEnabled());
    EXPECT_EQ (tab.getStoredResult().latencySamples, 480);
}

TEST (ExtendedClick, IsSavedAtOnceAndRestoredByTheNextTab)
{
    TabRig rig;
    auto& button = rig.tab->getExtendedButton();
    EXPECT_FALSE (button.getToggleState());
    EXPECT_FALSE (rig.engine.isExtendedMode());

    TabRig::click (button);
    EXPECT_TRUE (rig.engine.isExtendedMode());
    EXPECT_FALSE (rig.temp.settings->needsToBeSaved());
    // The default is the opposite of the expected value, here and in the last check of this test,
    // so a key that was not written to the file cannot pass.
    EXPECT_TRUE (rig.temp.readFromDisk()->getBoolValue ("ExtendedMode", false));

    // A new run: the tab shows the saved state and sets the engine, without saving anything.
    rig.temp.reopen();
    juce::ApplicationProperties properties;
    SweepTester engine { properties };
    MainTab tab (rig.manager, engine, rig.temp.settings.get());
    EXPECT_TRUE (tab.getExtendedButton().getToggleState());
    EXPECT_TRUE (engine.isExtendedMode());
    EXPECT_FALSE (rig.temp.settings->needsToBeSaved());

    // The controls stay disabled until the first refresh, so without this call the click would not
    // reach the button.
    tab.refreshDeviceSelector();
    TabRig::click (tab.getExtendedButton());
    EXPECT_FALSE (engine.isExtendedMode());
    EXPECT_FALSE (rig.temp.readFromDisk()->getBoolValue ("ExtendedMode", true));
}

// The tab has to accept a null settings pointer twice: at construction, where there is nothing to
// restore, and in the click, where there is nowhere to save.
TEST (ExtendedClick, WithoutSettingsTheEngineStillGetsIt)
{
    juce::AudioDeviceManager manager;
    manager.addAudioDeviceType (std::make_unique<SimulatedAudioDeviceType> ("Simulated"));
    juce::ApplicationProperties properties;
    SweepTester engine { properties };
    MainTab tab (manager, engine, nullptr);
    tab.refreshDeviceSelector();

    TabRig::click (tab.getExtendedButton());
    EXPECT_TRUE (engine.isExtendedMode());
}
} // namespace
