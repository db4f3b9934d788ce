/*
 * Checks how the main window and its main component turn test results into warnings, keep the
 * window's size and zoom in the settings, and limit both to the screen. The choice of warning and
 * the zoom calculation are static functions, tested on plain values with no window. The other
 * tests share a fixture that opens a real window over temporary home and settings folders, and
 * they drive the engine directly with device events. Results and window changes arrive through the
 * message loop, so a test has to run that loop between an action and its check. Stored state is
 * read back from the settings after the window has closed. The global scale factor belongs to the
 * whole process, so the fixture resets it around each test.
 */
#include "gui/MainComponent.h"
#include "gui/MainWindow.h"
#include "measurement/ApplicationDataFolder.h"
#include "measurement/SweepTester.h"
#include "ResultsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// Leaves the overrun, restart, stop and error flags at their defaults, so that chooseWarning
// passes over those rows and judges the levels alone.
VemloResult unreliable (float returnDb, float noiseDb, bool suspectNoise, int bits = 24)
{
    VemloResult r;
    r.returnLevelDb = returnDb;
    r.noiseFloorDb = noiseDb;
    r.suspectNoiseFloor = suspectNoise;
    r.bitDepth = bits;
    return r;
}

// The first three results match two neighbouring rows at once, so each check also fixes their
// order: overrun before restart, restart before stop, stop before device error.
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

    // A valid measurement gives an empty title, which stands for no warning.
    VemloResult valid;
    valid.validMeasurement = true;
    EXPECT_TRUE (MainComponent::chooseWarning (valid).title.isEmpty());

    // A default result matches none of the rows above and ends at the last one, no signal.
    const auto none = MainComponent::chooseWarning (VemloResult());
    EXPECT_EQ (none.title, "No signal detected");
    EXPECT_EQ (none.message, "Check connections and channel gains");
    EXPECT_EQ (none.suppressionKey, "SuppressNoSignalWarning");
}

// A level that is too low to mean anything is left out of the message: -200 and -247 dB as return
// level, -250 dB as noise floor. Where both go, as in the last two cases, the blank lines around
// them stay, hence four line breaks in a row.
TEST (EndOfTestWarning, UnreliableSignalMessages)
{
    struct Case { VemloResult result; const char* message; };
    // The ideal SINR follows 6.02 dB per bit plus 1.76 dB, shown negative: 24 bits give 144.48 +
    // 1.76 = 146.2, and 32 bits give 192.64 + 1.76 = 194.4.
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
        // createTempFile only picks an unused name, so the folder still has to be created.
        folder = juce::File::createTempFile ("vemlo-settings");
        folder.createDirectory();
        juce::PropertiesFile::Options options;
        options.applicationName = "Vemlo Utility";
        options.filenameSuffix = ".settings";
        // A full path here replaces the usual settings location, which keeps the user's own
        // settings out of the tests.
        options.folderName = folder.getFullPathName();
        // A changed value waits up to three seconds before it is written by itself. A test that
        // finds nothing left to save right after a change has therefore seen an explicit save.
        options.millisecondsBeforeSaving = 3000;
        settings = std::make_unique<juce::PropertiesFile> (options);
    }

    ~TempSettings()
    {
        // The settings object saves pending changes when it is destroyed, so it has to go before
        // the folder does; otherwise it could write the file again after the deletion.
        settings.reset();
        folder.deleteRecursively();
    }

    juce::File folder;
    std::unique_ptr<juce::PropertiesFile> settings;
};

// The order of the members matters: the home folder exists before HOME points to it, and the
// properties exist before the engine that takes them. A window made in a test body is destroyed
// before any of them, which it needs because it works on the settings, device manager and engine
// held here.
struct WindowFixture : ::testing::Test
{
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running, so no window is opened without a
        // display.
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs an X server";
        juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
    }

    // Without this, a zoom left by one test would change the sizes the next one measures.
    void TearDown() override { juce::Desktop::getInstance().setGlobalScaleFactor (1.0f); }

    std::unique_ptr<MainWindow> makeWindow()
    {
        // The window gets a plain pointer to the settings, which stay owned by the fixture.
        return std::make_unique<MainWindow> (temp.settings.get(), nullptr, deviceManager, engine);
    }

    /** The main display in pixels; the tests' X servers have no panels and no window manager. */
    static juce::Rectangle<int> screenPixels()
    {
        // The display's area is in logical units, so it is multiplied by the scale to get pixels:
        // 960 x 540 at a scale of 2 is 1920 x 1080. With no display the result is an empty
        // rectangle.
        const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        return display == nullptr ? juce::Rectangle<int>() : (display->totalArea.toDouble() * display->scale).toNearestInt();
    }

    /** The largest zoom at which the smallest window, 840 x 640, fits the screen; 2.0 where it fits. */
    static float largestZoom()
    {
        // The tighter of the two directions decides. On 1920 x 1080 the width would allow 2.29 and
        // the height 1.6875, so the result is 1.6875.
        const auto screen = screenPixels();
        return juce::jmin (2.0f, (float) screen.getWidth() / 840.0f, (float) screen.getHeight() / 640.0f);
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
    // Replacing this callback records the titles instead of opening an alert box, which would wait
    // for a user.
    component.showWarning = [&] (const juce::String& title, const juce::String&) { shown.add (title); };

    // A device event ends a test with one flagged row: the stopped warning, then suppressed.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // The stop is reported by calling the device callback directly, as no device is open. The
    // result reaches the component later, through the message loop, so the loop runs before the
    // check.
    engine.startTest();
    engine.audioDeviceStopped();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (shown, juce::StringArray ({ "Device was stopped during test" }));

    // The key is the one chooseWarning gives for a stopped device. With it set, the second test
    // ends the same way but the list stays at one title.
    temp.settings->setValue ("SuppressDeviceStoppedWarning", true);
    engine.startTest();
    engine.audioDeviceStopped();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (shown.size(), 1);
}

TEST_F (WindowFixture, AWarningThatClosesWhileANoteIsTypedGivesTheKeyboardFocusBackToTheNote)
{
    // Seeded rows are older than the test's, which sorts above them.
    const auto archive = getApplicationDataFolder().getChildFile ("Log table data archive.xml");
    {
        // The archive has to be on disk before the window is made, because the Log tab reads it
        // then. The inner scope ends this second store before the tab's own store opens the file.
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
    // The second tab is the Log tab; its cells have to be on show before an editor can be opened
    // in one.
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
    // The time identifies the edited row from here on. The row of the coming test is inserted
    // above, so the note moves from index 1 to index 2.
    const auto editedTime = store.rows[1].dateTime;
    run (100);

    // The test ends with a warning (a device event); Return closes it, as a user would.
    engine.startTest();
    engine.audioDeviceStopped();
    // showWarning is left alone in this test, so a real alert window opens. It appears only after
    // the result has passed through the message loop; the wait is at most 200 rounds of 10 ms.
    juce::AlertWindow* box = nullptr;
    for (int i = 0; i < 200 && box == nullptr; ++i)
    {
        run (10);
        box = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    }
    ASSERT_NE (box, nullptr);
    // Five seeded rows and the one from the test: the table was updated while the note was still
    // open in its editor.
    ASSERT_EQ (store.getNumRows(), 6);
    run (200);
    ASSERT_NE (box->getPeer(), nullptr);
    // The key goes in through the window's peer, so it takes the same way through the keyboard
    // focus as a real key press. Calling the button directly would not test the focus.
    box->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    run (300);

    // The focus is back on the note, and the keys go there, not to the list, where BackSpace
    // deletes the selected row.
    EXPECT_NE (dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()), nullptr);
    ASSERT_NE (window->getPeer(), nullptr);
    // BackSpace shows where the focus is. In the editor it shortens "half a note" to "half a not";
    // in the list it would delete a row and leave five.
    window->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::backspaceKey));
    run (100);
    EXPECT_EQ (store.getNumRows(), 6);
    EXPECT_TRUE (table.isEditingNote());
    // Return ends the edit and commits the text to the store.
    window->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    run (100);
    const auto edited = std::find_if (store.rows.begin(), store.rows.end(), [&] (auto& r) { return r.dateTime == editedTime; });
    ASSERT_NE (edited, store.rows.end());
    EXPECT_EQ (edited->notes, "half a not");
    // A fresh store on the same file shows what reached the disk.
    EXPECT_EQ (LogTableData (archive).getNumRows(), 6);
}

TEST_F (WindowFixture, ResultsThatCannotBeSavedAreToldOnceUntilASaveSucceedsAgain)
{
    // A non-empty folder where the archive should be stops root too, as a read-only folder would not.
    const auto archive = getApplicationDataFolder().getChildFile ("Log table data archive.xml");
    // Creating a file below the archive's path makes a folder of the archive itself, and a folder
    // cannot be overwritten by a save. An archive file already there is deleted first, as it is
    // for the second call.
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
    // Each run adds exactly one row, even when saving fails, so a growing row count marks the end
    // of the test. The wait is at most 500 rounds of 10 ms.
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
    // The archive's path has to stand on a line of its own, as indexOf compares whole lines.
    const auto lines = juce::StringArray::fromLines (messages[0]);
    ASSERT_GE (lines.indexOf (archive.getFullPathName()), 0) << messages[0];
    EXPECT_TRUE (lines[lines.indexOf (archive.getFullPathName()) + 1].isNotEmpty()) << "the reason follows the file";

    runTest();
    EXPECT_EQ (titles.size(), 1) << "told once, not after every test";

    // The blocking folder is not empty, so a plain deleteFile would leave it in place.
    archive.deleteRecursively();
    runTest();
    EXPECT_EQ (titles.size(), 1);
    // The two rows whose saves failed were kept in memory, so the third test's save writes all
    // three.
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
        // The inner scope closes the window before the stored state is read.
        auto window = makeWindow();
        EXPECT_EQ (window->getWidth(), 840);
        EXPECT_EQ (window->getHeight(), 640);
        // The content fills the window below the title bar, with no other border.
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
        { "<Application WindowWidth=\"1200\" WindowHeight=\"900\"/>", juce::jmin (1200, screenPixels().getWidth()),
          juce::jmin (900, screenPixels().getHeight()), 1.0f },
        { "<Application WindowWidth=\"600\" WindowHeight=\"400\"/>", 840, 640, 1.0f },
        { "<Application WindowWidth=\"wide\" DesktopScaleFactor=\"1.5\"/>", 840, 640, juce::jmin (1.5f, largestZoom()) },
        { "<Application DesktopScaleFactor=\"0\"/>", 840, 640, 1.0f },
        { "<Application DesktopScaleFactor=\"-2\"/>", 840, 640, 1.0f },
        { "<Application DesktopScaleFactor=\"nan\"/>", 840, 640, 1.0f },
        { "<Application DesktopScaleFactor=\"9\"/>", 840, 640, largestZoom() },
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
            EXPECT_NEAR (juce::Desktop::getInstance().getGlobalScaleFactor(), c.scale, 1.0e-5f) << c.stored;
        }

        // Whatever was stored before, even text that is not XML, the closed window has left a
        // state that can be parsed.
        const auto state = juce::parseXML (temp.settings->getValue ("Application"));
        ASSERT_NE (state, nullptr);
        // The tag name is not checked on reading, and an element that could be read is updated
        // rather than replaced, so its name and foreign attributes survive.
        if (juce::String (c.stored).startsWith ("<Other"))
        {
            EXPECT_EQ (state->getTagName(), "Other");
            EXPECT_EQ (state->getStringAttribute ("Extra"), "kept");
        }
        // The next case may expect 1.0, which must come from its own stored text and not from the
        // zoom left here.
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
        // Both texts carry a width of 1200, so 840 shows that nothing was taken from them.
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

    // Up to 2.0, or to where the window would no longer fit the screen.
    for (int i = 0; i < 12; ++i)
    {
        // Twelve steps of 0.1 from 1.0 would reach 2.2, beyond the limit on any screen.
        component.stepZoom (true);
        settle();
    }
    EXPECT_NEAR (juce::Desktop::getInstance().getGlobalScaleFactor(), largestZoom(), 1.0e-5f);
    EXPECT_EQ (window->getWidth(), 840);
    EXPECT_EQ (window->getHeight(), 640);
    EXPECT_TRUE (screenPixels().contains (window->getPeer()->getBounds())) << window->getPeer()->getBounds().toString();

    // A double click on the component sets the zoom back to 1.0.
    component.mouseDoubleClick ({ juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &component, &component, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 2, false });
    settle();
    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.0f);
    for (int i = 0; i < 5; ++i)
    {
        // Five steps down would give 0.5; the zoom stops at 0.7 after three.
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
    // The 0.5 is the horizontal delta and the vertical one is zero. The last flag marks inertial
    // movement and is set further down.
    juce::MouseWheelDetails wheel { 0.5f, 0.0f, false, false, false };
    component.mouseWheelMove (event (juce::ModifierKeys::ctrlModifier), wheel);
    settle();
    EXPECT_NEAR (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.1f, 1e-6f);
    // This event lacks Ctrl and the next is inertial, so the zoom stays at the 1.1 of the first
    // wheel event.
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
    // Two steps up have made the zoom 1.2. The window is closed before its stored state is read.
    window.reset();
    const auto state = juce::parseXML (temp.settings->getValue ("Application"));
    EXPECT_EQ (state->getIntAttribute ("WindowWidth"), 840);
    EXPECT_NEAR (state->getDoubleAttribute ("DesktopScaleFactor"), 1.2, 1e-6);
}
// The frame is taken off the area in pixels and does not grow with the zoom. With borders of 30
// and 2, a height of 1080 leaves 1048, and 1048 / 640 = 1.6375. On a display scaled by two, the
// 640 takes 1280 pixels at zoom 1, so 2160 allows 1.6875.
TEST (ZoomThatFits, TheLargestZoomAtWhichTheSmallestWindowFits)
{
    struct Case { juce::Rectangle<int> area; juce::BorderSize<int> frame; double pixelsPerCoordinate; double zoom; const char* what; };
    const Case cases[] = {
        { { 0, 0, 1920, 1080 }, {}, 1.0, 1080.0 / 640.0, "the height decides" },
        { { 0, 0, 1920, 1032 }, {}, 1.0, 1032.0 / 640.0, "above a 48-pixel panel" },
        { { 0, 0, 1680, 1280 }, {}, 1.0, 2.0, "2.0 exactly" },
        { { 0, 0, 1280, 1024 }, {}, 1.0, 1280.0 / 840.0, "the width decides" },
        { { 0, 0, 1920, 1080 }, { 30, 2, 2, 2 }, 1.0, 1048.0 / 640.0, "with a title bar and borders" },
        { { 0, 0, 3840, 2160 }, {}, 2.0, 2160.0 / 1280.0, "a display scaled by two" },
        { { 100, 50, 1000, 800 }, {}, 1.0, 1000.0 / 840.0, "the area's size, wherever it lies" },
    };

    for (const auto& c : cases)
    {
        const auto zoom = MainWindow::largestZoomFitting (c.area, c.frame, c.pixelsPerCoordinate);
        EXPECT_NEAR (zoom, c.zoom, 1.0e-5) << c.what;

        // At that zoom the smallest window, rounded to pixels, lies within the area.
        const auto pixels = [&] (int size) { return juce::roundToInt (size * c.pixelsPerCoordinate * zoom); };
        // The zoom is a rounded float, so it could lie just above the true quotient; the window it
        // gives must still not be a pixel too large.
        EXPECT_LE (pixels (840) + c.frame.getLeftAndRight(), c.area.getWidth()) << c.what;
        EXPECT_LE (pixels (640) + c.frame.getTopAndBottom(), c.area.getHeight()) << c.what;
    }

    // Compared exactly, as the tolerance in the loop would also accept a zoom just below 2.0.
    EXPECT_EQ (MainWindow::largestZoomFitting ({ 0, 0, 1680, 1280 }, {}, 1.0), 2.0f) << "2.0 stays reachable where it fits";
}

TEST_F (WindowFixture, AStoredZoomOrSizeTooLargeForTheScreenIsLoweredAndTheChosenZoomKept)
{
    // Where 2.0 fits there is nothing to lower, and the checks below would not apply.
    if (largestZoom() >= 2.0f)
        GTEST_SKIP() << "the screen fits every zoom";

    temp.settings->setValue ("Application", juce::String ("<Application WindowWidth=\"10000\" WindowHeight=\"10000\" DesktopScaleFactor=\"2.0\"/>"));
    {
        auto window = makeWindow();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_NEAR (juce::Desktop::getInstance().getGlobalScaleFactor(), largestZoom(), 1.0e-5f);
        EXPECT_TRUE (screenPixels().contains (window->getPeer()->getBounds())) << window->getPeer()->getBounds().toString();
        // Two pixels are allowed for rounding between logical units and pixels.
        EXPECT_GE (window->getPeer()->getBounds().getWidth(), screenPixels().getWidth() - 2) << "cut to the screen, not below it";
    }

    // Not zoomed since: the file keeps the zoom that was chosen, for a larger screen.
    auto state = juce::parseXML (temp.settings->getValue ("Application"));
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getStringAttribute ("DesktopScaleFactor"), "2.0");
    // The stored size is logical, so it is multiplied by the zoom in use, not by the stored 2.0,
    // to compare it with the screen.
    EXPECT_LE (state->getIntAttribute ("WindowWidth") * largestZoom(), (float) screenPixels().getWidth() + 0.5f);

    // Zoomed from there: what is stored is the new zoom.
    {
        auto window = makeWindow();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        // The step starts from the lowered zoom in use and not from the 2.0 in the file. On 1920 x
        // 1080 that is 1.6875 - 0.1 = 1.5875, not 1.9, and it now replaces the stored value.
        window->getMainComponent().stepZoom (false);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }
    state = juce::parseXML (temp.settings->getValue ("Application"));
    ASSERT_NE (state, nullptr);
    EXPECT_NEAR (state->getDoubleAttribute ("DesktopScaleFactor"), largestZoom() - 0.1, 1.0e-5);
}
} // namespace
