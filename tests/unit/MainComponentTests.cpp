#include "gui/MainComponent.h"
#include "gui/MainWindow.h"
#include "measurement/ApplicationDataFolder.h"
#include "measurement/SweepTester.h"
#include "ResultsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
VemloResult unreliable (float returnDb, float noiseDb, bool suspectNoise, int bits = 24)
{
    VemloResult r;
    r.returnLevelDb = returnDb;
    r.noiseFloorDb = noiseDb;
    r.suspectNoiseFloor = suspectNoise;
    r.bitDepth = bits;
    return r;
}

TEST (EndOfTestWarning, TheFirstMatchingRowDecides)
{
    VemloResult glitchAndRestart;
    glitchAndRestart.xRunOccurred = true;
    glitchAndRestart.deviceRestarted = true;
    EXPECT_EQ (MainComponent::chooseWarning (glitchAndRestart).title, "Buffer under/overrun detected");
    EXPECT_EQ (MainComponent::chooseWarning (glitchAndRestart).suppressionKey, "SuppressBufferUnderrunWarning");

    VemloResult restarted;
    restarted.deviceRestarted = restarted.deviceStopped = true;
    EXPECT_EQ (MainComponent::chooseWarning (restarted).title, "Device was restarted during test");

    VemloResult stopped;
    stopped.deviceStopped = stopped.deviceError = true;
    EXPECT_EQ (MainComponent::chooseWarning (stopped).title, "Device was stopped during test");
    EXPECT_EQ (MainComponent::chooseWarning (stopped).message,
               "If you just changed device settings (e.g. sample rate) then try waiting longer until you start a measurement");

    VemloResult error;
    error.deviceError = true;
    EXPECT_EQ (MainComponent::chooseWarning (error).suppressionKey, "SuppressDeviceErrorWarning");

    VemloResult valid;
    valid.validMeasurement = true;
    EXPECT_TRUE (MainComponent::chooseWarning (valid).title.isEmpty());

    const auto none = MainComponent::chooseWarning (VemloResult());
    EXPECT_EQ (none.title, "No signal detected");
    EXPECT_EQ (none.message, "Check connections and channel gains");
    EXPECT_EQ (none.suppressionKey, "SuppressNoSignalWarning");
}

TEST (EndOfTestWarning, UnreliableSignalMessages)
{
    struct Case { VemloResult result; const char* message; };
    const Case cases[] = {
        { unreliable (-12.3f, -95.0f, false), "Check connections and channel gains\n\nReturn level: -12.3 dB\nNoise floor: -95.0 dB" },
        { unreliable (-200.0f, -60.0f, false), "Check connections and channel gains\n\nNoise floor: -60.0 dB" },
        { unreliable (-30.0f, -250.0f, false), "Check connections and channel gains\n\nReturn level: -30.0 dB" },
        // A digitally silent input: not "no signal", and only the SINR paragraph.
        { unreliable (-247.0f, -250.0f, true, 24),
          "Check connections and channel gains\n\n\n\nThe noise floor is lower than the ideal SINR for this bit depth "
          "(-146.2 dB). This may be because noise suppression or voice isolation technology is active." },
        { unreliable (-247.0f, -250.0f, true, 32),
          "Check connections and channel gains\n\n\n\nThe noise floor is lower than the ideal SINR for this bit depth "
          "(-194.4 dB). This may be because noise suppression or voice isolation technology is active." },
    };

    for (const auto& c : cases)
    {
        const auto w = MainComponent::chooseWarning (c.result);
        EXPECT_EQ (w.title, "Couldn't reliably detect test signal");
        EXPECT_EQ (w.message, juce::String (c.message));
        EXPECT_EQ (w.suppressionKey, "SuppressInvalidSignalWarning");
    }
}

//==============================================================================
/** A settings file in a temporary folder. */
struct TempSettings
{
    TempSettings()
    {
        folder = juce::File::createTempFile ("vemlo-settings");
        folder.createDirectory();
        juce::PropertiesFile::Options options;
        options.applicationName = "Vemlo Utility";
        options.filenameSuffix = ".settings";
        options.folderName = folder.getFullPathName();
        options.millisecondsBeforeSaving = 3000;
        settings = std::make_unique<juce::PropertiesFile> (options);
    }

    ~TempSettings()
    {
        settings.reset();
        folder.deleteRecursively();
    }

    juce::File folder;
    std::unique_ptr<juce::PropertiesFile> settings;
};

struct WindowFixture : ::testing::Test
{
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs an X server";
        juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
    }

    void TearDown() override { juce::Desktop::getInstance().setGlobalScaleFactor (1.0f); }

    std::unique_ptr<MainWindow> makeWindow()
    {
        return std::make_unique<MainWindow> (temp.settings.get(), nullptr, deviceManager, engine);
    }

    // The Log tab keeps its results log and archive under the home folder.
    results_test::TemporaryFolder home;
    results_test::ScopedEnvironment homeVariable { "HOME", home.folder.getFullPathName() };
    TempSettings temp;
    juce::AudioDeviceManager deviceManager;
    juce::ApplicationProperties properties;
    SweepTester engine { properties };
};

TEST_F (WindowFixture, MainComponentCollectsTheResultAndShowsAtMostOneWarning)
{
    auto window = makeWindow();
    auto& component = window->getMainComponent();
    juce::StringArray shown;
    component.showWarning = [&] (const juce::String& title, const juce::String&) { shown.add (title); };

    // A device event ends a test with one flagged row: the stopped warning, then suppressed.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    engine.startTest();
    engine.audioDeviceStopped();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (shown, juce::StringArray ({ "Device was stopped during test" }));

    temp.settings->setValue ("SuppressDeviceStoppedWarning", true);
    engine.startTest();
    engine.audioDeviceStopped();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (shown.size(), 1);
}

TEST_F (WindowFixture, AWarningThatClosesWhileANoteIsTypedGivesTheKeysBackToTheNote)
{
    // Seeded rows are older than the test's, which sorts above them.
    const auto archive = getApplicationDataFolder().getChildFile ("Log table data archive.xml");
    {
        LogTableData seeded (archive);
        for (int i = 0; i < 5; ++i)
            seeded.rows.push_back (results_test::makeResult (i));
        seeded.save();
    }

    auto window = makeWindow();
    auto& component = window->getMainComponent();
    const auto run = [] (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); };
    auto* tabs = dynamic_cast<juce::TabbedComponent*> (component.getChildComponent (0));
    ASSERT_NE (tabs, nullptr);
    tabs->setCurrentTabIndex (1);
    run (200);

    auto& table = component.getLogTab().getTable();
    auto& list = table.tableListBox;
    auto& store = component.getLogTab().getLogTableData();
    const auto notesId = LogTableData::getColumnIdForName ("Notes");
    list.selectRow (1);
    auto* label = dynamic_cast<TableComponent::EditableTextCustomComponent*> (list.getCellComponent (notesId, 1));
    ASSERT_NE (label, nullptr);
    label->showEditor();
    ASSERT_NE (label->getCurrentTextEditor(), nullptr);
    label->getCurrentTextEditor()->insertTextAtCaret ("half a note");   // over the old note, as typing does
    const auto editedTime = store.rows[1].dateTime;
    run (100);

    // The test ends with a warning (a device event); Return closes it, as a user would.
    engine.startTest();
    engine.audioDeviceStopped();
    juce::AlertWindow* box = nullptr;
    for (int i = 0; i < 200 && box == nullptr; ++i)
    {
        run (10);
        box = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    }
    ASSERT_NE (box, nullptr);
    ASSERT_EQ (store.getNumRows(), 6);
    run (200);
    ASSERT_NE (box->getPeer(), nullptr);
    box->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    run (300);

    // The focus is back on the note, and the keys go there, not to the list, where BackSpace
    // deletes the selected row.
    EXPECT_NE (dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()), nullptr);
    ASSERT_NE (window->getPeer(), nullptr);
    window->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::backspaceKey));
    run (100);
    EXPECT_EQ (store.getNumRows(), 6);
    EXPECT_TRUE (table.isEditingNote());
    window->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    run (100);
    const auto edited = std::find_if (store.rows.begin(), store.rows.end(), [&] (auto& r) { return r.dateTime == editedTime; });
    ASSERT_NE (edited, store.rows.end());
    EXPECT_EQ (edited->notes, "half a not");
    EXPECT_EQ (LogTableData (archive).getNumRows(), 6);
}

TEST_F (WindowFixture, ResultsThatCannotBeSavedAreToldOnceUntilASaveSucceedsAgain)
{
    // A non-empty folder where the archive should be stops root too, as a read-only folder would not.
    const auto archive = getApplicationDataFolder().getChildFile ("Log table data archive.xml");
    const auto blockArchive = [&] { archive.deleteFile(); archive.getChildFile ("inside").create(); };
    blockArchive();

    auto window = makeWindow();
    auto& component = window->getMainComponent();
    juce::StringArray titles, messages;
    component.showWarning = [&] (const juce::String& title, const juce::String& message)
    {
        titles.add (title);
        messages.add (message);
    };

    // Tests that end with a device event: one row each, and no warning about the test itself.
    temp.settings->setValue ("SuppressDeviceStoppedWarning", true);
    auto& store = component.getLogTab().getLogTableData();
    const auto runTest = [&]
    {
        const auto rowsBefore = store.getNumRows();
        engine.startTest();
        engine.audioDeviceStopped();

        for (int i = 0; i < 500 && store.getNumRows() == rowsBefore; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    };

    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    runTest();
    ASSERT_EQ (titles, juce::StringArray ({ "Results cannot be saved" }));
    const auto lines = juce::StringArray::fromLines (messages[0]);
    ASSERT_GE (lines.indexOf (archive.getFullPathName()), 0) << messages[0];
    EXPECT_TRUE (lines[lines.indexOf (archive.getFullPathName()) + 1].isNotEmpty()) << "the reason follows the file";

    runTest();
    EXPECT_EQ (titles.size(), 1) << "told once, not after every test";

    archive.deleteRecursively();
    runTest();
    EXPECT_EQ (titles.size(), 1);
    EXPECT_EQ (LogTableData (archive).getNumRows(), 3) << "the next save writes what could not be saved before";

    blockArchive();
    runTest();
    EXPECT_EQ (titles, juce::StringArray ({ "Results cannot be saved", "Results cannot be saved" }))
        << "a failure after a successful save is told again";
    EXPECT_EQ (store.getNumRows(), 4);
}

TEST_F (WindowFixture, FirstStartOpensAtTheMinimumSizeAndStoresAllFourAttributes)
{
    {
        auto window = makeWindow();
        EXPECT_EQ (window->getWidth(), 840);
        EXPECT_EQ (window->getHeight(), 640);
        EXPECT_EQ (window->getMainComponent().getBounds(), window->getLocalBounds().withTrimmedTop (window->getContentComponentBorder().getTop()));
    }

    const auto state = juce::parseXML (temp.settings->getValue ("Application"));
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getTagName(), "Application");
    EXPECT_EQ (state->getIntAttribute ("WindowWidth"), 840);
    EXPECT_EQ (state->getIntAttribute ("WindowHeight"), 640);
    EXPECT_EQ (state->getStringAttribute ("WindowFullScreen"), "0");
    EXPECT_EQ (state->getStringAttribute ("DesktopScaleFactor"), "1.0");
    EXPECT_FALSE (temp.settings->needsToBeSaved());   // written at once
}

TEST_F (WindowFixture, StoredStateIsReadWithItsLimits)
{
    struct Case { const char* stored; int width, height; float scale; };
    const Case cases[] = {
        { "<Application WindowWidth=\"1200\" WindowHeight=\"900\"/>", 1200, 900, 1.0f },
        { "<Application WindowWidth=\"600\" WindowHeight=\"400\"/>", 840, 640, 1.0f },
        { "<Application WindowWidth=\"wide\" DesktopScaleFactor=\"1.5\"/>", 840, 640, 1.5f },
        { "<Application DesktopScaleFactor=\"0\"/>", 840, 640, 1.0f },
        { "<Application DesktopScaleFactor=\"-2\"/>", 840, 640, 1.0f },
        { "<Application DesktopScaleFactor=\"nan\"/>", 840, 640, 1.0f },
        { "<Application DesktopScaleFactor=\"9\"/>", 840, 640, 2.0f },
        { "<Application DesktopScaleFactor=\"0.2\"/>", 840, 640, 0.7f },
        { "not xml at all <", 840, 640, 1.0f },
        { "<Other WindowWidth=\"1000\" Extra=\"kept\"/>", 1000, 640, 1.0f },
    };

    for (const auto& c : cases)
    {
        temp.settings->setValue ("Application", juce::String (c.stored));
        {
            auto window = makeWindow();
            EXPECT_EQ (window->getWidth(), c.width) << c.stored;
            EXPECT_EQ (window->getHeight(), c.height) << c.stored;
            EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), c.scale) << c.stored;
        }

        const auto state = juce::parseXML (temp.settings->getValue ("Application"));
        ASSERT_NE (state, nullptr);
        if (juce::String (c.stored).startsWith ("<Other"))
        {
            EXPECT_EQ (state->getTagName(), "Other");
            EXPECT_EQ (state->getStringAttribute ("Extra"), "kept");
        }
        juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
    }
}

TEST_F (WindowFixture, AStoredStateTheParserCannotReadFallsBackToTheDefaults)
{
    // Nested deeper than the parser's recursion can go, and a form it loops on for ever.
    for (const auto& stored : { "<Application WindowWidth=\"1200\">" + juce::String::repeatedString ("<a>", 100000),
                                juce::String ("<Application WindowWidth=\"1200\"><?p?>text</Application>") })
    {
        temp.settings->setValue ("Application", stored);
        auto window = makeWindow();
        EXPECT_EQ (window->getWidth(), 840);
        EXPECT_EQ (window->getHeight(), 640);
    }
}

TEST_F (WindowFixture, ZoomKeepsTheWindowsLogicalSizeAndStaysWithinItsLimits)
{
    auto window = makeWindow();
    auto& component = window->getMainComponent();
    // The window system answers each change with events of its own: let them arrive, as they
    // would between a user's clicks.
    const auto settle = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (30); };
    settle();

    for (int i = 0; i < 12; ++i)
    {
        component.stepZoom (true);
        settle();
    }
    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 2.0f);
    EXPECT_EQ (window->getWidth(), 840);
    EXPECT_EQ (window->getHeight(), 640);

    component.mouseDoubleClick ({ juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &component, &component, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 2, false });
    settle();
    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.0f);
    for (int i = 0; i < 5; ++i)
    {
        component.stepZoom (false);
        settle();
    }
    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 0.7f);
    EXPECT_EQ (window->getWidth(), 840);

    // Ctrl + wheel: a zero vertical delta zooms in; no Ctrl, or inertial, does nothing.
    component.mouseDoubleClick ({ juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &component, &component, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 2, false });
    settle();
    const auto event = [&] (juce::ModifierKeys mods)
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &component, &component, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false);
    };
    juce::MouseWheelDetails wheel { 0.5f, 0.0f, false, false, false };
    component.mouseWheelMove (event (juce::ModifierKeys::ctrlModifier), wheel);
    settle();
    EXPECT_NEAR (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.1f, 1e-6f);
    component.mouseWheelMove (event ({}), wheel);
    wheel.isInertial = true;
    component.mouseWheelMove (event (juce::ModifierKeys::ctrlModifier), wheel);
    EXPECT_NEAR (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.1f, 1e-6f);
    component.mouseDoubleClick (event ({}));
    settle();
    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.0f);
    EXPECT_EQ (window->getWidth(), 840);

    // What is stored is the logical size, not the shrunken one.
    component.stepZoom (true);
    settle();
    component.stepZoom (true);
    settle();
    window.reset();
    const auto state = juce::parseXML (temp.settings->getValue ("Application"));
    EXPECT_EQ (state->getIntAttribute ("WindowWidth"), 840);
    EXPECT_NEAR (state->getDoubleAttribute ("DesktopScaleFactor"), 1.2, 1e-6);
}
} // namespace
