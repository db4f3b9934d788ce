"""The Main tab of the real program on a real X server, measuring through a private JACK server.

The device is chosen in the tab's own device selector with the mouse and the keyboard, the
buttons are clicked with xdotool, and what the program did is read from what it played into the
loop client (which records its input), from its application log, its settings file, its results
files and from the screen. A loop through the loop client with delay N measures exactly N plus one
period.
"""

import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET
from pathlib import Path

import jackrig
import xwindow

APP = "Vemlo Utility"
RATE = 48000
PERIOD = 1024           # long periods: the unprivileged dummy server glitches less
DELAY = 100
HEADER = 112            # the window's header above the tab pages

# Points in the Main tab's own coordinates (an 840-pixel-wide tab).
MEASURE = (160, 378)
STORE_COMPARE = (85, 414)
EXTENDED = (207, 414)
TONE = (276, 414)
OUTPUT_DEVICE = (608, 69)
INPUT_DEVICE = (608, 94)
FIRST_LIGHT = (491, 412)   # inside light 1, left of its number
LATENCY_BOX = (165, 78)
LATENCY_BOX_AREA = (141, 70, 80, 32)   # x, y, width, height


def pixel(png, x, y):
    out = subprocess.run(["convert", str(png), "-crop", "1x1+%d+%d" % (x, y), "-depth", "8", "txt:-"],
                         capture_output=True, text=True, check=True).stdout
    m = re.search(r"\((\d+),(\d+),(\d+)", out.splitlines()[-1])
    return tuple(int(v) for v in m.groups())


def pattern_gap(samples):
    """Samples from the last tone sample to the test pattern's first loud sample, or None."""
    loud = next((i for i, s in enumerate(samples) if abs(s) > 0.3), None)
    if loud is None:
        return None
    last_tone = next((i for i in range(loud - 1, -1, -1) if abs(samples[i]) > 1e-6), None)
    return None if last_tone is None else loud - last_tone


def count_patterns(samples):
    """Test patterns in a recording: runs of loud samples at least a second apart."""
    count, last = 0, None
    for i, s in enumerate(samples):
        if abs(s) > 0.3:
            if last is None or i - last > RATE:
                count += 1
            last = i
    return count


@unittest.skipUnless(xwindow.display_available(), "needs an X server (DISPLAY)")
class MainTabTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        xwindow.prepare_display()
        # Screenshots are kept only where VEMLO_SCREENSHOT_DIR asks for them.
        cls.kept_shots = os.environ.get("VEMLO_SCREENSHOT_DIR")
        cls.shots = Path(cls.kept_shots or tempfile.mkdtemp(prefix="vemlo-shots-"))
        cls.shots.mkdir(parents=True, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        if not cls.kept_shots:
            shutil.rmtree(cls.shots, ignore_errors=True)

    def setUp(self):
        self.home = Path(tempfile.mkdtemp(prefix="vemlo-home-"))
        self.folder = self.home / ".config" / APP
        self.rig = jackrig.JackRig(rate=RATE, period=PERIOD)
        self.rig.start()
        self.rig.env["HOME"] = str(self.home)
        self.loop = self.rig.start_loop(name="loop", channels=2, delay=DELAY, record=True)
        self.proc = None
        self.wid = None

    def tearDown(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.rig.close()
        subprocess.run(["rm", "-rf", str(self.home)])

    # -- the program ---------------------------------------------------------------------------
    def start(self):
        # A start beside another instance of this HOME (a run still closing) hands over and ends
        # at once, so wait for our turn.
        deadline = time.time() + 120
        self.wid = None
        while self.wid is None:
            self.proc = self.rig.spawn([str(jackrig.utility_path())], "vemlo-utility", cwd=str(self.home))
            window_deadline = time.time() + 30
            while self.wid is None and self.proc.poll() is None and time.time() < window_deadline:
                try:
                    self.wid = xwindow.find_window(APP, pid=self.proc.pid, timeout=1)
                except TimeoutError:
                    pass
            if self.wid is None:
                if self.proc.poll() is None or time.time() > deadline:
                    raise TimeoutError("the program showed no window")
                time.sleep(1.0)
        out = subprocess.run(["xdotool", "getwindowgeometry", self.wid], capture_output=True, text=True).stdout
        x, y = re.search(r"Position: (\d+),(\d+)", out).groups()
        self.origin = (int(x), int(y) + HEADER)
        # The device opens at start; the selector appears after it.
        # Long enough for a port query that the server leaves unanswered (10 s) and a second one.
        self.assertTrue(self.rig.wait_for_port("JUCEJack:out_1", 30), "the program opened no JACK device")
        time.sleep(1.0)

    def quit(self):
        xwindow.close_window(self.wid)
        self.assertEqual(self.proc.wait(timeout=20), 0)
        self.proc = None

    def screen(self, point):
        return self.origin[0] + point[0], self.origin[1] + point[1]

    def click(self, point):
        x, y = self.screen(point)
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)
        time.sleep(0.3)

    def choose_in_combo(self, point, steps_down):
        self.click(point)
        time.sleep(0.4)
        for _ in range(steps_down):
            subprocess.run(["xdotool", "key", "Down"], check=True)
            time.sleep(0.1)
        subprocess.run(["xdotool", "key", "Return"], check=True)
        time.sleep(1.0)

    def choose_loop_device(self):
        # JACK's clients in the lists: "system", then "loop".
        self.choose_in_combo(OUTPUT_DEVICE, 1)
        self.choose_in_combo(INPUT_DEVICE, 1)
        self.assertIn("loop:in_1", self.rig.connections("JUCEJack:out_1"))
        self.assertIn("loop:out_1", self.rig.connections("JUCEJack:in_1"))

    def screenshot(self, name):
        path = self.shots / ("main-tab-%s.png" % name)
        xwindow.screenshot(path)
        return path

    def differing_pixels(self, first, second, area):
        x, y = self.screen(area[:2])
        crop = "%dx%d+%d+%d" % (area[2], area[3], x, y)
        out = subprocess.run(["compare", "-metric", "AE", "(", str(first), "-crop", crop, ")",
                              "(", str(second), "-crop", crop, ")", "null:"], capture_output=True, text=True)
        return int(float(out.stderr.split()[0]))

    def light_colour(self):
        return pixel(self.screenshot("light"), *self.screen(FIRST_LIGHT))

    # -- its files -----------------------------------------------------------------------------
    def app_log(self):
        path = self.folder / (APP + " application log.txt")
        return path.read_text(errors="replace") if path.exists() else ""

    def measured(self):
        return [int(v) for v in re.findall(r"measured Vemlo = (-?\d+)", self.app_log())]

    def analysed_count(self):
        # One of these lines ends the analysis of every test in the default result mode.
        return self.app_log().count("Vemlo Measurement: Single result mode")

    def measure(self, with_tone=False, attempts=8):
        """Clicks Measure until a test without a real glitch of the dummy server has ended.

        Returns the gap from the tone's last sample to the pattern when with_tone is set.
        """
        for _ in range(attempts):
            if with_tone:
                self.click(TONE)
                time.sleep(0.5)
            before = len(self.loop.recording()[0])
            analysed = self.analysed_count()
            self.click(MEASURE)
            deadline = time.time() + 30
            while self.analysed_count() == analysed:
                self.assertLess(time.time(), deadline, "the test did not end: " + self.app_log()[-800:])
                time.sleep(0.1)
            time.sleep(1.0)
            if self.dismiss("Buffer under/overrun detected"):
                continue
            if with_tone:
                return pattern_gap(self.loop.recording()[0][before - RATE // 4:])
            return None
        self.fail("every test glitched")

    def dismiss(self, title):
        """Presses OK in the warning with this title, if it is open; True when it was."""
        try:
            wid = xwindow.find_window(title, timeout=0.5)
        except TimeoutError:
            return False
        subprocess.run(["xdotool", "key", "Return"], check=True)
        deadline = time.time() + 5
        while time.time() < deadline:
            try:
                xwindow.find_window(title, timeout=0.1)
            except TimeoutError:
                return True
            time.sleep(0.1)
        xwindow.close_window(wid)
        time.sleep(0.5)
        return True

    def settings(self):
        root = ET.parse(self.folder / (APP + ".settings")).getroot()
        return {v.get("name"): v.get("val") for v in root.iter("VALUE")}

    # -- tests ---------------------------------------------------------------------------------
    def test_measure_shows_the_loop_and_comes_back_for_the_next_one(self):
        self.start()
        self.choose_loop_device()
        idle = self.screenshot("idle")

        self.measure()
        self.assertEqual(self.measured()[-1], DELAY + PERIOD)
        after = self.screenshot("after")
        # The latency box, empty before, now holds a number.
        self.assertGreater(self.differing_pixels(idle, after, LATENCY_BOX_AREA), 20)

        # Store, then a second measurement: the controls were given back.
        self.click(STORE_COMPARE)
        patterns = count_patterns(self.loop.recording()[0])
        self.measure()
        self.assertEqual(self.measured()[-1], DELAY + PERIOD)
        self.assertGreater(count_patterns(self.loop.recording()[0]), patterns)

        # The comparison is in the latency's tooltip.
        x, y = self.screen(LATENCY_BOX)
        subprocess.run(["xdotool", "mousemove", str(x), str(y)], check=True)
        time.sleep(1.5)
        self.screenshot("compare-tooltip")
        self.quit()

    def test_every_result_reaches_the_archive_and_the_results_log(self):
        self.start()
        results_log = self.folder / (APP + " measurements log.txt")
        if not results_log.exists():
            self.skipTest("the Log tab writes no results log yet")
        self.choose_loop_device()
        self.measure()
        self.measure()
        analysed = self.analysed_count()

        rows = list(ET.parse(self.folder / "Log table data archive.xml").getroot().iter("ROW"))
        self.assertEqual(len(rows), analysed)
        self.assertEqual([r.get("latencySamples") for r in rows if r.get("xRunOccurred") in (None, "0", "false")][-2:],
                         [str(DELAY + PERIOD)] * 2)
        # After the banner and the header, one CSV line per result, the latency among its fields.
        lines = results_log.read_text(errors="replace").splitlines()
        header = next(i for i, line in enumerate(lines) if line.startswith('"Date/Time",'))
        rows = [line for line in lines[header + 1:] if line.strip()]
        self.assertEqual(len(rows), analysed)
        self.assertGreaterEqual(sum(1 for line in rows if (",%d," % (DELAY + PERIOD)) in line), 2)
        self.quit()

    def test_tone_plays_into_the_loop_and_extended_survives_a_restart(self):
        self.start()
        self.choose_loop_device()

        self.click(TONE)
        time.sleep(1.5)
        tone = self.loop.recording()[0][-RATE:]
        rising = sum(1 for a, b in zip(tone, tone[1:]) if a < 0.0 <= b)
        self.assertAlmostEqual(rising, 440, delta=1)
        self.assertAlmostEqual(max(abs(s) for s in tone), 0.1, delta=0.001)
        red, green, blue = self.light_colour()
        self.assertGreater(green, 100)
        self.assertLess(red, 60)
        self.click(TONE)

        # Extended, then Measure: the tone stops and the pattern comes a quarter of 5 s later.
        self.click(EXTENDED)
        self.assertEqual(self.settings().get("ExtendedMode"), "1")
        self.click(TONE)
        time.sleep(0.5)
        self.click(MEASURE)
        time.sleep(0.5)
        self.screenshot("during")
        time.sleep(6)
        self.dismiss("Buffer under/overrun detected")
        gap = self.measure(with_tone=True)
        self.assertTrue(60050 <= gap <= 60050 + 3 * PERIOD, gap)
        self.assertTrue(all(s == 0.0 for s in self.loop.recording()[0][-RATE // 4:]), "the tone still plays")
        self.quit()

        # A new run starts extended: the same gap again.
        self.start()
        self.choose_loop_device()
        gap = self.measure(with_tone=True)
        self.assertTrue(60050 <= gap <= 60050 + 3 * PERIOD, gap)

        # Off again: a normal test, a quarter of 0.5 s.
        self.click(EXTENDED)
        self.assertEqual(self.settings().get("ExtendedMode"), "0")
        gap = self.measure(with_tone=True)
        self.assertTrue(6050 <= gap <= 6050 + 3 * PERIOD, gap)
        self.quit()

    def test_keys_after_a_click_on_the_tab_during_a_test_do_not_zoom(self):
        self.start()
        self.choose_loop_device()
        self.click(EXTENDED)   # a 5-second test, long enough to click on the covered tab
        analysed = self.analysed_count()
        self.click(MEASURE)
        self.click((420, 300))
        deadline = time.time() + 30
        while self.analysed_count() == analysed:
            self.assertLess(time.time(), deadline, "the test did not end")
            time.sleep(0.1)
        time.sleep(1.0)
        self.dismiss("Buffer under/overrun detected")
        for _ in range(3):
            subprocess.run(["xdotool", "key", "Return"], check=True)
            time.sleep(0.3)
        self.assertEqual(xwindow.window_size(self.wid), (840, 640))
        self.quit()
        self.assertIn('DesktopScaleFactor="1.0"', (self.folder / (APP + ".settings")).read_text())

    def test_a_cut_loop_leaves_the_light_dark_and_warns(self):
        self.start()
        self.choose_loop_device()
        self.click(TONE)
        time.sleep(1.0)
        self.assertGreater(self.light_colour()[1], 100)

        # The cable cut: the input hears the dummy's silent capture port instead of the loop.
        self.rig.connect("system:capture_1", "JUCEJack:in_1")
        self.rig.disconnect("loop:out_1", "JUCEJack:in_1")
        time.sleep(3.0)
        self.assertTrue(all(c < 16 for c in self.light_colour()), self.light_colour())

        for _ in range(8):
            self.click(MEASURE)
            try:
                warning = xwindow.find_window("Couldn't reliably detect test signal", timeout=10)
                break
            except TimeoutError:
                self.assertTrue(self.dismiss("Buffer under/overrun detected"), "no warning came")
        time.sleep(0.5)
        self.screenshot("warning")
        self.assertIn("correlation failed", self.app_log())
        self.assertTrue(all(c < 16 for c in self.light_colour()), self.light_colour())
        self.dismiss("Couldn't reliably detect test signal")
        self.quit()


if __name__ == "__main__":
    unittest.main()
