/*
 * Tests the shortcuts that change the active channels of the current audio device, from direct
 * calls through the menu to the block dialog. A test acts on the tab, pumps the message loop, then
 * compares the device manager's set-up with an expected bit set. Channel numbers in code are
 * zero-based bits, while the dialog counts from one. The dialog tests open the selector first and
 * only then build a BlockDialog, which attaches to whatever component is modal at that moment.
 */
#include "MainTabTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace MainTabTest;

// One shortcut with both channel sets expected afterwards. The side the shortcut does not address
// must keep its starting set.
struct SelectionCase
{
    const char* name;
    std::function<void (MainTab&)> action;
    juce::BigInteger inputs, outputs;
};

class QuickChannelSelection : public ::testing::TestWithParam<SelectionCase> {};

// On an 8 x 8 device with inputs 3 and 4 and outputs 1 and 2 active.
TEST_P (QuickChannelSelection, GivesTheExpectedChannelSets)
{
    const auto& c = GetParam();
    TabRig rig (TabRig::defaultDeviceSettings (8, 8), mask ({ 2, 3 }), mask ({ 0, 1 }));

    c.action (*rig.tab);
    // The device manager announces changes asynchronously, so the tab sees them only once messages
    // are dispatched.
    pumpFor (20);

    const auto setup = rig.setup();
    EXPECT_EQ (setup.inputChannels, c.inputs) << setup.inputChannels.toString (2);
    EXPECT_EQ (setup.outputChannels, c.outputs) << setup.outputChannels.toString (2);

    // The set-up is what was requested, while the device shows what was really opened, so both are
    // compared.
    auto* device = rig.manager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getActiveInputChannels(), c.inputs);
    EXPECT_EQ (device->getActiveOutputChannels(), c.outputs);

    // The device manager's change message has rebuilt the lights.
    EXPECT_EQ (rig.tab->getSignalPresenceIndicator().getNumChannels(), c.inputs.countNumberOfSetBits());
}

// applyChannelBlock takes the side, a zero-based first channel and a count: first 2 and count 3
// give bits 2, 3 and 4. A count of 0 empties that side. A first channel of -1 with count 2 also
// empties it and is not trimmed to bit 0.
INSTANTIATE_TEST_SUITE_P (Shortcuts, QuickChannelSelection, ::testing::Values (
    SelectionCase { "FirstInput",      [] (MainTab& tab) { tab.activateChannels (true, false); },   mask ({ 0 }),          mask ({ 0, 1 }) },
    SelectionCase { "AllInputs",       [] (MainTab& tab) { tab.activateChannels (true, true); },    firstBits (8),         mask ({ 0, 1 }) },
    SelectionCase { "FirstOutput",     [] (MainTab& tab) { tab.activateChannels (false, false); },  mask ({ 2, 3 }),       mask ({ 0 }) },
    SelectionCase { "AllOutputs",      [] (MainTab& tab) { tab.activateChannels (false, true); },   mask ({ 2, 3 }),       firstBits (8) },
    SelectionCase { "InputBlock",      [] (MainTab& tab) { tab.applyChannelBlock (true, 2, 3); },   mask ({ 2, 3, 4 }),    mask ({ 0, 1 }) },
    SelectionCase { "OutputBlock",     [] (MainTab& tab) { tab.applyChannelBlock (false, 5, 3); },  mask ({ 2, 3 }),       mask ({ 5, 6, 7 }) },
    SelectionCase { "LastInputOnly",   [] (MainTab& tab) { tab.applyChannelBlock (true, 7, 1); },   mask ({ 7 }),          mask ({ 0, 1 }) },
    SelectionCase { "EmptyBlock",      [] (MainTab& tab) { tab.applyChannelBlock (true, 1, 0); },   {},                    mask ({ 0, 1 }) },
    SelectionCase { "NegativeIndex",   [] (MainTab& tab) { tab.applyChannelBlock (false, -1, 2); }, mask ({ 2, 3 }),       {} }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// After the user has picked another device in the selector, the set-up says "use the default
// channels", and the device manager then opens as many channels as the last explicit set-up had.
TEST (QuickChannelSelection, FirstOnlyLeavesOneChannelAfterTheSelectorChoseDefaultChannels)
{
    for (const auto inputs : { true, false })
    {
        // Four channels on each side, so that the default choice reopens four and a shortcut
        // leaving just one is clearly visible.
        TabRig rig (TabRig::defaultDeviceSettings (8, 8), firstBits (4), firstBits (4));

        // The conditional picks which side's flag to set, and the other side keeps its explicit
        // four channels.
        auto setup = rig.setup();
        (inputs ? setup.useDefaultInputChannels : setup.useDefaultOutputChannels) = true;
        rig.manager.setAudioDeviceSetup (setup, true);
        // Confirms the starting point: with the flag set, four channels are open, not one.
        ASSERT_EQ ((inputs ? rig.setup().inputChannels : rig.setup().outputChannels), firstBits (4));

        rig.tab->activateChannels (inputs, false);
        pumpFor (20);

        const auto after = rig.setup();
        EXPECT_EQ (inputs ? after.inputChannels : after.outputChannels, mask ({ 0 })) << "inputs " << inputs;
        // The flag has to be cleared together with setting the mask. While it is set, the device
        // manager works out the channels itself and the mask of one channel would not hold.
        EXPECT_FALSE (inputs ? after.useDefaultInputChannels : after.useDefaultOutputChannels);
        EXPECT_EQ (inputs ? after.outputChannels : after.inputChannels, firstBits (4));
        auto* device = rig.manager.getCurrentAudioDevice();
        EXPECT_EQ ((inputs ? device->getActiveInputChannels() : device->getActiveOutputChannels()).countNumberOfSetBits(), 1);
    }
}

TEST (QuickChannelSelection, TheMenuHoldsTheSixShortcutsInOrder)
{
    TabRig rig (TabRig::defaultDeviceSettings (8, 8), mask ({ 2, 3 }), mask ({ 0, 1 }));
    juce::StringArray texts;
    std::vector<std::function<void()>> actions;

    // Separators are recorded as "-" in the texts but add no action. The action indices therefore
    // skip them: "Activate first output only" is text 4 but action 3.
    for (juce::PopupMenu::MenuItemIterator it (rig.tab->getChannelMenu()); it.next();)
    {
        const auto& item = it.getItem();
        texts.add (item.isSeparator ? juce::String ("-") : item.text);
        EXPECT_TRUE (item.isEnabled);
        EXPECT_FALSE (item.isTicked);
        if (! item.isSeparator)
            actions.push_back (item.action);
    }

    EXPECT_EQ (texts, juce::StringArray ({ "Activate first input only", "Activate all input channels", "Activate input channel block",
                                           "-", "Activate first output only", "Activate all output channels",
                                           "Activate output channel block" }));
    // Fatal on a mismatch, because the actions are called by index below.
    ASSERT_EQ (actions.size(), 6u);

    // Both actions run before any message is dispatched, and the second must keep the inputs set
    // by the first.
    actions[1]();   // all inputs
    actions[3]();   // first output
    pumpFor (20);
    EXPECT_EQ (rig.setup().inputChannels, firstBits (8));
    EXPECT_EQ (rig.setup().outputChannels, mask ({ 0 }));
}

TEST (QuickChannelSelection, WithoutADeviceNothingHappens)
{
    TabRig rig (TabRig::defaultDeviceSettings (8, 8), {}, {}, false);
    int warnings = 0;
    // Replaces the real message box, so warnings are counted and nothing opens.
    rig.tab->showWarningBox = [&] (const juce::MessageBoxOptions&) { ++warnings; };

    rig.tab->activateChannels (true, true);
    rig.tab->activateChannels (false, false);
    rig.tab->applyChannelBlock (true, 0, 2);
    // Without a device the selector stays silent, unlike the single-channel case, which warns.
    rig.tab->showChannelBlockSelector (true);
    rig.tab->showChannelBlockSelector (false);
    pumpFor (20);

    // Also fails if one of the calls above opened a device.
    EXPECT_EQ (rig.manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    EXPECT_EQ (warnings, 0);
}

TEST (QuickChannelSelection, BlockSelectionOnASingleChannelIsAWarning)
{
    // Eight inputs but one output: the limit is judged on the side asked for, here the outputs.
    TabRig rig (TabRig::defaultDeviceSettings (8, 1), firstBits (2), firstBits (1));
    std::vector<juce::MessageBoxOptions> shown;
    rig.tab->showWarningBox = [&] (const juce::MessageBoxOptions& o) { shown.push_back (o); };

    rig.tab->showChannelBlockSelector (false);
    // Fatal on a mismatch, as shown[0] is read next.
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_EQ (shown[0].getTitle(), "Channel Block Selection");
    EXPECT_EQ (shown[0].getMessage(), "This device doesn't have enough channels, so block selection is not applicable.");
    EXPECT_EQ (shown[0].getIconType(), juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (shown[0].getNumButtons(), 1);
    EXPECT_EQ (shown[0].getButtonText (0), "OK");
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);

    // The other shortcuts still work on that device.
    rig.tab->activateChannels (false, true);
    pumpFor (20);
    EXPECT_EQ (rig.setup().outputChannels, firstBits (1));
}

//==============================================================================
/** The open block dialog and the sliders of its content. */
struct BlockDialog
{
    // Takes the modal component as it is at construction. If there is none, or it is not an
    // AlertWindow with exactly one custom component, the pointers stay null and isComplete()
    // returns false.
    BlockDialog()
    {
        window = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        if (window == nullptr || window->getNumCustomComponents() != 1)
            return;

        content = window->getCustomComponent (0);
        for (auto* child : content->getChildren())
        {
            // Sliders are told apart only by child order: the first one found becomes first, a
            // later one becomes last. Reordering the dialog's children would swap them.
            if (auto* slider = dynamic_cast<juce::Slider*> (child))
                (first == nullptr ? first : last) = slider;
            else if (auto* label = dynamic_cast<juce::Label*> (child))
                labels.add (label->getText());
        }
    }

    // Tests assert this before using the members, since press() and the checks dereference the
    // pointers without testing them.
    bool isComplete() const { return window != nullptr && first != nullptr && last != nullptr; }

    /** A key as the focused dialog receives it. */
    bool press (const juce::KeyPress& key)
    {
        // Calls through the Component base, where keyPressed is public. Virtual dispatch still
        // reaches the window's own handler.
        juce::Component& target = *window;
        return target.keyPressed (key);
    }

    // Turns null once the window is deleted, which is how the tests detect that the dialog has
    // closed.
    juce::Component::SafePointer<juce::AlertWindow> window;
    // This pointer and the sliders are plain pointers into the window, so they must not be used
    // after it closes.
    juce::Component* content = nullptr;
    juce::Slider* first = nullptr;
    juce::Slider* last = nullptr;
    juce::StringArray labels;
};

struct BlockDialogTest : ::testing::Test
{
    void SetUp() override
    {
        // A skip here bypasses the test body, but TearDown still runs, so it has to cope with an
        // empty rig.
        if (! hasDisplay())
            GTEST_SKIP() << "the dialog is a desktop window: needs an X server";
        // Just one active input, so that an applied block differs from the start.
        rig = std::make_unique<TabRig> (TabRig::defaultDeviceSettings (8, 8), mask ({ 0 }), mask ({ 0, 1 }));
    }

    void TearDown() override
    {
        // Closes a dialog left open by a failed assertion, which the next test's BlockDialog could
        // otherwise pick up.
        if (auto* modal = juce::Component::getCurrentlyModalComponent())
            modal->exitModalState (0);
        // Lets the dismissal finish while the rig still exists.
        pumpFor (20);
        rig.reset();
    }

    std::unique_ptr<TabRig> rig;
};

TEST_F (BlockDialogTest, OpensWithTheWholeDeviceAndOkAppliesTheBlock)
{
    rig->tab->showChannelBlockSelector (true);
    BlockDialog dialog;
    ASSERT_TRUE (dialog.isComplete());

    EXPECT_EQ (dialog.window->getName(), "Select Input Channel Block");
    EXPECT_EQ (dialog.window->findColour (juce::AlertWindow::backgroundColourId), juce::Colour (0xff303030));
    EXPECT_EQ (dialog.window->findColour (juce::AlertWindow::textColourId), juce::Colour (0xffffffff));
    EXPECT_EQ (dialog.window->getNumButtons(), 2);
    EXPECT_EQ (dialog.labels, juce::StringArray ({ "First channel:", "Last channel:" }));
    EXPECT_EQ (dialog.content->getWidth(), 220);

    EXPECT_EQ (dialog.first->getSliderStyle(), juce::Slider::IncDecButtons);
    // The sliders show channel numbers from 1 to 8, not bit indices, and start out spanning the
    // whole device.
    EXPECT_EQ (dialog.first->getMinimum(), 1.0);
    EXPECT_EQ (dialog.first->getMaximum(), 8.0);
    EXPECT_EQ (dialog.first->getValue(), 1.0);
    EXPECT_EQ (dialog.last->getValue(), 8.0);
    EXPECT_EQ (dialog.first->getBounds(), juce::Rectangle<int> (112, 8, 100, 26));
    EXPECT_EQ (dialog.last->getBounds(), juce::Rectangle<int> (112, 38, 100, 26));

    // Synchronous notification runs the sliders' listeners inside setValue, so each step sees the
    // result of the one before.
    dialog.first->setValue (3.0, juce::sendNotificationSync);
    dialog.last->setValue (5.0, juce::sendNotificationSync);

    // Return is the OK button's key.
    EXPECT_TRUE (dialog.press (juce::KeyPress (juce::KeyPress::returnKey)));
    // The window is deleted later from the message loop, not inside the key press, so the test
    // polls for up to two seconds.
    ASSERT_TRUE (pumpUntil ([&] { return dialog.window == nullptr; }, 2000));
    pumpFor (20);

    // Channels 3 to 5 in the dialog become bits 2 to 4, and the outputs stay as they were.
    EXPECT_EQ (rig->setup().inputChannels, mask ({ 2, 3, 4 }));
    EXPECT_EQ (rig->setup().outputChannels, mask ({ 0, 1 }));
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
}

TEST_F (BlockDialogTest, TheLastChannelNeverGoesBelowTheFirst)
{
    rig->tab->showChannelBlockSelector (false);
    BlockDialog dialog;
    ASSERT_TRUE (dialog.isComplete());
    EXPECT_EQ (dialog.window->getName(), "Select Output Channel Block");

    dialog.first->setValue (2.0, juce::sendNotificationSync);
    dialog.last->setValue (4.0, juce::sendNotificationSync);
    // Raising the first channel to 6 pulls the last one up from 4 to 6. The attempt below to lower
    // the last to 5 is pushed back to 6.
    dialog.first->setValue (6.0, juce::sendNotificationSync);
    EXPECT_EQ (dialog.last->getValue(), 6.0);
    dialog.last->setValue (5.0, juce::sendNotificationSync);
    EXPECT_EQ (dialog.last->getValue(), 6.0);

    EXPECT_TRUE (dialog.press (juce::KeyPress (juce::KeyPress::returnKey)));
    ASSERT_TRUE (pumpUntil ([&] { return dialog.window == nullptr; }, 2000));
    pumpFor (20);
    // First and last are both 6, which is a block of one channel: bit 5.
    EXPECT_EQ (rig->setup().outputChannels, mask ({ 5 }));
}

TEST_F (BlockDialogTest, EscapeAndCancelChangeNothing)
{
    for (const auto escape : { true, false })
    {
        rig->tab->showChannelBlockSelector (true);
        BlockDialog dialog;
        ASSERT_TRUE (dialog.isComplete());
        // Makes the dialog differ from the device: if it were applied by mistake, channels 4 to 8
        // would replace input 1.
        dialog.first->setValue (4.0, juce::sendNotificationSync);

        if (escape)
            EXPECT_TRUE (dialog.press (juce::KeyPress (juce::KeyPress::escapeKey)));
        else
            dialog.window->exitModalState (0);

        ASSERT_TRUE (pumpUntil ([&] { return dialog.window == nullptr; }, 2000));
        pumpFor (20);
        EXPECT_EQ (rig->setup().inputChannels, mask ({ 0 }));
    }
}

TEST_F (BlockDialogTest, ATabDestroyedWhileTheDialogIsOpenIsNotCalled)
{
    rig->tab->showChannelBlockSelector (true);
    BlockDialog dialog;
    ASSERT_TRUE (dialog.isComplete());

    // The manager outlives the tab here, so the tab is taken off its listener list before it is
    // destroyed. Otherwise a later change message would go to a dead object.
    rig->manager.removeChangeListener (rig->tab.get());
    rig->forwarder.reset();
    rig->tab.reset();

    // A result of 1, unlike the 0 used for cancelling. The sliders still span 1 to 8, so a block
    // applied now would show up as eight inputs instead of one.
    dialog.window->exitModalState (1);
    ASSERT_TRUE (pumpUntil ([&] { return dialog.window == nullptr; }, 2000));
    EXPECT_EQ (rig->setup().inputChannels, mask ({ 0 }));
}
} // namespace
