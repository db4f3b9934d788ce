"""The window on a desktop with a panel: the work area the window manager publishes on the root
window (_NET_WORKAREA), on an X server of the test's own."""

import os
import shutil
import subprocess
import time
import unittest

import test_window
import xwindow

APP = "Vemlo Utility"
PANEL = 48


class OwnDisplayWindowTests(unittest.TestCase):
    """Window tests on an X server of their own (cls.display), started and read the way the
    window tests do it."""

    @classmethod
    def enter_display(cls):
        cls.saved_display = os.environ.get("DISPLAY")
        os.environ["DISPLAY"] = cls.display.name

    @classmethod
    def leave_display(cls):
        if cls.saved_display is None:
            os.environ.pop("DISPLAY", None)
        else:
            os.environ["DISPLAY"] = cls.saved_display
        cls.display.close()

    setUp = test_window.WindowTests.setUp
    tearDown = test_window.WindowTests.tearDown
    start = test_window.WindowTests.start
    quit_with_close_button = test_window.WindowTests.quit_with_close_button
    settings = test_window.WindowTests.settings
    window_state = test_window.WindowTests.window_state
    write_settings = test_window.WindowTests.write_settings
    write_window_state = test_window.WindowTests.write_window_state


@unittest.skipUnless(shutil.which("Xvfb") and shutil.which("xprop"), "needs Xvfb and xprop")
class WorkAreaTests(OwnDisplayWindowTests):
    """1920 x 1080 with a 48-pixel panel along the bottom."""

    screen = (1920, 1080)
    work_area = (0, 0, 1920, 1080 - PANEL)

    @classmethod
    def setUpClass(cls):
        cls.display = xwindow.PrivateDisplay("%dx%dx24" % cls.screen)
        cls.enter_display()
        xwindow.prepare_display()
        cls.display.set_work_area(*cls.work_area)

    @classmethod
    def tearDownClass(cls):
        cls.leave_display()


    def assert_inside_work_area(self, geometry, what=None):
        x, y, w, h = geometry
        ax, ay, aw, ah = self.work_area
        self.assertTrue(ax <= x and ay <= y and x + w <= ax + aw and y + h <= ay + ah, (what, geometry))

    def click_zoom_button(self, wid, left_of_right_edge):
        """Clicks the zoom button whose centre lies this many logical pixels left of the right edge
        (14 above the bottom) of a window of the smallest height; returns the geometry once it has
        changed, or after a second."""
        before = xwindow.window_geometry(wid)
        x, y, w, h = before
        scale = h / 640
        subprocess.run(["xdotool", "mousemove", str(x + w - round(left_of_right_edge * scale)),
                        str(y + h - round(14 * scale)), "click", "1"], check=True)
        deadline = time.time() + 1.0
        while xwindow.window_geometry(wid) == before and time.time() < deadline:
            time.sleep(0.05)
        time.sleep(0.3)
        return xwindow.window_geometry(wid)

    def test_the_window_opens_and_zooms_inside_the_work_area(self):
        wid = self.start()
        time.sleep(0.5)
        # Centred in the area the panel leaves.
        self.assertEqual(xwindow.window_geometry(wid), ((1920 - 840) // 2, (1080 - PANEL - 640) // 2, 840, 640))

        # "+" until nothing changes: every step stays clear of the panel, the last one fills the
        # area's height.
        geometry = xwindow.window_geometry(wid)
        for step in range(12):
            new = self.click_zoom_button(wid, 36)
            self.assert_inside_work_area(new, step)
            if new == geometry:
                break
            geometry = new
        largest = (1080 - PANEL) / 640
        self.assertEqual(geometry[3], 1080 - PANEL)
        self.assertAlmostEqual(geometry[2], 840 * largest, delta=1)

        self.quit_with_close_button(wid)
        state = self.window_state()
        self.assertEqual((state.get("WindowWidth"), state.get("WindowHeight")), ("840", "640"))
        self.assertAlmostEqual(float(state.get("DesktopScaleFactor")), largest, places=5)

    def test_a_stored_zoom_and_size_too_large_open_inside_the_work_area_and_the_chosen_zoom_is_kept(self):
        largest = (1080 - PANEL) / 640
        self.write_window_state('<Application WindowWidth="10000" WindowHeight="10000" DesktopScaleFactor="2.0"/>')
        wid = self.start(memory_limit=8 << 30)
        time.sleep(0.5)
        geometry = xwindow.window_geometry(wid)
        self.assert_inside_work_area(geometry)
        self.assertEqual(geometry[3], 1080 - PANEL)
        self.assertGreaterEqual(geometry[2], 1920 - 2)
        # A window of the work area's size, not one of 20,000 x 20,000 pixels (1.7 GB).
        with open("/proc/%d/status" % self.proc.pid) as status:
            rss_kb = next(int(line.split()[1]) for line in status if line.startswith("VmRSS:"))
        self.assertLess(rss_kb, 400 * 1024)
        self.quit_with_close_button(wid)

        # Not zoomed: the file keeps the zoom that was chosen; the size is the cut one.
        state = self.window_state()
        self.assertEqual(state.get("DesktopScaleFactor"), "2.0")
        self.assertEqual(state.get("WindowHeight"), "640")
        self.assertLessEqual(int(state.get("WindowWidth")) * largest, 1920.5)

        # Zoomed out once from there: the new zoom is stored.
        wid = self.start()
        time.sleep(0.5)
        self.assertEqual(xwindow.window_geometry(wid)[3], 1080 - PANEL)
        self.click_zoom_button(wid, 93)
        self.quit_with_close_button(wid)
        self.assertAlmostEqual(float(self.window_state().get("DesktopScaleFactor")), largest - 0.1, places=5)


@unittest.skipUnless(shutil.which("Xvfb") and shutil.which("openbox"), "needs Xvfb and openbox")
class WindowManagerTests(OwnDisplayWindowTests):
    """1920 x 1080 under a window manager (openbox): the window's title bar and borders must fit
    the work area too, and they are known only once the window manager has framed the window."""

    @classmethod
    def setUpClass(cls):
        cls.display = xwindow.PrivateDisplay("1920x1080x24")
        cls.enter_display()
        cls.window_manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 20
        while b"_NET_WORKAREA(CARDINAL)" not in subprocess.run(["xprop", "-root", "_NET_WORKAREA"],
                                                                capture_output=True).stdout:
            if time.time() > deadline:
                raise RuntimeError("the window manager did not start")
            time.sleep(0.1)

    @classmethod
    def tearDownClass(cls):
        cls.window_manager.terminate()
        cls.window_manager.wait()
        cls.leave_display()


    def framed_geometry(self, wid):
        """(left, top, right, bottom) of the window with its frame, in screen pixels."""
        _, _, w, h = xwindow.window_geometry(wid)
        out = subprocess.run(["xprop", "-id", wid, "_NET_FRAME_EXTENTS"], capture_output=True, text=True).stdout
        left, right, top, bottom = (int(v) for v in out.split("=")[1].split(","))
        info = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True).stdout
        x = int(info.split("Absolute upper-left X:")[1].split()[0])
        y = int(info.split("Absolute upper-left Y:")[1].split()[0])
        return x - left, y - top, x + w + right, y + h + bottom

    def test_a_stored_zoom_too_large_for_the_framed_window_is_lowered_until_it_fits(self):
        self.write_window_state('<Application WindowWidth="10000" WindowHeight="10000" DesktopScaleFactor="2.0"/>')
        wid = self.start(memory_limit=8 << 30)
        deadline = time.time() + 10
        while True:
            left, top, right, bottom = self.framed_geometry(wid)
            if (left >= 0 and top >= 0 and right <= 1920 and bottom <= 1080) or time.time() > deadline:
                break
            time.sleep(0.2)
        self.assertTrue(left >= 0 and top >= 0 and right <= 1920 and bottom <= 1080, (left, top, right, bottom))
        self.assertEqual(bottom - top, 1080, "as large as fits")
        self.quit_with_close_button(wid)
        self.assertEqual(self.window_state().get("DesktopScaleFactor"), "2.0")
